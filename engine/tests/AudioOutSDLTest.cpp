// The SDL2 back end on SDL's dummy audio driver: a short clip plays out and closes cleanly.
#include "engine/AudioClip.h"

#include "WavFixture.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(AudioOutSDLTest, ShortClipPlaysOutOnTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TempFolder folder;
    std::string path = folder / "tone.wav";
    ASSERT_TRUE(WriteWav(path, 22050, 2, 2205, [](int64_t f, int c) { return (int16_t)((f % 100) * 100); }));
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    ASSERT_NE(clip.GetSamples(), nullptr);
    clip.SetVolume(0.5f);
    clip.Play();
    EXPECT_TRUE(clip.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return clip.GetPlayFrame() > 0u; }));
    clip.Seek(100); // reset while the device pulls
    clip.Stop();
    EXPECT_FALSE(clip.IsPlaying());
}
