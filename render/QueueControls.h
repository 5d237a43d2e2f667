#pragma once
// QueueControls: a render control, the owner and dispatcher of render queues. It keeps the queues
// in order, marks one for rendering, says whether anything renders, cancels all renders, prunes
// finished temporary work and queues the post-render script when its last active queue is done.
// Two kinds exist: the application's (stepped by the main loop, where the proxy panel queues its
// proxies) and one per project (the project's saved outputs). Scripts see it as "QueueControls".
//
// While a queue renders the control holds two program-wide values: the movie decode level takes
// the queue's quality and the project watcher is paused; both are put back when the last active
// queue ends or the renders are cancelled.
//
// Ownership: reference counted (orvel::Object); the application or the project holds one
// reference. The control owns its queues (one reference each).
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "render/RenderQueue.h"

#include <string>
#include <vector>

class Engine2D;
class RenderSystem;

class QueueControls : public orvel::Object {
public:
    // The queues of a project, or the application's own with null.
    explicit QueueControls(PlxProject* queueProject = nullptr);
    ~QueueControls() override;

    // True while any queue is active.
    virtual bool IsRendering();
    // Prints "Cancelling renders", makes every queue inactive and closes its outputs, prunes,
    // restores the decode level and resumes the watcher (when Render changed them), and prints
    // "Done".
    virtual void CancelRenders();
    // One render step: true when another step should follow in the same pass. Until the render
    // step proper is built, the first active queue with outputs is finished at once; an active
    // queue without outputs leaves nothing to render (false) and stays until a cancel.
    virtual bool Step(Engine2D* engine, RenderSystem* renderSystem);

    // ---- The queue list ----
    // A new queue named by UniqueQueueName ("queue"), appended.
    _Queue3* QueueCreate(const char* queueName);
    // Below 0 the first, past the end the last; null for an empty list.
    _Queue3* GetQueue(int64_t index) const;
    // The first queue of that name (ASCII case ignored); null when none.
    _Queue3* FindQueue(const char* queueName) const;
    void DeleteQueueByName(const char* queueName);
    void DeleteQueue(const char* queueName) { DeleteQueueByName(queueName); }
    // Nothing when the index is out of range.
    void DeleteQueueAt(int64_t index);
    // True when the queue is one of this control's.
    bool Holds(const _Queue3* queue) const;

    // Starts rendering the queue: pauses the watcher, keeps the decode level from before the
    // first active queue, sets the level to the queue's quality (0..5) and marks it active. A
    // queue of another control (or none) starts nothing.
    virtual void Render(_Queue3* queue);
    // Deletes every inactive queue's temporary proxy outputs, then every inactive queue left
    // without outputs.
    void PruneFinishedQueues();
    // Frame counts of the first output of every queue.
    void GetProgress(int32_t* total, int32_t* remaining) const;
    void SetPostScript(const char* path);
    // The end of a queue's render (called by the render step after its last frame): the queue
    // becomes inactive and the control prunes; when no queue is active any more, the values are
    // restored and the post-render script is queued once.
    void FinishQueue(_Queue3* queue);

    PlxProject* project;           // not counted; null for the application's control
    std::vector<_Queue3*> queues;  // one reference each, in order
    int32_t rememberedQuality = 0; // the decode level from before rendering
    // Render changed the two program-wide values and they are not restored yet: a cancel of a
    // control that never rendered leaves the player's decode level alone.
    bool renderChangedState = false;
    std::string postScript = "RenderPost.lua";

    static ScriptInfo& ScriptClass();

private:
    void RestoreProgramValues();
};

// One frame of the active render queue (nothing without queue controls); true when another frame
// should follow in the same main-loop pass. Failures are handled inside the queue.
bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem);
