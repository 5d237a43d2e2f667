#pragma once
// MovieMemoryCharge: the process-wide byte count that open movie readers charge while they use a
// movie whose frames live outside this process's counted memory (the movie server's shared
// frames). Each such reader adds kMovieMemoryShare once when it starts to use its movie and takes
// it back once when it lets go. The frame cache adds the count to its own total when it trims, so
// it counts even when the cache holds nothing.
//
// Any thread; the count has its own lock, taken alone (lock() / unlock() for a compound step).
#include "platform/Locked.h"

#include <cstdint>

constexpr int64_t kMovieMemoryShare = 25000;

extern LockedCount MovieMemoryCharge;
