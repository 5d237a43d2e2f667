#pragma once
// The render queues as the application core drives them: whether a queue is rendering, cancelling
// the renders, and one render step of a main-loop pass. This is their least form: it has nothing
// to render, so a run it starts ends at its first step. The render-queue library derives the real
// queues from it; tests derive fakes.
//
// Ownership: reference counted (orvel::Object); the application holds one reference.
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "render/RenderQueue.h"

#include <memory>
#include <string>
#include <vector>

class Engine2D;
class RenderSystem;

class QueueControls : public orvel::Object {
public:
    // The queues of a project, or the application's own with null.
    explicit QueueControls(PlxProject* queueProject = nullptr) : project(queueProject) {}

    // True while any queue is active.
    virtual bool IsRendering();
    // Every queue inactive; when Render changed them, the render quality is put back and the
    // project watcher resumed.
    virtual void CancelRenders();
    // Renders the next frame of the active queue; true when another frame should follow in the
    // same pass. Here, with nothing to render, it ends the run as CancelRenders does, so that the
    // watcher does not stay paused.
    virtual bool Step(Engine2D* engine, RenderSystem* renderSystem);

    // ---- The queue list ----
    // A new queue named by UniqueQueueName ("queue"), appended.
    _Queue3* QueueCreate(const char* queueName);
    // Past the end the last, below 0 the first; null for an empty list.
    _Queue3* GetQueue(int64_t index) const;
    // The first queue of that name (ASCII case ignored); null when none.
    _Queue3* FindQueue(const char* queueName) const;
    void DeleteQueue(const char* queueName);
    // Nothing when the index is out of range.
    void DeleteQueueAt(int64_t index);

    // Starts a render of the queue (nothing for null): pauses the project watcher, remembers the
    // movie decode level in rememberedQuality and sets it to the queue's quality, and marks the
    // queue active. The render loop steps active queues.
    virtual void Render(_Queue3* queue);

    PlxProject* project;                          // not counted
    std::vector<std::unique_ptr<_Queue3>> queues; // in order
    int32_t rememberedQuality = 0;
    bool renderChangedState = false;           // Render paused the watcher and set the decode level
    std::string postScript = "RenderPost.lua"; // runs after a render
};

// One frame of the active render queue (nothing without queue controls); true when another frame
// should follow in the same main-loop pass. Failures are handled inside the queue.
bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem);
