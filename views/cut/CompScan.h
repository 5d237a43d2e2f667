#pragma once
// The cut view's comp scanner as the view reaches it: a worker that checks comp cards for rendered
// frames. The farm and compositor link installs the worker; until then these do nothing, and tests
// install recorders. The view decides when (the "KESTRUNSCAN=" switch, whether a scanner runs) and
// the scanner does the work.
//
// Threads: called on the main thread; the worker reads the view's scan stop flag under its lock.
#include <cstdint>

class CutView;
class Thumb_Item;
class _ClipM;
class _TrackM;

class CompScanner {
public:
    virtual ~CompScanner() = default;
    // Starts the worker on the view; true when it runs (the view then holds the thread).
    virtual bool Start(CutView* view) { return false; }
    // One scan entry for a comp card (the loader's clip entries).
    virtual void Queue(CutView* view, void* loader, _TrackM* track, _ClipM* clip, Thumb_Item* item) {}
    virtual void Wake(CutView* view) {}
    // Stops the current scan and frees the queued entries; the worker stays.
    virtual void StopScan(CutView* view) {}
    // Stops and deletes the worker and frees its entries.
    virtual void Stop(CutView* view) {}
};

// The installed scanner (a do-nothing one until set); null installs the do-nothing one again.
CompScanner& CompScans();
void SetCompScanner(CompScanner* scanner);
