// Window surfaces, clears, lines, rectangles, scissor and blend codes, read back from a window.
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kSize = 64;

// RGBA of a render target's pixels, row 0 at the bottom.
std::vector<uint8_t> TargetPixels(const GLTexture* t) {
    std::scoped_lock lock(GLLock());
    std::vector<uint8_t> pixels(size_t(t->width) * t->height * 4);
    glBindTexture(GL_TEXTURE_2D, t->target->storage);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

std::array<int, 4> TargetPixel(const std::vector<uint8_t>& pixels, const GLTexture* t, int x, int y) {
    const size_t at = (size_t(y) * t->width + size_t(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

class Surfaces : public GLDeviceTest {
protected:
    // A 64 x 64 window with a surface over all of it, pushed for drawing.
    void SetUpWindow() {
        window = MakeWindow(kSize, kSize);
        ASSERT_NE(window, nullptr);
        Attach();
        surface = RDevice_OpenGL::CreateSurface(device, 0, 0, kSize, kSize, window, 0);
        ASSERT_GT(surface, 0);
        RDevice_OpenGL::PushSurface(device, surface);
    }
    std::array<int, 4> Pixel(int x, int y) { return ReadPixel(x, y, kSize); }

    // Draws the background (51, 102, 153) with alpha 0.25 on row y, then a line and a rectangle
    // outline in (0.8, 0.4, 0.2, 0.5) with the blend code; returns the line's and the outline's pixel.
    std::pair<std::array<int, 4>, std::array<int, 4>> DrawWithCode(int code, int row) {
        RDevice_OpenGL::SetLineBlend(device, 0);
        RDevice_OpenGL::SetLineColor(device, 0.2f, 0.4f, 0.6f, 0.25f);
        RDevice_OpenGL::Line(device, 0, row + 0.5f, kSize, row + 0.5f);
        RDevice_OpenGL::Line(device, 0, row + 2.5f, kSize, row + 2.5f);
        RDevice_OpenGL::SetLineBlend(device, code);
        RDevice_OpenGL::SetLineColor(device, 0.8f, 0.4f, 0.2f, 0.5f);
        RDevice_OpenGL::Line(device, 0, row + 0.5f, kSize, row + 0.5f);
        // Outline whose top edge lies on row + 2.
        RDevice_OpenGL::Rect(device, 4.5f, row + 2.5f, 60.5f, row + 10.5f);
        return {Pixel(20, row), Pixel(20, row + 2)};
    }

    NativeWindow window = nullptr;
    int64_t surface = 0;
};

TEST_F(Surfaces, BlendCodesWithSeparateBlendAndEquation) {
    SetUpWindow();
    ASSERT_TRUE(device->caps.separateBlend);
    ASSERT_TRUE(device->caps.blendEquation);
    // Background (0.2, 0.4, 0.6, 0.25), source (0.8, 0.4, 0.2, 0.5).
    struct Case {
        int code;
        std::array<int, 4> expected;
    } cases[] = {
        {0, {204, 102, 51, 128}},   // off
        {12, {204, 102, 51, 128}},  // off
        {4, {255, 204, 204, 191}},  // one, one
        {6, {0, 0, 102, 0}},        // destination minus source
        {9, {128, 102, 102, 64}},   // alpha blend, destination alpha kept
        {10, {128, 102, 102, 191}}, // alpha blend, alpha adds up
        {13, {204, 102, 51, 64}},   // source colour, destination alpha
        {15, {10, 61, 122, 64}},    // destination darkened by the source colour
        {16, {173, 122, 143, 128}}, // difference-like
        {1, {128, 102, 102, 96}},   // any other: alpha blend for colour and alpha
    };
    RDevice_OpenGL::Clear(device, 51, 102, 153);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend code " << c.code);
        auto [line, outline] = DrawWithCode(c.code, row);
        EXPECT_TRUE(PixelNear(line, c.expected));
        EXPECT_TRUE(PixelNear(outline, c.expected));
        row += 5;
    }
    // Lines leave blending off.
    {
        std::scoped_lock lock(GLLock());
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
}

TEST_F(Surfaces, BlendCodesWithoutSeparateBlendOrEquation) {
    SetUpWindow();
    struct Case {
        bool separate, equation;
        int code;
        std::array<int, 4> expected;
    } cases[] = {
        {true, false, 6, {255, 204, 204, 191}},  // additive without the equation
        {false, false, 6, {128, 102, 102, 96}},  // plain alpha blend
        {false, false, 9, {204, 102, 51, 128}},  // off
        {false, false, 10, {128, 102, 102, 96}}, // plain alpha blend
        {false, false, 13, {204, 102, 51, 128}}, // off
        {false, false, 15, {10, 61, 122, 32}},   // zero, one minus source colour
    };
    RDevice_OpenGL::Clear(device, 51, 102, 153);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend code " << c.code << " separate " << c.separate);
        device->caps.separateBlend = c.separate;
        device->caps.blendEquation = c.equation;
        auto [line, outline] = DrawWithCode(c.code, row);
        EXPECT_TRUE(PixelNear(line, c.expected));
        EXPECT_TRUE(PixelNear(outline, c.expected));
        row += 5;
    }
}

TEST_F(Surfaces, LineBlendMinusOneDrawsAsTen) {
    SetUpWindow();
    RDevice_OpenGL::Clear(device, 51, 102, 153);
    auto ten = DrawWithCode(10, 0).first;
    auto minusOne = DrawWithCode(-1, 10).first;
    EXPECT_TRUE(PixelNear(minusOne, ten));
}

TEST_F(Surfaces, SurfacesUseTopLeftCoordinates) {
    window = MakeWindow(kSize, kSize);
    ASSERT_NE(window, nullptr);
    Attach();
    int64_t top = RDevice_OpenGL::CreateSurface(device, 0, 0, kSize, 32, window, 0);
    int64_t bottom = RDevice_OpenGL::CreateSurface(device, 0, 32, kSize, 32, window, 0);
    ASSERT_GT(bottom, top);
    // Only the first three surfaces of the process pause, briefly.
    EXPECT_LE(pauses.size(), 2u);
    for (unsigned p : pauses)
        EXPECT_EQ(p, 50u);

    GLint viewport[4];
    RDevice_OpenGL::PushSurface(device, top);
    {
        std::scoped_lock lock(GLLock());
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    EXPECT_EQ(viewport[1], 32); // window height - y - height
    RDevice_OpenGL::Clear(device, 255, 0, 0);
    EXPECT_TRUE(PixelNear(ReadPixel(10, 5, kSize), {255, 0, 0, 255}));
    EXPECT_FALSE(PixelNear(ReadPixel(10, 50, kSize), {255, 0, 0, 255}));
    RDevice_OpenGL::PopSurface(device, top);

    RDevice_OpenGL::PushSurface(device, bottom);
    {
        std::scoped_lock lock(GLLock());
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    EXPECT_EQ(viewport[1], 0);
    RDevice_OpenGL::Clear(device, 0, 0, 255);
    // (0, 0) is the surface's top-left pixel corner; y grows downwards.
    RDevice_OpenGL::SetLineBlend(device, 0);
    RDevice_OpenGL::SetLineColor(device, 0, 1, 0, 1);
    RDevice_OpenGL::Line(device, 0, 2.5f, kSize, 2.5f);

    // Each surface keeps what it drew while the other was bound.
    EXPECT_TRUE(PixelNear(ReadPixel(10, 5, kSize), {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(ReadPixel(10, 50, kSize), {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(ReadPixel(10, 34, kSize), {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(ReadPixel(10, 33, kSize), {0, 0, 255, 255}));

    // Presenting after the surfaces were popped shows both.
    RDevice_OpenGL::PopSurface(device, bottom);
    RDevice_OpenGL::SwapBuffers(device, bottom);
    EXPECT_TRUE(PixelNear(ShownPixel(window, 10, 5), {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(ShownPixel(window, 10, 50), {0, 0, 255, 255}));

    // Ids that name no surface leave the thread's stack alone; released ids name none.
    ThreadContext* self = CallingThreadContext();
    size_t depth = self->stack.size();
    RDevice_OpenGL::PushSurface(device, 999);
    RDevice_OpenGL::PopSurface(device, 999);
    EXPECT_EQ(self->stack.size(), depth);
    RDevice_OpenGL::PopSurface(device, bottom);
    EXPECT_EQ(self->stack.size(), depth - 1);
    RDevice_OpenGL::ReleaseSurface(device, top);
    RDevice_OpenGL::PushSurface(device, top);
    EXPECT_EQ(self->stack.size(), depth - 1);
    EXPECT_EQ(device->FindSurface(top), nullptr);
    EXPECT_NE(device->FindSurface(bottom), nullptr);
    RDevice_OpenGL::SwapBuffers(device, bottom);
}

TEST_F(Surfaces, ScissorClipsInSurfaceCoordinates) {
    window = MakeWindow(kSize, kSize);
    ASSERT_NE(window, nullptr);
    Attach();
    // A surface over the lower right quarter: its y offset in GL is 0, its top left is window
    // pixel (32, 32), as a pane beside another in one window.
    int64_t lower = RDevice_OpenGL::CreateSurface(device, 32, 32, 32, 32, window, 0);
    RDevice_OpenGL::PushSurface(device, lower);
    RDevice_OpenGL::Clear(device, 0, 0, 0);
    RDevice_OpenGL::SetScissor(device, 10.7f, 5.2f, 20.9f, 15.5f);
    RDevice_OpenGL::Clear(device, 255, 255, 255);
    auto at = [&](int x, int y) { return ReadPixel(32 + x, 32 + y, kSize); };
    EXPECT_TRUE(PixelNear(at(15, 10), {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(at(10, 10), {255, 255, 255, 255})); // left edge trunc(10.7)
    EXPECT_TRUE(PixelNear(at(9, 10), {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(at(15, 3), {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(at(15, 20), {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(at(25, 10), {0, 0, 0, 255}));

    // A scissor of width or height 0.5 or less switches it off.
    RDevice_OpenGL::SetScissor(device, 0, 0, 0.5f, 10);
    RDevice_OpenGL::Clear(device, 0, 255, 0);
    EXPECT_TRUE(PixelNear(at(2, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(at(30, 30), {0, 255, 0, 255}));
    // The rest of the window is not part of the surface.
    EXPECT_FALSE(PixelNear(ReadPixel(40, 10, kSize), {0, 255, 0, 255}));
    EXPECT_FALSE(PixelNear(ReadPixel(10, 40, kSize), {0, 255, 0, 255}));
}

// A pane right of and below the window's corner (both of its offsets enter its clip), cleared
// black, with a clip of window pixels x 20..27, rows 12..19 from the top.
class ClippedPane : public Surfaces {
protected:
    void SetUpPane() {
        window = MakeWindow(kSize, kSize);
        ASSERT_NE(window, nullptr);
        Attach();
        surface = RDevice_OpenGL::CreateSurface(device, 16, 8, 40, 48, window, 0);
        ASSERT_GT(surface, 0);
        RDevice_OpenGL::PushSurface(device, surface);
    }
    void ClearAndClip() {
        RDevice_OpenGL::SetScissor(device, 0, 0, 0, 0);
        RDevice_OpenGL::Clear(device, 0, 0, 0);
        RDevice_OpenGL::SetScissor(device, 4, 4, 12, 12);
    }
    // Clears the pane white through its clip; whether only the clip's pixels took it.
    void ExpectClipHolds() {
        RDevice_OpenGL::Clear(device, 255, 255, 255);
        const std::array<int, 4> white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
        struct {
            int x, y;
            std::array<int, 4> colour;
        } cases[] = {{20, 12, white}, {27, 19, white}, {19, 15, black},
                     {28, 15, black}, {23, 11, black}, {23, 20, black}};
        for (const auto& c : cases)
            EXPECT_TRUE(PixelNear(Pixel(c.x, c.y), c.colour)) << "window pixel " << c.x << ", " << c.y;
    }
};

TEST_F(ClippedPane, TargetsBegunInsideTheClipDrawUnclippedAndGiveTheClipBack) {
    SetUpPane();
    const auto line = [&] {
        RDevice_OpenGL::SetLineBlend(device, 0);
        RDevice_OpenGL::SetLineColor(device, 0, 1, 0, 1);
        RDevice_OpenGL::Line(device, 0, 20.5f, 32, 20.5f);
    };
    // Each case leaves the target filled, a green line across row 20 and a yellow square of rows
    // and columns 0..7 (a clip of the target's own, in its rows from the bottom).
    struct Case {
        const char* name;
        std::array<int, 4> fill;
        std::function<void(GLTexture*, const float*)> draw;
    } cases[] = {
        {"filled from the pane, then drawn into",
         {0, 0, 255, 255},
         [&](GLTexture* t, const float* c) {
             RDevice_OpenGL::FillTexture(device, t, c[0], c[1], c[2], 1);
             ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, t));
             line();
             RDevice_OpenGL::SetScissor(device, 0, 0, 8, 8);
             RDevice_OpenGL::Clear(device, 255, 255, 0);
             RDevice_OpenGL::EndTarget(device, t);
         }},
        {"filled inside the target's own clip, which the fill gives back",
         {255, 0, 0, 255},
         [&](GLTexture* t, const float* c) {
             ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, t));
             RDevice_OpenGL::SetScissor(device, 0, 0, 8, 8);
             RDevice_OpenGL::FillTexture(device, t, c[0], c[1], c[2], 1);
             RDevice_OpenGL::Clear(device, 255, 255, 0);
             RDevice_OpenGL::SetScissor(device, 0, 0, 0, 0);
             line();
             RDevice_OpenGL::EndTarget(device, t);
         }},
    };
    const std::array<int, 4> green = {0, 255, 0, 255}, yellow = {255, 255, 0, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAndClip();
        GLTexture* t =
            RDevice_OpenGL::CreateTexture(device, 32, 32, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        const float fill[3] = {c.fill[0] / 255.0f, c.fill[1] / 255.0f, c.fill[2] / 255.0f};
        c.draw(t, fill);
        ExpectClipHolds();

        const std::vector<uint8_t> pixels = TargetPixels(t);
        struct {
            int x, y;
            std::array<int, 4> colour;
        } expected[] = {{31, 31, c.fill}, {31, 0, c.fill}, {0, 31, c.fill},  {16, 10, c.fill},
                        {0, 20, green},   {31, 20, green}, {0, 0, yellow},   {7, 7, yellow},
                        {8, 7, c.fill},   {7, 8, c.fill},  {24, 24, c.fill}, {16, 19, c.fill}};
        for (const auto& e : expected)
            EXPECT_TRUE(PixelNear(TargetPixel(pixels, t, e.x, e.y), e.colour))
                << "target pixel " << e.x << ", " << e.y;
        RDevice_OpenGL::FreeTexture(device, t);
    }
}

// A target that another thread has begun (and not yet ended) leaves this thread's clip in its
// pane's pixels.
TEST_F(ClippedPane, ClipsFollowTheThreadThatSetsThem) {
    SetUpPane();
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    bool began = false;
    std::thread worker([&] {
        GLTexture* t =
            RDevice_OpenGL::CreateTexture(device, 32, 32, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
        began = t && RDevice_OpenGL::BeginTarget(device, t);
        {
            std::unique_lock lock(m);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        }
        if (began) RDevice_OpenGL::EndTarget(device, t);
        if (t) RDevice_OpenGL::FreeTexture(device, t);
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
    }
    ClearAndClip();
    ExpectClipHolds();
    {
        std::unique_lock lock(m);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    EXPECT_TRUE(began);
}

TEST_F(Surfaces, StippleAndDrawBuffer) {
    SetUpWindow();
    RDevice_OpenGL::Clear(device, 0, 0, 0);
    RDevice_OpenGL::SetLineBlend(device, 0);
    RDevice_OpenGL::SetLineColor(device, 1, 1, 1, 1);
    // Every other group of four pixels.
    RDevice_OpenGL::SetLineStipple(device, 1, 0x0F0F);
    RDevice_OpenGL::Line(device, 0, 4.5f, kSize, 4.5f);
    RDevice_OpenGL::SetLineStipple(device, 0, 0);
    RDevice_OpenGL::Line(device, 0, 8.5f, kSize, 8.5f);
    int lit = 0, litPlain = 0;
    for (int x = 0; x < 32; ++x) {
        lit += Pixel(x, 4)[0] > 128;
        litPlain += Pixel(x, 8)[0] > 128;
    }
    EXPECT_EQ(lit, 16);
    EXPECT_EQ(litPlain, 32);

    // Without quad stereo, buffer selection changes nothing.
    RDevice_OpenGL::SetDrawBuffer(device, surface, 1);
    GLint buffer = 0;
    {
        std::scoped_lock lock(GLLock());
        glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    }
    EXPECT_EQ(buffer, GL_BACK);
}

} // namespace
