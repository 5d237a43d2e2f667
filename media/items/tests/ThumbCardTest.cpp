// The card of a media item: its numbers through a recording device (the marker, the shadow
// cards, what a running drag hides), and a row of real cards drawn into a window of the test
// display with the test skin, read back from the X server and compared with a committed golden
// picture (PLX_UPDATE_GOLDEN=1 writes it again).
#include "media/items/tests/DeviceShot.h"
#include "media/items/tests/MediaItemsTestSupport.h"

#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "farm/CompFiles.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "media/items/ThumbCard.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/Window.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Gives the loader `count` references; the first has two outputs ("Saver1", "Saver2"), the
// second selected, and uses the range 10 to 20.
void AddReferences(_Loader* loader, int count) {
    for (int i = 0; i < count; ++i) {
        auto* ref = new LoaderRef();
        ref->file = "\\jobs\\show\\comps\\shot" + std::to_string(i + 1) + "_comp_v00" +
                    std::to_string(i + 1) + ".comp";
        ref->name = "comp" + std::to_string(i + 1);
        if (i == 0) {
            for (const char* name : {"Saver1", "Saver2"}) {
                auto saver = std::make_unique<CompSaver>();
                saver->name = name;
                ref->outputs.push_back(std::move(saver));
            }
            ref->output = 1;
            ref->useCompRange = 1;
            ref->renderStart = 10;
            ref->renderEnd = 20;
        }
        loader->refs.push_back(ref);
    }
}

class ThumbCardTest : public MediaItemsTest {
protected:
    // A dropped sequence of the length (16 x 12 frames of one colour each), rendered into its
    // pool picture at the frame.
    Thumb_Render* CardItem(const std::string& stem, int32_t length, int32_t frame, Rgb8 colour) {
        WriteSequence(stem, "png", length, 16, 12, [colour](int32_t f, uint32_t x, uint32_t) {
            return Rgb8{uint8_t(colour[0] + 4 * f), colour[1], uint8_t(x < 8 ? colour[2] : colour[2] / 2)};
        });
        Thumb_Render* item = DropItem(FramePath(stem, "png", 0));
        if (!item) return nullptr;
        item->SetFrame(int64_t(frame), false);
        EXPECT_EQ(RenderUntilSettled(item, 2), 0) << stem;
        return item;
    }
};

// ---- The numbers, through a recording device ----

class ThumbCardRecordTest : public ThumbCardTest {
protected:
    void SetUp() override {
        ThumbCardTest::SetUp();
        if (HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(recorder.OpenWithSink(true, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        CurrentEngine = &recorder;
    }
    void TearDown() override {
        CurrentEngine = nullptr;
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        recorder.Close();
        testing::internal::GetCapturedStdout();
        ThumbCardTest::TearDown();
    }
    // The operations of one card's drawing.
    std::vector<RecordedOp> Draw(Thumb_Item* item, float alpha, bool selected, bool details) {
        ops.clear();
        testing::internal::CaptureStdout(); // missing skin keys are reported
        recorder.Context()->renderStart();
        DrawThumbItem(item, alpha, selected, details);
        recorder.Context()->renderEnd();
        testing::internal::GetCapturedStdout();
        return ops;
    }
    static std::vector<std::vector<double>> Of(const std::vector<RecordedOp>& drawn, int opcode) {
        std::vector<std::vector<double>> out;
        for (const RecordedOp& op : drawn)
            if (op.opcode == opcode) out.push_back(op.args);
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<RecordedOp>& drawn) {
        std::vector<std::string> out;
        for (const RecordedOp& op : drawn)
            if (op.opcode == 28) out.push_back(op.text);
        return out;
    }
    static bool Has(const std::vector<std::vector<double>>& list, std::vector<double> wanted) {
        return std::find(list.begin(), list.end(), wanted) != list.end();
    }

    std::vector<RecordedOp> ops;
    Engine2D recorder;
};

TEST_F(ThumbCardRecordTest, MarkerShadowCardsAndWhatADragHides) {
    Thumb_Render* item = CardItem("eleven", 11, 5, {40, 80, 120});
    ASSERT_NE(item, nullptr);
    item->positionX = 200;
    item->positionY = 100;
    const RectI card = item->GetRect();
    const double l = card.left, t = card.top;
    ASSERT_EQ(card.right - card.left, 192);
    // The device receives rectangles and lines at pixel centres, right and bottom one pixel in.
    std::vector<RecordedOp> drawn = Draw(item, 1.0f, false, true);
    const auto rects = Of(drawn, 22);
    const auto lines = Of(drawn, 21);
    // Frame 5 of 11: the bar to l + 93 and the marker around X = l + 96.
    const double x = l + 96;
    EXPECT_TRUE(Has(rects, {l + 4.5, t + 3.5, l + 92.5, t + 4.5}));
    EXPECT_TRUE(Has(rects, {x - 0.5, t + 3.5, x + 1.5, t + 4.5}));
    EXPECT_TRUE(Has(lines, {x - 2.5, t + 1.5, x + 0.5, t + 1.5}));
    EXPECT_TRUE(Has(lines, {x - 2.5, t + 6.5, x + 0.5, t + 6.5}));
    // The outline one pixel out; the counter and the file name.
    EXPECT_TRUE(Has(rects, {l - 0.5, t - 0.5, l + 192.5, t + 144.5}));
    const std::vector<std::string> texts = Texts(drawn);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "6:11"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "eleven.0006.png"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Comp"), texts.end());

    // Three references: two shadow cards, the farthest (6 pixels) first, and "Comp:3".
    AddReferences(GetThumbItemLoader(item), 3);
    drawn = Draw(item, 1.0f, false, false);
    const auto shadowRects = Of(drawn, 22);
    ASSERT_GE(shadowRects.size(), 3u);
    EXPECT_EQ(shadowRects[0], (std::vector<double>{l + 5.5, t + 5.5, l + 198.5, t + 150.5}));
    EXPECT_EQ(shadowRects[1], (std::vector<double>{l + 2.5, t + 2.5, l + 195.5, t + 147.5}));
    const std::vector<std::string> withRefs = Texts(drawn);
    EXPECT_NE(std::find(withRefs.begin(), withRefs.end(), "Comp:3"), withRefs.end());

    // Selected: the overlay (one more fill) and the reference texts; a running drag hides both.
    const size_t fillsPlain = Of(drawn, 9).size();
    drawn = Draw(item, 1.0f, true, false);
    EXPECT_EQ(Of(drawn, 9).size(), fillsPlain + 1);
    std::vector<std::string> selected = Texts(drawn);
    for (const char* text : {"shot1_comp_v001.comp", "Saver2 : 2/2", "Using range [10-20]"})
        EXPECT_NE(std::find(selected.begin(), selected.end(), text), selected.end()) << text;
    orvel::DragValue::Begin(7, 0, 0, static_cast<brelView*>(nullptr));
    orvel::DragValue::SetStart(0, 0, 0);
    ASSERT_EQ(orvel::DragValue::ActiveId(), 7);
    drawn = Draw(item, 1.0f, true, false);
    orvel::DragValue::End();
    EXPECT_EQ(Of(drawn, 9).size(), fillsPlain);
    selected = Texts(drawn);
    for (const char* text : {"shot1_comp_v001.comp", "Saver2 : 2/2", "Using range [10-20]", "Comp:3"})
        EXPECT_EQ(std::find(selected.begin(), selected.end(), text), selected.end()) << text;

    // Small cards: 0.85 keeps the marker's shape but no text; 0.75 a single line.
    item->scale = 0.85f;
    drawn = Draw(item, 1.0f, false, true);
    EXPECT_TRUE(Texts(drawn).empty());
    EXPECT_EQ(Of(drawn, 21).size(), 4u);
    item->scale = 0.75f;
    drawn = Draw(item, 1.0f, false, true);
    EXPECT_TRUE(Texts(drawn).empty());
    EXPECT_EQ(Of(drawn, 21).size(), 1u);
}

TEST_F(ThumbCardRecordTest, NoMarkerBelowTwoFramesAndNoLoaderMarks) {
    Thumb_Render* single = CardItem("single", 1, 0, {200, 10, 10});
    ASSERT_NE(single, nullptr);
    single->positionX = 100;
    single->positionY = 80;
    std::vector<RecordedOp> drawn = Draw(single, 1.0f, false, true);
    EXPECT_TRUE(Of(drawn, 21).empty());
    EXPECT_EQ(Of(drawn, 22).size(), 1u); // the outline only
    // A bare item: no loader, so only the counter and its state.
    auto* bare = new Thumb_Item(project);
    bare->positionX = 100;
    bare->positionY = 80;
    bare->renderState = 2;
    drawn = Draw(bare, 1.0f, true, true);
    EXPECT_EQ(Texts(drawn), (std::vector<std::string>{"1:0", "1:0", "Missing"}));
    bare->DecRef();
}

TEST_F(ThumbCardTest, TheDefaultSkinHasEveryCardKey) {
    const fs::path previous = fs::current_path();
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the program folder
    Engine2D display;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(display.Open(true, engine->GetRenderDevice()));
    CurrentEngine = &display;
    orvel::LoadSkin("default", true);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    int keys = 0;
    for (orvel::SkinItem* item = orvel::SkinItemList; item; item = item->next)
        if (std::string(item->key).starts_with("ThumbItem.")) {
            ++keys;
            EXPECT_TRUE(item->Resolve()) << item->key;
        }
    EXPECT_EQ(keys, 12);
    CurrentEngine = nullptr;
    testing::internal::CaptureStdout();
    orvel::UnloadSkins();
    display.Close();
    testing::internal::GetCapturedStdout();
    fs::current_path(previous);
}

// ---- A real row of cards ----

constexpr int kShotWidth = 860, kShotHeight = 540;

TEST_F(ThumbCardTest, ARowOfCardsAsTheDisplayShowsThem) {
    TempCurrentFolder here;
    ASSERT_TRUE(test_skin::WriteTestSkin(here));

    struct Card {
        Thumb_Render* item;
        float alpha;
        bool selected;
    };
    std::vector<Card> cards;
    auto add = [&](Thumb_Render* item, float alpha = 1.0f, bool selected = false) {
        ASSERT_NE(item, nullptr);
        cards.push_back({item, alpha, selected});
    };
    // Rendered first: references make the loader read their outputs instead.
    add(CardItem("refs", 11, 5, {60, 90, 160}));
    add(CardItem("range", 11, 0, {160, 60, 60}), 1.0f, true);
    add(CardItem("farm0", 11, 10, {60, 140, 70}));
    add(CardItem("farm42", 11, 3, {150, 120, 40}));
    add(CardItem("update", 11, 7, {110, 60, 150}));
    add(CardItem("audio", 11, 2, {40, 130, 130}));
    add(CardItem("processing", 11, 4, {90, 90, 90}));
    add(CardItem("missing", 11, 4, {90, 90, 90}));
    add(CardItem("small", 11, 8, {170, 100, 130}));
    add(CardItem("smaller", 11, 8, {100, 170, 130}));
    add(CardItem("one", 1, 0, {130, 130, 60}));
    add(CardItem("faint", 11, 6, {200, 200, 200}), 0.5f);
    ASSERT_EQ(cards.size(), 12u);
    AddReferences(GetThumbItemLoader(cards[0].item), 3);
    AddReferences(GetThumbItemLoader(cards[1].item), 1);
    AddReferences(GetThumbItemLoader(cards[2].item), 1);
    cards[2].item->farming = true;
    AddReferences(GetThumbItemLoader(cards[3].item), 1);
    cards[3].item->farming = true;
    cards[3].item->farmPercent = 42;
    cards[4].item->updatePending = true;
    GetThumbItemLoader(cards[5].item)->refAudioFilename = strdup("\\audio\\take1.wav");
    cards[6].item->ReleaseImages();
    cards[6].item->renderState = 1;
    cards[7].item->ReleaseImages();
    cards[7].item->renderState = 2;
    cards[8].item->scale = 0.85f;
    cards[9].item->scale = 0.75f;
    for (size_t i = 0; i < cards.size(); ++i) {
        cards[i].item->positionX = 8 + 96 + int32_t(i % 4) * 212;
        cards[i].item->positionY = 8 + 72 + int32_t(i / 4) * 176;
    }

    DeviceShot screen;
    ASSERT_TRUE(screen.Open(engine->GetRenderDevice(), "cards", kShotWidth, kShotHeight, 30, 34, 40));
    EXPECT_EQ(screen.skinReport.find("ERROR"), std::string::npos) << screen.skinReport;
    std::vector<uint8_t> rgb;
    const bool settled = screen.Grab(
        [&] {
            for (const Card& card : cards)
                DrawThumbItem(card.item, card.alpha, card.selected, true);
        },
        rgb);
    ASSERT_TRUE(settled);
    Picture shot{rgb, kShotWidth, kShotHeight};

    // Probes: the outline, the marker of the first card, a badge, the clear colour between cards.
    const RectI first = cards[0].item->GetRect();
    EXPECT_TRUE(Near(shot.At(first.left - 1, first.top + 100), {102, 104, 117}))
        << Text(shot.At(first.left - 1, first.top + 100));
    EXPECT_TRUE(Near(shot.At(first.left + 96, first.top + 4), {120, 150, 196}))
        << Text(shot.At(first.left + 96, first.top + 4));
    const RectI badged = cards[4].item->GetRect();
    EXPECT_TRUE(Near(shot.At(badged.right - 6, badged.bottom - 6), {120, 150, 196}))
        << Text(shot.At(badged.right - 6, badged.bottom - 6));
    EXPECT_TRUE(Near(shot.At(206, 4), {30, 34, 40})) << Text(shot.At(206, 4));
    // The thumbnail is drawn, not the card's background; a card without one shows its background.
    const Rgb inside = shot.At(first.left + 150, first.top + 100);
    EXPECT_FALSE(Near(inside, {31, 31, 36})) << Text(inside);
    // In its own colours: the first card's frames are blue on their left, the second's red (under
    // the selection's tint).
    const Rgb blueLeft = shot.At(first.left + 40, first.top + 100);
    EXPECT_GT(blueLeft[2], blueLeft[0] + 40) << Text(blueLeft);
    const RectI second = cards[1].item->GetRect();
    const Rgb redLeft = shot.At(second.left + 40, second.top + 100);
    EXPECT_GT(redLeft[0], redLeft[2] + 20) << Text(redLeft);
    const RectI missing = cards[7].item->GetRect();
    EXPECT_TRUE(Near(shot.At(missing.left + 20, missing.top + 100), {31, 31, 36}))
        << Text(shot.At(missing.left + 20, missing.top + 100));
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/thumb_cards.png", rgb, kShotWidth, kShotHeight));
}

} // namespace
