// What the drawing context and its device front send to the device, seen through a recording
// sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DrawContext.h"
#include "engine/RenderDevice.h"
#include "engine/tests/RecordingSink.h"

namespace {

// The context owns the sink, and the test keeps a raw pointer to it for switching failures on.
// Opening records no operation, so the tests can compare the whole list.
class DrawContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<RecordingSink>(&ops);
        sink = owned.get();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(context.OpenWithSink(3, std::move(owned)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "set clonedevice\n");
    }
    std::vector<int> Opcodes() const { return OpcodesOf(ops); }
    // Declared before the context and so destroyed after it, which keeps the list alive for
    // whatever the sink records while the context goes away.
    std::vector<RecordedOp> ops;
    RecordingSink* sink = nullptr;
    DrawContext context;
};

using Args = std::vector<double>;

// Lines get half a pixel added to both ends. The snapped form first rounds to the nearest whole
// number: 5.6 becomes 6 and is sent as 6.5. A rectangle has its corners sorted and its far edge
// taken as exclusive, so 0 to 10 is sent as 0.5 to 9.5.
TEST_F(DrawContextTest, LinesAndRectanglesMoveToPixelCentres) {
    struct Case {
        const char* name;
        // The three methods share one signature, so a single table can drive them through a member
        // pointer.
        void (DrawContext::*call)(float, float, float, float);
        float x1, y1, x2, y2;
        int opcode; // 0: nothing sent
        Args sent;
    };
    const Case cases[] = {
        {"line equal ends", &DrawContext::Line, 3, 3, 3, 3, 0, {}},
        {"horizontal line", &DrawContext::Line, 0, 5, 10, 5, 21, {0.5, 5.5, 10.5, 5.5}},
        {"snapped line", &DrawContext::LineSnapped, 0.4f, 5.6f, 9.5f, 5.2f, 21, {0.5, 6.5, 10.5, 5.5}},
        {"snapped equal ends", &DrawContext::LineSnapped, 1, 1, 1, 1, 0, {}},
        {"rect reversed corners", &DrawContext::Rect, 10, 10, 0, 0, 22, {0.5, 0.5, 9.5, 9.5}},
        {"rect zero width", &DrawContext::Rect, 4, 0, 4, 10, 0, {}},
        {"rect zero height", &DrawContext::Rect, 0, 4, 10, 4, 0, {}},
    };
    for (const Case& c : cases) {
        ops.clear();
        (context.*c.call)(c.x1, c.y1, c.x2, c.y2);
        if (c.opcode == 0) {
            EXPECT_TRUE(ops.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(ops.size(), 1u) << c.name;
        EXPECT_EQ(ops[0].opcode, c.opcode) << c.name;
        // Exact comparison works because halves have an exact binary form.
        EXPECT_EQ(ops[0].args, c.sent) << c.name;
    }
}

TEST_F(DrawContextTest, ADotIsOneLineOfItsWidthPerRow) {
    context.Dot(4, 7, 2, 2);
    ASSERT_EQ(Opcodes(), (std::vector<int>{21, 21}));
    // The line runs from x + 0.5 to x + width + 0.5, and the second row lies one pixel lower.
    EXPECT_EQ(ops[0].args, (Args{4.5, 7.5, 6.5, 7.5}));
    EXPECT_EQ(ops[1].args, (Args{4.5, 8.5, 6.5, 8.5}));
}

// The far edges are at 10 - 0.5 = 9.5 and 5 - 0.5 = 4.5. The four lines form one closed path: up
// the left side, along the top, down the right side and back along the bottom.
TEST_F(DrawContextTest, BevelDrawsLeftTopInSecondColourRightBottomInFirst) {
    context.Bevel(0, 0, 10, 5, 255, 0, 0, 0, 0, 255);
    ASSERT_EQ(Opcodes(), (std::vector<int>{20, 21, 21, 20, 21, 21}));
    EXPECT_EQ(ops[0].args, (Args{0, 0, 1, 1}));
    EXPECT_EQ(ops[1].args, (Args{0.5, 4.5, 0.5, 0.5})); // left, upwards
    EXPECT_EQ(ops[2].args, (Args{0.5, 0.5, 9.5, 0.5})); // top
    EXPECT_EQ(ops[3].args, (Args{1, 0, 0, 1}));
    EXPECT_EQ(ops[4].args, (Args{9.5, 0.5, 9.5, 4.5})); // right
    EXPECT_EQ(ops[5].args, (Args{9.5, 4.5, 0.5, 4.5})); // bottom
    // The bevel leaves its first colour, red here, as the context's current colour.
    EXPECT_FLOAT_EQ(context.colour[0], 1.0f);

    // One pixel high: only top and bottom; one pixel wide: only left and right.
    ops.clear();
    // At height 1 the left and right lines would start and end on the same point, so they are not
    // sent, though both colours still are.
    context.Bevel(0, 0, 10, 1, 255, 255, 255, 0, 0, 0);
    EXPECT_EQ(Opcodes(), (std::vector<int>{20, 21, 20, 21}));
    EXPECT_EQ(ops[1].args, (Args{0.5, 0.5, 9.5, 0.5}));
    ops.clear();
    context.Bevel(0, 0, 1, 10, 255, 255, 255, 0, 0, 0);
    EXPECT_EQ(Opcodes(), (std::vector<int>{20, 21, 20, 21}));
    EXPECT_EQ(ops[1].args, (Args{0.5, 9.5, 0.5, 0.5}));
}

TEST_F(DrawContextTest, ColoursAreClampedExceptTheFloatTextColour) {
    context.SetColor(2, -1, 0.5f, 3);
    // Each component is clamped to the range 0 to 1 before it is stored and sent.
    EXPECT_EQ(ops.back().args, (Args{1, 0, 0.5, 1}));
    context.SetColor255(300, -5, 128, 255);
    EXPECT_FLOAT_EQ(context.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(context.colour[1], 0.0f);
    EXPECT_FLOAT_EQ(context.colour[2], float(128 / 255.0));
    EXPECT_FLOAT_EQ(context.colour[3], 1.0f);
    EXPECT_EQ(ops.back().opcode, 20);
    context.SetTextColor(2.0f, 0, 0, 1);
    // The float text colour is kept as given, even above 1, whereas the 255 form below clamps 510
    // to 1.
    EXPECT_FLOAT_EQ(context.textColour[0], 2.0f);
    EXPECT_EQ(ops.back().opcode, 26);
    context.SetTextColor255(-1, 510, 0, 255);
    EXPECT_EQ(ops.back().args, (Args{0, 1, 0, 1}));
}

TEST_F(DrawContextTest, TextVariants) {
    testing::internal::CaptureStdout();
    int left = -7, top = -7, width = -7, height = -7;
    EXPECT_EQ(context.TextRectangle(nullptr, -1, 3, 42, &left, &top, &width, &height, 0), 42);
    // The four outputs still hold -7, so a null string leaves them alone and the call returns the
    // y it was given.
    EXPECT_EQ(left + top + width + height, -28);
    context.TextDraw(nullptr, -1, 0, 0);
    context.TextDraw("", -1, 0, 0);
    context.TextDrawRight(nullptr, -1, 0, 0);
    // The right-aligned call measures before it draws, so a null string prints two lines there.
    // The empty string prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "nullptr string TextRectangle()\nnullptr string TextDraw()\n"
              "nullptr string TextRectangle()\nnullptr string TextDraw()\n");
    EXPECT_TRUE(ops.empty());

    context.renderStart();
    context.TextDraw("abc", -1, 1.7f, -0.5f);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].text, "abc");
    // Positions are rounded down rather than toward zero, which is why -0.5 becomes -1.
    EXPECT_EQ(ops[0].args, (Args{1, -1}));

    ops.clear();
    // The length of 2 limits both measuring and drawing: two characters of 8 pixels are 16 wide,
    // and 100.4 - 16 = 84.4 is rounded down to 84.
    context.TextDrawRight("abcd", 2, 100.4f, 10); // width 16
    EXPECT_EQ(ops[0].args, (Args{84, 10}));
    EXPECT_EQ(ops[0].text, "ab");
    ops.clear();
    context.TextDrawCentred("abc", -1, 100, 10); // width 24, half 12
    EXPECT_EQ(ops[0].args, (Args{88, 10}));

    ops.clear();
    context.SetTextColor(0.25f, 0.5f, 0.75f, 1);
    // Drops the colour change just made, so that only what the shadow call sends is left.
    ops.clear();
    context.TextDrawShadow("x", 1, 5, 6);
    // The shadow goes first, in black at alpha 200 / 255 and one pixel right and down. The text
    // colour set before is then sent again for the text itself.
    ASSERT_EQ(Opcodes(), (std::vector<int>{26, 28, 26, 28}));
    EXPECT_EQ(ops[0].args, (Args{0, 0, 0, double(float(200 / 255.0))}));
    EXPECT_EQ(ops[1].args, (Args{6, 7}));
    EXPECT_EQ(ops[2].args, (Args{0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(ops[3].args, (Args{5, 6}));
    context.renderEnd();

    // Outside the bracket the text is still drawn, with a warning.
    testing::internal::CaptureStdout();
    context.TextDraw("q", 1, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: textdraw called out side of rendering\n"),
              std::string::npos);
    EXPECT_EQ(ops.back().opcode, 28);
}

TEST_F(DrawContextTest, RenderBracketAndViewportFlag) {
    testing::internal::CaptureStdout();
    context.renderStart();
    context.renderStart();
    EXPECT_TRUE(context.Front()->InRender());
    context.Sync(); // inside the bracket: nothing
    context.renderEnd();
    context.renderEnd();
    context.Sync();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "renderStart() failed\nrenderEnd() failed\n");
    // One entry, from the Sync after the bracket. The Sync inside it, the bracket calls and their
    // failed repeats send nothing.
    EXPECT_EQ(Opcodes(), (std::vector<int>{-1}));

    ops.clear();
    testing::internal::CaptureStdout();
    context.Clear(1, 2, 3);
    context.PopSurface(7);
    context.BeginSurface(7);
    context.PopSurface(7);
    const std::string out = testing::internal::GetCapturedStdout();
    // Finding the same position from both ends means the message was printed at most once; the
    // next check rules out that it is missing altogether.
    EXPECT_EQ(out.find("ERROR: Viewport not restored after rendering !!!\n"),
              out.rfind("ERROR: Viewport not restored after rendering !!!\n"));
    EXPECT_NE(out.find("ERROR: Viewport"), std::string::npos);
    EXPECT_EQ(Opcodes(), (std::vector<int>{5, 34, 33, 34}));
}

TEST_F(DrawContextTest, TexturesAndBatches) {
    TextureHandle* plain = context.CreateTexture(10, 6, 8, 4, 0, 4);
    ASSERT_NE(plain, nullptr);
    // The device gets the size as asked, while the handle rounds it up to multiples of 4, so 10 by
    // 6 becomes 12 by 8. The flag value 4 is sent as 0x400, and 8 goes through unchanged.
    EXPECT_EQ(ops.back().args, (Args{10, 6, 8, 4, 0, 0x400}));
    EXPECT_EQ(plain->width, 12u);
    EXPECT_EQ(plain->height, 8u);
    TextureHandle* target = context.CreateTexture(16, 16, 8, 4, 0, 8);
    EXPECT_EQ(ops.back().args.back(), 8);
    sink->failCreate = true;
    EXPECT_EQ(context.CreateTexture(16, 16, 8, 4, 0, 1), nullptr);
    // The failed creation was not added to the list.
    EXPECT_EQ(context.Textures().size(), 2u);
    sink->failCreate = false;

    // Lock: mode 5 goes as 0; the lock record is copied; a failed lock leaves it alone.
    EngineTextureLock lock;
    EXPECT_EQ(context.LockTexture(plain, &lock, 5), sink->lockBuffer);
    EXPECT_EQ(ops.back().args, (Args{0}));
    EXPECT_EQ(lock.rowPitch, 64u);
    EXPECT_EQ(lock.channels, 4u);
    sink->lockFails = true;
    EngineTextureLock untouched;
    EXPECT_EQ(plain->Lock(&untouched, 2), nullptr);
    EXPECT_EQ(ops.back().args, (Args{2}));
    EXPECT_EQ(untouched.pixels, nullptr);

    // A render target sets the view rectangle to its device size first.
    ops.clear();
    EXPECT_TRUE(target->BeginRender());
    EXPECT_EQ(Opcodes(), (std::vector<int>{27, 11}));
    // The sizes differ from the 16 by 16 asked for, so the test can tell that the device's own
    // size was used.
    EXPECT_EQ(ops[0].args, (Args{0, 0, 32, 16}));

    // Batches: engine blend and filter codes map to the device's; vertices copied.
    Material material;
    material.blendMode = 1;
    material.filterMode = 0;
    VertexBatch batch;
    batch.material = &material;
    batch.Resize(4);
    EngineVertex* kept = batch.vertices.get();
    batch.Resize(4);
    // Resizing to the same count keeps the allocation, so pointers into the batch stay valid.
    EXPECT_EQ(batch.vertices.get(), kept);
    batch.vertices[2] = {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    context.renderStart();
    ops.clear();
    plain->Render(&batch);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].blendCode, 10);
    EXPECT_EQ(ops[0].filterCode, 0);
    ASSERT_EQ(ops[0].vertices.size(), 4u);
    const DeviceVertex& v = ops[0].vertices[2];
    EXPECT_EQ((Args{v.x, v.y, v.z, v.r, v.g, v.b, v.a, v.u0, v.v0}),
              (Args{1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
    // Indexed by the engine's blend mode: mode 1 is sent as 10 and mode 4 as 2.
    const int blendCodes[5] = {0, 10, 4, 12, 2};
    for (int mode = 0; mode < 5; ++mode) {
        material.blendMode = mode;
        plain->Render(&batch);
        EXPECT_EQ(ops.back().blendCode, blendCodes[mode]) << mode;
    }
    // Relies on the loop having ended with mode 4, whose code 2 is the one that stays.
    material.blendMode = 9; // unknown: the previous device code stays
    plain->Render(&batch);
    EXPECT_EQ(ops.back().blendCode, 2);
    context.renderEnd();

    // Dropped textures are not freed; closing frees the rest, first to last.
    ops.clear();
    context.ReleaseTexture(target);
    EXPECT_EQ(Opcodes(), (std::vector<int>{8}));
    // Only the plain texture is left to drop, because the target was just released. The list is
    // then empty, so Close has nothing to free.
    EXPECT_EQ(context.DropDeviceTextures(), 1);
    ops.clear();
    context.Close();
    EXPECT_TRUE(ops.empty());
}

TEST(DrawContextKind, OpensOnTheOpenGLRenderDeviceOnly) {
    testing::internal::CaptureStdout();
    RenderDevice device;
    ASSERT_TRUE(device.Open(0, 3));
    DrawContext context;
    EXPECT_TRUE(context.Open(&device));
    EXPECT_EQ(context.kind, 3u);
    EXPECT_TRUE(context.IsOpenGL());
    // The context is closed while the device it was opened on is still open; the device follows at
    // the end.
    context.Close();

    RenderDevice other;
    other.kind = 1;
    DrawContext second;
    EXPECT_FALSE(second.Open(&other));
    // The context takes over the device's kind even when it refuses to open on it.
    EXPECT_EQ(second.kind, 1u);
    device.Close();
    testing::internal::GetCapturedStdout();
}

// A context that failed to open accepts calls without sending anything: textures come back null,
// and measuring returns the y passed in even for a real string, with null outputs allowed.
TEST(DrawContextKind, OtherKindsDrawNothing) {
    std::vector<RecordedOp> ops;
    DrawContext context;
    EXPECT_FALSE(context.OpenWithSink(1, std::make_unique<RecordingSink>(&ops)));
    EXPECT_EQ(context.kind, 1u);
    context.Line(0, 0, 5, 5);
    context.SetColor(1, 1, 1, 1);
    EXPECT_EQ(context.CreateTexture(4, 4, 8, 4, 0, 0), nullptr);
    EXPECT_EQ(context.TextRectangle("abc", -1, 0, 9, nullptr, nullptr, nullptr, nullptr, 0), 9);
    EXPECT_TRUE(ops.empty());
}

} // namespace
