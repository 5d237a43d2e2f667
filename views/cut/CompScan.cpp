// The comp scan: the scan list, the check of one entry, the scan thread, and the cut view's calls
// that start it, feed it, empty it and apply what it found.
#include "views/cut/CompScan.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "farm/CompFiles.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "settings/ConfigKeys.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The clip's in and out point and version 0's media in point, rounded to whole frames.
struct CompScanClipValues {
    int32_t in = 0, out = 0, mediaIn = 0;
};

CompScanClipValues CompScanClipOf(_ClipM* clip) {
    CompScanClipValues values;
    if (!clip) return values;
    values.in = CompFrameOf(NodeGetValueAt(clip, kClipParamIn));
    values.out = CompFrameOf(NodeGetValueAt(clip, kClipParamOut));
    if (_ClipV* version = ClipFindVersion(clip, 0))
        values.mediaIn = CompFrameOf(NodeGetValueAt(version, kClipParamMediaIn));
    return values;
}

void CompScanStore(CompScanEntry& entry, const CompScanClipValues& values) {
    entry.clipIn.store(values.in);
    entry.clipOut.store(values.out);
    entry.mediaIn.store(values.mediaIn);
}

uint32_t CompScanQuit() {
    std::printf("scan quit\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

CompScanList& CompScans() {
    static CompScanList list;
    return list;
}

CompScanWaits CompScanDelays() {
    const KestrunScanConfig& config = GetKestrunScanConfig();
    CompScanWaits waits;
    waits.start = std::max(config.startDelay, 1000);
    waits.next = std::max(config.nextDelay, 1);
    return waits;
}

uint64_t CompScanTimeKey(const DateTime& t) {
    return uint64_t(t.year) << 40 | uint64_t(t.month & 0xFF) << 32 | uint64_t(t.day & 0xFF) << 24 |
           uint64_t(t.hour & 0xFF) << 16 | uint64_t(t.minute & 0xFF) << 8 | uint64_t(t.second & 0xFF);
}

void CheckCompScanEntry(CompScanEntry& entry, const std::atomic<bool>& abort) {
    DateTime comparison{}; // empty: the comp's own time decides
    bool anyMissing = false;
    for (size_t index = entry.references.size(); index-- > 0;) {
        if (abort.load()) return;
        const LoaderRef* ref = entry.references[index].get();
        if (!ref) continue;
        DateTime written{};
        if (!ref->file.empty() && GetFileModTime(ref->file.c_str(), written) &&
            CompScanTimeKey(written) > entry.readTimes[index].load())
            entry.changed.store(true);
        if (ref->outputs.empty()) continue;
        DateTime newest{};
        bool missing = false;
        // The ranges are read into locals: the references stay as they were copied.
        CompRange render{ref->renderStart, ref->renderEnd}, global{ref->globalStart, ref->globalEnd};
        if (ReadCompRanges(ref->file.c_str(), &render, &global, nullptr)) {
            int32_t first = 0, last = 0;
            CompClipFrames(render, ref->useCompRange != 0, entry.clipIn.load(), entry.clipOut.load(),
                           entry.mediaIn.load(), &first, &last);
            std::vector<FrameFlags> flags;
            DateTime found{};
            const DateTime* against = comparison.year == 0 ? nullptr : &comparison;
            if (FindCompMissingFrames(ref->file.c_str(), first, last, flags, found, against, ref->output,
                                      &abort) &&
                !flags.empty()) {
                if (found.IsLaterThan(newest)) newest = found;
                for (int64_t frame = first; frame <= last && !missing; ++frame)
                    missing = flags[0].Get(frame) == 0;
            }
        }
        if (abort.load()) return; // an abandoned check changes nothing
        anyMissing = anyMissing || missing;
        comparison = newest;
    }
    if (abort.load()) return;
    // Stored once the check is whole, so that the view never sees the flag of a part of the comps.
    entry.missing.store(anyMissing);
    entry.checks.fetch_add(1);
}

uint32_t CompScanThread(Thread* self, void* data) {
    std::unique_ptr<std::shared_ptr<CompScanControl>> keep(
        static_cast<std::shared_ptr<CompScanControl>*>(data));
    CompScanControl& control = **keep;
    if (self->ShouldQuit()) return CompScanQuit();
    CompScanList& list = CompScans();
    for (;;) {
        size_t position = 0;
        int32_t wait = control.waits.start;
        for (;;) {
            self->WaitWake(wait);
            if (self->ShouldQuit()) return CompScanQuit();
            CompScanEntry* entry = nullptr;
            {
                std::scoped_lock lock(list.lock);
                // Asked under the lock: a view that set abort may be about to delete the entries.
                if (!control.abort.load()) {
                    if (position < list.entries.size()) entry = list.entries[position].get();
                    position = position + 1 < list.entries.size() ? position + 1 : 0;
                }
            }
            if (entry) CheckCompScanEntry(*entry, control.abort);
            control.steps.fetch_add(1);
            if (self->ShouldQuit()) return CompScanQuit();
            if (position == 0) break; // a pass is complete (or the list is empty)
            wait = control.waits.next;
        }
    }
}

// ---- The view's calls ----

void CutView::StartCompScan() {
    if (compScanThread || !GetKestrunScanConfig().scan) return;
    CompScans(); // the list and its lock exist before the thread looks at them
    compScanControl = std::make_shared<CompScanControl>();
    compScanControl->waits = CompScanDelays();
    compScanThread =
        new Thread(CompScanThread, new std::shared_ptr<CompScanControl>(compScanControl), false, "comp scan");
    compScanThread->LowerPriority();
}

void CutView::WakeCompScan() {
    if (compScanThread) compScanThread->Wake();
}

void CutView::QueueCompScan(_Loader* loader, _TrackM* track, _ClipM* clip, Thumb_Item* item) {
    if (!compScanThread || !loader || loader->refs.empty()) return;
    auto entry = std::make_unique<CompScanEntry>(loader->refs.size());
    entry->loader = loader;
    if (item && item->Name()) entry->itemName = item->Name();
    CompScanStore(*entry, CompScanClipOf(clip));
    for (size_t i = 0; i < loader->refs.size(); ++i) {
        const LoaderRef* ref = loader->refs[i];
        entry->references.push_back(ref ? std::make_unique<LoaderRef>(*ref) : nullptr);
        entry->readTimes[i].store(ref ? CompScanTimeKey(ref->fileTime) : 0);
    }
    CompScanList& list = CompScans();
    std::scoped_lock lock(list.lock);
    list.entries.push_back(std::move(entry));
}

void CutView::ClearCompScan() {
    if (!compScanThread) return;
    CompScanControl& control = *compScanControl;
    control.abort.store(true);
    // Any step the thread began before abort was set ends (it leaves its entry at the next cancel
    // point), and no later step takes an entry. A thread that has ended takes none either.
    const uint64_t steps = control.steps.load();
    compScanThread->Wake();
    while (control.steps.load() == steps && compScanThread->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CompScanList& list = CompScans();
    {
        std::scoped_lock lock(list.lock);
        list.entries.clear();
    }
    control.abort.store(false);
}

void CutView::ApplyCompScan(_TrackM* track, _ClipM* clip, Thumb_Item* item) {
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    if (!rendered) return;
    rendered->needsRender = false;
    _Loader* loader = compScanThread ? GetThumbItemLoader(item) : nullptr;
    if (!loader) return;
    const CompScanClipValues values = CompScanClipOf(clip);
    CompScanList& list = CompScans();
    std::scoped_lock lock(list.lock);
    for (const std::unique_ptr<CompScanEntry>& entry : list.entries) {
        if (entry->loader != loader) continue;
        CompScanStore(*entry, values);
        if (entry->changed.load()) {
            // The loader copies the references it has a place for (a null one of its own stays)
            // and reads them again; their new file times are what the next checks compare with.
            std::vector<LoaderRef*> handed;
            for (size_t i = 0; i < entry->references.size(); ++i)
                handed.push_back(i < loader->refs.size() && loader->refs[i] ? entry->references[i].get()
                                                                            : nullptr);
            loader->CopyRefs(handed);
            loader->RefreshRefs();
            for (size_t i = 0; i < entry->readTimes.size() && i < loader->refs.size(); ++i)
                if (loader->refs[i]) entry->readTimes[i].store(CompScanTimeKey(loader->refs[i]->fileTime));
            rendered->Reload(11);
            entry->changed.store(false);
        }
        if (entry->missing.load()) rendered->needsRender = true;
    }
}

void CutView::StopCompScanner() {
    if (!compScanThread) return;
    compScanControl->abort.store(true);
    const bool ended = compScanThread->StopAndWait(float(compScanThread->StopTimeout()) / 1000.0f);
    if (!ended) compScanThread->SetStopTimeout(0); // waited once already
    delete compScanThread;
    compScanThread = nullptr;
    compScanControl.reset();
    CompScanList& list = CompScans();
    std::scoped_lock lock(list.lock);
    if (!ended) {
        // The thread may still be inside an entry: the entries stay with it for good.
        LogPrintf(1, "WARNING: the comp scan did not stop; its entries are left to it\n");
        new std::vector<std::unique_ptr<CompScanEntry>>(std::move(list.entries));
    }
    list.entries.clear();
}
