// The viewer's prefetch thread: while the player plays, it makes the frame cache load the frames
// ahead of the playhead by rendering them through the viewer's prefetch instances with requests
// that only load (kind 2).
//
// Everything the thread touches lives in the viewer's ViewerPrefetch record, of which the thread
// holds a reference: a stop that times out leaves the thread to end on its own, and it must not
// find freed memory then. The thread never calls the project services: the main thread copies
// what it needs (loop points, length, the instances' projects) into the record under the range
// lock whenever it sets or resets the range.
//
// Locks: the range lock, then the idle lock; never the other way round.
#include "views/layout/PlayerLayout.h"

#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/movies/MovieFlags.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// What one pass of the thread reads of the record, copied under the range lock.
struct PrefetchPass {
    int32_t first = 0, last = 0, next = -1, startOffset = 0;
    int32_t loopIn = 0, loopOut = 0, length = 0, proxyLevel = 0;
    bool hasLayout = false;
    ViewerPrefetch::Slot slots[4];
};

void PrefetchRenderSlot(Thread* self, ViewerPrefetch& state, const ViewerPrefetch::Slot& slot, float time,
                        int32_t proxyLevel) {
    RenderInstance* instance = slot.instance;
    if (!instance || !instance->lib || !slot.projectOpen) return;
    instance->SetTime(time, float(slot.fps));
    instance->proxyLevel = proxyLevel;
    instance->projectName = slot.projectName;
    RenderRequest request;
    request.kind = 2; // load only: nothing is drawn, so no GL is touched off the main thread
    request.level = MovieQualityLevel.Get();
    request.sourceFlag = instance->requestFlag;
    request.skipFailed = 0;
    request.exactFrame = 1;
    const PlayerDisplay& display = ThePlayerDisplay();
    uint32_t eyes[2] = {0, 0};
    int32_t renders = 1;
    if (display.stereoMode.load() > 0) {
        eyes[0] = 8; // left first
        eyes[1] = 4;
        renders = 2;
    } else {
        const int32_t view = display.stereoView.load();
        eyes[0] = view == 2 ? 4 : view == 1 ? 8 : 0;
    }
    for (int32_t i = 0; i < renders && !self->ShouldQuit(); ++i) {
        request.viewFlags = eyes[i];
        FrameResult result;
        assert(request.kind == 2);
        TheViewerEngine().Render(state.engine, instance, &result, &request);
        result.Clear();
    }
}

uint32_t ViewerPrefetchProc(Thread* self, void* data) {
    std::shared_ptr<ViewerPrefetch> kept;
    {
        auto* holder = static_cast<std::shared_ptr<ViewerPrefetch>*>(data);
        kept = *holder;
        delete holder;
    }
    ViewerPrefetch& state = *kept;
    auto park = [&state](bool idle) {
        {
            std::scoped_lock lock(state.idleLock);
            state.idle = idle;
        }
        if (idle) state.parked.notify_all();
    };
    while (!self->ShouldQuit()) {
        park(true);
        self->WaitWake(1000);
        if (self->ShouldQuit()) break;
        park(false);
        for (;;) {
            PrefetchPass pass;
            {
                std::scoped_lock lock(state.rangeLock);
                if (state.active) {
                    pass.first = state.first;
                    pass.last = state.last;
                    pass.next = state.next;
                    pass.startOffset = state.startOffset;
                    pass.loopIn = state.loopIn;
                    pass.loopOut = state.loopOut;
                    pass.length = state.length;
                    pass.proxyLevel = state.proxyLevel;
                    pass.hasLayout = state.hasLayout;
                    for (int32_t i = 0; i < 4; ++i)
                        pass.slots[i] = state.slots[i];
                    state.next = std::min(state.next + 1, state.last);
                }
            }
            if (pass.next < pass.first || pass.next > pass.last) break;
            const int32_t length = pass.loopOut ? pass.loopOut : pass.length;
            const int32_t frame = std::max(pass.first, pass.next);
            const int64_t time = frame < length ? int64_t(pass.startOffset) + frame
                                                : int64_t(pass.startOffset) + frame + pass.loopIn - length;
            if (pass.hasLayout)
                for (int32_t i = 0; i < 4 && !self->ShouldQuit(); ++i)
                    PrefetchRenderSlot(self, state, pass.slots[i], float(time), pass.proxyLevel);
            state.passes.fetch_add(1);
            if (frame >= pass.last || self->ShouldQuit()) break;
        }
    }
    park(true); // a rebuild waiting for the thread to park must not wait for one that has ended
    return 0;
}

} // namespace

void layoutViewer::SnapshotForPrefetch() {
    // Called with the range lock held: only reads of the main thread's own state.
    ViewerPrefetch& state = *prefetch;
    double value = 0.0;
    ProjectOps().GetPlayPosition(PP_InPoint, &value);
    state.loopIn = TrackClampFrame(value);
    value = 0.0;
    ProjectOps().GetPlayPosition(PP_OutPoint, &value);
    state.loopOut = TrackClampFrame(value);
    state.length = 0;
    for (const ViewerPrefetch::Slot& slot : state.slots)
        if (slot.instance) {
            state.length = slot.instance->GetLength();
            break;
        }
    state.hasLayout = layout != nullptr;
    state.proxyLevel = Projects().ProxyLevel(Projects().ActiveProject());
    for (ViewerPrefetch::Slot& slot : state.slots) {
        PlxProject* project =
            slot.instance && slot.instance->lib ? Projects().FindProjectOfGraph(slot.instance->lib) : nullptr;
        slot.projectOpen = project != nullptr;
        slot.fps = project ? Projects().FPS(project) : 0.0;
        slot.projectName = project ? Projects().ProjectName(project) : std::string();
    }
}

void ViewerRenders::RebuildPrefetch(int32_t slot) {
    if (!viewer || slot < 0 || slot > 3) return;
    RenderInstance* source = main[slot];
    if (!source || !source->lib) return;
    ViewerPrefetch& state = *viewer->prefetch;
    RenderLib* engine = viewer->Engine();
    std::unique_lock idle(state.idleLock);
    // Holding the idle lock taken while the thread waits keeps it from leaving its wait, so the
    // instance can be replaced under it.
    while (viewer->prefetchThread && !state.idle && viewer->prefetchThread->IsRunning())
        state.parked.wait_for(idle, std::chrono::milliseconds(100));
    ViewerPrefetch::Slot& entry = state.slots[slot];
    if (entry.instance) {
        TheViewerEngine().UnlockInstanceFrames(state.engine, entry.instance);
        TheViewerEngine().DestroyInstance(state.engine, entry.instance);
        entry.instance = nullptr;
    }
    state.engine = engine;
    if (PlayerPreBufferingOn()) {
        entry.instance =
            TheViewerEngine().CreateInstance(engine, source->lib, source->nodes, source->root,
                                             source->slotKind, source->slotIndex, viewer->versionCurve.get());
        if (entry.instance) {
            PlxProject* project = viewer->layout ? viewer->layout->Project() : nullptr;
            entry.instance->proxyLevel = Projects().ProxyLevel(project);
            entry.instance->projectName = Projects().ProjectName(project);
        }
    }
}

void layoutViewer::StartPrefetch() {
    if (!PlayerPreBufferingOn()) {
        if (layout) layout->state = PlayerLayout_Layout::Ready;
        return;
    }
    if (prefetchThread) return;
    {
        std::scoped_lock lock(prefetch->rangeLock);
        prefetch->active = false;
        prefetch->first = prefetch->last = 0;
        prefetch->engine = Engine();
    }
    prefetchThread = std::make_unique<Thread>(
        &ViewerPrefetchProc, new std::shared_ptr<ViewerPrefetch>(prefetch), false, "viewer prefetch");
}

void layoutViewer::RequestRange(int32_t first, int32_t startOffset, int32_t count) {
    if (requestState == 0) {
        requestState = 1;
        requestTimer.Restart();
    }
    const int32_t last = int32_t(int64_t(first) + count);
    ViewerPrefetch& state = *prefetch;
    int32_t oldFirst = 0, oldLast = 0;
    {
        std::scoped_lock lock(state.rangeLock);
        if (first == state.first && last == state.last) return;
        oldFirst = state.first;
        oldLast = state.last;
        state.active = true;
        state.next = std::max(state.next, first);
        if (state.next > last) state.next = first;
        state.first = first;
        state.last = last;
        state.startOffset = startOffset;
        SnapshotForPrefetch();
    }
    if (!renders || !prefetchThread) return;
    if (last < oldFirst || oldLast < first)
        for (const ViewerPrefetch::Slot& slot : state.slots)
            if (slot.instance) TheViewerEngine().UnlockInstanceFrames(state.engine, slot.instance);
    state.wakes.fetch_add(1);
    prefetchThread->Wake();
}

bool layoutViewer::IsPrefetchIdle() {
    ViewerPrefetch& state = *prefetch;
    std::scoped_lock range(state.rangeLock);
    std::scoped_lock idle(state.idleLock);
    return state.idle && state.next >= state.last;
}

void layoutViewer::ResetPrefetch() {
    requestState = 0;
    if (!prefetchThread) return;
    ViewerPrefetch& state = *prefetch;
    for (const ViewerPrefetch::Slot& slot : state.slots)
        if (slot.instance) TheViewerEngine().UnlockInstanceFrames(state.engine, slot.instance);
    // Without player controls the position is left unwritten (the play state answered is no
    // guide: a stopped player answers 0 too).
    double playhead = std::numeric_limits<double>::quiet_NaN();
    ProjectOps().GetPlayPosition(PP_Frame, &playhead);
    const bool hasControls = !std::isnan(playhead);
    {
        std::scoped_lock lock(state.rangeLock);
        const int32_t frame = hasControls ? TrackClampFrame(playhead) : state.first;
        state.active = false;
        state.first = state.last = state.next = frame;
        SnapshotForPrefetch();
    }
    state.wakes.fetch_add(1);
    prefetchThread->Wake();
}

void layoutViewer::StopPrefetch() {
    ViewerPrefetch* state = prefetch.get();
    if (prefetchThread) {
        ResetPrefetch();
        {
            std::scoped_lock lock(state->rangeLock);
            state->active = false;
        }
        const bool ended = prefetchThread->StopAndWait(float(prefetchThread->StopTimeout()) / 1000.0f);
        prefetchThread->Stop();
        prefetchThread.reset();
        if (!ended) {
            // The thread may still be rendering through the old record's instances: leave them to
            // it and go on with a record of our own.
            LogPrintf(0, "Viewer prefetch thread did not stop; its render instances are left to it\n");
            prefetch = std::make_shared<ViewerPrefetch>();
            state = prefetch.get();
        }
    }
    for (ViewerPrefetch::Slot& slot : state->slots) {
        if (!slot.instance) continue;
        TheViewerEngine().UnlockInstanceFrames(state->engine, slot.instance);
        TheViewerEngine().DestroyInstance(state->engine, slot.instance);
        slot.instance = nullptr;
    }
    requestState = 0;
}
