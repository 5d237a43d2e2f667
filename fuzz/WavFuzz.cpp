// A sound file of a track (".wav"): decoded by the wave player as an audio clip loads it, with
// audio output on SDL's dummy driver.
#include "FuzzSupport.h"
#include "engine/WaveOutPlayer.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string path = FuzzInputFile("input.wav", data, size);
    {
        WaveOutPlayer player;
        player.Open(path.c_str());
        if (player.GetSamples() && player.GetLength() > 0) {
            uint8_t block[256];
            player.ReadBytes(0, block, sizeof block);
        }
    }
    std::fflush(stdout);
    return 0;
}
