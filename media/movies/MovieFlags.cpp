/*
 * Defines the storage behind two process-wide settings declared extern in the header.
 */
#include "media/movies/MovieFlags.h"

LockedValue<int32_t> MovieQualityLevel;
LockedFlag WatcherPaused;
