#pragma once
// The review tools' services that the application core uses: the keyboard-help registry and the
// dialog-box tool's messages. The review-tools library fills them in; these are their least
// forms. Main thread only.
#include <cstdint>
#include <map>
#include <string>

class PlxProject;
class brelView;

// Keyboard help: the current context id and one help page per context.
class KeyHelp {
public:
    void SetPage(int32_t context, const std::string& text) { pages[context] = text; }
    const std::string* FindPage(int32_t context) const;
    void Clear() { pages.clear(); }

    int32_t currentContext = 0;
    std::map<int32_t, std::string> pages;
};

// The dialog-box tool: shows one of its messages over a view for a project. Kind 3 asks for the
// project to be saved. The shown message is kept for the caller to read.
class DlgBox_Tool {
public:
    static void Show(int32_t kind, brelView* over, PlxProject* project);
    // A message with a text of the caller's: kind 4 a failure, kind 5 the project-version notice.
    static void Show(int32_t kind, brelView* over, PlxProject* project, const char* text);

    struct Shown {
        int32_t kind = 0;
        std::string text;
        brelView* over = nullptr;
        PlxProject* project = nullptr;
        int32_t count = 0; // messages shown so far
    };
    static Shown lastShown;
};
