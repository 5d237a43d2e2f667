/*
 * Keeps three separately locked things: the deferred scripts, the busy mark and the console's
 * pieces. Each lock is held only for the list or flag access, so a script taken from the list runs
 * without it and may queue others.
 */
#include "app/ScriptRuns.h"

#include <deque>
#include <new>

void DeferredScriptList::Append(std::unique_ptr<DeferredScript> entry) {
    std::scoped_lock hold(m_Lock);
    m_Entries.push_back(std::move(entry));
}

std::unique_ptr<DeferredScript> DeferredScriptList::TakeOrClear(size_t index) {
    std::scoped_lock hold(m_Lock);
    // Moving out leaves a null slot, so later indexes do not shift. With two entries, indexes 0
    // and 1 give the scripts and index 2 clears the list; asking for 0 twice gives null without
    // clearing.
    if (index < m_Entries.size()) return std::move(m_Entries[index]);
    m_Entries.clear();
    return nullptr;
}

size_t DeferredScriptList::Count() {
    std::scoped_lock hold(m_Lock);
    return m_Entries.size();
}

namespace {

std::mutex s_BusyLock;
bool s_Busy = false;

// A deque never moves its elements when it grows at the end, and a string that is never changed
// keeps its text where it is.
std::mutex s_ConsoleLock;
std::deque<std::string>& ConsolePieces() {
    static auto* pieces = new std::deque<std::string>; // lives until the process ends
    return *pieces;
}

} // namespace

bool DeferredScriptsSuspended() {
    std::scoped_lock hold(s_BusyLock);
    return s_Busy;
}

void SetDeferredScriptsSuspended(bool suspended) {
    std::scoped_lock hold(s_BusyLock);
    s_Busy = suspended;
}

bool ScriptConsole::Append(const char* text, size_t length) {
    try {
        // Copied before the lock is taken, so other threads do not wait for this allocation.
        std::string piece(text, length);
        std::scoped_lock hold(s_ConsoleLock);
        ConsolePieces().push_back(std::move(piece));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const char* ScriptConsole::Next(uint32_t& cursor) {
    std::scoped_lock hold(s_ConsoleLock);
    if (cursor >= ConsolePieces().size()) return nullptr;
    return ConsolePieces()[cursor++].c_str();
}

uint32_t ScriptConsole::Count() {
    std::scoped_lock hold(s_ConsoleLock);
    return static_cast<uint32_t>(ConsolePieces().size());
}
