/*
 * Fills one interleaved buffer from the callback and hands it to libsndfile in a single write.
 */
#include "WavFixture.h"

#include <sndfile.h>

#include <vector>

bool WriteWav(const std::string& path, int rate, int channels, int64_t frames,
              const std::function<int16_t(int64_t, int)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // With two channels, frame 3 of channel 1 lands at index 7.
    std::vector<int16_t> data((size_t)(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            data[(size_t)(f * channels + c)] = sample(f, c);
    // The count returned is in frames, not samples.
    bool ok = sf_writef_short(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}
