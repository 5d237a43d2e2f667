#pragma once
// The pending drops of the process: files and folders dropped on the main window are sorted by
// the drop poll's thread into single-file media and groups of files by folder, and wait here until
// a view (the cut view, the player) takes them on the main thread and imports them one file and
// one group per update. The media requester and the folder drop sort their own lists the same way.
//
// Threads: RunDropBatch runs on the drop poll's thread; TakeDrops, IsDropPending and DropProgress
// on the main thread. The drop lock guards the busy flag, the count and, against the main thread,
// the pending lists and the drop point; it is never held while calling the project.
#include "views/DropLists.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Window;

using DropGroups = std::vector<std::unique_ptr<DropList>>;

// Where a batch reads the dropped names: the main window, or a fake in tests.
class DropSource {
public:
    virtual ~DropSource() = default;
    // The oldest dropped name (the caller frees it with free()), or null.
    virtual char* TakeDroppedFile() = 0;
    virtual void GetDropPoint(float& x, float& y) = 0;
    // Only Ctrl is held.
    virtual bool CtrlOnly() = 0;
};

// Adds one name: a single-file medium to files, anything else to the group of its folder (folders
// compared ignoring ASCII case; a new group has the folder-group flag and the Ctrl flag). A name
// without a folder prints "path error\n" and is not added.
void AddDroppedPath(std::vector<std::string>& files, DropGroups& groups, const char* path, bool ctrlOnly);
// Adds every file below the folder (into its subfolders when recurse is set) with the Ctrl flag
// clear; count, when given, goes up by one per file.
void GatherDropFolder(std::vector<std::string>& files, DropGroups& groups, const char* folder, bool recurse,
                      uint64_t* count = nullptr);

// One pass of the poll: takes every queued name of the source. When the active project may be
// edited (asked with its refusal notice) folders are walked and other names added ("dropped
// '%s'\n"), and the main loop is woken; otherwise the names are discarded.
void RunDropBatch(DropSource& source);
// The poll over a real window, and its installation as the window layer's drop batch.
void RunWindowDropBatch(Window* window);
// What wakes the main loop after a batch (installed by the application's side; none: nothing).
void SetDropWake(void (*wake)());

// Moves everything pending into the caller's lists once no batch runs; point, when given, gets
// the last drop point rounded to whole pixels. With wait set, waits for a running batch.
void TakeDrops(std::vector<std::string>& files, DropGroups& groups, int32_t* point, bool wait);
// A batch runs or something waits to be taken.
bool IsDropPending();
// The dots of the progress text: (count / 6) mod 10 while a batch runs, else 0.
int32_t DropProgressDots();
