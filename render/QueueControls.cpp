#include "render/QueueControls.h"

#include "media/movies/MovieFlags.h"

#include <strings.h>

bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem) {
    return controls && controls->Step(engine, renderSystem);
}

void QueueControls::CancelRenders() {
    for (const auto& queue : queues)
        queue->active = false;
    if (!renderChangedState) return;
    renderChangedState = false;
    MovieQualityLevel.Set(rememberedQuality);
    WatcherPaused.Set(false);
}

bool QueueControls::IsRendering() {
    for (const auto& queue : queues)
        if (queue->active) return true;
    return false;
}

bool QueueControls::Step(Engine2D*, RenderSystem*) {
    CancelRenders();
    return false;
}

_Queue3* QueueControls::QueueCreate(const char* queueName) {
    std::vector<std::string> taken;
    for (const auto& queue : queues)
        taken.push_back(queue->name);
    auto queue = std::make_unique<_Queue3>();
    queue->name = UniqueQueueName(queueName, "queue", taken);
    queues.push_back(std::move(queue));
    return queues.back().get();
}

_Queue3* QueueControls::GetQueue(int64_t index) const {
    if (queues.empty()) return nullptr;
    if (index < 0) return queues.front().get();
    if (index >= int64_t(queues.size())) return queues.back().get();
    return queues[size_t(index)].get();
}

_Queue3* QueueControls::FindQueue(const char* queueName) const {
    for (const auto& queue : queues)
        if (queueName && strcasecmp(queue->name.c_str(), queueName) == 0) return queue.get();
    return nullptr;
}

void QueueControls::DeleteQueue(const char* queueName) {
    for (auto each = queues.begin(); each != queues.end(); ++each)
        if (queueName && strcasecmp((*each)->name.c_str(), queueName) == 0) {
            queues.erase(each);
            return;
        }
}

void QueueControls::DeleteQueueAt(int64_t index) {
    if (index < 0 || index >= int64_t(queues.size())) return;
    queues.erase(queues.begin() + index);
}

void QueueControls::Render(_Queue3* queue) {
    if (!queue) return;
    // The flag and the level have locks of their own; Exchange remembers the level only once
    // per run of renders so that a second queue does not remember the first one's level.
    WatcherPaused.Set(true);
    const int32_t previous = MovieQualityLevel.Exchange(queue->Quality());
    if (!renderChangedState) rememberedQuality = previous;
    renderChangedState = true;
    queue->active = true;
}
