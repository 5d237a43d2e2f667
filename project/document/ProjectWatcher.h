#pragma once
// The project watcher: makes the chat lines and annotation images that other users' programs
// write into the shown project's folder appear here. One worker thread per process polls the
// watched chats' files and annotation folders; the main loop merges what it found into the
// project's chats at most once a second. The chats on screen (promoted by the views as they draw)
// gather at the front of the list and are polled more often.
//
// Threads and locks: everything here runs on the main thread except ProjectWatcherThread. The
// watch-list lock (re-entrant, alive for the whole run) guards the watch and retired lists, the
// mutable fields of every entry and every project's chat list. WatchVisibleCount and
// WatcherPaused (media/movies/MovieFlags.h) have locks of their own, never taken by the thread
// while it holds the watch-list lock. The thread works on one entry outside the lock, holding a
// share of it: an entry's name and paths never change, and an entry taken off the lists (the
// retired list, ProjectWatcherStop) lives until the thread lets go of it, also when the thread
// outlives its stop time-out.
#include "platform/DateTime.h"
#include "platform/Locked.h"

#include <cstdint>
#include <string>
#include <vector>

class App_Plx;
class PlxProject;
class Thread;

// Counts the watch entries alive, for ProjectWatcherLiveEntries.
struct WatchEntryLife {
    WatchEntryLife();
    WatchEntryLife(const WatchEntryLife&);
    WatchEntryLife& operator=(const WatchEntryLife&) = default;
    ~WatchEntryLife();
};

// One watched chat.
struct WatchEntry {
    WatchEntryLife life;
    // Never change once made.
    std::string name;
    std::string chatPath;         // real path of the chat file
    std::string annotationPrefix; // "<annotation folder><name>\anno_"; empty without one
    // Under the watch-list lock.
    uint64_t changeCounter = 1;  // raised (to a process-wide serial) when the listed frames change
    std::vector<int32_t> frames; // in the order of the folder listing
    bool hasText = false;
    std::string text; // the chat file at the last read
    int64_t textSize = 0;
    DateTime fileTime;       // write time (UTC) of the file read
    uint64_t readSerial = 0; // process-wide serial of the last read; 0 before any
    // What the last read saw of the file: a replaced file (new inode), a rewrite within the same
    // second (nanosecond write time) or a changed size all count as a change.
    bool hasIdentity = false;
    uint64_t device = 0, inode = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, size = 0;
};

// The watch-list lock; it exists from the program's start.
CritSec& WatchListLock();
// The number of chats on screen in this pass (the thread reads its low 32 bits as a signed count).
extern LockedCount WatchVisibleCount;

// Points the watcher at the project (the watch list stays) and starts its thread when none runs.
void ProjectWatcherStart(App_Plx* application, PlxProject* project);
// Stops the thread (cooperatively: it is never killed) and destroys every entry.
void ProjectWatcherStop();
// Moves every entry to the retired list, for the thread to destroy.
void ProjectWatcherClear(App_Plx* application);
// The start of a main-loop pass: the visible count becomes 1 and the global chat goes to the front.
void ProjectWatcherBeginFrame();
// A view shows the chat of that name (exact): counted, and its entry moved to the front.
void ProjectWatcherPromote(App_Plx* application, const char* name);
// Merges the thread's findings into the watched project's chats, at most once a second and not
// while WatcherPaused is set; sets the application's wake event when a chat text was merged.
void ProjectWatcherMerge();
// The project goes away: the merge no longer touches it.
void ProjectWatcherForget(PlxProject* project);
// The watcher thread's procedure (data: the application).
uint32_t ProjectWatcherThread(Thread* self, void* data);
// Folder-scan callback: appends a copy of the full name when it ends with ".tif" (ASCII case
// ignored). list is a std::vector<std::string>.
void CollectTifFile(const char* fullName, const char* relativeName, void* list);
// The frame number of an annotation image's file name (folder part ignored): it must hold "anno_"
// (case ignored); the characters between its first "_" and its first ".tif" are read like atoi
// (clamped to 32 bits). False for other names and for 20 or more characters between the two.
bool AnnotationFileFrame(const char* fileName, int32_t* frame);

// ---- For tests ----
// The clocks of the thread's timers and of the merge: seconds since their previous reading (null:
// the real ones).
void SetProjectWatcherClocks(double (*threadLap)(), double (*mergeLap)());
// With manual set, ProjectWatcherStart starts no thread: the test runs each pass itself with
// ProjectWatcherRunPass (signalled: the pass follows a wake signal).
void SetProjectWatcherManual(bool manual);
void ProjectWatcherRunPass(bool signalled);
// The watched names in list order, the retired count, and a copy of an entry (false when none).
std::vector<std::string> ProjectWatcherNames();
size_t ProjectWatcherRetiredCount();
bool ProjectWatcherEntry(const char* name, WatchEntry& copy);
// Called by the thread with a chat file's real path just before it looks at the file (null:
// nothing), so that a test can hold the thread there.
void SetProjectWatcherStatHook(void (*hook)(const char* path));
// How long ProjectWatcherStop waits for the thread before leaving it to end on its own, for the
// threads started afterwards (Thread::kDefaultStopTimeoutMs until set).
void SetProjectWatcherStopTimeout(int32_t milliseconds);
// The watch entries alive now: on the lists, held by a thread still finishing a pass, or copies.
int64_t ProjectWatcherLiveEntries();
// The number of entries the last pass scanned.
int32_t ProjectWatcherLastScanCount();
PlxProject* ProjectWatcherWatchedProject();
