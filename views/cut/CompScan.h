#pragma once
// The cut view's comp scan: a background thread that walks one entry per comp item the view shows
// and checks it with the comp readers: whether any comp still has frames to render (the item's
// needs-render mark) and whether a comp file changed on disk since it was read (the item is then
// read again). One entry per wake-up, NEXTDELAY apart, and a STARTDELAY pause after each pass
// keep the listings of large output folders away from playback. The view fills the list when it
// builds its rows, empties it when it unloads and applies the findings while it lays out its rows
// (CutView's comp scan block).
//
// Threads: the view's calls run on the main thread, CompScanThread on the scan thread.
// Lock order: the list lock is the only lock; the abort flag is an atomic. The thread holds the
// list lock only to pick the next entry, never while it reads files, and checks that entry without
// it. So the fields the thread reads and writes (the clip values and the two flags, the comp read
// times) are atomics; an entry's references and name are written only while no thread checks it
// (made before it is listed, deleted after the abort handshake of CutView::ClearCompScan).
#include "graph/LoaderRef.h"
#include "platform/Locked.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Thread;
class _Loader;

// One comp item the scan checks; owned by the scan list.
struct CompScanEntry {
    explicit CompScanEntry(size_t referenceCount) : readTimes(referenceCount) {}

    _Loader* loader = nullptr; // the key by which the view finds the entry; not owned
    std::string itemName;
    // Rounded to whole frames; version 0's media in point, 0 when there is none.
    std::atomic<int32_t> clipIn{0}, clipOut{0}, mediaIn{0};
    // Copies of the loader's references; each check reads them, nothing writes them while listed.
    std::vector<std::unique_ptr<LoaderRef>> references;
    // Per reference, the comp file time the loader last read (CompScanTimeKey): a later file time
    // sets changed. Handing the references over to the loader moves them on.
    std::vector<std::atomic<uint64_t>> readTimes;
    std::atomic<bool> missing{false}; // a comp of the item has frames to render
    std::atomic<bool> changed{false}; // a comp file is newer than when it was read
    std::atomic<uint32_t> checks{0};  // checks that ran to the end (diagnostics)
};

// The process-wide scan list and its lock (a critical section), which guards the list itself.
struct CompScanList {
    CritSec lock;
    std::vector<std::unique_ptr<CompScanEntry>> entries;
};
CompScanList& CompScans();

// The waits of the scan thread in milliseconds: before each pass ("KESTRUNSTARTDELAY=", at least
// 1000) and between two entries ("KESTRUNNEXTDELAY=", at least 1).
struct CompScanWaits {
    int32_t start = 3000;
    int32_t next = 100;
};
CompScanWaits CompScanDelays();

// A file time as one number that orders as DateTime::IsLaterThan does (milliseconds ignored).
uint64_t CompScanTimeKey(const DateTime& time);

// Checks one entry: its references from the last to the first (a later comp's newest output is the
// time an earlier comp's outputs must beat). changed is set as soon as a comp file is newer than
// its read time; missing, once the check is whole, tells whether any comp has frames to render.
// Stops when abort is set, leaving missing as it was.
void CheckCompScanEntry(CompScanEntry& entry, const std::atomic<bool>& abort);

// What the view and its scan thread share. The view sets abort to make the thread leave the entry
// it checks (the readers poll it between folder entries) and to keep it from taking another; the
// thread counts every step it ends, so that the view knows when it is out of every entry. Only the
// view clears abort, after it has changed the list.
struct CompScanControl {
    std::atomic<bool> abort{false};
    std::atomic<uint64_t> steps{0};
    CompScanWaits waits; // read from the configuration when the thread starts
};

// The scan thread's procedure. data is a heap std::shared_ptr<CompScanControl>, which the
// procedure deletes when it ends: the control outlives a view that gave up waiting for the thread.
// Prints "scan quit\n" when it ends.
uint32_t CompScanThread(Thread* self, void* data);
