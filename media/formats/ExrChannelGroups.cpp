/*
 * Holds the group list and a mutex-guarded current index, which is checked against the list when
 * read or stepped, not when set.
 */
#include "media/formats/ExrChannelGroups.h"

#include <mutex>

std::vector<std::unique_ptr<ExrChannelGroup>> ExrChannelGroups;

ExrChannelGroup* AddDefaultExrChannelGroup() {
    ExrChannelGroups.push_back(std::make_unique<ExrChannelGroup>());
    // Stays valid while the list grows, since only the owning pointers move.
    return ExrChannelGroups.back().get();
}

void FreeExrChannelGroups() {
    ExrChannelGroups.clear();
}

namespace {
std::mutex g_CurrentLock;
int32_t g_Current = 0;
} // namespace

int32_t CurrentExrChannelGroup() {
    std::scoped_lock guard(g_CurrentLock);
    return g_Current >= 0 && (size_t)g_Current < ExrChannelGroups.size() ? g_Current : 0;
}

void SetCurrentExrChannelGroup(int32_t index) {
    std::scoped_lock guard(g_CurrentLock);
    g_Current = index;
}

void StepCurrentExrChannelGroup() {
    std::scoped_lock guard(g_CurrentLock);
    const int32_t next = g_Current + 1;
    // With three groups, 1 steps to 2, and 2 or 7 to 0.
    g_Current = next >= 0 && (size_t)next < ExrChannelGroups.size() ? next : 0;
}
