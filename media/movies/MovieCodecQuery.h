#pragma once
// The codec list as the render settings ask for it: make sure the movie-server client has started
// and knows the server's codec table, then the number of codecs and the name at an index ("None"
// past the end). The movie-server client answers by default; tests install their own answers so
// that no server is started.
//
// Threads: main thread.
#include <cstdint>

struct MovieCodecQuery {
    void (*ensure)() = nullptr;
    int32_t (*count)() = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};

// Installs the answers (null: the movie-server client's); the caller keeps the record alive.
void SetMovieCodecQuery(const MovieCodecQuery* query);

// Waits for the client's start-up (once per process; at most 15 s).
void EnsureMovieCodecs();
int32_t MovieCodecCount();
// "None" past the end and for a negative index.
const char* MovieCodecName(int32_t index);
