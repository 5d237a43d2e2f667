// The editor drawn on the OpenGL device into a render target and read back: a Lua text in the
// script pane's colours with two markers, a selection and an annotation, without the caret of a
// control that has no keyboard focus. The frame is also compared with a committed picture of our
// own output (PLX_UPDATE_GOLDEN=1 writes it again).
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderDevice.h"
#include "script/testing/GoldenPicture.h"
#include "scripting/panes/editor/EditorControl.h"
#include "scripting/panes/editor/tests/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace editor_test;

namespace {

constexpr int kWidth = 320, kHeight = 160;

} // namespace

TEST(EditorDrawTest, LuaPaneDrawsItsColoursMarkersSelectionAndAnnotation) {
    EnterProgramFolder();
    RenderDevice device;
    Engine2D engine;
    ASSERT_TRUE(device.Open(0, 3));
    ASSERT_TRUE(engine.Open(true, &device));
    CurrentEngine = &engine;
    DrawContext* context = engine.Context();
    context->AttachWindow(nullptr);

    EditorControl editor;
    // TEXTWIDTH measures in the device's font once the context is known.
    editor.Place(0, 0, kWidth, kHeight);
    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->BeginRender());
    context->renderStart();
    editor.Draw(engine, *context, 0);
    SetUpLuaPane(editor);
    const int digit = int(editor.Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, Text("9")));
    EXPECT_GT(digit, 0);
    EXPECT_EQ(editor.Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, Text("9999")), 4 * digit);
    editor.Send(SCI_SETTEXT, 0, Text("local x = 1\nwhile x do\n\tx = x + 1\nend\nprint(x)"));
    editor.Send(SCI_MARKERADD, 0, 0);
    editor.Send(SCI_MARKERADD, 2, 1);
    editor.Send(SCI_ANNOTATIONSETTEXT, 3, Text("error: here"));
    editor.Send(SCI_ANNOTATIONSETSTYLE, 3, 128);
    editor.SetSelection(12, 17); // "while"
    editor.Draw(engine, *context, 0);
    context->renderEnd();
    target->EndRender();

    EngineTextureLock lock;
    ASSERT_NE(context->LockTexture(target->texture->handle, &lock, 0), nullptr);
    Frame shown;
    shown.width = kWidth;
    std::vector<uint8_t>& frame = shown.rgb;
    // Red, green and blue from the lock's channel order.
    const bool blueFirst = (lock.layoutCode & 12) == 8;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = row + x * 4;
            frame.insert(frame.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
        }
    }
    context->UnlockTexture(target->texture->handle);

    const int line = editor.LineHeight(); // 13 + 3
    const int numbers = 4 * digit, text = numbers + 16;
    EXPECT_EQ(editor.MarginsWidth(), text);
    // The background, the line-number margin and the keyword "local" on line 1.
    EXPECT_TRUE(Near(shown.At(kWidth - 30, line * 4 + 4), {65, 65, 65}));
    EXPECT_TRUE(Near(shown.At(2, 2), {129, 129, 129}));
    EXPECT_TRUE(shown.Finds(text, 0, text + 5 * digit, line, {162, 162, 226}));
    EXPECT_FALSE(shown.Finds(text + 6 * digit, 0, text + 11 * digit, line, {162, 162, 226}));
    // The selection over "while" on line 2: its back is the text colour, its letters the background.
    EXPECT_TRUE(Near(shown.At(text + 1, line + 1), {221, 224, 221}));
    EXPECT_TRUE(shown.Finds(text, line, text + 5 * digit, 2 * line, {65, 65, 65}));
    // No caret without the keyboard focus: the selection's end shows the background.
    EXPECT_TRUE(Near(shown.At(text + 5 * digit, line + 8), {65, 65, 65}));
    // The red circle on line 1 and the yellow arrow on line 3, in the symbol margin.
    EXPECT_TRUE(Near(shown.At(numbers + 8, line / 2), {255, 0, 0}));
    EXPECT_TRUE(Near(shown.At(numbers + 6, 2 * line + line / 2), {255, 255, 0}));
    // The annotation under line 4 takes a line of its own in style 128.
    EXPECT_TRUE(Near(shown.At(kWidth - 30, 4 * line + 4), {64, 64, 64}));
    EXPECT_TRUE(shown.Finds(text, 4 * line, text + 40, 5 * line, {255, 128, 128}));
    // "print" moved one line down.
    EXPECT_TRUE(shown.Finds(text, 5 * line, text + 5 * digit, 6 * line, {221, 224, 221}));
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/script_editor.png", frame, kWidth, kHeight));

    CurrentEngine = nullptr;
    engine.Close();
    device.Close();
}
