#pragma once
// The process-wide edit history, its recording half: every edit is a pair of Lua texts, one that
// restores the state before the change (undo) and one that applies it again (redo), kept in
// records that script runs open and close. Undo and redo replay the texts through the script
// runs of the application.
//
// Records 0 .. position-1 are applied; the record at position-1 is the current one, which the
// pair functions work on. Records open at depth 0 and nest above it: a run inside another run
// records into the outer run's record.
//
// Threads: main thread only (the history has no lock; debug builds check it). A script run on a
// worker reaches the model through calls that are served on the main thread; the pairs of such a
// run belong to the record that was current when it started, which the route hook names.
#include "platform/StrBuf.h"

#include <cstdint>
#include <vector>

// One undoable step. The record owns the copies of its texts.
struct UndoRecord {
    StrBuf name;                    // the label it was opened with ("" for a script run, until
                                    // a named block is opened inside the run)
    uint64_t serial = 0;            // unique in the process, rising with each record opened
    std::vector<char*> redoScripts; // in the order they were added
    std::vector<char*> undoScripts;
    // Frees every text and the record itself.
    void Delete();
};

// Opens a record at depth 0 (dropping the records after the position, so the redo branch is
// lost); above depth 0 it only deepens the nesting, and a name given then goes to the open record
// when that has none yet (a script run opened it).
void BeginUndoRecord(const char* name);
// Closes one level of nesting; the depth never goes below 0. The record stays current.
void EndUndoRecord();
// Appends a copy of text to the current record's undo or redo list (while a routed call is
// served: to the routed record). No text, or no such record, empties the whole history instead:
// operations that no pair can restore rely on it. During a replay a text is dropped (counted).
void AddUndoScript(const char* text);
void AddRedoScript(const char* text);
// Empties the whole history, the open record included: what operations that no text can undo
// record (AddUndoScript, then AddRedoScript, each with no text).
void EmptyEditHistory();
// Removes the last redo text and then the last undo text of the current record (a change that
// was recorded and then did not happen). Nothing without a current record, and nothing during a
// replay (the pair was dropped); a routed record that is gone empties the history.
void DropLastUndoPair();

// Deletes every record from index count on and sets the position to count (0 at shutdown).
void TruncateUndoHistory(int32_t count);

// Reading the history (for the replay and for tests): the records, oldest first, the position and
// the nesting depth.
const std::vector<UndoRecord*>& UndoRecords();
int32_t UndoPosition();
int32_t UndoDepth();
// The serial of the current record; 0 when there is none.
uint64_t CurrentUndoSerial();

// ---- Replays (undo and redo) ----
// While a replay runs, the replayed texts record nothing: texts given to AddUndoScript and
// AddRedoScript are dropped and counted, DropLastUndoPair does nothing. No text still empties
// the history (a replayed text may load a project). Replays nest.
void BeginUndoReplay();
void EndUndoReplay();
bool UndoReplayRunning();
// The texts dropped by replays since the process started.
uint64_t UndoReplayDroppedTexts();
// After a replay of the record with that serial: when the history still holds it, the position
// moves to just before it (undone) or just after it (redone) and the answer is true; otherwise
// (a replayed text emptied the history) nothing changes.
bool SettleUndoPosition(uint64_t serial, bool undone);

// ---- Routing and the thread check (installed by the script host) ----
// The serial of the record that the pairs added now belong to, when that is not the current
// record (a call served for a run started on a worker); 0: the current record.
using UndoRouteHook = uint64_t (*)();
void SetUndoRouteHook(UndoRouteHook hook);
// True when the calling thread may use the history; checked in debug builds (null: no check).
using UndoThreadCheck = bool (*)();
void SetUndoThreadCheck(UndoThreadCheck check);
