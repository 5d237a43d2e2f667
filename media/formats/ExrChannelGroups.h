#pragma once
// EXR channel groups: which EXR channels a reader takes for red, green, blue and alpha, chosen by
// the group's name in the player. The configuration reader fills the list at start-up (an empty
// list first gets the default group "RGBA" of "R", "G", "B", "A"); the EXR reader reads it.
//
// Threads: filled on the main thread before any reader runs; released at shutdown. Groups belong
// to the list. The current index may change while readers run.
#include "platform/StrBuf.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ExrChannelGroup {
    StrBuf name{"RGBA"};
    StrBuf red{"R"};
    StrBuf green{"G"};
    StrBuf blue{"B"};
    StrBuf alpha{"A"};
};

extern std::vector<std::unique_ptr<ExrChannelGroup>> ExrChannelGroups;

// Appends one default group and returns it.
ExrChannelGroup* AddDefaultExrChannelGroup();
// Releases every group.
void FreeExrChannelGroups();

// The index of the group in use, under a lock of its own (0 at start). The player's menu sets it
// and steps it; readers take it at the start of each read. An index outside the list reads as 0.
int32_t CurrentExrChannelGroup();
void SetCurrentExrChannelGroup(int32_t index);
// The next group, wrapping to 0 after the last.
void StepCurrentExrChannelGroup();
