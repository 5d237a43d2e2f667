#pragma once
// Test helpers: wave files written with libsndfile (into a TempFolder).
#include "script/testing/TempFolder.h"

#include <cstdint>
#include <functional>
#include <string>

// Writes a 16-bit PCM wave file; sample(frame, channel) gives each sample.
bool WriteWav(const std::string& path, int rate, int channels, int64_t frames,
              const std::function<int16_t(int64_t, int)>& sample);
