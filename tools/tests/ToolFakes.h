#pragma once
// Fakes for the tools' own tests: a loop clock the test steps, queue controls that count their
// cancels, and project services with an open list, the save commands recorded and each project's
// queue controls. Each installs itself for its lifetime and puts back what was installed before.
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class SteppedClock : public LoopClock {
public:
    SteppedClock() { SetLoopClock(this); }
    ~SteppedClock() override { SetLoopClock(nullptr); }
    double Now() override { return now; }
    double now = 500.0;
};

class CountingQueueControls : public QueueControls {
public:
    void CancelRenders() override { ++cancels; }
    int cancels = 0;
};

// A render control that records starts and steps instead of rendering.
class SteppingControls : public QueueControls {
public:
    explicit SteppingControls(PlxProject* project) : QueueControls(project) {}
    bool IsRendering() override { return rendering; }
    void CancelRenders() override {
        ++cancels;
        rendering = false;
    }
    bool Step(Engine2D*, RenderSystem*) override {
        ++steps;
        return true;
    }
    void Render(_Queue3* queue) override {
        started.push_back(queue);
        rendering = true;
    }
    bool rendering = false;
    int cancels = 0, steps = 0;
    std::vector<_Queue3*> started;
};

class FakeProjects : public ProjectServices {
public:
    FakeProjects() : before(&Projects()) { SetProjectServices(this); }
    ~FakeProjects() override {
        SetProjectServices(before);
        for (auto& [project, controls] : queues)
            controls->DecRef();
    }

    PlxProject* ActiveProject() override { return active; }
    std::vector<PlxProject*> OpenProjects() override { return open; }
    PlxProject* NextProject(int32_t& cursor) override {
        if (cursor < 0 || size_t(cursor) >= open.size()) return nullptr;
        return open[size_t(cursor++)];
    }
    void SaveProject(PlxProject* project, bool force) override { calls.push_back("SaveProject"); }
    void SaveProjectAs(PlxProject* project, bool force) override { calls.push_back("SaveProjectAs"); }
    QueueControls* QueueControlsOf(PlxProject* project) override {
        auto found = queues.find(project);
        return found == queues.end() ? nullptr : found->second;
    }
    // An open project with queue controls of its own.
    CountingQueueControls* AddQueues(PlxProject* project) {
        auto* controls = new CountingQueueControls();
        controls->IncRef();
        queues[project] = controls;
        return controls;
    }
    void CloseProject(PlxProject* project) {
        open.erase(std::remove(open.begin(), open.end(), project), open.end());
    }

    PlxProject* active = nullptr;
    std::vector<PlxProject*> open;
    std::map<PlxProject*, CountingQueueControls*> queues;
    std::vector<std::string> calls;

private:
    ProjectServices* before;
};
