// What the review tools draw over a pane, through the recording device (glyphs 8 x 10 pixels):
// the keyboard help, the hint box with fed frame times, the carried items and the frame cache
// overlay; and F1's manual through a stub desktop opener.
#include "tools/tests/ToolTestSupport.h"

#include "RenderDevices/LowLevel2/tests/TestPathMapHost.h"
#include "app/Application.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "script/testing/OpenerRecorder.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"
#include "tools/CacheStatusOverlay.h"
#include "tools/CarriedItemsDraw.h"
#include "tools/ContextHelp.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

class OverlaysTest : public ToolPaneFixture {
protected:
    // One main-loop pass of the hint box: the frame time, the loop's and the pane's Begin, the
    // pane's text, then the drawing at the pointer (pane pixels).
    std::vector<RecordedOp> HintPass(NavigatingPane* pane, const char* text, float seconds, int32_t x,
                                     int32_t y) {
        MouseInfo::Update(seconds);
        MouseInfo::Begin(nullptr);
        MouseInfo::Begin(pane);
        testing::internal::CaptureStdout(); // skin keys missing without a skin are reported
        MouseInfo::AddText(text);
        testing::internal::GetCapturedStdout();
        return Drawing(pane, [&] { ReviewTools().DrawHintBox(pane, x, y); });
    }
};

// ---- Keyboard help ----

TEST_F(OverlaysTest, KeyHelpPanelRowsAndShadowOnlyOnThePanesOfThePage) {
    NavigatingPane* cut = Show(0, 0, 800, 600);
    NavigatingPane* player = Show(0, 0, 800, 600);
    KeyHelp& help = *app.keyHelp;
    ASSERT_TRUE(help.AddContext(3, cut));
    for (const char* key : {"A", "B", "C", "D", "E"})
        help.AddKey(3, key, "does it");
    ASSERT_TRUE(help.AddContext(12, cut));
    for (const char* key : {"1", "2", "3", "4"})
        help.AddKey(12, key, "four");
    help.SetHelpContext(3);

    // cx = 400, cy = 300; 5 rows (h = 2): the panel from cy - 45 to cy + 60, 700 wide.
    std::vector<RecordedOp> drawn = Drawing(cut, [&] { ReviewTools().DrawKeyHelp(cut, 3); });
    std::vector<FilledRect> fills = FilledRects(drawn);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].left, 50);
    EXPECT_FLOAT_EQ(fills[0].right, 750);
    EXPECT_FLOAT_EQ(fills[0].top, 255);
    EXPECT_FLOAT_EQ(fills[0].bottom, 360);
    std::vector<DrawnText> texts = DrawnTexts(drawn);
    ASSERT_EQ(texts.size(), 20u);
    // The shadows first, 2 pixels right and down in (0, 0, 0, 160); then the rows in place.
    EXPECT_EQ(texts[0].text, "A");
    EXPECT_EQ(texts[0].x, 102);
    EXPECT_EQ(texts[0].y, 275);
    EXPECT_NEAR(texts[0].a, 160 / 255.0, 1e-6);
    EXPECT_EQ(texts[0].r, 0);
    EXPECT_EQ(texts[1].text, "does it");
    EXPECT_EQ(texts[1].x, 402);
    EXPECT_EQ(texts[10].text, "A");
    EXPECT_EQ(texts[10].x, 100);
    EXPECT_EQ(texts[10].y, 273) << "the first row's top at cy - 27";
    EXPECT_EQ(texts[18].text, "E");
    EXPECT_EQ(texts[18].y, 273 + 60);
    EXPECT_EQ(texts[10].a, 1.0) << "the skin's text colour (white by default)";

    // 4 rows (h = 2): from cy - 45 to cy + 45.
    help.SetHelpContext(12);
    fills = FilledRects(Drawing(cut, [&] { ReviewTools().DrawKeyHelp(cut, 12); }));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].top, 255);
    EXPECT_FLOAT_EQ(fills[0].bottom, 345);

    // The cut view's page does not show on the player; a context without a page shows nothing.
    help.SetHelpContext(3);
    EXPECT_TRUE(Drawing(player, [&] { ReviewTools().DrawKeyHelp(player, 3); }).empty());
    help.SetHelpContext(4);
    EXPECT_TRUE(Drawing(cut, [&] { ReviewTools().DrawKeyHelp(cut, 4); }).empty());
    // Once the player puts itself on the page, it shows there too.
    help.AddContext(3, player);
    help.SetHelpContext(3);
    EXPECT_EQ(FilledRects(Drawing(player, [&] { ReviewTools().DrawKeyHelp(player, 3); })).size(), 1u);
}

// ---- Hints ----

TEST_F(OverlaysTest, HintLinesSplitAtLineFeeds) {
    testing::internal::CaptureStdout(); // skin keys missing without a skin are reported
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\nc", {"a", "b", "c"}}, {"a\n", {"a", ""}}, {"\n", {"", ""}}, {"", {}}, {nullptr, {}},
    };
    for (const auto& c : cases) {
        MouseInfo::Begin(nullptr);
        MouseInfo::AddText(c.text);
        EXPECT_EQ(MouseInfo::Texts(), c.lines) << (c.text ? c.text : "(null)");
    }
    MouseInfo::Begin(nullptr);
    MouseInfo::AddLine("one");
    MouseInfo::AddText("two\nthree");
    EXPECT_EQ(MouseInfo::Texts(), (std::vector<std::string>{"one", "two", "three"}));
    testing::internal::GetCapturedStdout();
}

// The player and the layout tool reach the hint box through the services: the pane owns the lines
// and sets the manual page.
TEST_F(OverlaysTest, HintsThroughTheServicesGoToThePanesBox) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    testing::internal::CaptureStdout(); // skin keys missing without a skin are reported
    MouseInfo::Begin(nullptr);
    MouseInfo::helpContext = 1;
    ReviewTools().BeginHints(pane, 9);
    ReviewTools().AddHint("Add column");
    ReviewTools().AddHint("Remove\nrow");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MouseInfo::owner, static_cast<const void*>(static_cast<brelView*>(pane)));
    EXPECT_EQ(MouseInfo::helpContext, 9);
    EXPECT_EQ(MouseInfo::Texts(), (std::vector<std::string>{"Add column", "Remove", "row"}));
    MouseInfo::Begin(nullptr);
}

TEST_F(OverlaysTest, HintWaitsForAStableFirstLineAndFadesIn) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    // A first line that changes every pass is never drawn, however long the passes last.
    for (int pass = 0; pass < 8; ++pass) {
        const std::string text = "Clip " + std::to_string(pass);
        EXPECT_TRUE(HintPass(pane, text.c_str(), 0.3f, 100, 100).empty()) << pass;
    }
    // A stable line: nothing until half a second, 40 % of the skin's opacity at 0.6 s, full from
    // 0.75 s; the loop asks for passes while it fades.
    EXPECT_TRUE(HintPass(pane, "Jump to time", 0.3f, 100, 100).empty());
    EXPECT_TRUE(HintPass(pane, "Jump to time", 0.0f, 100, 100).empty());
    EXPECT_TRUE(HintPass(pane, "Jump to time", 0.5f, 100, 100).empty()) << "0.5 s is not past the wait";
    EXPECT_TRUE(MouseInfo::Update(0.0f));
    std::vector<RecordedOp> drawn = HintPass(pane, "Jump to time", 0.1f, 100, 100);
    std::vector<FilledRect> fills = FilledRects(drawn);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NEAR(fills[0].a, 102 / 255.0, 1e-6) << "0.4 of the skin's alpha, in bytes";
    // The box 20 pixels right of and below the pointer: 12 glyphs + 10 wide, one line + 10 high.
    EXPECT_FLOAT_EQ(fills[0].left, 120);
    EXPECT_FLOAT_EQ(fills[0].top, 120);
    EXPECT_FLOAT_EQ(fills[0].right, 120 + 96 + 10);
    EXPECT_FLOAT_EQ(fills[0].bottom, 120 + 20);
    std::vector<DrawnText> texts = DrawnTexts(drawn);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].x, 125);
    EXPECT_NEAR(texts[0].a, 0.8 * 0.4, 1e-5);
    EXPECT_EQ(MouseInfo::opacity, 1.0f) << "every draw ends at full opacity";

    fills = FilledRects(HintPass(pane, "Jump to time", 0.2f, 100, 100));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].a, 1.0f);
    EXPECT_FALSE(MouseInfo::Update(0.0f));

    // No pointer (0, 0) or another pane: nothing drawn and the wait goes on.
    NavigatingPane* other = Show(0, 0, 800, 600);
    EXPECT_TRUE(HintPass(pane, "Jump to time", 0.0f, 0, 0).empty());
    EXPECT_TRUE(Drawing(other, [&] { ReviewTools().DrawHintBox(other, 100, 100); }).empty());
    EXPECT_EQ(FilledRects(HintPass(pane, "Jump to time", 0.0f, 100, 100)).size(), 1u);
    // No line starts the wait again.
    MouseInfo::Begin(nullptr);
    MouseInfo::Begin(pane);
    EXPECT_TRUE(Drawing(pane, [&] { ReviewTools().DrawHintBox(pane, 100, 100); }).empty());
    EXPECT_EQ(MouseInfo::fadeTime, 0.0f);
}

TEST_F(OverlaysTest, HintBoxStaysInsideTheContentRectangle) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    const auto stableBox = [&](NavigatingPane* on, const char* text, int32_t x, int32_t y) {
        MouseInfo::Clear();
        HintPass(on, text, 0.0f, x, y);
        const std::vector<FilledRect> fills = FilledRects(HintPass(on, text, 1.0f, x, y));
        EXPECT_EQ(fills.size(), 1u) << x << ", " << y;
        return fills.empty() ? FilledRect{} : fills[0];
    };
    // Near the right edge the box moves left to end at the content's right; near the bottom up.
    FilledRect box = stableBox(pane, "Jump to time", 790, 300);
    EXPECT_FLOAT_EQ(box.right, 800);
    EXPECT_FLOAT_EQ(box.left, 800 - 106);
    box = stableBox(pane, "Jump to time", 300, 590);
    EXPECT_FLOAT_EQ(box.bottom, 600);
    EXPECT_FLOAT_EQ(box.top, 600 - 20);
    // A box larger than a small pane near its top-left corner: no edge goes negative.
    NavigatingPane* small = Show(0, 0, 60, 40);
    box = stableBox(small, "a long hint line\nb\nc\nd\ne", 5, 5);
    EXPECT_FLOAT_EQ(box.left, 0);
    EXPECT_FLOAT_EQ(box.top, 0);
    EXPECT_FLOAT_EQ(box.right, 16 * 8 + 10);
    EXPECT_FLOAT_EQ(box.bottom, 5 * 10 + 10);
}

// ---- F1 ----

TEST(ContextHelpTest, IndexesOpenTheirManualAsOneArgument) {
    TempFolder folder;
    SetDesktopOpener(WriteOpenerRecorder(folder.Path()).c_str());
    // The manuals in a folder whose name holds blanks and quotes; marked executable, as files on
    // shared file systems often are, they are still opened, not run.
    const std::string manuals = folder.Path() + "/help \"v2\" 'x'";
    std::filesystem::create_directory(manuals);
    const std::string user = manuals + "/Pallex User Manual.pdf";
    const std::string scripting = manuals + "/Pallex Scripting Manual.pdf";
    for (const std::string& file : {user, scripting}) {
        std::ofstream(file) << "#!/bin/sh\nexit 0\n";
        chmod(file.c_str(), 0755);
    }
    TestPathMapHost host({{"PALLEX:", InternalPath(manuals.c_str()) + "\\"}});

    const struct {
        int32_t index;
        const std::string& opened;
    } cases[] = {{20, user}, {23, scripting}, {24, scripting}, {30, user}, {-1, user}, {28, user}, {1, user}};
    for (const auto& c : cases) {
        OpenContextHelp(c.index);
        EXPECT_EQ(TakeOpenerRecord(folder.Path()), c.opened + "\n--\n") << c.index;
    }
    EXPECT_STREQ(ContextHelpEntryOf(30).destination, nullptr);
    EXPECT_STREQ(ContextHelpEntryOf(20).destination, "comments_and_annotations");
    SetDesktopOpener(nullptr);
}

// ---- The frame cache overlay ----

namespace {

class FakeCacheStatus : public CacheStatusSource {
public:
    std::vector<CacheEntryCopy> Requested() override { return requested; }
    std::vector<CacheEntryCopy> Loading() override { return loading; }
    std::vector<CacheEntryCopy> Converting() override { return converting; }
    std::vector<MirrorFolder> Mirrors() override { return mirrors; }
    std::vector<CacheEntryCopy> requested, loading, converting;
    std::vector<MirrorFolder> mirrors;
};

CacheEntryCopy Entry(const char* name, int64_t locks, int32_t level) {
    CacheEntryCopy copy;
    copy.name = name;
    copy.lockCount = locks;
    copy.levelUsed = level;
    return copy;
}

} // namespace

TEST_F(OverlaysTest, CacheOverlayColumnsRowsAndTitles) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    FakeCacheStatus status;
    // Empty lists: the four titles only, each with its shadow one pixel right and down.
    std::vector<DrawnText> texts = DrawnTexts(Drawing(pane, [&] { DrawCacheStatusOverlay(pane, status); }));
    const struct {
        const char* title;
        double x, y;
    } titles[] = {{"IN", 40, 33}, {"Loading", 290, 33}, {"Conversion", 540, 33}, {"Mirrors", 50, 193}};
    ASSERT_EQ(texts.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[2 * i].text, titles[i].title);
        EXPECT_EQ(texts[2 * i].x, titles[i].x + 1);
        EXPECT_EQ(texts[2 * i].y, titles[i].y + 1);
        EXPECT_EQ(texts[2 * i + 1].x, titles[i].x);
        EXPECT_EQ(texts[2 * i + 1].y, titles[i].y);
        EXPECT_NEAR(texts[2 * i + 1].a, 200 / 255.0, 1e-6);
        EXPECT_EQ(texts[2 * i + 1].r, 1.0);
    }

    status.requested = {Entry("\\jobs\\show\\shot010\\plates\\a.0001.exr", 2, 0), Entry("b.exr", 0, 3)};
    status.converting = {Entry("\\x\\y.dpx", 1, 1)};
    status.mirrors = {{"\\\\server\\proxies\\", 4}};
    texts = DrawnTexts(Drawing(pane, [&] { DrawCacheStatusOverlay(pane, status); }));
    std::vector<DrawnText> shown;
    for (size_t i = 1; i < texts.size(); i += 2)
        shown.push_back(texts[i]);
    const struct {
        const char* text;
        double x, y;
    } rows[] = {{"IN", 40, 33},          {"2:0 \\jobs\\...\\plates\\a.0001.exr", 40, 40},
                {"0:3 b.exr", 40, 50},   {"Loading", 290, 33},
                {"Conversion", 540, 33}, {"1:1 \\x\\y.dpx", 540, 40},
                {"Mirrors", 50, 193},    {"4 '\\\\server\\proxies\\'", 50, 200}};
    ASSERT_EQ(shown.size(), std::size(rows));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, rows[i].text);
        EXPECT_EQ(shown[i].x, rows[i].x) << rows[i].text;
        EXPECT_EQ(shown[i].y, rows[i].y) << rows[i].text;
    }
}

// The copies share the live entries' metadata: drawing a hundred rows drops only the copies'
// own references (the sanitizer build sees any other release).
TEST_F(OverlaysTest, CacheOverlayReleasesOnlyTheCopies) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    auto* live = new MetaData();
    live->IncRef();
    FakeCacheStatus status;
    for (int i = 0; i < 100; ++i) {
        CacheEntryCopy copy = Entry(("\\a\\b\\c\\frame." + std::to_string(i) + ".exr").c_str(), i, 0);
        live->IncRef();
        copy.metaData = MetaDataRef(live);
        status.requested.push_back(std::move(copy));
    }
    const int32_t before = live->refCount;
    const std::vector<DrawnText> texts =
        DrawnTexts(Drawing(pane, [&] { DrawCacheStatusOverlay(pane, status); }));
    EXPECT_EQ(texts.size(), 2u * (4 + 100));
    EXPECT_EQ(texts.back().text, "Mirrors");
    EXPECT_EQ(texts[2 * 100 + 1].y, 40 + 99 * 10) << "rows run down the pane unclipped";
    EXPECT_EQ(live->refCount, before);
    status.requested.clear();
    EXPECT_EQ(live->refCount, 1);
    live->DecRef();
}

// ---- Carried items ----

namespace {

// A media item that counts the renders it is asked for.
class CountingItem : public Thumb_Item {
public:
    int32_t Render(brelView*, bool*, int32_t) override {
        ++renders;
        return 0;
    }
    int renders = 0;
};

class FakeCarried : public CarriedItemsSource {
public:
    int32_t Count() override { return int32_t(records.size()); }
    bool Get(int32_t index, CarriedItemView& out) override {
        if (index < 0 || index >= Count()) return false;
        out = records[size_t(index)];
        return true;
    }
    std::vector<CarriedItemView> records;
};

} // namespace

class CarriedItemsTest : public OverlaysTest {
protected:
    void SetUp() override {
        OverlaysTest::SetUp();
        SetCarriedItemsSource(&carried);
        for (auto& item : items) {
            item = new CountingItem();
            item->IncRef();
        }
    }
    void TearDown() override {
        SetCarriedItemsSource(nullptr);
        for (CountingItem* item : items)
            item->DecRef();
        OverlaysTest::TearDown();
    }
    void Carry(int count) {
        carried.records.clear();
        for (int i = 0; i < count; ++i)
            carried.records.push_back({items[i], 0, 0, nullptr, -1});
    }
    std::vector<RecordedOp> DrawCarried(NavigatingPane* pane, int32_t arrangement, float cellWidth,
                                        bool small) {
        return Drawing(pane, [&] { ReviewTools().DrawMouseItems(pane, arrangement, cellWidth, small); });
    }
    static std::vector<DrawnText> Labels(const std::vector<RecordedOp>& drawn) {
        std::vector<DrawnText> labels;
        for (const DrawnText& text : DrawnTexts(drawn))
            if (text.text.rfind("Items:", 0) == 0) labels.push_back(text);
        return labels;
    }

    FakeCarried carried;
    CountingItem* items[3] = {};
};

TEST_F(CarriedItemsTest, CardsSideBySideAndTheCountFromThreeOn) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    pane->SetWorldRect(0, 0, 8, 6); // 0.01 world units a pixel: cards at their own size
    Move(100, 100);
    EXPECT_FALSE(ReviewTools().IsAnimating());

    Carry(2);
    EXPECT_TRUE(ReviewTools().IsAnimating());
    std::vector<RecordedOp> drawn = DrawCarried(pane, 1, 0, false);
    EXPECT_TRUE(Labels(drawn).empty());
    EXPECT_EQ(items[0]->positionX, 100);
    EXPECT_EQ(items[1]->positionX, 100 + 192);
    EXPECT_EQ(items[1]->positionY, 100);
    EXPECT_FLOAT_EQ(items[0]->scale, 1.0f);
    // Only the first card over the content is brought up to date in a pass.
    EXPECT_EQ(items[0]->renders, 1);
    EXPECT_EQ(items[1]->renders, 0);

    Carry(3);
    drawn = DrawCarried(pane, 1, 0, false);
    const std::vector<DrawnText> labels = Labels(drawn);
    ASSERT_EQ(labels.size(), 2u);
    // "Items: 3" is 64 pixels wide: right edges at px - 2 and px - 4.
    EXPECT_EQ(labels[0].text, "Items: 3");
    EXPECT_EQ(labels[0].x, 100 - 2 - 64);
    EXPECT_EQ(labels[0].y, 100 + 7);
    EXPECT_EQ(labels[0].r, 0.0);
    EXPECT_EQ(labels[0].a, 1.0);
    EXPECT_EQ(labels[1].x, 100 - 4 - 64);
    EXPECT_EQ(labels[1].y, 100 + 9);
    EXPECT_EQ(labels[1].r, 1.0);
    EXPECT_EQ(items[2]->positionX, 100 + 2 * 192);
}

TEST_F(CarriedItemsTest, ArrangementsScaleAndTheFirstCardOverTheContent) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    Move(200, 150);
    Carry(3);
    // Zoomed out twice as far: cards at half size; a grid cell of 236 world units gives cells of
    // 118 x 81 pixels, stacked downwards in arrangement 2.
    pane->SetWorldRect(0, 0, 16, 12);
    DrawCarried(pane, 2, 236, false);
    EXPECT_FLOAT_EQ(items[0]->scale, 0.5f);
    EXPECT_EQ(items[1]->positionX, 200);
    EXPECT_EQ(items[1]->positionY, 150 + 81);
    EXPECT_EQ(items[2]->positionY, 150 + 2 * 81);
    // Over the layout tool's panel the cards are small whatever the zoom.
    DrawCarried(pane, 1, 236, true);
    EXPECT_FLOAT_EQ(items[0]->scale, 0.2f);
    EXPECT_EQ(items[1]->positionX, 200 + 118);

    // Arrangement 0: each at its own offset. The first card lies outside the content: the second
    // is the one brought up to date.
    for (CountingItem* item : items)
        item->renders = 0;
    carried.records[0].xOffset = -5000;
    carried.records[1].xOffset = 30;
    carried.records[1].yOffset = -20;
    carried.records[2].xOffset = 60;
    DrawCarried(pane, 0, 0, false);
    EXPECT_EQ(items[0]->positionX, 200 - 5000);
    EXPECT_EQ(items[1]->positionX, 230);
    EXPECT_EQ(items[1]->positionY, 130);
    EXPECT_EQ(items[0]->renders, 0);
    EXPECT_EQ(items[1]->renders, 1);
    EXPECT_EQ(items[2]->renders, 0);
}

TEST_F(CarriedItemsTest, ACarriedClipDrawsItsBand) {
    NavigatingPane* pane = Show(0, 0, 800, 600);
    pane->SetWorldRect(0, 0, 8, 6);
    Move(300, 200);
    int clip = 0;
    carried.records = {{nullptr, 0, 0, &clip, 4}};
    std::vector<FilledRect> fills = FilledRects(DrawCarried(pane, 1, 0, false));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].left, 300 - 110);
    EXPECT_FLOAT_EQ(fills[0].right, 300 + 110);
    EXPECT_FLOAT_EQ(fills[0].top, 0);
    EXPECT_FLOAT_EQ(fills[0].bottom, 600);
    // Zoomed out twice as far the band is half as wide; a record with neither is skipped.
    pane->SetWorldRect(0, 0, 16, 12);
    carried.records.push_back({});
    fills = FilledRects(DrawCarried(pane, 1, 0, false));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].left, 300 - 55);
    EXPECT_FLOAT_EQ(fills[0].right, 300 + 55);
}
