#pragma once
// The paint tool's tests: project services with one project whose annotation folder the test
// names and the chat of its one media item (none while the project has no file).
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"

#include <string>

// One project with an annotation folder and the chats of its items.
class PaintProjects : public ProjectServices {
public:
    PaintProjects() : before(&Projects()) { SetProjectServices(this); }
    ~PaintProjects() override { SetProjectServices(before); }
    PlxProject* FindProjectOfItem(void* item) override { return project; }
    PlxProject* ActiveProject() override { return project; }
    std::string ItemName(void* item) override { return name; }
    ProjectChat* GetChat(PlxProject*, const char* wanted) override { return hasFile ? &chat : nullptr; }
    ProjectChat* FindAnnotatedChat(PlxProject*, const char*) override {
        return hasFile && !chat.annotations.empty() ? &chat : nullptr;
    }
    PlxProject* project = nullptr;
    ProjectChat chat;
    std::string name = "shot";
    bool hasFile = true;

private:
    ProjectServices* before;
};
