#pragma once
// The editor's display tests: the script editor pane's set-up of its control for Lua, pixel
// probes of RGB frames, and the program folder where the bitmap fonts are.
#include "scripting/panes/editor/EditorControl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace editor_test {

inline intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

constexpr uint32_t kFore = 0xDDE0DD, kBack = 0x414141;

// Lua in the writable colours: default style, markers 0 (red circle) and 1 (yellow arrow), line
// numbers, the Lua styles the tests look for, the watch pane's error style 128, standard
// annotations and the caret in the text colour.
inline void SetUpLuaPane(EditorControl& editor) {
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
    editor.Send(SCI_STYLESETFORE, STYLE_DEFAULT, kFore);
    editor.Send(SCI_STYLESETBACK, STYLE_DEFAULT, kBack);
    editor.Send(SCI_SETSELFORE, 1, kBack);
    editor.Send(SCI_SETSELBACK, 1, kFore);
    editor.Send(SCI_STYLECLEARALL);
    editor.Send(SCI_STYLESETFORE, 5, 0xE2A2A2);
    editor.Send(SCI_STYLESETFORE, 4, 0xA2A2E2);
    editor.Send(SCI_STYLESETFORE, 10, 0xE2E2A2);
    editor.Send(SCI_STYLESETFORE, STYLE_LINENUMBER, kBack);
    editor.Send(SCI_STYLESETBACK, STYLE_LINENUMBER, 0x818181);
    editor.Send(SCI_STYLESETFORE, 128, 0x8080FF);
    editor.Send(SCI_STYLESETBACK, 128, 0x404040);
    editor.Send(SCI_ANNOTATIONSETVISIBLE, 1);
    editor.Send(SCI_COLOURISE, 0, -1);
    editor.Send(SCI_SETCARETFORE, kFore);
}

inline testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

// A frame of RGB rows, top first.
struct Frame {
    std::vector<uint8_t> rgb;
    int width = 0;

    std::array<int, 3> At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Whether any pixel of the box has the colour.
    bool Finds(int x1, int y1, int x2, int y2, std::array<int, 3> want) const {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (Near(At(x, y), want, 6)) return true;
        return false;
    }
};

// The fonts are found beside the test program.
inline void EnterProgramFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    std::string folder(path, size_t(length));
    ASSERT_EQ(chdir(folder.substr(0, folder.rfind('/')).c_str()), 0);
}

} // namespace editor_test
