// Window surfaces, clears, lines, rectangles, scissor and blend codes, read back from a window.
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

namespace {

constexpr int kSize = 64;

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
