#pragma once
// The requester interface behind the file and folder dialogs: the dialog code says what it asks
// (open or save or a folder, title, filters, start folder, preset name) and a back end answers a
// path and the filter chosen, or cancel. The GTK 3 chooser answers when a display is present;
// tests install a scripted back end that records every request.
//
// Paths cross this interface in the native form ('/' separators). Main thread only.
#include <deque>
#include <string>
#include <vector>

enum class RequesterKind { Open, Save, Folder };

struct RequesterFilter {
    std::string description;
    std::string pattern; // "*.lua"; matched without regard to case
};

struct RequesterRequest {
    RequesterKind kind = RequesterKind::Open;
    std::string title;
    std::vector<RequesterFilter> filters;
    std::string folder;    // start folder; "" for the back end's default
    std::string name;      // preset name; "" for none
    bool multiple = false; // an open requester that lets the user choose several files
};

struct RequesterAnswer {
    bool chosen = false;            // false: cancelled or failed
    std::string path;               // the chosen path; with several files, the first of them
    std::vector<std::string> paths; // every chosen file when there are two or more, else empty
    int filterIndex = 1;            // 1-based index of the filter in force when the user chose
};

class Requester {
public:
    virtual ~Requester() = default;
    virtual RequesterAnswer Ask(const RequesterRequest& request) = 0;
};

// Installs the back end the dialogs use (null: back to the default). Not owned.
void SetRequester(Requester* requester);
// The installed back end, else the GTK chooser when a display can be opened, else null.
Requester* GetRequester();

// A back end for tests: answers from a queue (cancel when it is empty) and keeps every request.
class ScriptedRequester : public Requester {
public:
    RequesterAnswer Ask(const RequesterRequest& request) override;
    void Answer(const std::string& path, int filterIndex = 1) {
        answers.push_back({true, path, {}, filterIndex});
    }
    // Several files chosen at once (two or more make a multi-selection answer).
    void AnswerFiles(const std::vector<std::string>& files, int filterIndex = 1) {
        RequesterAnswer answer{true, files.empty() ? std::string() : files[0], {}, filterIndex};
        if (files.size() > 1) answer.paths = files;
        answers.push_back(answer);
    }
    void Cancel() { answers.push_back({}); }

    std::deque<RequesterAnswer> answers;
    std::vector<RequesterRequest> requests;
};
