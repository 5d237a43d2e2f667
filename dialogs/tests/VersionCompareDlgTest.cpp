// The version compare dialog with the project's real layout tool and viewers, the timeline panel
// over the sub's main track and a player pane whose tool window holds the dialog: clip 0 spans
// frames 0 to 200, clip 1 (three versions) 200 to 400.
#include "dialogs/ClipDialogsInstall.h"
#include "dialogs/VersionCompareDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "graph/ClipOperations.h"
#include "orvel/Button.h"
#include "orvel/ToolMain.h"
#include "orvel/VirtualSlider.h"
#include "project/document/PlxProject.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <gtest/gtest.h>

namespace {

// The timeline panel as the player asks the application for it.
class PanelHost : public PlayerHost {
public:
    orvel::TrackView* TrackPanel() override { return panel; }
    orvel::TrackView* panel = nullptr;
};

// Wires one panel, one tool window and one player into the application's globals for each test and
// takes them out again afterwards. The tests share nothing else, so whatever the constructor sets
// globally the destructor has to undo.
class VersionCompareDlgTest : public dialogtests::DialogFixture {
protected:
    VersionCompareDlgTest() {
        // Clip 1 again, with three versions of items of this project.
        testing::internal::CaptureStdout();
        // Going from the higher index down keeps index 1 naming the same clip, whatever the first
        // deletion does to later indices.
        DeleteClipAt(main, 2);
        DeleteClipAt(main, 1);
        itemC = Drop(project, "shotC", "ShotC");
        clip1 = project->ItemInsert(main, itemB, -1, true);
        project->VersionInsert(main, itemA, 1, -1);
        project->VersionInsert(main, itemC, 1, -1);
        // The captured text is dropped. A capture has to end before the next one starts, since
        // gtest allows only one at a time.
        testing::internal::GetCapturedStdout();
        SetSpan(clip0, 0, 200);
        SetSpan(clip1, 200, 400);
        tool = project->Layouts;
        // Taken before any dialog opens, because opening makes "vcomp" the active layout. The
        // tests compare with this pointer to see that closing brings it back.
        previous = tool->GetActiveLayout();
        previous->EnsureViewer(false);
        // The viewer shows the whole main track, which is what lets the dialog find a clip under
        // the play head. With a single item as source it finds none.
        previous->GetViewer(0)->SetSourceNode(GetItemLib(sub), nullptr, main->node);

        panel = orvel::NewTrackView();
        panel->IncRef();
        panel->SetTrack(main);
        // Copied by hand, so a test that lengthens the track has to copy it again before moving
        // past frame 400.
        panel->Controls().length = panel->GetLength();
        app->trackView = panel;
        host.panel = panel;
        SetPlayerHost(&host);

        window = new orvel_ToolMain();
        window->IncRef();
        window->trackView = panel; // the slice line needs the main window's panel
        panel->IncRef();           // the window's reference
        // Kept so that the destructor can put the former main window back.
        previousMain = MainToolWindow;
        MainToolWindow = window;
        player = new View_Player(false);
        player->toolWindow = window;
        app->playerView = player;
    }
    // The dialog is let go first, while player, window and panel still exist. The application's
    // player and panel pointers are cleared, and the main window put back, before the objects
    // behind them are released.
    ~VersionCompareDlgTest() override {
        held.Reset();
        app->playerView = nullptr;
        delete player;
        MainToolWindow = previousMain;
        window->DecRef();
        app->trackView = nullptr;
        panel->DecRef();
        SetPlayerHost(nullptr);
    }

    // Made at the sequence frame as the player's toggle makes it: added closed, then opened.
    orvel::VersionCompareDlg* Open(int32_t frame) {
        // The frame has to be set before the dialog is made and opened, since the clip is picked
        // from the play head's position.
        panel->Controls().SetFrame(frame);
        // The cast is unchecked, so 2 has to stand for the compare dialog.
        auto* dialog = static_cast<orvel::VersionCompareDlg*>(MakePlayerDialog(2));
        // A second call in the same test replaces the held dialog, so the pointer from the earlier
        // call should not be used after it.
        held.Reset(dialog);
        window->AddView(dialog, false, -1, -1, -1, -1);
        dialog->Open();
        return dialog;
    }
    // Gives the position of the first checked radio, or -1 when none is. A position is not a
    // version: the columns list the highest version first, so with three versions position 0 is
    // version 2 and position 2 is version 0.
    static int32_t Checked(orvel::RadioButtons* column) {
        for (size_t i = 0; i < column->items.size(); ++i)
            if (column->items[i]->IsChecked()) return int32_t(i);
        return -1;
    }
    // The result serves only to compare identities, and a missing viewer gives null.
    void* Shown(layoutViewer* viewer) { return viewer ? viewer->GetSourceItem(nullptr) : nullptr; }
    // Fires the radio's own change hook, so the choice takes the route of a changed button. The
    // item is a position from the top and is not range checked.
    void Choose(orvel::RadioButtons* column, int32_t item) {
        orvel::CallHook(column->items[size_t(item)], 0, &column->items[size_t(item)]->changeHook);
    }

    PlayerLayout_Tool* tool = nullptr;
    PlayerLayout_Layout* previous = nullptr;
    orvel::TrackView* panel = nullptr;
    // SetPlayerHost gets this member's address, so the destructor has to unset it before the
    // fixture goes.
    PanelHost host;
    orvel_ToolMain* window = nullptr;
    orvel_ToolMain* previousMain = nullptr;
    Thumb_Item* itemC = nullptr;
    View_Player* player = nullptr;
    orvel::ObjRef held;
};

TEST_F(VersionCompareDlgTest, OpensOnTheClipUnderThePlayHeadWithVersionsZeroAndOne) {
    orvel::VersionCompareDlg* dialog = Open(250);
    EXPECT_STREQ(dialog->GetTitle(), "Compare");
    EXPECT_EQ(dialog->id, 2);
    EXPECT_EQ(dialog->preferredWidth, 180);
    PlayerLayout_Layout* compare = tool->LayoutGet("vcomp");
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(tool->ActiveLayout(), compare);
    ASSERT_NE(dialog->ViewerA(), nullptr);
    ASSERT_NE(dialog->ViewerB(), nullptr);
    // Starting from -1 makes a GetPosition that writes nothing add up to -4 instead of 0.
    int32_t ax = -1, ay = -1, bx = -1, by = -1;
    dialog->ViewerA()->GetPosition(&ax, &ay);
    dialog->ViewerB()->GetPosition(&bx, &by);
    EXPECT_EQ(ax + ay + bx + by, 0);
    // Opening turns the sequence frame into one relative to the clip's start: 250 - 200 = 50.
    // Closing adds the 200 back.
    EXPECT_EQ(panel->Controls().GetFrame(), 50);
    ASSERT_EQ(dialog->radioA->items.size(), 3u);
    ASSERT_EQ(dialog->radioB->items.size(), 3u);
    // Version 0 of three sits at position 3 - 1 - 0 = 2, and version 1 in the other column at 3 -
    // 1 - 1 = 1.
    EXPECT_EQ(Checked(dialog->radioA), 2);
    EXPECT_EQ(Checked(dialog->radioB), 1);
    EXPECT_EQ(Shown(dialog->ViewerA()), GetClipItem(clip1, 0));
    EXPECT_EQ(Shown(dialog->ViewerB()), GetClipItem(clip1, 1));
    EXPECT_EQ(dialog->ViewerA()->opacity, 1.0f);
    EXPECT_EQ(dialog->ViewerA()->keepAlpha, 1);

    // The top radio of column B carries version 2.
    Choose(dialog->radioB, 0);
    EXPECT_EQ(Shown(dialog->ViewerB()), GetClipItem(clip1, 2));

    // Closed at comparison frame 60: the sequence shows frame 260 in the layout of before.
    panel->Controls().SetFrame(60);
    dialog->Close();
    EXPECT_EQ(panel->Controls().GetFrame(), 260);
    EXPECT_EQ(tool->ActiveLayout(), previous);
    EXPECT_FALSE(dialog->IsOpen());

    // A clip of one version: one radio a column, both viewers on version 0.
    testing::internal::CaptureStdout();
    _ClipM* lone = project->ItemInsert(main, itemA, -1, true);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(lone, nullptr);
    SetSpan(lone, 400, 500);
    // The track now ends at 500, and the panel has to know that before the play head goes to 450.
    panel->Controls().length = panel->GetLength();
    orvel::VersionCompareDlg* single = Open(450);
    EXPECT_EQ(single->clip.Get(), static_cast<orvel::Object*>(lone));
    EXPECT_EQ(single->radioA->items.size(), 1u);
    EXPECT_EQ(single->radioB->items.size(), 1u);
    EXPECT_EQ(Checked(single->radioA), 0);
    EXPECT_EQ(Checked(single->radioB), 0);
    EXPECT_EQ(Shown(single->ViewerA()), GetClipItem(lone, 0));
    EXPECT_EQ(Shown(single->ViewerB()), GetClipItem(lone, 0));
    single->Close();
}

TEST_F(VersionCompareDlgTest, SliceAndOverlaySwitchThePlayerAndViewerA) {
    orvel::VersionCompareDlg* dialog = Open(250);
    PlayerLayout_Layout* compare = tool->LayoutGet("vcomp");
    dialog->opacitySlider->SetTags(orvel::SliderTag::Value, 0.4, 0);
    // The handler is run directly first, then through the slider's hook with the value in the
    // tags; the check below sees the result of both.
    dialog->OnOpacity(nullptr);
    orvel::CallHookTags(dialog->opacitySlider, 0, &dialog->opacitySlider->changeHook, orvel::SliderTag::Value,
                        0.4, 0);
    EXPECT_FLOAT_EQ(dialog->ViewerA()->opacity, 0.4f);

    orvel::CallHook(dialog->modeChoice->items[0], 0, &dialog->modeChoice->items[0]->changeHook); // "Slice"
    EXPECT_EQ(dialog->mode, 0);
    EXPECT_TRUE(compare->sliceActive);
    EXPECT_TRUE(dialog->opacityGroup->disabled);
    // Slice draws viewer A opaque and without alpha, but the slider keeps its 0.4, which returns
    // with Overlay below.
    EXPECT_FLOAT_EQ(dialog->ViewerA()->opacity, 1.0f);
    EXPECT_EQ(dialog->ViewerA()->keepAlpha, 0);

    orvel::CallHook(dialog->modeChoice->items[1], 0, &dialog->modeChoice->items[1]->changeHook); // "Overlay"
    EXPECT_FALSE(compare->sliceActive);
    EXPECT_FALSE(dialog->opacityGroup->disabled);
    EXPECT_FLOAT_EQ(dialog->ViewerA()->opacity, 0.4f);
    EXPECT_EQ(dialog->ViewerA()->keepAlpha, 1);

    // Reset after changes: Overlay, 1.0, alpha on, versions 0 and 1.
    orvel::CallHookTags(dialog->useAlphaBox, 0, &dialog->useAlphaBox->changeHook, orvel::ButtonTag::Checked,
                        0, 0);
    EXPECT_EQ(dialog->ViewerA()->keepAlpha, 0);
    // Position 0 is version 2 in both columns, so neither is on its default when the reset comes.
    Choose(dialog->radioA, 0);
    Choose(dialog->radioB, 0);
    orvel::CallHook(dialog->modeChoice->items[0], 0, &dialog->modeChoice->items[0]->changeHook);
    dialog->OnReset();
    EXPECT_EQ(dialog->mode, 1);
    EXPECT_EQ(Checked(dialog->modeChoice), 1);
    EXPECT_TRUE(dialog->useAlphaBox->IsChecked());
    EXPECT_DOUBLE_EQ(dialog->opacitySlider->value, 1.0);
    EXPECT_FALSE(compare->sliceActive);
    EXPECT_FLOAT_EQ(dialog->ViewerA()->opacity, 1.0f);
    EXPECT_EQ(dialog->ViewerA()->keepAlpha, 1);
    EXPECT_EQ(Checked(dialog->radioA), 2);
    EXPECT_EQ(Checked(dialog->radioB), 1);
    EXPECT_EQ(Shown(dialog->ViewerA()), GetClipItem(clip1, 0));
    EXPECT_EQ(Shown(dialog->ViewerB()), GetClipItem(clip1, 1));
    dialog->Close();
}

TEST_F(VersionCompareDlgTest, CtrlAltVAndAProjectSwitchCloseIt) {
    orvel::VersionCompareDlg* dialog = Open(250);
    // The V key with modifier value 2 alone is not taken, nor is key 27; it takes 6, bits 2 and 4
    // together, to close the dialog.
    EXPECT_FALSE(dialog->KeyDown('V', 2));
    EXPECT_FALSE(dialog->KeyDown(27, 0));
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_TRUE(dialog->KeyDown('V', 6));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(tool->ActiveLayout(), previous);

    orvel::VersionCompareDlg* again = Open(250);
    orvel::TagList tags;
    // The first tag carries the project being left and the second the one being entered, which the
    // dialog holds afterwards.
    tags.AddPtr(0x60020000, project);
    tags.AddPtr(0x60020001, side);
    orvel::CallHookListWithList(nullptr, 0x60020000, &app->projectHooks, &tags);
    EXPECT_FALSE(again->IsOpen());
    EXPECT_EQ(again->project.Get(), side);
}

TEST_F(VersionCompareDlgTest, WithoutAWholeTrackSourceEachColumnHasOneRadioAndChoosingDoesNothing) {
    // Replaces the track source set by the constructor, and has to come before the dialog opens.
    previous->GetViewer(0)->SetSourceItem(itemA);
    orvel::VersionCompareDlg* dialog = Open(250);
    EXPECT_EQ(dialog->radioA->items.size(), 1u);
    EXPECT_EQ(dialog->radioB->items.size(), 1u);
    EXPECT_FALSE(dialog->clip);
    void* before = Shown(dialog->ViewerB());
    dialog->OnVersionChosen(1, 0);
    EXPECT_EQ(Shown(dialog->ViewerB()), before);
    // Without a clip there is no start to subtract, so the frame stays 250 on opening and on
    // closing.
    EXPECT_EQ(panel->Controls().GetFrame(), 250);
    dialog->Close();
    EXPECT_EQ(panel->Controls().GetFrame(), 250);
}

TEST_F(VersionCompareDlgTest, ALayoutOrClipGoneMeanwhileIsNotTouched) {
    // The layout of before deleted while the dialog is open: closing leaves "vcomp" active.
    PlayerLayout_Layout* other = tool->LayoutCreate("other");
    tool->LayoutActivate(other);
    // The new layout needs the track source too, as the dialog now starts from this layout and not
    // from the fixture's.
    other->ViewerCreate("v")->SetSourceNode(GetItemLib(sub), nullptr, main->node);
    orvel::VersionCompareDlg* dialog = Open(250);
    EXPECT_EQ(dialog->previousLayout, other);
    testing::internal::CaptureStdout();
    tool->LayoutDelete(other);
    testing::internal::GetCapturedStdout();
    dialog->Close();
    EXPECT_EQ(tool->ActiveLayout(), tool->LayoutGet("vcomp"));

    // The clip deleted while the dialog is open: choosing and closing find no item and no frame.
    dialog = Open(250);
    testing::internal::CaptureStdout();
    DeleteClipAt(main, 1);
    testing::internal::GetCapturedStdout();
    void* before = Shown(dialog->ViewerB());
    // The clip's versions went with it, so the viewer has to keep the item it showed.
    dialog->OnVersionChosen(1, 2);
    EXPECT_EQ(Shown(dialog->ViewerB()), before);
    dialog->OnReset();
    dialog->Close();
}

TEST_F(VersionCompareDlgTest, TheSubDeletedWhileOpenLeavesNothingFreedToTouch) {
    // The whole sub deleted while the dialog is open (its graph freed): the dialog's track and clip
    // references find nothing, and closing touches nothing freed.
    orvel::VersionCompareDlg* dialog = Open(250);
    // Makes sure the reference held a clip, or finding nothing later would prove nothing.
    ASSERT_TRUE(dialog->clip);
    testing::internal::CaptureStdout();
    // The result is kept and asserted only after the capture ends, because a failing ASSERT
    // returns at once and would leave stdout captured.
    const bool deleted = project->DeleteItem(sub);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(deleted);
    // The fixture's pointer would otherwise still name the deleted item.
    sub = nullptr;
    dialog->OnVersionChosen(0, 1);
    dialog->OnReset();
    dialog->Close();
    EXPECT_EQ(tool->ActiveLayout(), previous);
}

} // namespace
