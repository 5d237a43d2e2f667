#pragma once
// The render queues as the application core drives them: whether a queue is rendering, cancelling
// the renders, and one render step of a main-loop pass. This is their least form: it never
// renders. The render-queue library derives the real queues from it; tests derive fakes.
//
// Ownership: reference counted (orvel::Object); the application holds one reference.
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "render/RenderQueue.h"

#include <memory>
#include <vector>

class Engine2D;
class RenderSystem;

class QueueControls : public orvel::Object {
public:
    // The queues of a project, or the application's own with null.
    explicit QueueControls(PlxProject* queueProject = nullptr) : project(queueProject) {}

    // True while any queue is active.
    virtual bool IsRendering() { return false; }
    virtual void CancelRenders() {}
    // Renders the next frame of the active queue; true when another frame should follow in the
    // same pass.
    virtual bool Step(Engine2D* engine, RenderSystem* renderSystem) { return false; }

    PlxProject* project;                          // not counted
    std::vector<std::unique_ptr<_Queue3>> queues; // in order
};

// One frame of the active render queue (nothing without queue controls); true when another frame
// should follow in the same main-loop pass. Failures are handled inside the queue.
bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem);
