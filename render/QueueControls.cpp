/*
 * Keeps a list of render queues and takes them through rendering to removal. Render marks a queue
 * active and changes the program-wide decode level and watcher state; FinishQueue and
 * CancelRenders make queues inactive, close their outputs, prune the list and put those values
 * back. renderChangedState links the two ends, since it says that rememberedQuality holds a level
 * still to be restored. A queue leaves the list before the list's reference to it is dropped.
 */
#include "render/QueueControls.h"

#include "media/movies/MovieFlags.h"
#include "platform/Log.h"
#include "render/RenderQueueHost.h"

#include <algorithm>
#include <strings.h>

bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem) {
    return controls && controls->Step(engine, renderSystem);
}

QueueControls::QueueControls(PlxProject* queueProject) : project(queueProject) {
    _SetScriptInfo(this, ScriptClass());
}

QueueControls::~QueueControls() {
    while (!queues.empty()) {
        _Queue3* queue = queues.back();
        queues.pop_back();
        queue->DecRef();
    }
}

bool QueueControls::IsRendering() {
    for (const _Queue3* queue : queues)
        if (queue->active) return true;
    return false;
}

void QueueControls::RestoreProgramValues() {
    if (!renderChangedState) return;
    renderChangedState = false;
    MovieQualityLevel.Set(rememberedQuality);
    WatcherPaused.Set(false);
}

void QueueControls::CancelRenders() {
    LogPrintf(0, "Cancelling renders\n");
    for (_Queue3* queue : queues) {
        queue->active = false;
        for (_Queue3Out* output : queue->outputs)
            output->CloseOutput();
    }
    PruneFinishedQueues();
    RestoreProgramValues();
    LogPrintf(0, "Done\n");
}

void QueueControls::FinishQueue(_Queue3* queue) {
    if (!Holds(queue)) return;
    queue->active = false;
    for (_Queue3Out* output : queue->outputs)
        output->CloseOutput();
    // Pruning skips active queues, so the flag is cleared before it. The queue may be freed here
    // and must not be used below.
    PruneFinishedQueues();
    // Another active queue still needs the changed values, so only the end of the last one goes
    // on. The flag also keeps a second call from queueing the script again.
    if (IsRendering() || !renderChangedState) return;
    RestoreProgramValues();
    RenderHost().QueueScriptFile(postScript.c_str(), false);
}

_Queue3* QueueControls::QueueCreate(const char* queueName) {
    std::vector<std::string> taken;
    for (const _Queue3* queue : queues)
        taken.push_back(queue->name);
    // The reference count of 1 set by the constructor becomes the list's reference, so the caller
    // gets a borrowed pointer.
    auto* queue = new _Queue3;
    queue->name = UniqueQueueName(queueName, "queue", taken);
    queues.push_back(queue);
    return queue;
}

_Queue3* QueueControls::GetQueue(int64_t index) const {
    if (queues.empty()) return nullptr;
    return queues[size_t(std::clamp<int64_t>(index, 0, int64_t(queues.size()) - 1))];
}

_Queue3* QueueControls::FindQueue(const char* queueName) const {
    if (!queueName) return nullptr;
    for (_Queue3* queue : queues)
        if (strcasecmp(queue->name.c_str(), queueName) == 0) return queue;
    return nullptr;
}

bool QueueControls::Holds(const _Queue3* queue) const {
    return queue && std::find(queues.begin(), queues.end(), queue) != queues.end();
}

void QueueControls::DeleteQueueByName(const char* queueName) {
    if (_Queue3* queue = FindQueue(queueName))
        DeleteQueueAt(std::find(queues.begin(), queues.end(), queue) - queues.begin());
}

void QueueControls::DeleteQueueAt(int64_t index) {
    if (index < 0 || index >= int64_t(queues.size())) return;
    _Queue3* queue = queues[size_t(index)];
    queues.erase(queues.begin() + index);
    queue->DecRef();
}

void QueueControls::Render(_Queue3* queue) {
    // Only a queue of this list: another control's queue would take values this one never
    // restores.
    if (!Holds(queue)) return;
    WatcherPaused.Set(true);
    const int32_t previous = MovieQualityLevel.Exchange(std::clamp(queue->quality, 0, 5));
    // Only the first render remembers the level. With the level at 3, a queue of quality 5 and
    // then one of quality 1, the second exchange returns 5, but 3 is what has to come back.
    if (!renderChangedState) rememberedQuality = previous;
    renderChangedState = true;
    queue->error.clear();
    queue->active = true;
}

void QueueControls::PruneFinishedQueues() {
    for (size_t n = 0; n < queues.size();) {
        _Queue3* queue = queues[n];
        if (queue->active) {
            ++n;
            continue;
        }
        // Runs backwards so that a deletion does not shift the outputs still to be visited.
        for (size_t k = queue->outputs.size(); k-- > 0;)
            if (queue->outputs[k]->derivedName) queue->DeleteOutputAt(k);
        // After an erase n stays put, because the next queue slides into its place. An inactive
        // queue that was just created and has no output yet is removed too.
        if (queue->outputs.empty()) {
            queues.erase(queues.begin() + int64_t(n));
            queue->DecRef();
        } else {
            ++n;
        }
    }
}

void QueueControls::GetProgress(int32_t* total, int32_t* remaining) const {
    int64_t all = 0, left = 0;
    for (const _Queue3* queue : queues) {
        const _Queue3Out* output = queue->outputs.empty() ? nullptr : queue->outputs.front();
        if (!output) continue;
        // An output counts as running while its first pipeline exists. For frames 10 to 110 at
        // frame 60 the total grows by 100 and the remainder by 50; before the start both grow by
        // 100.
        const bool running = output->pipelines[0] != nullptr;
        const int64_t start = output->frameEndSet ? output->frameStart : queue->startFrame;
        const int64_t end = output->frameEndSet ? output->frameEnd : queue->endFrame;
        all += end - start;
        left += running ? end - output->currentFrame : end - start;
    }
    auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (total) *total = narrow(all);
    if (remaining) *remaining = narrow(left);
}

void QueueControls::SetPostScript(const char* path) {
    // A std::string cannot be assigned from a null pointer, so null becomes an empty path.
    postScript = path ? path : "";
}
