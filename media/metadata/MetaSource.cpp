#include "media/metadata/MetaSource.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "media/metadata/MetaData.h"
#include "platform/Thread.h"
#include "script/core/Lock.h"

#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace {

std::vector<MetaSource*> g_Sources; // counted references
Lock g_QueueLock;                   // the queue and the deferred list
std::deque<MetaData*> g_Queue;      // counted references
std::deque<MetaData*> g_Deferred;   // counted references
std::mutex g_ThreadLock;            // the thread object itself
std::unique_ptr<Thread> g_Thread;

bool Runs(MetaSource* source) {
    return typeid(*source) != typeid(MetaSource);
}

PlxProject* ActiveProject() {
    PathMapHost* host = GetPathMapHost();
    return host ? host->CurrentProject() : nullptr;
}

// One record taken from the queue (the thread holds its reference). sources is the thread's
// own copy of the source list.
void Complete(MetaData* record, const std::vector<MetaSource*>& sources) {
    record->ObtainLock();
    if (record->refCount.load() == 1) {
        // Nobody else wants it any more: it stays in state 1.
        record->ReleaseLock();
        return;
    }
    if (!record->MergePending()) {
        record->IncRef();
        std::scoped_lock lock(g_QueueLock);
        g_Deferred.push_back(record);
    } else {
        if (record->project == ActiveProject()) {
            for (MetaSource* source : sources) {
                if (Runs(source)) {
                    record->IncRef();
                    source->Fill(record);
                }
                record->BumpSerial();
            }
        }
        record->SetState(kMetaStateComplete);
    }
    record->ReleaseLock();
}

void ReleaseAll(std::vector<MetaSource*>& sources) {
    for (MetaSource* source : sources)
        source->DecRef();
    sources.clear();
}

uint32_t MetaDataThread(Thread* self, void* data) {
    // The thread owns a counted copy of the list: a thread left inside a script by its stop
    // still has its sources when the list is cleared.
    std::vector<MetaSource*> sources = std::move(*static_cast<std::vector<MetaSource*>*>(data));
    delete static_cast<std::vector<MetaSource*>*>(data);
    for (;;) {
        bool empty;
        {
            std::scoped_lock lock(g_QueueLock);
            empty = g_Queue.empty();
        }
        self->WaitWake(empty ? 1000 : 10);
        if (self->ShouldQuit()) break;
        std::unique_lock lock(g_QueueLock);
        while (!g_Queue.empty() && !self->ShouldQuit()) {
            MetaData* record = g_Queue.front();
            g_Queue.pop_front();
            lock.unlock();
            Complete(record, sources);
            record->DecRef();
            lock.lock();
        }
        // Records whose media is not loaded yet are tried again after the next short wait.
        if (g_Queue.empty()) g_Queue.swap(g_Deferred);
    }
    ReleaseAll(sources);
    return 0;
}

void ReleaseAll(std::deque<MetaData*>& records) {
    for (MetaData* record : records)
        record->DecRef();
    records.clear();
}

} // namespace

bool MetaSource::Fill(MetaData* record) {
    if (record) record->DecRef();
    return false;
}

bool MetaSource::Save(MetaData* record) {
    if (record) record->DecRef();
    return false;
}

void AddMetaSource(MetaSource* source) {
    if (!source) return;
    source->IncRef();
    g_Sources.push_back(source);
}

void ClearMetaSources() {
    for (MetaSource* source : g_Sources)
        source->DecRef();
    g_Sources.clear();
}

size_t MetaSourceCount() {
    return g_Sources.size();
}

MetaSource* MetaSourceAt(size_t index) {
    return index < g_Sources.size() ? g_Sources[index] : nullptr;
}

void StartMetaDataThread() {
    std::scoped_lock lock(g_ThreadLock);
    if (g_Thread) return;
    auto* sources = new std::vector<MetaSource*>(g_Sources);
    for (MetaSource* source : *sources)
        source->IncRef();
    g_Thread = std::make_unique<Thread>(&MetaDataThread, sources, false, "metadata");
}

void StopMetaDataThread() {
    std::unique_ptr<Thread> thread;
    {
        std::scoped_lock lock(g_ThreadLock);
        thread = std::move(g_Thread);
    }
    if (thread) {
        // A source still inside a script after the time-out is logged and left to end on its own
        // (the thread holds its own references to the sources).
        thread->Stop();
    }
    std::scoped_lock lock(g_QueueLock);
    ReleaseAll(g_Queue);
    ReleaseAll(g_Deferred);
}

int StoreToMetaSources(MetaData* record) {
    if (!record) return 1;
    record->ObtainLock();
    for (MetaSource* source : g_Sources)
        if (Runs(source)) {
            record->IncRef();
            source->Save(record);
        }
    record->ReleaseLock();
    record->DecRef();
    return 1;
}

void MetaData::RequestLoad() {
    if (GetState() == kMetaStateNone) {
        SetState(kMetaStateRequested);
        BumpSerial();
        IncRef();
        std::scoped_lock lock(g_QueueLock);
        g_Queue.push_back(this);
        std::scoped_lock threadLock(g_ThreadLock);
        if (g_Thread) g_Thread->Wake();
    }
    DecRef();
}

int MetaData::Store() {
    IncRef();
    return StoreToMetaSources(this);
}
