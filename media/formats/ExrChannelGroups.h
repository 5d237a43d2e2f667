#pragma once
// EXR channel groups: which EXR channels a reader takes for red, green, blue and alpha, chosen by
// the group's name in the player. The configuration reader fills the list at start-up (an empty
// list first gets the default group "RGBA" of "R", "G", "B", "A"); the EXR reader reads it.
//
// Threads: filled on the main thread before any reader runs; released at shutdown. Groups belong
// to the list.
#include "platform/StrBuf.h"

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
