// The first visible scene: a window with two render targets, drawn through the 2D engine on the
// OpenGL device under the test display, read back and compared with a committed golden picture
// (our own output). Run with PLX_UPDATE_GOLDEN=1 to write the golden picture again.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "engine/tests/TiffFixture.h"
#include "platform/Window.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The two targets of 64 x 64 sit side by side and fill this window, so a probe in the right one
// adds 64 to its x.
constexpr int kWidth = 128, kHeight = 64;

// Two solid glyphs: 'A' 4 x 6 and 'B' 3 x 6, one pixel apart.
std::vector<uint8_t> SceneFont() {
    // Every atlas byte is 255, so whichever part a glyph samples comes out solid, and the cell
    // sizes alone decide how many pixels it covers.
    DfntFont f;
    f.metrics[1] = 8;
    f.metrics[2] = 6;
    f.metrics[3] = 2;
    f.firstCode = 'A';
    f.lastCode = 'B';
    f.atlasWidth = 2;
    f.atlasHeight = 2;
    f.widths[uint8_t('A')][1] = 4, f.widths[uint8_t('A')][2] = 1;
    f.widths[uint8_t('B')][1] = 3, f.widths[uint8_t('B')][2] = 1;
    for (int c : {'A', 'B'}) {
        f.rectangles[c][2] = 1;
        f.rectangles[c][3] = 1;
        f.cellSizes[c][1] = 6;
    }
    f.cellSizes[uint8_t('A')][0] = 4;
    f.cellSizes[uint8_t('B')][0] = 3;
    f.atlas.assign(4, 255);
    return WriteDfnt(f);
}

// Rows are packed without padding: (2, 62) starts at byte (62 * 128 + 2) * 3 = 23814. There is no
// bounds check, so the caller must check the frame's size first.
std::array<int, 3> At(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

::testing::AssertionResult Near(std::array<int, 3> actual, std::array<int, 3> expected, int tolerance = 4) {
    // The tolerance is inclusive: a channel off by 4 passes and one off by 5 fails.
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ")";
    return ::testing::AssertionSuccess();
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TempCurrentFolder>();
        SetSkinName("");
        fs::create_directories("system/fonts");
        const std::vector<uint8_t> font = SceneFont();
        // The temporary stream closes at the end of this statement, so the font is complete on
        // disk before a test loads it.
        std::ofstream("system/fonts/Scene_8.dfnt", std::ios::binary)
            .write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        folder.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::unique_ptr<TempCurrentFolder> folder;
};

// The window is declared after the engine and the device, so it is destroyed before them even when
// an ASSERT leaves the test early.
TEST_F(SceneTest, TwoTargetsDrawTheFirstScene) {
    RenderDevice device;
    ASSERT_TRUE(device.Open(0, 3));
    Engine2D engine;
    ASSERT_TRUE(engine.Open(true, &device));
    CurrentEngine = &engine;
    DrawContext* context = engine.Context();
    context->AttachWindow(nullptr);

    RDevice_OpenGL::SetWindowPixelFormat();
    auto window = std::make_unique<Window>(nullptr, &engine);
    ASSERT_TRUE(window->Open("scene", 1100, 880, kWidth, kHeight, false, 1));
    auto* sdl = static_cast<SDL_Window*>(window->GetSdlWindow());
    KeepContents(sdl);
    WinView* left = window->AddWinView("left", true);
    WinView* right = window->AddWinView("right", true);
    left->SetClearColour(20, 40, 60);
    right->SetClearColour(0, 0, 0);
    left->SetRect(0, 0, 64, 64);
    right->SetRect(64, 0, 64, 64);
    ASSERT_NE(left->surface, 0);
    ASSERT_NE(right->surface, 0);

    // A 16 x 16 picture, red above and white below, under a mixed-case name.
    TiffLayout layout;
    // Rows 0 to 7 get 255, 0, 0 for each pixel and the others 255 throughout: 16 * 16 * 3 = 768
    // bytes.
    layout.width = layout.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                layout.pixels.push_back(y < 8 ? (c == 0 ? 255 : 0) : 255);
    ASSERT_TRUE(WriteTiff(*folder / "Picture.TIF", layout));
    // The file on disk is "Picture.TIF", so on a case-sensitive file system this load succeeds
    // only if the name is matched regardless of case.
    Sprite* sprite = engine.LoadSprite((*folder / "picture.tif").c_str());
    ASSERT_NE(sprite, nullptr);
    // The pivot is the picture's centre, so DrawAt(40, 44) below puts that centre at (104, 44) in
    // the window.
    sprite->pivotX = 8;
    sprite->pivotY = 8;
    sprite->rotation = 30;
    // This key goes with the Scene_8.dfnt written by SetUp.
    static const FontKey font{"Scene", 8};
    ASSERT_TRUE(context->LoadFont(&font));

    // The target's bracket encloses the context's, and the left target is finished before the
    // right one starts.
    ASSERT_TRUE(left->RenderStart());
    context->renderStart();
    context->SetFont(&font);
    context->SetTextColor(1, 1, 1, 1);
    context->TextDraw("ABAB", -1, 4, 4);
    context->SetColor255(255, 255, 0, 255);
    context->Line(4, 30, 60, 30);
    // The right and bottom edges are exclusive: the probes find red at x = 49 and y = 59, and the
    // second colour, green, at x = 10 and y = 40.
    context->Bevel(10, 40, 50, 60, 255, 0, 0, 0, 255, 0);
    context->renderEnd();
    left->RenderEnd();

    ASSERT_TRUE(right->RenderStart());
    context->renderStart();
    engine.SetFillColor(0, 0, 255, 255);
    engine.FillRect(4, 4, 30, 20);
    sprite->DrawAt(40, 44);
    context->renderEnd();
    right->RenderEnd();
    window->Present();

    const std::vector<uint8_t> frame = ShownRgb(sdl, kWidth, kHeight);
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight * 3));
    // Probes: the clear colours, the yellow line, the bevel's green left and red right edges,
    // the blue fill, and the rotated picture's red and white halves on either side of its pivot.
    EXPECT_TRUE(Near(At(frame, 2, 62), {20, 40, 60}));
    EXPECT_TRUE(Near(At(frame, 126, 62), {0, 0, 0}));
    EXPECT_TRUE(Near(At(frame, 30, 30), {255, 255, 0}));
    EXPECT_TRUE(Near(At(frame, 30, 29), {20, 40, 60}));
    EXPECT_TRUE(Near(At(frame, 10, 50), {0, 255, 0}));
    EXPECT_TRUE(Near(At(frame, 49, 50), {255, 0, 0}));
    EXPECT_TRUE(Near(At(frame, 30, 40), {0, 255, 0}));
    EXPECT_TRUE(Near(At(frame, 30, 59), {255, 0, 0}));
    EXPECT_TRUE(Near(At(frame, 64 + 10, 10), {0, 0, 255}));
    // This probe is (-2, -4) from the pivot. Turned back by 30 degrees, its y is -3.5 plus or
    // minus 1, in the red half for either direction of rotation. The next probe, at (2, 3), gives
    // 2.6 plus or minus 1, in the white half. The tolerance of 40 leaves room for blended pixels.
    EXPECT_TRUE(Near(At(frame, 64 + 38, 40), {255, 0, 0}, 40));
    EXPECT_TRUE(Near(At(frame, 64 + 42, 47), {255, 255, 255}, 40));
    // Solid glyphs for "ABAB" cover 2 * 24 + 2 * 18 = 84 pixels, well over the 20 asked for.
    int white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            white += Near(At(frame, x, y), {255, 255, 255});
    EXPECT_GT(white, 20);

    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/scene.png", frame, kWidth, kHeight));

    // Order matters: the targets go while their window exists, the device forgets the SDL window
    // before it is destroyed, and the engine closes before the device it was opened on.
    window->RemoveWinView(left);
    window->RemoveWinView(right);
    RDevice_OpenGL::ForgetWindow(sdl);
    window.reset();
    CurrentEngine = nullptr;
    testing::internal::CaptureStdout();
    engine.Close();
    testing::internal::GetCapturedStdout();
    device.Close();
}

} // namespace
