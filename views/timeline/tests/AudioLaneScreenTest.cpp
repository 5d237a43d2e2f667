// The audio lane in the default skin, drawn through a render system on the OpenGL device of the
// test display (the 2-D engine on the same device) and read back: the sound's extent outline, the
// waveform of a square-wave sound (full bars where the wave is at full scale, none where it is
// silent) and the play head; a sound of another file name builds the waveform again.
#include "engine/AudioClip.h"
#include "engine/tests/RenderSystemFixture.h"
#include "engine/tests/WavFixture.h"
#include "orvel/tests/DeviceEngine.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/tests/SilentAudioOut.h"
#include "views/timeline/tests/ScreenProbe.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <gmock/gmock.h>

#include <array>
#include <filesystem>

namespace {

constexpr int kWidth = 400, kHeight = 40;

// The sub's sound and the render system of its project.
class SoundProjects : public TimelineProjects {
public:
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    void* GetNodeAudio(PlxProject*, BaseNode*) override { return sound ? &entryTag : nullptr; }
    AudioClip* GetNodeSound(PlxProject*, BaseNode*) override { return sound; }
    double GetNodeAudioSlip(PlxProject*, BaseNode*) override { return 0.0; }
    RenderSystem* ProjectRenderSystem(PlxProject* project) override { return project ? system : nullptr; }
    AudioClip* sound = nullptr;
    RenderSystem* system = nullptr;
    int entryTag = 0;
};

class AudioLaneScreenTest : public TimelineTest {
public:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&FakeFileCache::Make);
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        testing::internal::GetCapturedStdout();
        ASSERT_NE(device, nullptr);
        testing::internal::CaptureStdout();
        const bool opened = engine.Open(true, device);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);
        CurrentEngine = &engine;
        engine.Context()->AttachWindow(nullptr); // the device on its hidden window, once

        ASSERT_EQ(DeviceEngine::LoadSkin("default"),
                  "Loading skin 'default' (system/skins/default/pallex.skin) - done.\n");
        TimelineTest::SetUp();
        sounds.items = timeline.items;
        sounds.system = &rs;
        SetProjectServices(&sounds);
        panel->SetTrack(track);
        bar().targetFps = 24;
        // Ten pixels a frame, frame -2 at x 0: the one-second sound spans x 20 to 260.
        panel->trackLane->SetBounds(0, 0, kWidth, 50);
        panel->visibleStart = -0.02f;
        panel->visibleEnd = 0.38f;
        lane = panel->audioLane;
        lane->SetBounds(0, 0, kWidth, kHeight);
        lane->Open();
    }
    void TearDown() override {
        if (lane) lane->Close();
        TimelineTest::TearDown(); // the panel gives its waveform back to the system
        EXPECT_TRUE(rs.textures.empty());
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        CurrentEngine = nullptr;
        engine.Close();
        testing::internal::GetCapturedStdout();
        rs.Shutdown();
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
        std::filesystem::current_path(previous);
    }

    std::vector<uint8_t> Draw() {
        Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        EXPECT_TRUE(target->BeginRender());
        engine.SetFillColor(20, 20, 24, 255);
        engine.FillRect(0, 0, kWidth, kHeight);
        lane->Draw();
        target->EndRender();
        std::vector<uint8_t> rgb = DeviceEngine::TargetRgbOf(engine, target, kWidth, kHeight);
        engine.ReleaseSprite(target);
        return rgb;
    }
    static Rgb At(const std::vector<uint8_t>& rgb, int x, int y) {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }

    RenderSystem rs;
    Engine2D engine;
    SoundProjects sounds;
    orvel::TrackAudioView* lane = nullptr;
    std::filesystem::path previous;
};

} // namespace

TEST_F(AudioLaneScreenTest, OutlineSquareWaveBarsAndPlayHead) {
    SilentAudioScope silent;
    TempFolder folder;
    // One second at 48 kHz: a full-scale square wave for the first half, silence after it.
    const std::string square = folder / "square.wav";
    ASSERT_TRUE(WriteWav(square, 48000, 1, 48000, [](int64_t f, int) {
        if (f >= 24000) return int16_t(0);
        return int16_t((f / 10) % 2 ? -32768 : 32767);
    }));
    AudioClip sound(nullptr);
    ASSERT_TRUE(sound.Load(square.c_str()));
    sounds.sound = &sound;
    bar().SetFrame(28);

    testing::internal::CaptureStdout();
    const std::vector<uint8_t> rgb = Draw();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("clearing audio mipmaps 0\n"));
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    // 24,000 entries halved down to 375; the texture holds the first level the device takes.
    EXPECT_EQ(lane->levelSizes, (std::vector<int64_t>{24000, 12000, 6000, 3000, 1500, 750, 375}));
    ASSERT_NE(lane->waveTexture, nullptr);
    int64_t fits = 24000;
    while (fits > rs.device->MaxTextureSize())
        fits /= 2;
    EXPECT_EQ(lane->waveTexture->desc.width, uint32_t(fits));
    EXPECT_EQ(lane->waveTexture->desc.height, 16u);

    const Rgb ground{20, 20, 24}, outline{140, 147, 168}, head{242, 76, 76};
    // The waveform tint added onto the ground.
    const Rgb bar{20 + 89, 20 + 178, 24 + 107};
    EXPECT_TRUE(PixelNear(At(rgb, 260, 20), outline)) << "end edge: " << ShowRgb(At(rgb, 260, 20));
    EXPECT_TRUE(PixelNear(At(rgb, 200, 0), outline)) << "top line: " << ShowRgb(At(rgb, 200, 0));
    EXPECT_TRUE(PixelNear(At(rgb, 340, 0), ground)) << "past the end: " << ShowRgb(At(rgb, 340, 0));
    for (int y : {8, 20, 36})
        EXPECT_TRUE(PixelNear(At(rgb, 80, y), bar, 6))
            << "full bar at row " << y << ": " << ShowRgb(At(rgb, 80, y));
    for (int y : {8, 20, 36})
        EXPECT_TRUE(PixelNear(At(rgb, 200, y), ground))
            << "silence at row " << y << ": " << ShowRgb(At(rgb, 200, y));
    EXPECT_TRUE(PixelNear(At(rgb, 300, 20), head)) << "play head: " << ShowRgb(At(rgb, 300, 20));

    // Another file name clears the levels and builds them again; the same name keeps them.
    const std::string quiet = folder / "quiet.wav";
    ASSERT_TRUE(WriteWav(quiet, 48000, 1, 4000, [](int64_t, int) { return int16_t(0); }));
    AudioClip other(nullptr);
    ASSERT_TRUE(other.Load(quiet.c_str()));
    sounds.sound = &other;
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> again = Draw();
    Draw();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, testing::HasSubstr("clearing audio mipmaps 7\n"));
    EXPECT_EQ(log.find("clearing"), log.rfind("clearing")) << "once";
    EXPECT_EQ(lane->levelSizes, (std::vector<int64_t>{2000, 1000, 500}));
    EXPECT_TRUE(PixelNear(At(again, 80, 20), ground)) << "a silent sound: " << ShowRgb(At(again, 80, 20));
    EXPECT_EQ(rs.textures.size(), 2u) << "the old texture and picture went back";
    sounds.sound = nullptr;
}
