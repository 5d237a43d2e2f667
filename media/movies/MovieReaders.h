#pragma once
// The movie reader for a movie type (1 ".mov" and ".mp4", 2 ".avi", 3 ".r3d"): a new reader that
// its caller owns and deletes, or null when no reader serves the type. Tests install a factory of
// their own in its place.
#include "media/movies/VideoFormat.h"

#include <cstdint>
#include <functional>

VideoFormat* NewMovieReader(int32_t type);

using MovieReaderFactory = std::function<VideoFormat*(int32_t type)>;
// Installs the factory (an empty one restores the real readers).
void SetMovieReaderFactoryForTest(MovieReaderFactory factory);
