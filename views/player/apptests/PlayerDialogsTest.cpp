// The player's clip dialogs made by the dialogs' library through the application's player host, on the
// edit scripts' project: the layout tool's viewer shows the sub's main track (clip 1 spans frames
// 24 to 60 with the versions B, X and A), the timeline panel follows that track, and the player's
// host tool window holds the context menu and the dialogs.
#include "dialogs/ColorAdjustDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/ToolMain.h"
#include "project/document/PlxProject.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <gtest/gtest.h>

namespace {

class PlayerDialogsTest : public dialogtests::DialogFixture {
protected:
    PlayerDialogsTest() {
        layout = project->Layouts->GetActiveLayout();
        layout->EnsureViewer(false);
        layout->GetViewer(0)->SetSourceNode(GetItemLib(sub), nullptr, main->node);
        panel = orvel::NewTrackView();
        panel->IncRef();
        panel->SetTrack(main);
        panel->Controls().length = panel->GetLength();
        app->trackView = panel; // the application, as the player's host, hands it out
        window = new orvel_ToolMain();
        window->IncRef();
        player = new View_Player(true);
        player->toolWindow = window;
        app->playerView = player;
    }
    ~PlayerDialogsTest() override {
        if (orvel::View* popup = window->GetPopup()) popup->Close();
        for (orvel::View* dialog : ColourDialogs())
            dialog->Close();
        app->playerView = nullptr;
        delete player;
        window->DecRef();
        app->trackView = nullptr;
        panel->DecRef();
    }

    // "Color Adjust..." chosen from the context menu as a click on its row chooses it.
    void ChooseColorAdjust() {
        player->OpenContextMenu();
        orvel::View* menu = window->GetPopup();
        ASSERT_NE(menu, nullptr);
        orvel::MenuItem* entry = nullptr;
        for (orvel::View* child : menu->children)
            if (child->title && std::string(child->title) == "Color Adjust...")
                entry = dynamic_cast<orvel::MenuItem*>(child);
        ASSERT_NE(entry, nullptr);
        entry->LeftButtonDown(0);
    }
    // The colour adjust dialogs (view id 3) in the host window's root, in child order.
    std::vector<orvel::ColorAdjustDlg*> ColourDialogs() {
        std::vector<orvel::ColorAdjustDlg*> found;
        for (orvel::View* child : window->GetRootView()->children)
            if (auto* dialog = dynamic_cast<orvel::ColorAdjustDlg*>(child); dialog && child->id == 3)
                found.push_back(dialog);
        return found;
    }

    PlayerLayout_Layout* layout = nullptr;
    orvel::TrackView* panel = nullptr;
    orvel_ToolMain* window = nullptr;
    View_Player* player = nullptr;
};

} // namespace

// "Color Adjust..." twice makes two dialogs, each aimed at the version the viewer showed for the
// clip under the playhead when it was chosen; the menu bar's toggle then closes the first one.
TEST_F(PlayerDialogsTest, ColorAdjustTwiceMakesTwoDialogsAndTheToggleClosesTheFirst) {
    panel->Controls().SetFrame(30); // clip 1
    ChooseColorAdjust();
    layout->GetViewer(0)->SetVersion(3); // version A of clip 1
    ChooseColorAdjust();
    const std::vector<orvel::ColorAdjustDlg*> made = ColourDialogs();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    EXPECT_EQ(made[0]->GetTargetName(), "ShotB");
    EXPECT_EQ(made[1]->GetTargetName(), "ShotA");
    for (orvel::ColorAdjustDlg* dialog : made) {
        EXPECT_TRUE(dialog->IsOpen());
        ASSERT_EQ(dialog->protocol.targets.size(), 1u);
        EXPECT_EQ(dialog->protocol.project, project);
    }
    orvel::ObjRef first(made[0]); // kept to look at after the window lets it go
    player->OpenColorAdjust(true);
    EXPECT_FALSE(made[0]->IsOpen());
    EXPECT_EQ(made[0]->parent, nullptr);
    EXPECT_EQ(ColourDialogs(), std::vector<orvel::ColorAdjustDlg*>{made[1]});
    EXPECT_TRUE(made[1]->IsOpen());
    // No clip under the playhead (the gap): the dialog shows, aimed at nothing.
    panel->Controls().SetFrame(65);
    ChooseColorAdjust();
    ASSERT_EQ(ColourDialogs().size(), 2u);
    EXPECT_TRUE(ColourDialogs()[1]->protocol.targets.empty());
}
