// The default skin beside the programs, on the OpenGL device under the test display: it loads
// without an error line, every item of the toolkit resolves against it, and every font and
// picture it names loads. This program links the whole toolkit, so each new skin item must come
// with its key in the default skin.
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "orvel/Skin.h"
#include "orvel/tests/DeviceEngine.h"
#include "script/core/TableEntry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// Every picture file name and every {font, size} of a skin table.
void Collect(const ScriptVal& table, std::vector<std::string>& pictures, std::vector<FontKey>& fonts) {
    TableEntry* entry = nullptr;
    while (table.NextKey(entry)) {
        const ScriptVal& value = entry->GetValue();
        if (value.IsString() && std::string(value.ToString("")).ends_with(".tif"))
            pictures.push_back(value.ToString(""));
        if (value.IsTable() && value.FindKeyConst(1.0).IsString() && value.FindKeyConst(2.0).IsNumber())
            fonts.push_back(
                {value.FindKeyConst(1.0).ToString(""), int32_t(value.FindKeyConst(2.0).ToNumber())});
        else if (value.IsTable())
            Collect(value, pictures, fonts);
    }
}

} // namespace

TEST(DefaultSkinTest, LoadsCompletelyOnTheDevice) {
    fs::path previous = fs::current_path();
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the program folder
    DeviceEngine display;
    ASSERT_TRUE(display.Open());
    Engine2D& engine = display.engine;
    EXPECT_EQ(DeviceEngine::LoadSkin("default"),
              "Loading skin 'default' (system/skins/default/pallex.skin) - done.\n");
    EXPECT_STREQ(SkinName(), "default");
    for (SkinItem* item = SkinItemList; item; item = item->next)
        EXPECT_TRUE(item->Resolve()) << item->key;

    std::vector<std::string> pictures;
    std::vector<FontKey> fonts;
    Collect(SkinTable, pictures, fonts);
    EXPECT_GE(pictures.size(), 36u);
    EXPECT_GE(fonts.size(), 5u);
    for (const std::string& file : pictures) {
        Sprite* sprite = engine.LoadSprite(("system/skins/default/" + file).c_str());
        EXPECT_NE(sprite, nullptr) << file;
        if (sprite) engine.ReleaseSprite(sprite);
    }
    for (const FontKey& font : fonts)
        EXPECT_TRUE(engine.Context()->LoadFont(&font)) << font.name << " " << font.size;
    fs::current_path(previous);
}
