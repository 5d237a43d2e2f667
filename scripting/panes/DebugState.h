#pragma once
// The Lua debugger's record that a script editor pane and a debugged run share: stop rules,
// breakpoint files, watches and the message handshake. The hook that stops the run at breakpoints
// or steps is the script host's (scripting/DebugState.h).
//
// The handshake: the running script posts a message code (Post) and waits without a time limit
// until the pane answers (Answer), which the pane does from the main thread. A debugged script
// therefore runs on a worker, never on the main thread.
//
// Threads: every field is read and written under `lock`; the running script lets it go while it
// waits for the answer. Lock order: a runner's lock before this one.
#include "orvel/base/Object.h"
#include "platform/StrBuf.h"
#include "platform/SyncEvent.h"
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <vector>

struct lua_State;
struct lua_Debug;

// Message codes posted by the running script, and the commands the pane answers with.
enum DebugMessage : int32_t {
    DM_None = 0,
    DM_Started = 1,  // the state is ready, the hook not yet installed
    DM_Finished = 2, // the run has ended, the hook is removed
    DM_Stopped = 3,  // stopped at a line (the hook record names it)
    DM_Resumed = 4,  // the script goes on; as an answer: continue
    DM_Capture = 5,  // answer only: capture the variables and evaluate the watches
    DM_Captured = 6, // the watches hold new values
};

// One breakpoint: the editor's marker handle (the key) and whether it is enabled.
struct Breakpoint {
    uintptr_t handle = 0;
    bool enabled = true;
};

// The breakpoints of one source, compared with the Lua source of the running chunk (for a text
// run, its chunk name).
class DebugFile {
public:
    explicit DebugFile(const char* sourceName) : name(sourceName) {}
    ~DebugFile();
    DebugFile(const DebugFile&) = delete;
    DebugFile& operator=(const DebugFile&) = delete;

    // Appends an enabled breakpoint; entered in the per-line table when the line (counted from
    // 0) lies within it.
    Breakpoint* AddBreakpoint(int32_t lineIndex, uintptr_t handle);
    // Frees the first breakpoint with the handle and clears its table entries; false when none.
    bool RemoveBreakpoint(uintptr_t handle);
    // Replaces the per-line table with an empty one of count lines (0: no table).
    void SetLineCount(int32_t count);

    StrBuf name;
    std::vector<Breakpoint*> breakpoints; // owned
    int32_t lineCount = 0;
    std::vector<Breakpoint*> lines; // entry i for line i + 1, null where there is none
};

// One watch: an expression evaluated in the stopped function's variables.
struct DebugWatch {
    StrBuf expression;
    ScriptVal value;
    StrBuf error; // empty when the value is good
};

class DebugState : public orvel::Object {
public:
    DebugState() = default;
    // Frees every breakpoint file and watch.
    ~DebugState() override;

    // The pane's side: stores the command and signals the answer event. Call it holding `lock`.
    void Answer(int32_t command);

    // The running script's side: posts code and waits for the answer, which it returns. Returns
    // DM_Resumed at once when the record was abandoned.
    int32_t Post(int32_t code, lua_Debug* record);
    // A new run begins: no longer abandoned, no answer pending.
    void BeginRun(lua_State* L);
    void EndRun();
    // The run's owner goes away: every post from now on returns without waiting, and a post
    // waiting now is answered with DM_Resumed.
    void Abandon();

    lua_State* luaState = nullptr;   // of the run being debugged
    lua_Debug* hookRecord = nullptr; // set while a message is posted
    StrBuf scriptName;               // the run's chunk name when not empty
    int32_t message = DM_None;
    SyncEvent answerEvent;
    SyncEvent postedEvent;
    DebugFile* cachedFile = nullptr;  // the file that matched last
    std::vector<DebugFile*> files;    // owned
    std::vector<DebugWatch*> watches; // owned
    bool stepMode = false;
    bool running = false; // kept by the pane
    bool paused = false;
    bool startPending = false; // kept by the pane
    int32_t callDepth = 0;
    int32_t lowestDepth = -1;  // -1: none
    int32_t highestDepth = -1; // -1: none
    bool abandoned = false;
    Lock lock;
};
