// Skins: key fallbacks, the value forms of every kind, loading and its console lines.
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "orvel/tests/SkinFixture.h"

#include <cmath>

using namespace orvel;

namespace {

// These items live as long as the process, so a value resolved in one test would still be there in
// the next. The fixture's TearDown calls UnloadSkins, which puts the colours and the number back
// to the values given here.
SkinColor s_TitleColor("Menu.Item.TitleColor", 0.1f, 0.2f, 0.3f, 0.4f);
SkinColor s_Color("Test.Color", 0.1f, 0.2f, 0.3f, 0.4f);
SkinNumber s_Number("Test.Number", 5);
SkinFont s_FontA("Test.FontA");
// No skin below has a Test.Other table: FontB is written directly under Test and is found by
// dropping Other from the path.
SkinFont s_FontB("Test.Other.FontB");
SkinPicture s_Picture("Test.Picture", 0.5f, 0.5f);
SkinBorder s_Border("Test.Border");

class SkinTest : public SkinFixture {
protected:
    // Loads a skin made of text without resolving; returns the console text.
    std::string Load(const std::string& text, const char* name = "t") {
        // LoadSkin reads the skin from disk, so the text is written first. Passing false leaves
        // the items unresolved; a test calls Resolve itself and can capture its error lines apart
        // from the loader's.
        WriteSkin(name, text);
        return Console([&] { LoadSkin(name, false); });
    }
};

} // namespace

// The last part of the key stays and the parents drop off from the right: Menu.Item.TitleColor,
// then Menu.TitleColor, then TitleColor. The fourth skin has both shorter paths, and the nearer
// one wins with 0.6. An empty Item table, as in the last two, does not stop the search.
TEST_F(SkinTest, KeysFallBackToShorterParentPaths) {
    struct Case {
        const char* skin;
        float red;
    } cases[] = {
        {"Skin = { Menu = { Item = { TitleColor = {0.9} } } }", 0.9f},
        {"Skin = { Menu = { TitleColor = {0.8} } }", 0.8f},
        {"Skin = { TitleColor = {0.7} }", 0.7f},
        {"Skin = { Menu = { Item = {}, TitleColor = {0.6} }, TitleColor = {0.5} }", 0.6f},
        {"Skin = { Menu = { Item = {} }, TitleColor = {0.5} }", 0.5f},
    };
    for (const Case& c : cases) {
        Load(c.skin);
        EXPECT_TRUE(s_TitleColor.Resolve()) << c.skin;
        EXPECT_FLOAT_EQ(s_TitleColor.red, c.red) << c.skin;
    }
}

// The rows pin the scale and the missing parts. Three parts leave the alpha alone. In {2, 0, 0, 1}
// the 2 puts the whole table on the 0 to 255 scale, so the alpha of 1 becomes 1/255 and not
// opaque.
TEST_F(SkinTest, ColoursAndNumbers) {
    struct Case {
        const char* value;
        float rgba[4];
    } cases[] = {
        {"{0.5, 0.5, 0.5}", {0.5f, 0.5f, 0.5f, 0.4f}},
        {"{128, 128, 128, 255}", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f}},
        {"{2, 0, 0, 1}", {2 / 255.0f, 0, 0, 1 / 255.0f}},
    };
    for (const Case& c : cases) {
        // A part the table leaves out keeps the value it had, so the item is set back before each
        // row. Otherwise a three-part row would show whatever alpha the row before it had left.
        s_Color.red = 0.1f, s_Color.green = 0.2f, s_Color.blue = 0.3f, s_Color.alpha = 0.4f;
        Load(std::string("Skin = { Test = { Color = ") + c.value + ", Number = 7 } }");
        ASSERT_TRUE(s_Color.Resolve()) << c.value;
        float got[4] = {s_Color.red, s_Color.green, s_Color.blue, s_Color.alpha};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.rgba[i], 1e-6) << c.value << " " << i;
    }
    EXPECT_TRUE(s_Number.Resolve());
    EXPECT_EQ(s_Number.value, 7);

    // A value of the wrong form is not found; the value stays and the key is logged each time.
    Load("Skin = { Test = { Number = 'x' } }");
    std::string console = Console([] { EXPECT_FALSE(s_Number.Resolve()); });
    EXPECT_EQ(console, "ERROR: Skin item not found: 'Test.Number'\n");
    EXPECT_EQ(s_Number.value, 7);
    EXPECT_EQ(Console([] { s_Number.Resolve(); }), console);

    // Unloading drops the skin's values: a later user of the items (another test in the same
    // process) sees the values they were made with, not the last skin's.
    Load("Skin = { Test = { Color = {0.9, 0.9, 0.9, 1}, Number = 9 } }");
    ASSERT_TRUE(s_Color.Resolve());
    ASSERT_TRUE(s_Number.Resolve());
    // The items hold 0.9 and 9 at this point. After the unload, Resolve finds nothing, and that
    // failure must leave 0.1, 0.4 and 5 rather than the skin's numbers.
    Console([] { UnloadSkins(); });
    Console([] { EXPECT_FALSE(s_Color.Resolve()); });
    Console([] { EXPECT_FALSE(s_Number.Resolve()); });
    EXPECT_FLOAT_EQ(s_Color.red, 0.1f);
    EXPECT_FLOAT_EQ(s_Color.alpha, 0.4f);
    EXPECT_EQ(s_Number.value, 5);
}

TEST_F(SkinTest, BorderTables) {
    Load("Skin = { Test = { Border = { Style = 'bitmap', Margin = { L = 2.9, B = 4 }, Color = {255, 0, 0, "
         "255} } } }");
    EXPECT_TRUE(s_Border.Resolve());
    EXPECT_EQ(s_Border.border->style, Border::None); // names are exact
    // L is index 0 and B is index 3. The fraction of 2.9 is cut off, giving 2, and the two sides
    // the table leaves out are 0.
    EXPECT_EQ((std::vector<int32_t>(s_Border.border->margin, s_Border.border->margin + 4)),
              (std::vector<int32_t>{2, 0, 0, 4}));
    EXPECT_FLOAT_EQ(s_Border.border->color[0], 1.0f);

    Load("Skin = { Test = { Border = { Style = 'Bitmap' } } }");
    EXPECT_TRUE(s_Border.Resolve()); // no pictures, still resolved
    EXPECT_EQ(s_Border.border->style, Border::Bitmap);
    // The skin before gave this margin 2, so a 0 here shows that a resolve starts afresh and does
    // not keep old margins.
    EXPECT_EQ(s_Border.border->margin[0], 0);

    WritePicture("t", "edge.tif", 3, 5);
    Load("Skin = { Test = { Border = { Style = 'Bitmap', Bitmaps = { L = 'edge.tif', T = 'edge.tif', M = "
         "'gone.tif' } } } }");
    // One missing picture fails the whole item, yet the pictures that were found still count: the
    // left margin is the 3 pixel width of edge.tif and the top margin its 5 pixel height.
    std::string console = Console([] { EXPECT_FALSE(s_Border.Resolve()); });
    EXPECT_EQ(console, "ERROR: Skin bitmap not found: 'system/skins/t/gone.tif'\n"
                       "ERROR: Skin item not found: 'Test.Border'\n");
    EXPECT_EQ(s_Border.border->margin[0], 3);
    EXPECT_EQ(s_Border.border->margin[1], 5);
}

// The picture's 0.5, 0.5 are fractions of its size: a 4 x 2 picture gets its pivot at 2, 1. The
// font size 12.7 is cut to 12, so both font items ask for the same name and size and share one
// cache entry.
TEST_F(SkinTest, PicturesAndFonts) {
    WritePicture("t", "dot.tif", 4, 2);
    Load("Skin = { Test = { Picture = 'dot.tif', FontA = {'Sans', 12.7}, FontB = {'Sans', 12} } }");
    ASSERT_TRUE(s_Picture.Resolve());
    ASSERT_NE(s_Picture.picture->sprite, nullptr);
    EXPECT_EQ(s_Picture.picture->sprite->pivotX, 2.0f);
    EXPECT_EQ(s_Picture.picture->sprite->pivotY, 1.0f);

    ASSERT_TRUE(s_FontA.Resolve());
    ASSERT_TRUE(s_FontB.Resolve());
    EXPECT_EQ(s_FontA.font, s_FontB.font); // one cache entry for one name and size
    EXPECT_EQ(SkinFontCache.size(), 1u);
    EXPECT_EQ(s_FontA.font->size, 12);

    // The picture object outlives the unload and just loses its sprite, which is why the next
    // check may still go through s_Picture.picture.
    UnloadSkins();
    EXPECT_TRUE(SkinFontCache.empty());
    EXPECT_EQ(s_Picture.picture->sprite, nullptr);
    Load("Skin = { Test = { Picture = 'missing.tif' } }");
    std::string console = Console([] { EXPECT_FALSE(s_Picture.Resolve()); });
    EXPECT_EQ(console, "ERROR: Skin bitmap not found: 'system/skins/t/missing.tif'\n"
                       "ERROR: Skin item not found: 'Test.Picture'\n");
}

// The skin's items outlive any engine: closing the engine their sprites came from gives those
// sprites back, and a reload on the next engine loads its own.
TEST_F(SkinTest, SpritesGoBackWhenTheirEngineCloses) {
    WritePicture("t", "dot.tif", 4, 2);
    Load("Skin = { Test = { Picture = 'dot.tif', Border = { Style = 'Bitmap', Bitmaps = { L = 'dot.tif' } } "
         "} }");
    ASSERT_TRUE(s_Picture.Resolve());
    ASSERT_TRUE(s_Border.Resolve());
    // This pointer is used across the close alone. After the reload the test asks the border for
    // its left picture again.
    PlxPicture* left = s_Border.border->pictures[Border::Left];
    ASSERT_NE(left->sprite, nullptr);

    Console([&] { engine.Close(); });
    ASSERT_EQ(s_Picture.picture->sprite, nullptr);
    ASSERT_EQ(left->sprite, nullptr);

    Engine2D next;
    Console([&] { ASSERT_TRUE(next.OpenWithSink(true, std::make_unique<RecordingSink>(&ops))); });
    // The reload takes its sprites from the current engine, so next must be set here before
    // ReloadSkin; the sprites' engine pointers are checked against it.
    CurrentEngine = &next;
    Console([] { ReloadSkin(); });
    ASSERT_NE(s_Picture.picture->sprite, nullptr);
    EXPECT_EQ(s_Picture.picture->sprite->engine, &next);
    ASSERT_NE(s_Border.border->pictures[Border::Left]->sprite, nullptr);
    EXPECT_EQ(s_Border.border->pictures[Border::Left]->sprite->engine, &next);
    Console([&] { next.Close(); });
    EXPECT_EQ(s_Picture.picture->sprite, nullptr);
}

TEST_F(SkinTest, ItemsThatEndLeaveTheList) {
    // The address is kept for comparing and is never followed, since the item has ended by the
    // time the list is walked. A new item goes to the front of the list, which the check inside
    // the block relies on.
    const SkinItem* gone = nullptr;
    {
        SkinColor local("Test.Color", 0, 0, 0, 0);
        ASSERT_EQ(SkinItemList, &local);
        gone = &local;
    }
    for (const SkinItem* item = SkinItemList; item; item = item->next)
        ASSERT_NE(item, gone);
}

TEST_F(SkinTest, LoadingAndItsConsoleLines) {
    std::string console = Load("Skin = { Test = { Number = 1 } }", "first");
    EXPECT_EQ(console, "Loading skin 'first' (system/skins/first/pallex.skin) - done.\n");
    EXPECT_STREQ(SkinName(), "first");
    uint32_t revision = SkinRevision;

    // LoadSkin is called directly because the Load helper would first write the file that has to
    // be absent. A failed load must leave the current skin's name and the revision alone.
    console = Console([] { LoadSkin("absent", false); });
    EXPECT_EQ(console,
              "Loading skin 'absent' (system/skins/absent/pallex.skin) - ERROR: unable to open file.\n");
    EXPECT_STREQ(SkinName(), "first");
    EXPECT_EQ(SkinRevision, revision);

    console = Load("Skin = ", "broken");
    // Searching backwards from position 0 finds a match at the very start or none, so this tests
    // the beginning of the line. The rest is the parser's message and is left open.
    EXPECT_EQ(console.rfind("Loading skin 'broken' (system/skins/broken/pallex.skin) - ERROR: ", 0), 0u)
        << console;
    EXPECT_EQ(SkinRevision, revision);

    Load("Skin = { Test = { Number = 2 } }", "first");
    Load("Skin = { Test = { Number = 2 } }", "first");
    // Loading the same skin with the same text still counts each time: two loads add 2, and the
    // reload below adds 1 more.
    EXPECT_EQ(SkinRevision, revision + 2);
    EXPECT_TRUE(s_Number.Resolve());
    EXPECT_EQ(s_Number.value, 2);
    Console([] { ReloadSkin(); });
    EXPECT_EQ(SkinRevision, revision + 3);
    EXPECT_STREQ(SkinName(), "first");
}
