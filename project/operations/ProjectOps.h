#pragma once
// The project operations of the application: what ProjectOps() answers in a program that links
// plxProjectOps. Each operation fills its member as it comes; the rest keep the do-nothing form.
//
// Threads: main thread only.
#include "project/ProjectOperations.h"

class PlxProjectOperations : public ProjectOperations {
public:
    // ---- Undo and redo (EditHistoryOps.cpp) ----
    // Replay the undo texts of the record before the position (last to first) or the redo texts
    // of the record at the position (first to last) through the application's Lua runs, without
    // undo and echo, under the state flag 4 (undo) or 8 (redo); results are not examined. The
    // active project is marked as needing saving and the position moves past the record, as long
    // as the history still holds it. Nothing to replay: "Can't undo\n" or "Can't redo\n" on
    // standard output. Texts that the replayed scripts record are dropped, with one warning.
    void Undo() override;
    void Redo() override;
};

// The installed instance (the one ProjectOps() answers once the library is linked).
PlxProjectOperations& InstalledProjectOperations();
