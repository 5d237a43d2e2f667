// The EDL import dialog in the main tool window of a real (hidden) window with the test skin:
// opened through the application, lists loaded with the key L through the scripted requester,
// rows picked by clicks, the import run through the application's Lua runs against a real
// project and read back through the Lua tables.
#include "project/operations/tests/EdlImportDlgTestSupport.h"

#include "orvel/Button.h"
#include "orvel/Label.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/TagList.h"

#include <cstring>

using namespace edl_dialog_test;
using orvel::EDLImportDlg;

namespace {

class EdlDialogTest : public EdlDialogFixture {
protected:
    std::string Title(orvel::View* view) { return view->GetTitle() ? view->GetTitle() : ""; }
    // Runs Lua through the application and answers its notes.
    std::vector<std::string> Ask(const std::string& text) {
        Notes().clear();
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), false, false);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ran) << text << console;
        return Notes();
    }
    EDLImportDlg* OpenWithThreeEvents() {
        EDLImportDlg* dialog = OpenDialog();
        if (!dialog) return nullptr;
        testing::internal::CaptureStdout();
        LoadByKey(WriteFile("cuts.edl", kThreeEvents));
        testing::internal::GetCapturedStdout();
        return dialog;
    }
    // The menu item of the open popup chain with the title.
    static orvel::View* FindTitled(orvel::View* root, const char* title) {
        if (!root) return nullptr;
        if (root->GetTitle() && std::strcmp(root->GetTitle(), title) == 0) return root;
        for (orvel::View* child : root->children)
            if (orvel::View* found = FindTitled(child, title)) return found;
        return nullptr;
    }
};

TEST_F(EdlDialogTest, OpensModalAtHalfTheClientSizeCentredWithNothingLoaded) {
    EDLImportDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(Title(dialog), "Import EDL");
    EXPECT_TRUE(dialog->modal);
    EXPECT_TRUE(dialog->resizable);
    int32_t clientWidth = 0, clientHeight = 0;
    tool->GetClientSize(clientWidth, clientHeight);
    EXPECT_EQ(dialog->width, clientWidth / 2);
    EXPECT_EQ(dialog->height, clientHeight / 2);
    EXPECT_EQ(dialog->x, (clientWidth - clientWidth / 2) / 2);
    EXPECT_EQ(dialog->y, (clientHeight - clientHeight / 2) / 2);
    EXPECT_EQ(Title(dialog->lengthLabel), "---");
    EXPECT_EQ(Title(dialog->framesLabel), "---");
    EXPECT_EQ(dialog->eventList->rowCount, 0);
    EXPECT_EQ(dialog->fpsSlider->value, 24.0);
    ASSERT_EQ(dialog->eventList->columns.size(), size_t(orvel::EdlColumnCount));
    const char* titles[] = {"#",         "Rec In",   "Rec Out",    "Source In", "Source Out", "Reel Name",
                            "Clip Name", "Media In", "Media Path", "Offset",    "Import At"};
    for (int32_t c = 0; c < orvel::EdlColumnCount; ++c)
        EXPECT_EQ(Title(dialog->eventList->columns[size_t(c)]), titles[c]);
    // Delete, F and M with nothing loaded change nothing and ask nothing but the folder.
    EXPECT_TRUE(Key(46));
    EXPECT_EQ(dialog->eventList->rowCount, 0);
    requester.Cancel();
    Key('M');
    ASSERT_EQ(requester.requests.size(), 1u);
    EXPECT_TRUE(requester.requests[0].folder.empty());
}

TEST_F(EdlDialogTest, TheEdgesOfTheListAfterALoad) {
    project->SetFPS(25);
    EDLImportDlg* dialog = OpenWithThreeEvents();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(requester.requests.size(), 1u);
    ASSERT_EQ(dialog->eventList->rowCount, 4); // three events and the gap

    // The slider keeps 24; the list counts at the project's 25: ten seconds are 250 frames.
    EXPECT_EQ(dialog->fpsSlider->value, 24.0);
    EXPECT_EQ(dialog->edl.frameRate, 25.0f);
    EXPECT_EQ(Title(dialog->framesLabel), "250");
    EXPECT_EQ(Title(dialog->lengthLabel), "00:00:10:00");
    EXPECT_EQ(dialog->edl.currentTrack->events[1]->dissolveFrames, 13); // 4 s minus 3 s 12 at 25
    EXPECT_EQ(Title(dialog->trackSelector->entry), "EDL_Import");

    struct Case {
        const char* what;
        int32_t row, column;
        const char* text;
    };
    const Case cases[] = {
        {"Start from 0 puts the first event at 0", 0, orvel::EdlColumnImportAt, "00:00:00:00"},
        {"the second event follows it", 1, orvel::EdlColumnImportAt, "00:00:03:12"},
        {"no media in", 0, orvel::EdlColumnMediaIn, "??:??:??:??"},
        {"so no offset", 0, orvel::EdlColumnOffset, "??:??:??:??"},
        {"the gap's name", 2, orvel::EdlColumnClipName, "-gap-"},
        {"the clip name without its take", 0, orvel::EdlColumnClipName, "ShotA"},
        {"the row number", 3, orvel::EdlColumnNumber, "4"},
        {"the source in", 1, orvel::EdlColumnSourceIn, "02:00:00:00"},
        {"the record out shortened by the dissolve", 0, orvel::EdlColumnRecordOut, "01:00:03:12"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Cell(dialog, each.row, each.column), each.text) << each.what;

    // "As is": the record in as it stands.
    orvel::MenuButton* start = dialog->startSelector;
    orvel::CallHookTags(start, 0, &start->hook, orvel::MenuButtonTag::Selection, 1, 0);
    EXPECT_EQ(Cell(dialog, 0, orvel::EdlColumnImportAt), "01:00:00:00");

    // Delete with nothing selected removes nothing (and rebuilds).
    EXPECT_TRUE(Key(46));
    EXPECT_EQ(dialog->eventList->rowCount, 4);

    // Ctrl+L is not the dialog's: no requester. Escape neither: the dialog stays open.
    const size_t asked = requester.requests.size();
    Key('L', 2);
    EXPECT_EQ(requester.requests.size(), asked);
    Key(27);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_FALSE(dialog->KeyDown(27, 0));
    EXPECT_FALSE(dialog->KeyDown(9, 0));
    EXPECT_FALSE(dialog->KeyDown('L', 4));

    // A new reel name leaves the clip name alone.
    orvel::ListColumn* reel = dialog->eventList->GetColumn(orvel::EdlColumnReelName);
    reel->Cell(3)->text.Set("NewReel");
    orvel::CallHookTags(reel, 0, &reel->changeHook, orvel::ListTag::ColumnCurrentRow, 3, 0);
    EXPECT_STREQ(dialog->edl.currentTrack->events[3]->reelName.Text(), "NewReel");
    EXPECT_EQ(Cell(dialog, 3, orvel::EdlColumnClipName), "ShotC");
    orvel::ListColumn* clip = dialog->eventList->GetColumn(orvel::EdlColumnClipName);
    clip->Cell(3)->text.Set("ShotZ");
    orvel::CallHookTags(clip, 0, &clip->changeHook, orvel::ListTag::ColumnCurrentRow, 3, 0);
    EXPECT_EQ(Cell(dialog, 3, orvel::EdlColumnClipName), "ShotZ");
    EXPECT_STREQ(dialog->edl.currentTrack->events[3]->reelName.Text(), "NewReel");

    // Rows picked by clicks go with Delete; the rest are numbered again.
    ClickRow(dialog, 0);
    ClickRow(dialog, 2, 2);
    ASSERT_TRUE(dialog->eventList->IsRowSelected(0) && dialog->eventList->IsRowSelected(2));
    EXPECT_TRUE(Key(46));
    ASSERT_EQ(dialog->eventList->rowCount, 2);
    EXPECT_EQ(Cell(dialog, 0, orvel::EdlColumnClipName), "ShotB");
    EXPECT_EQ(Cell(dialog, 1, orvel::EdlColumnNumber), "2");
    EXPECT_FALSE(dialog->eventList->IsRowSelected(0) || dialog->eventList->IsRowSelected(1));

    // The dialog closes by Cancel and comes back with its list.
    Click(FindTitled(dialog, "Cancel"));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(OpenDialog(), dialog);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->eventList->rowCount, 2);
}

TEST_F(EdlDialogTest, OkImportsTheListAsANewSubAndMarksTheCutView) {
    EDLImportDlg* dialog = OpenWithThreeEvents();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->eventList->rowCount, 4);
    // Every row, then "Set Media In" / "Source Relative" through the context menu.
    ClickRow(dialog, 0);
    ClickRow(dialog, 3, 1);
    ClickRow(dialog, 3, 0, INPUT_RIGHT);
    orvel::View* popup = tool->popup;
    ASSERT_NE(popup, nullptr);
    for (const char* title : {"Set Media In", "Load Media...", "Find Media...", "Find RED for FCP MOVs"})
        EXPECT_NE(FindTitled(popup, title), nullptr) << title;
    Click(FindTitled(popup, "Set Media In"));
    orvel::View* sourceRelative = FindTitled(tool->GetRootView(), "Source Relative");
    ASSERT_NE(sourceRelative, nullptr);
    Click(sourceRelative);
    EXPECT_EQ(tool->popup, nullptr);
    EXPECT_EQ(Cell(dialog, 0, orvel::EdlColumnMediaIn), "01:00:10:00");
    EXPECT_EQ(Cell(dialog, 0, orvel::EdlColumnOffset), "00:00:00:00");

    EXPECT_EQ(dialog->okButton->AnyDisabled(), false);
    Click(dialog->okButton);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(cut.stampItemsOnRebuild);

    const auto notes = Ask("local s = App():Project():SubGet('EDL_Import')\n"
                           "local t = s:TrackGet(0)\n"
                           "Note(t:Name(), t:ClipCount())\n"
                           "for i = 0, t:ClipCount() - 1 do\n"
                           "  local c = t:ClipGet(i)\n"
                           "  Note(c:InPoint(), c:OutPoint(), c:Dissolve(), c:VersionCount(),"
                           " c:VersionCount() > 0 and c:VersionInPoint(0) or 'none')\n"
                           "end\n");
    const std::vector<std::string> expected = {
        "Track1|4",
        "0|84|0|1|0",    // 01:00:00:00 to the dissolve at 3 s 12
        "84|156|12|1|0", // the dissolve of 12 frames into it
        "156|192|0|1|0", // the gap: an empty clip inserted with 0
        "192|240|0|1|0",
    };
    EXPECT_EQ(notes, expected);
}

TEST_F(EdlDialogTest, AProjectThatMayNotChangeDisablesOk) {
    project->ReadOnly = 1;
    app->projectLocking = true;
    static int32_t blinks;
    blinks = 0;
    orvel::SetMainMenuBarMaker(nullptr, [](orvel::MenuBar*) { ++blinks; });
    EDLImportDlg* dialog = OpenWithThreeEvents();
    orvel::SetMainMenuBarMaker(nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->okButton->AnyDisabled());
    EXPECT_GE(blinks, 1); // the project's read-only notice
    // A click on the disabled OK runs nothing and leaves the dialog open.
    Click(dialog->okButton);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(Ask("Note(App():Project():SubGet('EDL_Import') == nil)"), std::vector<std::string>{"true"});
    EXPECT_FALSE(cut.stampItemsOnRebuild);
    // Open again once it may change: OK is enabled.
    project->ReadOnly = 0;
    dialog->Close();
    OpenDialog();
    EXPECT_FALSE(dialog->okButton->AnyDisabled());
}

TEST_F(EdlDialogTest, OkWithoutEventsAndCancelRunNoScript) {
    EDLImportDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->OnDialogButton(true); // no track
    EXPECT_FALSE(dialog->IsOpen());
    OpenDialog();
    testing::internal::CaptureStdout();
    LoadByKey(WriteFile("empty.edl", "TITLE: NOTHING\n"));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(dialog->edl.currentTrack, nullptr);
    dialog->OnDialogButton(true); // a track without events
    OpenDialog();
    testing::internal::CaptureStdout();
    LoadByKey(WriteFile("cuts.edl", kThreeEvents));
    testing::internal::GetCapturedStdout();
    Click(FindTitled(dialog, "Cancel"));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(Ask("Note(App():Project():SubCount(), App():Project():SubGet('EDL_Import') == nil)"),
              std::vector<std::string>{"0|true"});
    EXPECT_FALSE(cut.stampItemsOnRebuild);
}

// Names from the list reach the Lua text only quoted: a reel, clip or media path that reads as Lua
// runs nothing.
TEST_F(EdlDialogTest, HostileNamesFromTheListRunNothing) {
    const std::string marker = folder / "ran";
    const std::string hostile = "x\" ) Note('ran') os.execute('touch " + marker + "') --";
    EDLImportDlg* dialog = OpenWithThreeEvents();
    ASSERT_NE(dialog, nullptr);
    EdlEvent& first = *dialog->edl.currentTrack->events[0];
    first.reelName.Set(("]]" + hostile).c_str());
    first.clipName.Set(hostile.c_str());
    first.mediaPath.Set(("/media/]]" + hostile).c_str());
    dialog->edl.currentTrack->name.Set(("EDL]]" + hostile).c_str());
    first.mediaProbed = true;
    Notes().clear();
    testing::internal::CaptureStdout();
    Click(dialog->okButton);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Notes().empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(dialog->IsOpen());
}

} // namespace
