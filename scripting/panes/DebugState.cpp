/*
 * Keeps the breakpoints and carries messages between a running script and the pane debugging it.
 * Post publishes a code and sleeps until Answer, called directly or through Abandon, overwrites
 * the same message field and signals. After Abandon, posts return at once until BeginRun clears
 * the mark.
 */
#include "scripting/panes/DebugState.h"

#include <algorithm>
#include <mutex>

DebugFile::~DebugFile() {
    for (Breakpoint* breakpoint : breakpoints)
        delete breakpoint;
}

Breakpoint* DebugFile::AddBreakpoint(int32_t lineIndex, uintptr_t handle) {
    auto* breakpoint = new Breakpoint{handle, true};
    breakpoints.push_back(breakpoint);
    if (lineIndex >= 0 && lineIndex < lineCount && !lines.empty()) lines[lineIndex] = breakpoint;
    return breakpoint;
}

bool DebugFile::RemoveBreakpoint(uintptr_t handle) {
    auto found = std::find_if(breakpoints.begin(), breakpoints.end(),
                              [&](const Breakpoint* each) { return each->handle == handle; });
    if (found == breakpoints.end()) return false;
    Breakpoint* breakpoint = *found;
    // The table only borrows the pointers, so they are cleared before the delete.
    std::replace(lines.begin(), lines.end(), breakpoint, static_cast<Breakpoint*>(nullptr));
    breakpoints.erase(found);
    delete breakpoint;
    return true;
}

void DebugFile::SetLineCount(int32_t count) {
    lineCount = std::max(count, 0);
    lines.assign(static_cast<size_t>(lineCount), nullptr);
}

DebugState::~DebugState() {
    for (DebugFile* file : files)
        delete file;
    for (DebugWatch* watch : watches)
        delete watch;
}

void DebugState::Answer(int32_t command) {
    std::scoped_lock hold(lock);
    message = command;
    answerEvent.Set();
}

int32_t DebugState::Post(int32_t code, lua_Debug* record) {
    {
        std::scoped_lock hold(lock);
        if (abandoned) return DM_Resumed;
        message = code;
        hookRecord = record;
        postedEvent.Set();
    }
    // Waits unlocked because Answer needs the lock; an answer arriving before this line leaves the
    // event set.
    answerEvent.Wait(-1);
    std::scoped_lock hold(lock);
    const int32_t answer = abandoned ? DM_Resumed : message;
    hookRecord = nullptr;
    message = DM_None;
    return answer;
}

void DebugState::BeginRun(lua_State* L) {
    std::scoped_lock hold(lock);
    abandoned = false;
    // Abandon may have signalled with no post waiting; left set, the next Post(DM_Stopped) would
    // return its own code, 3, as the answer.
    answerEvent.Reset();
    luaState = L;
    callDepth = 0;
    cachedFile = nullptr;
}

void DebugState::EndRun() {
    std::scoped_lock hold(lock);
    luaState = nullptr;
}

void DebugState::Abandon() {
    std::scoped_lock hold(lock);
    abandoned = true;
    // Answer locks again, so Lock must let its holder re-enter.
    Answer(DM_Resumed);
}
