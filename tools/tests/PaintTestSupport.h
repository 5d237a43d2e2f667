#pragma once
// The paint tool's tests: project services with one project whose annotation folder the test
// names and the chat of its one media item (none while the project has no file), and the main
// loop's clock stepped by the test.
#include "platform/LoopClock.h"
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
    PlayerLayout_Tool* LayoutTool(PlxProject*) override { return layoutTool; }
    PlxProject* project = nullptr;
    PlayerLayout_Tool* layoutTool = nullptr; // the player's layouts (none: one viewer)
    ProjectChat chat;
    std::string name = "shot";
    bool hasFile = true;

private:
    ProjectServices* before;
};

// The loop's time, stepped by the test; a retry's pause moves it on.
class PaintClock : public LoopClock {
public:
    PaintClock() { SetLoopClock(this); }
    ~PaintClock() override { SetLoopClock(nullptr); }
    double Now() override { return now; }
    void Sleep(double seconds) override { now += seconds; }
    double now = 100.0;
};
