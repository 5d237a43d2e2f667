#pragma once
// Process-wide movie settings that views set and lower layers read, each under its own lock.
#include "platform/Locked.h"

#include <cstdint>

// The decode level of movies: the player's quality menu sets 0 to 4, the cut view and the
// thumbnail render 8. A copied VideoStream takes it as its decode scale.
extern LockedValue<int32_t> MovieQualityLevel;

// Set while a player plays forward or the render queue renders: the project watcher skips its
// rescans and its merge meanwhile.
extern LockedFlag WatcherPaused;
