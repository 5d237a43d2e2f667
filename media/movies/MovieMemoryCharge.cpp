/*
 * Defines the one process-wide counter that the header declares extern.
 */
#include "media/movies/MovieMemoryCharge.h"

LockedCount MovieMemoryCharge;
