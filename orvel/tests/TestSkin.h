#pragma once
// The skin "test" for toolkit tests: the default skin's text and pictures (from the program
// folder) copied into a test's folder, with every font it names replaced by a synthetic one in
// the skin's own font folder. Synthetic glyphs (codes 32-255) are solid cells of fixed size and
// advance without kerning, so text widths are exact and pictures do not depend on FreeType.
#include "RenderDevices/RDevice_OpenGL/DfntFile.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace test_skin {

constexpr int kAdvance = 7, kCellWidth = 6, kCellHeight = 10;

inline std::vector<uint8_t> SyntheticFont() {
    DfntFont f;
    f.metrics[1] = kCellHeight;
    f.metrics[2] = kCellHeight - 2;
    f.metrics[3] = 2;
    f.firstCode = 32;
    f.lastCode = 255;
    f.atlasWidth = 2;
    f.atlasHeight = 2;
    f.atlas.assign(4, 255);
    for (int c = 32; c < 256; ++c) {
        f.widths[c][1] = kCellWidth;
        f.widths[c][2] = kAdvance - kCellWidth;
        f.cellSizes[c][0] = kCellWidth;
        f.cellSizes[c][1] = kCellHeight;
        f.rectangles[c][2] = 1;
        f.rectangles[c][3] = 1;
    }
    return WriteDfnt(f);
}

inline void CollectFonts(const ScriptVal& table, std::set<std::pair<std::string, int>>& fonts) {
    TableEntry* entry = nullptr;
    while (table.NextKey(entry)) {
        const ScriptVal& value = entry->GetValue();
        if (!value.IsTable()) continue;
        if (value.FindKeyConst(1.0).IsString() && value.FindKeyConst(2.0).IsNumber())
            fonts.insert({value.FindKeyConst(1.0).ToString(""), int(value.FindKeyConst(2.0).ToNumber())});
        else
            CollectFonts(value, fonts);
    }
}

// Writes the skin "test" under folder (which the test makes its current folder); false when the
// default skin is missing beside the programs.
inline bool WriteTestSkin(const TempFolder& folder) {
    namespace fs = std::filesystem;
    fs::path source = fs::read_symlink("/proc/self/exe").parent_path() / "system/skins/default";
    fs::path target = folder.MakeFolder("system/skins/test");
    std::error_code error;
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << error.message();
        return false;
    }
    std::ifstream file(target / "pallex.skin");
    std::stringstream text;
    text << file.rdbuf();
    ScriptVal skin;
    char message[256] = "";
    if (!skin.FromTextByName(text.str().c_str(), "Skin", message, sizeof message, false)) {
        ADD_FAILURE() << message;
        return false;
    }
    std::set<std::pair<std::string, int>> fonts;
    CollectFonts(skin, fonts);
    const std::vector<uint8_t> font = SyntheticFont();
    for (const auto& [name, size] : fonts) {
        std::string bytes(font.begin(), font.end());
        folder.Write("system/skins/test/fonts/" + name + "_" + std::to_string(size) + ".dfnt", bytes);
    }
    if (fonts.empty()) ADD_FAILURE() << "the default skin names no font";
    return !fonts.empty();
}

} // namespace test_skin
