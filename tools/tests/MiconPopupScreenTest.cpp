// The road of one event on the display: the cut view on a pane of the main window with the test
// skin and a generated sub; a click on a card's status icon opens the status popup, a click on
// "Approved" sets the version's status through the edit script, and the card's icon shows the
// entry's colour at the next draw. Each pass runs the popups before the grid, as the view's
// normal mode orders them, and draws them after it.
#include "views/cut/tests/CutViewFixture.h"

#include "app/tests/SkinnedWindowFixture.h"

#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "platform/StrBuf.h"
#include "project/EditHistory.h"
#include "script/core/ScriptVal.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/TempFolder.h"
#include "script/testing/Xdotool.h"
#include "tools/MiconPopups.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/MiconPopupTestSupport.h"
#include "views/cut/VersionValues.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace {

// These sizes serve as the window's, the pane's, the view's content and the grabbed picture's, so
// a point from a popup's layout can index the picture without conversion.
constexpr int kRoadWidth = 1000, kRoadHeight = 600;
using RoadTool = ReviewToolServices::Tool;

// Colour channels go under the numeric keys 1 to 3, as in a Lua array, and run from 0 to 1.
// RoadEntry("Approved", 0, 1, 0) gives Name "Approved" and Color {0, 1, 0}.
ScriptVal RoadEntry(const char* name, float r, float g, float b) {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Name") = name;
    ScriptVal colour(SVT_Table);
    colour.FindKey(1.0) = double(r);
    colour.FindKey(2.0) = double(g);
    colour.FindKey(3.0) = double(b);
    entry.FindKey("Color") = colour;
    return entry;
}

// A pixel of pure green (the "Approved" colour) in the rectangle.
bool HasGreen(const Picture& picture, int left, int top, int right, int bottom) {
    // The rectangle is cut to the picture, so one that hangs over an edge is searched only where
    // pixels exist, and an empty one gives false. Right and bottom are exclusive.
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x) {
            const Rgb p = picture.At(x, y);
            // Darker greens count too, but red and blue must be nearly zero. The popup fill {51,
            // 54, 61} fails on its red, and so does the "Pending" entry's pure red.
            if (p[0] <= 8 && p[2] <= 8 && p[1] >= 60) return true;
        }
    return false;
}

} // namespace

// Drives the cut view on the main window in separate steps: Push feeds the window's input queue,
// InputPass lets the popups and then the grid react to it, and Shown draws and reads the pixels
// back. Popup layouts are read after a draw, so a test calls Shown between opening a popup and
// clicking in it.
class MiconPopupScreenTest : public CutViewFixture {
public:
    MiconPopupScreenTest() : CutViewFixture(kRoadWidth, kRoadHeight) {}

    void SetUp() override {
        CutViewFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so each setup step that can
        // fail is followed by this check.
        if (HasFatalFailure()) return;
        skin.Load(main);
        if (HasFatalFailure()) return;
        SetReviewToolServices(&InstalledReviewTools());
        // The tool set is reached through a global accessor and can outlive a test, so old
        // instances are deleted before new ones are created.
        InstalledReviewTools().DeleteGlobalTools();
        InstalledReviewTools().CreateGlobalTools();
        project->ReadOnly = 0;
        target = main->AddWinView("Grid", true);
        target->SetRect(0, 0, kRoadWidth, kRoadHeight);
        cut->AddToWinView(target);
        cut->Attach(target);
        SetContentSize(kRoadWidth, kRoadHeight);
        cut->UpdateMiconExtents();
        ResetSharedInputState();
        SetHoverWindow(main);
        // The cards stay without pictures, so that the shots do not wait for loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
        // The lock is held to the end of SetUp, so a call added below runs with it taken.
        std::scoped_lock guard(app.lock);
        // This drops all earlier lists. Only "Status" exists until a test adds another one.
        app.miconTables = SVT_Table;
        ScriptVal status(SVT_Table);
        status.FindKey(1.0) = RoadEntry("Pending", 1, 0, 0);
        // The numeric key sets the row: key 2 is the second row, which the status test clicks one
        // row height below the first.
        status.FindKey(2.0) = RoadEntry("Approved", 0, 1, 0);
        app.miconTables.FindKey("Status") = status;
    }
    // Runs even when SetUp stopped early, hence the null checks below. The view leaves its pane
    // and the skin is unloaded before the base fixture tears down.
    void TearDown() override {
        TruncateUndoHistory(0);
        InstalledReviewTools().DeleteGlobalTools();
        CutGrid() = CutGridHooks();
        SetHoverWindow(nullptr);
        if (target && cut) target->RemoveView(cut);
        skin.Unload();
        CutViewFixture::TearDown();
    }

    void Push(uint64_t code, int16_t amount, PointI p) {
        InputState* input = main->GetInput();
        input->PushEvent(main->GetHandle(), code, amount, false, float(p.x), float(p.y));
        // The queue is drained completely, so the next pass sees the whole event.
        while (input->QueueLength() != 0)
            input->ProcessPending();
        pointer = p;
    }
    // Four columns across the pane, the cards' row at the top.
    void ShowFourColumns() {
        const float w = cut->ColumnWidth() * 0.01f;
        // World units per pixel, used for both axes so that the scale is equal across and down.
        const float pixel = 4.0f * w / float(kRoadWidth);
        cut->mainViewport.SetWorldRangeX(0.0f, 4.0f * w);
        // Puts world height 1.62 at 51 pixels below the pane's top edge. With w = 1 a pixel is
        // 0.004, top is 0.204 + 1.62 = 1.824, and the range ends at 1.824 - 2.4 = -0.576.
        const float top = pixel * 51.0f + 1.62f;
        cut->mainViewport.SetWorldRangeY(top - pixel * float(kRoadHeight), top);
    }
    void InputPass() {
        for (RoadTool tool : {RoadTool::Status, RoadTool::Assign, RoadTool::Custom, RoadTool::Info})
            if (ReviewTools().ToolActive(tool)) ReviewTools().ProcessTool(tool, cut, 0);
        // The click flags are read after the popups have run, so the grid gets the state they
        // leave behind.
        cut->leftClick = main->LeftClicked(6);
        cut->doubleClick = false;
        cut->rightClick = main->RightClicked(6);
        // GoogleTest allows one stdout capture at a time, so a caller must not hold one open
        // around this pass or DrawPass.
        testing::internal::CaptureStdout();
        cut->GridPass(nullptr, nullptr, nullptr, 0);
        testing::internal::GetCapturedStdout();
    }
    void Click(PointI p) {
        Push(INPUT_POINTER, 0, p);
        Push(INPUT_LEFT, 10, p);
        InputPass();
        // The release follows the pass, so the pass sees the button still down. No pass runs for
        // the release itself.
        Push(INPUT_LEFT, 0, p);
    }
    void DrawPass() {
        Engine2D* engine2d = main->GetEngine();
        ASSERT_NE(engine2d, nullptr);
        engine2d->Context()->renderStart();
        if (cut->RenderStart()) {
            cut->SetFullViewport();
            testing::internal::CaptureStdout();
            cut->GridPass(nullptr, nullptr, nullptr, 1);
            for (RoadTool tool : {RoadTool::Status, RoadTool::Assign, RoadTool::Custom, RoadTool::Info})
                if (ReviewTools().ToolActive(tool)) {
                    ReviewTools().ProcessTool(tool, cut, 1);
                    // Only the first active popup in this order is drawn. One left open earlier in
                    // the list would hide a later one.
                    break;
                }
            testing::internal::GetCapturedStdout();
            cut->RenderEnd();
        }
        // Runs even when the view's RenderStart fails, to pair with renderStart above.
        engine2d->Context()->renderEnd();
    }
    Picture Shown() {
        Picture picture;
        picture.width = kRoadWidth;
        picture.height = kRoadHeight;
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        // Each grab draws and presents a new frame first, so one call to Shown may run several
        // draw passes.
        const bool settled = GrabSettled(
            [&] {
                DrawPass();
                main->Present();
                return ShownRgb(id, picture.width, picture.height);
            },
            picture.width, picture.height, picture.rgb, std::chrono::seconds(20));
        // Not fatal: the last picture is still returned and the caller's checks go on with it.
        EXPECT_TRUE(settled);
        return picture;
    }

    TestSkinOnWindow skin;
    WinView* target = nullptr;
    // The last point sent by Push, reused so that a key press arrives where the pointer already
    // is.
    PointI pointer{0, 0};
};

TEST_F(MiconPopupScreenTest, AStatusChosenOnACardTintsItsIcon) {
    Build({1, 1});
    Show();
    ShowFourColumns();
    Shown(); // the icons' extent comes with the first draw
    const PointI icon = CutIconPoint(cut, 0, 0, 0);
    // Half the side of the searched square, with 2 pixels of margin: a 16 by 16 icon gives 8 + 2 =
    // 10. It is read after the first draw because the extent is not settled before.
    const int32_t half = std::max(CutView::MiconW, CutView::MiconH) / 2 + 2;
    const Picture before = Shown();
    // The baseline: without it, green found after the choice would prove nothing.
    EXPECT_FALSE(HasGreen(before, icon.x - half, icon.y - half, icon.x + half, icon.y + half));

    Click(icon);
    ASSERT_TRUE(ReviewTools().ToolActive(RoadTool::Status));
    auto* popup = dynamic_cast<MiconListPopup*>(InstalledReviewTools().Slot(RoadTool::Status).instance);
    ASSERT_NE(popup, nullptr);
    Shown();
    // Copied, so that later draws cannot change the coordinates used below.
    const MiconPopup_Tool::Layout box = popup->LastLayout();
    // The second row's name: "Approved".
    const PointI approved{box.left + 24, box.firstRow + box.rowHeight + 3};
    Click(approved);
    StrBuf value;
    EXPECT_TRUE(GetVersionStatus(track, 0, 0, value));
    EXPECT_STREQ(value.Text(), "Approved");
    EXPECT_TRUE(ReviewTools().ToolActive(RoadTool::Status)) << "choosing closes nothing";
    // This point lies inside the box and is where the Esc below is sent.
    Push(INPUT_POINTER, 0, {box.right - 4, box.bottom - 20});
    const Picture open = Shown();
    EXPECT_TRUE(Near(open.At(box.left + 3, box.bottom - 3), {51, 54, 61}))
        << "the box in the skin's fill: " << Text(open.At(box.left + 3, box.bottom - 3));
    // The band covers the second row's left end. The first row's entry is red, so green here
    // belongs to "Approved".
    EXPECT_TRUE(HasGreen(open, box.left + 10, box.firstRow + box.rowHeight - 2, box.left + 20,
                         box.firstRow + 2 * box.rowHeight))
        << "\"::\" in the entry's colour";

    // Esc inside the cell closes it; the icon shows "Approved"'s colour.
    Push(27, 1, pointer);
    InputPass();
    Push(27, 0, pointer);
    // Closing is a step of its own after the input pass. A draw's grid pass ends with the same
    // closes; running them here lets the next check come before any draw.
    for (RoadTool tool : {RoadTool::Status, RoadTool::Assign, RoadTool::Custom, RoadTool::Info})
        ReviewTools().ClosePopupIfRequested(tool);
    EXPECT_FALSE(ReviewTools().ToolActive(RoadTool::Status));
    const Picture after = Shown();
    EXPECT_TRUE(HasGreen(after, icon.x - half, icon.y - half, icon.x + half, icon.y + half));
}

namespace {

// A pixel within the tolerance of the colour in the rectangle (text is antialiased: its stems
// carry the full colour).
bool HasColour(const Picture& picture, const Rgb& colour, int tolerance, int left, int top, int right,
               int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x) {
            const Rgb p = picture.At(x, y);
            // Every channel must be within the tolerance. For {204, 209, 219} and 24, red may run
            // from 180 to 228, which shuts out both the fill (51) and the separator (140).
            if (std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance &&
                std::abs(p[2] - colour[2]) <= tolerance)
                return true;
        }
    return false;
}

} // namespace

TEST_F(MiconPopupScreenTest, TheCustomAndNotesPopupsDrawTheirBoxValuesAndLines) {
    Build({1, 1});
    Show();
    ShowFourColumns();
    Shown();
    {
        // The block releases the lock before the clicks and draws that follow.
        std::scoped_lock guard(app.lock);
        ScriptVal fields(SVT_Table);
        ScriptVal lens = RoadEntry("Lens", 0, 1, 0);
        // The dotted path leads through nested tables: "Camera.Lens" finds 35 in the record built
        // below.
        lens.FindKey("Metadata") = "Camera.Lens";
        ScriptVal shot(SVT_Table);
        // This entry has no Color, which the check for no green in the second row depends on.
        shot.FindKey("Name") = "Shot";
        shot.FindKey("Metadata") = "Shot";
        fields.FindKey(1.0) = lens;
        fields.FindKey(2.0) = shot;
        app.miconTables.FindKey("Custom") = fields;
    }
    ScriptVal data(SVT_Table), camera(SVT_Table);
    camera.FindKey("Lens") = 35.0;
    data.FindKey("Camera") = camera;
    data.FindKey("Shot") = "A010";
    FakeSlotCard(cut, 0, 0)->Hold(NewRecord(data));
    const Rgb back = {51, 54, 61}, separator = {140, 153, 178};

    // The last argument counts the icons in a cell from the top: 0 is status, 2 custom, 3 notes.
    Click(CutIconPoint(cut, 0, 0, 2));
    ASSERT_TRUE(ReviewTools().ToolActive(RoadTool::Custom));
    auto* custom = dynamic_cast<Custom_Tool*>(InstalledReviewTools().Slot(RoadTool::Custom).instance);
    ASSERT_NE(custom, nullptr);
    Shown(); // the record is taken at the end of this draw
    Push(INPUT_POINTER, 0, {0, kRoadHeight - 1});
    const Picture picture = Shown();
    const MiconPopup_Tool::Layout box = custom->LastLayout();
    ASSERT_NE(custom->HeldRecord(), nullptr);
    // The fill under both halves of the double box: the right one lies over the neighbour column.
    EXPECT_TRUE(Near(picture.At(box.left + 3, box.bottom - 3), back))
        << Text(picture.At(box.left + 3, box.bottom - 3));
    EXPECT_TRUE(Near(picture.At(box.right - 3, box.bottom - 3), back))
        << Text(picture.At(box.right - 3, box.bottom - 3));
    // The bottom is exclusive, so the separator is looked for in the three pixel rows 19 to 21
    // below the box's top.
    EXPECT_TRUE(HasColour(picture, separator, 12, box.left + 20, box.top + 19, box.right - 20, box.top + 22));
    // "35" in the entry's green beside the names, nothing green left of it.
    const int32_t valueLeft = box.left + 60;
    EXPECT_TRUE(HasColour(picture, {0, 255, 0}, 60, valueLeft, box.firstRow, box.right - 40,
                          box.firstRow + box.rowHeight));
    EXPECT_FALSE(HasColour(picture, {0, 255, 0}, 60, box.left, box.firstRow + box.rowHeight, box.right,
                           box.firstRow + 2 * box.rowHeight))
        << "the second field in the title colour";

    // The notes popup over the same card with three chat lines.
    project->Path.Set((skin.here / "Proj.plxprj").c_str(), project);
    // The chat is looked up by the name of the original item behind the grid's item.
    Thumb_Item* item = project->FindOriginalItem(cut->GridItem(0, 0));
    ASSERT_NE(item, nullptr);
    ProjectChat* chat = project->GetChat(item->Name());
    ASSERT_NE(chat, nullptr);
    for (const char* text : {"IIII HHHH", "Approved by ann", "MMMM"})
        chat->lines.push_back({text, "ann", "vm", "20250101-120000"});
    // The custom popup was open until now. It must give way to this click, since DrawPass would
    // otherwise draw it and stop before the notes.
    Click(CutIconPoint(cut, 0, 0, 3));
    ASSERT_TRUE(ReviewTools().ToolActive(RoadTool::Info));
    auto* notes = dynamic_cast<bzInfo_Tool*>(InstalledReviewTools().Slot(RoadTool::Info).instance);
    ASSERT_NE(notes, nullptr);
    Push(INPUT_POINTER, 0, {0, kRoadHeight - 1});
    const Picture shown = Shown();
    const MiconPopup_Tool::Layout infoBox = notes->LastLayout();
    // Both popups were opened on the same card, so their right edges can be compared.
    EXPECT_LT(infoBox.right, box.right) << "one card wide";
    EXPECT_TRUE(Near(shown.At(infoBox.left + 3, infoBox.bottom - 3), back));
    EXPECT_TRUE(HasColour(shown, separator, 12, infoBox.left + 20, infoBox.top + 19, infoBox.right - 20,
                          infoBox.top + 22));
    // The first line in the skin's text colour, where the lines start.
    EXPECT_TRUE(HasColour(shown, {204, 209, 219}, 24, infoBox.left + 8, infoBox.top + 35, infoBox.right - 8,
                          infoBox.top + 37 + infoBox.lineHeight));
    // Searches the box's last 6 pixel rows, where text would show if the lines ran too far down.
    EXPECT_FALSE(HasColour(shown, {204, 209, 219}, 24, infoBox.left + 8, infoBox.bottom - 6,
                           infoBox.right - 8, infoBox.bottom))
        << "three lines stay clear of the box's bottom";
}
