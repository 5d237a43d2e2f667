/*
 * Process-wide state of the restricted run, shared by the code that runs the script and the code
 * that asks about it. The flag, the step limit and the end are each atomic on their own, and the
 * refused call sits under a mutex; nothing updates them together.
 */
#include "app/RestrictedLoad.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> s_RestrictedActive{false};
std::atomic<int64_t> s_RestrictedStepLimit{0};
std::atomic<RestrictedRunEnd> s_RestrictedLastEnd{RestrictedRunEnd::NotRun};
std::mutex s_RefusedLock;
std::string s_RefusedCall; // under s_RefusedLock

} // namespace

bool RestrictedLoadActive() {
    return s_RestrictedActive.load();
}

int64_t RestrictedLoadStepLimit() {
    const int64_t steps = s_RestrictedStepLimit.load();
    return steps > 0 ? steps : kRestrictedLoadStepLimit;
}

void SetRestrictedLoadStepLimit(int64_t steps) {
    s_RestrictedStepLimit = steps;
}

RestrictedRunEnd LastRestrictedRunEnd() {
    return s_RestrictedLastEnd.load();
}

void SetRestrictedLoadActive(bool active) {
    s_RestrictedActive = active;
}

void SetLastRestrictedRunEnd(RestrictedRunEnd end) {
    s_RestrictedLastEnd = end;
}

std::string RestrictedRefusedCall() {
    std::scoped_lock hold(s_RefusedLock);
    return s_RefusedCall;
}

void NoteRestrictedRefusal(const char* call) {
    std::scoped_lock hold(s_RefusedLock);
    // The first refusal stays until ClearRestrictedRefusal. A null or empty name becomes "?",
    // since an empty string means no refusal.
    if (s_RefusedCall.empty()) s_RefusedCall = call && *call ? call : "?";
}

void ClearRestrictedRefusal() {
    std::scoped_lock hold(s_RefusedLock);
    s_RefusedCall.clear();
}
