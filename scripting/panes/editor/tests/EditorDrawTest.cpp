// The editor drawn on the OpenGL device into a render target and read back: a Lua text in the
// script pane's colours with two markers, a selection, the caret and an annotation. The frame is
// also compared with a committed picture of our own output (PLX_UPDATE_GOLDEN=1 writes it again).
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderDevice.h"
#include "script/testing/GoldenPicture.h"
#include "scripting/panes/editor/EditorControl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 160;

intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// The Lua pane's set-up: default style, markers 0 (red circle) and 1 (yellow arrow), line numbers
// and the writable colours.
void SetUpLuaPane(EditorControl& editor) {
    editor.Send(SCI_STYLESETFONT, STYLE_DEFAULT, Text("Consolas"));
    editor.Send(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
    editor.Send(SCI_STYLESETEOLFILLED, STYLE_DEFAULT, 1);
    editor.Send(SCI_SETCARETWIDTH, 1);
    editor.Send(SCI_SETTABWIDTH, 4);
    editor.Send(SCI_MARKERDEFINE, 1, SC_MARK_SHORTARROW);
    editor.Send(SCI_MARKERSETFORE, 1, 0x000000);
    editor.Send(SCI_MARKERSETBACK, 1, 0x00FFFF);
    editor.Send(SCI_MARKERDEFINE, 0, SC_MARK_CIRCLE);
    editor.Send(SCI_MARKERSETFORE, 0, 0x000000);
    editor.Send(SCI_MARKERSETBACK, 0, 0x0000FF);
    editor.Send(SCI_SETLEXER, SCLEX_LUA);
    editor.Send(SCI_SETKEYWORDS, 0,
                Text("and break do else elseif end false for function if in local nil not or "
                     "repeat return then true until while"));
    editor.Send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_NUMBER);
    editor.Send(SCI_SETMARGINWIDTHN, 0, editor.Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, Text("9999")));
    editor.Send(SCI_SETREADONLY, 0);
    const uint32_t fore = 0xDDE0DD, back = 0x414141;
    editor.Send(SCI_STYLESETFORE, STYLE_DEFAULT, fore);
    editor.Send(SCI_STYLESETBACK, STYLE_DEFAULT, back);
    editor.Send(SCI_SETSELFORE, 1, back);
    editor.Send(SCI_SETSELBACK, 1, fore);
    editor.Send(SCI_STYLECLEARALL);
    editor.Send(SCI_STYLESETFORE, 5, 0xE2A2A2);
    editor.Send(SCI_STYLESETFORE, 4, 0xA2A2E2);
    editor.Send(SCI_STYLESETFORE, 10, 0xE2E2A2);
    editor.Send(SCI_STYLESETFORE, STYLE_LINENUMBER, back);
    editor.Send(SCI_STYLESETBACK, STYLE_LINENUMBER, 0x818181);
    editor.Send(SCI_STYLESETFORE, 128, 0x8080FF);
    editor.Send(SCI_STYLESETBACK, 128, 0x404040);
    editor.Send(SCI_ANNOTATIONSETVISIBLE, 1);
    editor.Send(SCI_COLOURISE, 0, -1);
}

testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

// Whether any pixel of the box has the colour.
bool Finds(const std::vector<uint8_t>& rgb, int x1, int y1, int x2, int y2, std::array<int, 3> want) {
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
            if (Near({rgb[i], rgb[i + 1], rgb[i + 2]}, want, 6)) return true;
        }
    return false;
}

std::array<int, 3> At(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// The fonts are found beside the test program.
void EnterProgramFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    std::string folder(path, size_t(length));
    ASSERT_EQ(chdir(folder.substr(0, folder.rfind('/')).c_str()), 0);
}

} // namespace

TEST(EditorDrawTest, LuaPaneDrawsItsColoursMarkersSelectionCaretAndAnnotation) {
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
    editor.SetFocused(true);
    editor.Draw(engine, *context, 0);
    context->renderEnd();
    target->EndRender();

    EngineTextureLock lock;
    ASSERT_NE(context->LockTexture(target->texture->handle, &lock, 0), nullptr);
    std::vector<uint8_t> frame;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
        for (int x = 0; x < kWidth; ++x)
            frame.insert(frame.end(), row + x * 4, row + x * 4 + 3);
    }
    context->UnlockTexture(target->texture->handle);

    const int line = editor.LineHeight(); // 13 + 3
    const int numbers = 4 * digit, text = numbers + 16;
    EXPECT_EQ(editor.MarginsWidth(), text);
    // The background, the line-number margin and the keyword "local" on line 1.
    EXPECT_TRUE(Near(At(frame, kWidth - 30, line * 4 + 4), {65, 65, 65}));
    EXPECT_TRUE(Near(At(frame, 2, 2), {129, 129, 129}));
    EXPECT_TRUE(Finds(frame, text, 0, text + 5 * digit, line, {162, 162, 226}));
    EXPECT_FALSE(Finds(frame, text + 6 * digit, 0, text + 11 * digit, line, {162, 162, 226}));
    // The selection over "while" on line 2: its back is the text colour, its letters the background.
    EXPECT_TRUE(Near(At(frame, text + 1, line + 1), {221, 224, 221}));
    EXPECT_TRUE(Finds(frame, text, line, text + 5 * digit, 2 * line, {65, 65, 65}));
    // The caret (black, 1 pixel) at the selection's end.
    EXPECT_TRUE(Near(At(frame, text + 5 * digit, line + 8), {0, 0, 0}));
    // The red circle on line 1 and the yellow arrow on line 3, in the symbol margin.
    EXPECT_TRUE(Near(At(frame, numbers + 8, line / 2), {255, 0, 0}));
    EXPECT_TRUE(Near(At(frame, numbers + 6, 2 * line + line / 2), {255, 255, 0}));
    // The annotation under line 4 takes a line of its own in style 128.
    EXPECT_TRUE(Near(At(frame, kWidth - 30, 4 * line + 4), {64, 64, 64}));
    EXPECT_TRUE(Finds(frame, text, 4 * line, text + 40, 5 * line, {255, 128, 128}));
    // "print" moved one line down.
    EXPECT_TRUE(Finds(frame, text, 5 * line, text + 5 * digit, 6 * line, {221, 224, 221}));
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/script_editor.png", frame, kWidth, kHeight));

    CurrentEngine = nullptr;
    engine.Close();
    device.Close();
}
