// A dialog with a three-column list (text, editable text, check boxes) holding a multi-selection
// and an open in-place editor, and beside it a list popup with its slider in a skinned frame over
// the pane, drawn with the test skin on the device into a render target and compared with a
// committed picture of our own output (PLX_UPDATE_GOLDEN=1 writes it again). Also the frames on
// their own, with and without the frame pictures.
#include "engine/EngineTexture.h"
#include "orvel/Dialog.h"
#include "orvel/ListPopup.h"
#include "orvel/ListView.h"
#include "orvel/StringEdit.h"
#include "orvel/tests/ListFixture.h"
#include "script/testing/GoldenPicture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace orvel;
using list_test::ListFixture;

namespace {

constexpr int kWidth = 500, kHeight = 200;

struct ListDialog : Dialog {
    explicit ListDialog(View* list) {
        Setup(nullptr);
        SetTags(ViewTag::Title, "Shots", 0);
        content = list;
        AddChild(content);
    }
};

bool DrawItem(brelView* view, int32_t index, bool hot, const RectI& row, void*, int32_t pass) {
    Engine2D* engine = view->GetEngine();
    if (pass != 1 || !engine) return false;
    if (hot) {
        engine->SetFillColor(70, 90, 130, 255);
        engine->FillRect(float(row.left), float(row.top), float(row.right), float(row.bottom));
    }
    char text[32];
    std::snprintf(text, sizeof text, "item %d", int(index));
    engine->Context()->SetTextColor(0.9f, 0.9f, 0.9f, 1);
    engine->Context()->TextDrawAligned(text, -1, float(row.left + 4), float(row.top + 2), 1);
    return false;
}

std::array<int, 3> At(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

class ListPictureTest : public ListFixture {
protected:
    // The tool window, then what draws runs, on black in a render target; RGB rows, top first.
    template <class F> std::vector<uint8_t> Render(F&& more) {
        Engine2D& engine = display.engine;
        Sprite* shot = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
        if (!shot || !shot->BeginRender()) return {};
        engine.Context()->renderStart();
        engine.SetFillColor(0, 0, 0, 255);
        engine.FillRect(0, 0, kWidth, kHeight);
        tool->drawEngine = &engine;
        tool->Draw();
        more();
        engine.Context()->renderEnd();
        shot->EndRender();
        std::vector<uint8_t> rgb = display.TargetRgb(shot, kWidth, kHeight);
        engine.ReleaseSprite(shot);
        return rgb;
    }
};

} // namespace

TEST_F(ListPictureTest, ADialogWithAListAndAListPopup) {
    ListColumn* shots = NewListColumn(ListTag::Kind, ListKindText, ViewTag::Title, "Shot", 0);
    ListColumn* notes = NewListColumn(ListTag::Kind, ListKindEditText, ViewTag::Title, "Note", 0);
    ListColumn* done =
        NewListColumn(ListTag::Kind, ListKindCheck, ViewTag::Title, "Done", ViewTag::MaxWidth, 50, 0);
    ListView* list = NewListView(ListTag::MultiSelect, 1, ViewTag::Child, shots, ViewTag::Child, notes,
                                 ViewTag::Child, done, 0);
    const char* names[] = {"sh010", "sh020", "sh030", "sh040", "sh050", "sh060", "sh070"};
    const char* texts[] = {"lights", "a very long note that does not fit", "grade", "", "roto", "keep",
                           "cut"};
    for (int i = 0; i < 7; ++i)
        list->AddRow(ListTag::TextCell, names[i], ListTag::TextCell, texts[i], ListTag::CheckCell, i % 3 == 0,
                     0);
    auto* dialog = new ListDialog(list);
    tool->AddView(dialog, true, 10, 10, 300, 150);

    // Rows 1 and 3 marked, row 2 being edited.
    auto clickRow = [&](ListColumn* column, int32_t row, uint32_t modifiers) {
        Click(column->x + 5, column->RowTop(row - column->firstVisible) + 4, modifiers);
    };
    clickRow(shots, 1, 0);
    clickRow(shots, 3, 2);
    clickRow(notes, 2, 2); // marks row 2 and makes it current
    clickRow(notes, 2, 2); // unmarks it again, and edits the current row
    ASSERT_TRUE(notes->IsEditing());
    ASSERT_EQ(notes->editor->GetText(), "grade");
    EXPECT_EQ((std::vector<bool>{list->IsRowSelected(0), list->IsRowSelected(1), list->IsRowSelected(2),
                                 list->IsRowSelected(3)}),
              (std::vector<bool>{false, true, false, true}));
    MoveTo(0, kHeight - 1);

    ListPopup popup;
    popup.rowHeight = 15;
    popup.rowFunc = &DrawItem;
    for (int i = 0; i < 12; ++i)
        popup.AddItem(nullptr);
    popup.scroll = 30;
    target->engine = &display.engine;
    SetHoverWindow(&window);
    Slots()[INPUT_POINTER].x = 400;
    Slots()[INPUT_POINTER].y = 60 + 15 * 2 + 5;
    bool chosen = false;
    const std::vector<uint8_t> frame = Render([&] {
        ListPopup::DrawFrame(&display.engine, {330, 10}, {490, 190});
        popup.Run(&pane, {345, 60}, {480, 180}, chosen, 1);
    });
    SetHoverWindow(nullptr);
    target->engine = nullptr;
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight * 3));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(popup.visibleRows, 8);
    EXPECT_EQ(popup.maxScroll, 60);

    // The popup's slider: track and thumb (half way down the free track) in the skin's colours.
    EXPECT_TRUE(Near(At(frame, 337, 175), {30, 30, 35}));
    EXPECT_TRUE(Near(At(frame, 340, 60 + 25), {86, 89, 102}));
    // The hot row in the row function's colour.
    EXPECT_TRUE(Near(At(frame, 470, 60 + 15 * 2 + 5), {70, 90, 130}));

    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/list_widgets.png", frame, kWidth, kHeight));
}

TEST_F(ListPictureTest, FramesWithAndWithoutTheirPictures) {
    const std::vector<uint8_t> plain = Render([&] {
        ListPopup::DrawPlainFrame(&display.engine, {10, 10}, {110, 90});
    });
    ASSERT_EQ(plain.size(), size_t(kWidth * kHeight * 3));
    EXPECT_TRUE(Near(At(plain, 10, 50), {80, 80, 80}));  // left edge
    EXPECT_TRUE(Near(At(plain, 109, 50), {59, 59, 59})); // right edge
    EXPECT_TRUE(Near(At(plain, 60, 50), {25, 25, 30}));  // "ListPopup.ClearColor"

    // The top picture covers the band below the top edge, tinted with "ListPopup.GUIColor".
    const std::vector<uint8_t> full = Render([&] {
        ListPopup::DrawFrame(&display.engine, {10, 10}, {110, 90});
    });
    EXPECT_FALSE(Near(At(full, 60, 14), {25, 25, 30}));
    EXPECT_TRUE(Near(At(full, 60, 50), {25, 25, 30}));
    // Without one of the eight pictures only the background and the bevel are drawn.
    std::filesystem::remove(folder / "system/skins/test/listpopup_windows_b.tif");
    DeviceEngine::LoadSkin("test");
    const std::vector<uint8_t> bare = Render([&] {
        ListPopup::DrawFrame(&display.engine, {10, 10}, {110, 90});
    });
    EXPECT_TRUE(Near(At(bare, 60, 14), {25, 25, 30}));
    EXPECT_TRUE(Near(At(bare, 10, 50), {91, 94, 107}));
}
