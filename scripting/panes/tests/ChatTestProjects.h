/*
 * Keeps projects and their chats in memory behind the ProjectServices interface. A PlxProject
 * pointer here is the address of a Project cast to the opaque type, so the overrides must be given
 * pointers that came from Add or FindProject. Names match without regard to ASCII case, and a chat
 * comes into being when GetChat first asks for it. Tests fill the projects through Add, let the
 * panes work, then read written, commands and finds.
 */
#pragma once
// Project services for the chat panes' tests: open projects by name with their chats, and a record
// of the lines written and the player commands sent.
#include "project/ProjectServices.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace chat_test {

inline char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Open projects with their chats, and a record of what the panes asked and wrote.
class ChatProjects final : public ProjectServices {
public:
    struct Project {
        std::string name;
        std::vector<std::unique_ptr<ProjectChat>> chats;
    };

    // Does not look for a namesake: with "A" and then "a" added, FindProject returns the first.
    // The unique_ptr keeps the Project in place when the vector grows, so the handle holds until
    // Remove.
    PlxProject* Add(const std::string& name) {
        projects.push_back(std::make_unique<Project>());
        projects.back()->name = name;
        return As(projects.back().get());
    }
    void Remove(PlxProject* project) {
        std::erase_if(projects, [&](const auto& each) { return As(each.get()) == project; });
    }
    ProjectChat& Chat(PlxProject* project, const std::string& name) {
        return *GetChat(project, name.c_str());
    }
    // Destroys the chat, so a ProjectChat pointer taken earlier must not be used afterwards.
    void RemoveChat(PlxProject* project, const std::string& name) {
        std::erase_if(Of(project)->chats, [&](const auto& chat) { return SameNoCase(chat->name, name); });
    }

    std::string FilePath(PlxProject* project) override { return "/projects/" + Of(project)->name + ".plx"; }
    std::string ProjectName(PlxProject* project) override { return Of(project)->name; }
    // The item pointer itself is read as a C string.
    std::string ItemName(void* item) override { return static_cast<const char*>(item); }
    PlxProject* FindProject(const char* name) override {
        ++finds;
        for (const auto& each : projects)
            if (SameNoCase(each->name, name)) return As(each.get());
        return nullptr;
    }
    ProjectChat* FindChat(PlxProject* project, const char* name) override {
        for (const auto& chat : Of(project)->chats)
            if (SameNoCase(chat->name, name)) return chat.get();
        return nullptr;
    }
    // The first spelling stays: asking for "Main" and then "MAIN" gives one chat, named "Main".
    ProjectChat* GetChat(PlxProject* project, const char* name) override {
        if (ProjectChat* chat = FindChat(project, name)) return chat;
        Of(project)->chats.push_back(std::make_unique<ProjectChat>());
        Of(project)->chats.back()->name = name;
        return Of(project)->chats.back().get();
    }
    void AddChatLine(PlxProject* project, ProjectChat* chat, const char* text) override {
        written.push_back(chat->name + ": " + text);
        chat->lines.push_back({text, "me", "box", "20261214-171800"});
    }
    void PlayerCommand(int32_t command) override { commands.push_back(command); }

    std::vector<std::unique_ptr<Project>> projects;
    std::vector<std::string> written;
    std::vector<int32_t> commands;
    int finds = 0;

private:
    static PlxProject* As(Project* project) { return reinterpret_cast<PlxProject*>(project); }
    static Project* Of(PlxProject* project) { return reinterpret_cast<Project*>(project); }
};

} // namespace chat_test
