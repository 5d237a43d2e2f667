// The cut view's context menu and item commands on a focused pane of the main window: the menu of
// what lies under the pointer (right clicks through the window's input state), the entries acting
// on the menu slot rather than on the pointer, the play path's short menu, the item dialogs'
// targets through recording openers, audio attached through the application's Lua against the
// real model with a scripted requester, and media and proxy files revealed through a stub opener.
#include "views/cut/tests/CutGridTestSupport.h"
#include "views/cut/tests/CutViewFixture.h"

#include "app/Application.h"
#include "engine/WinView.h"
#include "graph/LoaderRef.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Tool.h"
#include "platform/InputState.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "render/TrackPlaylist.h"
#include "engine/RenderSystem.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The cut view with the commands its menu calls recorded by slot ("c,v") where they take one.
class MenuRecordingView : public CutView {
public:
    // None of these overrides calls its base, so choosing an entry changes neither track nor
    // selection and the log is its whole effect. Tests that want the real command call it
    // qualified, as in cut->CutView::InsertAudio(item).
    void CopySelection() override { log.push_back("copy"); }
    void CutSelection() override { log.push_back("cut"); }
    void DeleteSelection() override { log.push_back("delete"); }
    void PasteClipsScript() override { log.push_back("paste"); }
    void OpenMetaData(void* node) override { log.push_back("metadata " + NodeSlot(node)); }
    void OpenColorAdjust(void* node) override { log.push_back("color " + NodeSlot(node)); }
    void OpenStereoAdjust(void* node) override { log.push_back("stereo " + NodeSlot(node)); }
    void OpenCrop(void* node) override { log.push_back("crop " + NodeSlot(node)); }
    void InsertAudio(Thumb_Item* item) override { log.push_back("audio " + ItemSlot(item)); }
    // The kind matches the entry's place in the Locate Media submenu, counted from zero: Original
    // gives 0 and Proxy 2, the fourth entry, gives 3, logged as "locate 1,1 3".
    void RevealItemFiles(Thumb_Item* item, int32_t kind) override {
        log.push_back("locate " + ItemSlot(item) + " " + std::to_string(kind));
    }
    void OpenPreferences() override { log.push_back("preferences"); }
    // A null playlist gets an entry of its own, so a test can tell a command called without a
    // playlist from a command that was not called.
    void ResetPlayPath(_trackPlaylist* playlist) override {
        log.push_back(playlist ? "reset" : "reset none");
    }
    void ConformPlayPath(_trackPlaylist* playlist) override {
        log.push_back(playlist ? "conform" : "conform none");
    }
    void ShowSources() override { log.push_back("sources"); }
    // The entry ends in " card" only if the argument is the view's menuCard and is not null.
    // Without the second check a null argument would match a null menuCard and pass for the right
    // card.
    void ConvertClipToComp(_TrackM* track, int32_t clip, int32_t version, Thumb_Render* card) override {
        log.push_back("make comp " + std::to_string(clip) + "," + std::to_string(version) +
                      (card == menuCard && card ? " card" : " none"));
    }
    void NewCompVersion(Thumb_Item* card, int32_t clip) override {
        log.push_back("increment " + std::to_string(clip) + (card == menuCard && card ? " card" : " none"));
    }
    // Finds the slot by comparing the pointer with each version of each clip in the loaded track.
    // The node itself is not dereferenced, so null or a foreign pointer simply gives "?".
    std::string NodeSlot(void* node) {
        _TrackM* track = static_cast<_TrackM*>(LoadedTrack());
        for (int32_t c = 0; c < TrackClipCount(track); ++c)
            for (int32_t v = 0; v < ClipVersionCount(TrackClipAt(track, c)); ++v)
                if (ClipFindVersion(TrackClipAt(track, c), v) == node)
                    return std::to_string(c) + "," + std::to_string(v);
        return "?";
    }
    // Walks the view's slots table and asks the project for the item at each position, returning
    // the first that matches. Unlike NodeSlot it reads through its argument (item->project), hence
    // the null test before the lookup; null or an unmatched item gives "?".
    std::string ItemSlot(Thumb_Item* item) {
        for (size_t c = 0; c < slots.size(); ++c)
            for (size_t v = 0; v < slots[c].size(); ++v)
                if (item && GetVersionItem(item->project, static_cast<_TrackM*>(LoadedTrack()), int32_t(c),
                                           int32_t(v)) == item)
                    return std::to_string(c) + "," + std::to_string(v);
        return "?";
    }
    // Hands over the log and leaves it empty, so the next check sees only calls made since this
    // one. Tests also call it just to drop earlier entries.
    std::vector<std::string> Taken() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
};

// Review tools that note the comps opened for editing.
class CompNotingTools : public RecordingCutTools {
public:
    void EditComp(void* card) override { edited.push_back(card); }
    // The cards are kept as bare pointers without a reference, good for comparing with the view's
    // slots but not for use after the card may be gone.
    std::vector<void*> edited;
};

// Project operations that note what the menu asks of them.
class MenuNotingOps : public ProjectOperations {
public:
    // Reports success without running anything; the log tells only whether a card came along.
    bool RunFarmSubmitScript(PlxProject*, void* item) override {
        calls.push_back(item ? "submit card" : "submit none");
        return true;
    }
    void RunScriptMenuEntry(int32_t index) override { calls.push_back("script " + std::to_string(index)); }
    // The two flags are logged as digits, lock first: "activate 11" is locked and read-only,
    // "activate 10" is locked and writable.
    void ActivateProject(PlxProject*, bool lock, bool readOnly) override {
        calls.push_back("activate " + std::to_string(lock) + std::to_string(readOnly));
    }
    std::vector<std::string> calls;
};

// A null menu gives an empty list, which lets a table row expect "no menu" by listing no titles. A
// child without a title, such as a separator, reads as "-".
std::vector<std::string> Titles(orvel::View* menu) {
    std::vector<std::string> titles;
    if (!menu) return titles;
    for (orvel::View* child : menu->children)
        titles.push_back(child->title ? child->title : "-");
    return titles;
}

// Looks at direct children only and returns the first with that title; submenus are reached by
// calling it again on entry->subMenu. The result is also null if the titled child is not a
// MenuItem.
orvel::MenuItem* FindEntry(orvel::View* menu, const std::string& title) {
    if (!menu) return nullptr;
    for (orvel::View* child : menu->children)
        if (child->title && title == child->title) return dynamic_cast<orvel::MenuItem*>(child);
    return nullptr;
}

// Opener openers that note what they were given.
struct OpenedDialog {
    std::string kind;
    std::vector<RenderNode*> targets;
    // Stays null for the metadata dialog, whose opener is not given a project.
    PlxProject* project = nullptr;
};
// Global because the openers are installed as plain function pointers and cannot capture the
// fixture. SetUp empties it so that no record carries over from an earlier test.
std::vector<OpenedDialog> s_Opened;

class CutContextMenuTest : public CutViewFixture {
public:
    void SetUp() override {
        // The maker has to be in place before the base SetUp runs: the view found in cut
        // afterwards must be a MenuRecordingView, or the cast below yields null and the test
        // stops.
        SetCutViewMaker([]() -> View_Cut* { return new MenuRecordingView; });
        CutViewFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // look for it before it uses cut and project.
        if (HasFatalFailure()) return;
        view = dynamic_cast<MenuRecordingView*>(cut);
        ASSERT_NE(view, nullptr);
        SetReviewToolServices(&comps);
        // The current operations are remembered before the recording ones replace them, because
        // TearDown puts them back.
        installedOps = &ProjectOps();
        SetProjectOperations(&ops);
        SetRequester(&requester);
        project->ReadOnly = 0;
        app.projectLocking = true;
        // The icon size is static and outlives the view, so the old values are kept here and
        // restored in TearDown; otherwise later tests would lay out their cards with 16 by 16
        // icons.
        savedIcon[0] = CutView::MiconW;
        savedIcon[1] = CutView::MiconH;
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        s_Opened.clear();
    }
    void TearDown() override {
        // A host exists only after Bind. The order matters: popups are closed while the host can
        // still be asked for them, then the pane and the view let go of the host, and only then is
        // the reference taken in Bind released.
        if (host) {
            ClosePopup();
            host->SetHostPane(nullptr);
            if (cut) cut->toolWindow = nullptr;
            host->DecRef();
        }
        SetRequester(nullptr);
        SetProjectOperations(installedOps);
        app.scriptMenu.clear();
        CutView::MiconW = savedIcon[0];
        CutView::MiconH = savedIcon[1];
        SetHoverWindow(nullptr);
        // The view leaves the window pane while it still exists, ahead of the base TearDown.
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
        // Goes back to plain views last, so that tests of other fixtures do not get the recording
        // class.
        SetCutViewMaker([]() -> View_Cut* { return new CutView; });
    }
    // The view on a focused target of the main window with a tool window of its own: columns 0
    // to 4 and rows 0 to 2.
    void Bind() {
        // Each test calls this after Build and Show. It puts the view on a pane, gives the window
        // the focus and attaches a tool window, which is where an opened menu is later found
        // through host->GetPopup().
        bound = BindGrid();
        ASSERT_TRUE(ShowWithFocus(main));
        host = new orvel_Tool();
        // This reference belongs to the fixture and is paired with the DecRef in TearDown.
        host->IncRef();
        host->Attach(cut);
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        ShowGridColumns(0.0f, 5.0f);
    }
    // Runs one input pass and adds what it prints to console. Googletest allows one stdout capture
    // at a time, so it must not be called while a test has its own capture open.
    bool Pass() {
        testing::internal::CaptureStdout();
        const bool used = cut->HandleInput();
        console += testing::internal::GetCapturedStdout();
        return used;
    }
    // A right click at a pane point with modifiers held (1 Shift, 2 Ctrl, 4 Alt); the menu it
    // opened, or null.
    orvel::View* RightClick(PointI p, uint32_t modifiers = 0) {
        // Any earlier menu is closed first. Otherwise a click that opens nothing would return the
        // old menu, and the rows that expect none would be misled.
        ClosePopup();
        // Each pair is a bit of the modifiers argument and the key code sent for it; modifiers 4,
        // for example, holds down key 18 alone.
        const uint32_t held[3][2] = {{1, 16}, {2, 17}, {4, 18}};
        for (const auto& m : held)
            if (modifiers & m[0]) Key(m[1], true);
        // The pointer is placed before the button goes down so that the press counts at p. Button
        // and modifier keys are released only after the pass, which therefore sees them all held.
        Push(INPUT_POINTER, 0, p);
        Push(INPUT_RIGHT, 10, p);
        Pass();
        Push(INPUT_RIGHT, 0, p);
        for (const auto& m : held)
            if (modifiers & m[0]) Key(m[1], false);
        return host->GetPopup();
    }
    void ClosePopup() {
        // Asks the host again on each turn and ends when it has no popup or one that is not a
        // ContextMenu. This relies on CloseAll taking the menu off the host; if it did not, the
        // loop would not end.
        while (auto* menu = dynamic_cast<orvel::ContextMenu*>(host->GetPopup()))
            menu->CloseAll();
    }
    // Above the highest row: the grid has no card there.
    PointI EmptyPoint(int32_t clip) {
        int32_t top = 0, bottom = 0;
        // The tests here build at most two versions per clip, so row 4 holds no card. The point
        // takes its x from the clip's first card and its y from the middle of that row.
        cut->RowSpan(4, top, bottom);
        return {CardPoint(clip, 0).x, (top + bottom) / 2};
    }
    // Chooses an entry (a path through the submenus) of the menu.
    bool Choose(orvel::View* menu, const std::vector<std::string>& path) {
        // Follows the titles downwards: for {"Scripts", "Archive"} it finds Scripts, moves to its
        // submenu, finds Archive there and presses it. A missing title or submenu gives false and
        // presses nothing. The path needs at least one title, as the last entry found is used
        // without a check.
        orvel::MenuItem* entry = nullptr;
        for (const std::string& title : path) {
            entry = FindEntry(menu, title);
            if (!entry) return false;
            menu = entry->subMenu;
        }
        // The press goes straight to the entry and not through the window's input state, so the
        // pointer stays where the test left it.
        entry->LeftButtonDown(0);
        return true;
    }
    // Version 0 of the clip becomes a comp: its loader gets a comp reference.
    void MakeComp(int32_t clip) {
        // Needs the track from Build, and tests call it before Show. It writes a minimal comp
        // file, for example comp1.comp for clip 1, and turns the slashes of its path into
        // backslashes, the form the loader is given.
        std::string path = temp / ("comp" + std::to_string(clip) + ".comp");
        std::ofstream(path) << "Composition {\n\tTools = {\n\t},\n}\n";
        std::replace(path.begin(), path.end(), '/', '\\');
        _Loader* loader = GetObjectLoader(GetVersionItem(project, track, clip, 0));
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(loader->AddRef(path.c_str(), "shot", 0), nullptr);
    }

    // The same object as cut, seen through its recording type; it is not a second view and is not
    // released here.
    MenuRecordingView* view = nullptr;
    CompNotingTools comps;
    MenuNotingOps ops;
    ProjectOperations* installedOps = nullptr;
    ScriptedRequester requester;
    WinView* bound = nullptr;
    orvel_Tool* host = nullptr;
    // Pass appends to this text, while the dialog and audio tests clear it before each command so
    // that their searches cover that command alone.
    std::string console;
    int32_t savedIcon[2] = {0, 0};
};

} // namespace

// ---- What opens ----

TEST_F(CutContextMenuTest, TheMenuListsWhatLiesUnderThePointer) {
    Build({1, 1, 2});
    MakeComp(1);
    Show();
    Bind();
    const std::vector<std::string> cardHead = {"Metadata...",     "Media Notes...",   "Audio Notes...",
                                               "Color Adjust...", "Stereo Adjust...", "Stereo Crop..."};
    // Takes the head by value, so cardHead stays as it is for the next row.
    auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* what;
        PointI point;
        uint32_t modifiers;
        std::vector<std::string> titles;
    } rows[] = {
        {"plain card", CardPoint(2, 1), 0,
         with(cardHead, {"Make a Comp...", "Selection", "Locate Media", "Scripts"})},
        {"comp card", CardPoint(1, 0), 0,
         with(cardHead, {"Edit Comp...", "Submit...", "Save Increment...", "Selection", "Locate Media",
                         "Scripts", "ShowSources"})},
        {"empty grid",
         EmptyPoint(0),
         0,
         {"Load Media...", "Project", "Render Out...", "EDL Import...", "Show Sources", "Selection",
          "Scripts", "Flush Cache"}},
        {"Shift", CardPoint(0, 0), 1, {}},
        {"Ctrl", CardPoint(0, 0), 2, {}},
        {"Alt", EmptyPoint(0), 4, {}},
    };
    // The modifier rows list no titles, which is what Titles returns for the null menu of a click
    // that opened nothing.
    for (const auto& row : rows)
        EXPECT_EQ(Titles(RightClick(row.point, row.modifiers)), row.titles) << row.what;

    orvel::View* card = RightClick(CardPoint(0, 0));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Titles(FindEntry(card, "Locate Media")->subMenu),
              (std::vector<std::string>{"Original", "Mirrored", "Proxy 1", "Proxy 2", "Proxy 3", "Proxy 4"}));
    EXPECT_EQ(Titles(FindEntry(card, "Selection")->subMenu),
              (std::vector<std::string>{"Delete", "Cut", "Copy", "Paste"}));
    EXPECT_EQ(Titles(FindEntry(card, "Scripts")->subMenu),
              (std::vector<std::string>{"Script Editor...", "-"}))
        << "no script-menu entries: the editor and the separator only";
    orvel::View* grid = RightClick(EmptyPoint(1));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(
        Titles(FindEntry(grid, "Project")->subMenu),
        (std::vector<std::string>{"Comments...", "Create New", "Load...", "Save As...", "Preferences...",
                                  "Open for Edit", "Lock Read Only", "Release Lock"}));

    // The script menu's entries follow the separator in order; entry n runs entry n.
    app.scriptMenu = {{"Publish", "a.lua"}, {"Archive", "b.lua"}};
    orvel::View* menu = RightClick(CardPoint(0, 0));
    EXPECT_EQ(Titles(FindEntry(menu, "Scripts")->subMenu),
              (std::vector<std::string>{"Script Editor...", "-", "Publish", "Archive"}));
    ASSERT_TRUE(Choose(menu, {"Scripts", "Archive"}));
    // The index counts script entries from zero, after the separator: Archive is fourth in the
    // submenu but second in app.scriptMenu, hence 1.
    EXPECT_EQ(ops.calls, std::vector<std::string>{"script 1"});
}

TEST_F(CutContextMenuTest, ACardWithoutALoaderGetsNoMenu) {
    Build({1});
    Show();
    Bind();
    // This card is made by hand and sits in no slot, so no click could reach it; the menu is
    // requested directly. The test holds a reference for as long as the view might use the card.
    auto* bare = new Thumb_Render(engine, project);
    bare->IncRef();
    ASSERT_EQ(GetObjectLoader(bare), nullptr);
    cut->OpenContextMenu(bare);
    EXPECT_EQ(host->GetPopup(), nullptr);
    // Shows that the pane is able to open a menu, so the missing popup above comes from the card
    // and not from the setup.
    cut->OpenContextMenu(nullptr);
    EXPECT_NE(host->GetPopup(), nullptr) << "the empty grid's menu opens on the same pane";
    bare->DecRef();
}

// ---- What the entries do ----

TEST_F(CutContextMenuTest, EntriesActOnTheMenuSlotNotOnThePointer) {
    Build({1, 2, 1});
    MakeComp(2);
    Show();
    Bind();
    // Each row: opened on card (1, 1) or the comp card (2, 0); the pointer then moves to card
    // (0, 0) and a pass runs there before the entry is chosen.
    const struct {
        PointI at;
        std::vector<std::string> path;
        std::vector<std::string> calls;
    } rows[] = {
        {CardPoint(1, 1), {"Metadata..."}, {"metadata 1,1"}},
        {CardPoint(1, 1), {"Color Adjust..."}, {"color 1,1"}},
        {CardPoint(1, 1), {"Stereo Adjust..."}, {"stereo 1,1"}},
        {CardPoint(1, 1), {"Stereo Crop..."}, {"crop 1,1"}},
        {CardPoint(1, 1), {"Audio Notes..."}, {"audio 1,1"}},
        {CardPoint(1, 1), {"Make a Comp..."}, {"make comp 1,1 card"}},
        {CardPoint(1, 1), {"Locate Media", "Original"}, {"locate 1,1 0"}},
        {CardPoint(1, 1), {"Locate Media", "Proxy 2"}, {"locate 1,1 3"}},
        {CardPoint(1, 1), {"Selection", "Delete"}, {"delete"}},
        {CardPoint(1, 1), {"Selection", "Cut"}, {"cut"}},
        {CardPoint(1, 1), {"Selection", "Copy"}, {"copy"}},
        {CardPoint(1, 1), {"Selection", "Paste"}, {"paste"}},
        {CardPoint(2, 0), {"Save Increment..."}, {"increment 2 card"}},
        {CardPoint(2, 0), {"ShowSources"}, {"sources"}},
        {EmptyPoint(1), {"Show Sources"}, {"sources"}},
        {EmptyPoint(1), {"Project", "Preferences..."}, {"preferences"}},
    };
    // Each row opens its menu at one point, then moves the pointer to card (0, 0) and runs a pass.
    // The check on hoveredClip proves that the view noticed the move; without it a row could
    // succeed although the entry used the pointer. Taken then drops whatever the passes logged.
    for (const auto& row : rows) {
        orvel::View* menu = RightClick(row.at);
        ASSERT_NE(menu, nullptr) << row.path[0];
        Push(INPUT_POINTER, 0, CardPoint(0, 0));
        Pass();
        ASSERT_EQ(cut->hoveredClip, 0);
        view->Taken();
        ASSERT_TRUE(Choose(menu, row.path)) << row.path.back();
        EXPECT_EQ(view->Taken(), row.calls) << row.path.back();
    }

    // The comp card's farm and compositor entries get the menu's card.
    ASSERT_TRUE(Choose(RightClick(CardPoint(2, 0)), {"Submit..."}));
    ASSERT_TRUE(Choose(RightClick(CardPoint(2, 0)), {"Edit Comp..."}));
    EXPECT_EQ(ops.calls, std::vector<std::string>{"submit card"});
    // The card must be the very object in the slot of clip 2, version 0, not just some comp card.
    EXPECT_EQ(comps.edited, std::vector<void*>{cut->slots[2][0]});
    ops.calls.clear();
    ASSERT_TRUE(Choose(RightClick(EmptyPoint(0)), {"Project", "Lock Read Only"}));
    ASSERT_TRUE(Choose(RightClick(EmptyPoint(0)), {"Project", "Open for Edit"}));
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"activate 11", "activate 10"}));

    // The slot's version deleted before the choice: no item is taken for it (the track's lookup
    // would clamp to another version).
    orvel::View* menu = RightClick(CardPoint(1, 1));
    testing::internal::CaptureStdout();
    // Clip 1 had versions 0 and 1, and the open menu still stands for 1. A clamped lookup would
    // now find version 0 and log "audio 1,0", so the empty log below shows that the entry checked
    // the slot first.
    ClipDeleteVersion(TrackClipAt(track, 1), 1);
    testing::internal::GetCapturedStdout();
    view->Taken();
    ASSERT_TRUE(Choose(menu, {"Audio Notes..."}));
    EXPECT_TRUE(view->Taken().empty());
}

TEST_F(CutContextMenuTest, LoadMediaAsksForFilesOnlyWhenTheProjectAllowsChanges) {
    Build({1});
    Show();
    Bind();
    project->ReadOnly = 1;
    ASSERT_TRUE(Choose(RightClick(EmptyPoint(1)), {"Load Media..."}));
    EXPECT_TRUE(requester.requests.empty()) << "a read-only project asks nothing";
    project->ReadOnly = 0;
    // Scripts a cancelled requester: the request is still counted, but no file is loaded into the
    // track.
    requester.Cancel();
    ASSERT_TRUE(Choose(RightClick(EmptyPoint(1)), {"Load Media..."}));
    EXPECT_EQ(requester.requests.size(), 1u);
}

TEST_F(CutContextMenuTest, WhileAPlayPathIsPickedOnlyItsOwnMenuOpens) {
    Build({1, 1});
    Show();
    Bind();
    _trackPlaylist* playlist = project->CreatePlaylist("Pick");
    ASSERT_NE(playlist, nullptr);
    playlist->subName = "Reel";
    playlist->trackName = "Main";
    // Kept as a lambda because the path has to be started twice, the second time after the failed
    // lookup has cleared part of it.
    auto pick = [&] { cut->StartPlayPath(playlist); };
    pick();
    const std::vector<std::string> own = {"Reset", "SetAsBase", "Exit"};
    EXPECT_EQ(Titles(RightClick(CardPoint(0, 0))), own);
    EXPECT_EQ(Titles(RightClick(EmptyPoint(1))), own);

    ASSERT_TRUE(Choose(RightClick(CardPoint(1, 0)), {"Reset"}));
    ASSERT_TRUE(Choose(RightClick(CardPoint(1, 0)), {"SetAsBase"}));
    // "reset" and not "reset none": the entry found the playlist again and passed it on.
    EXPECT_EQ(view->Taken(), (std::vector<std::string>{"reset", "conform"}));
    EXPECT_FALSE(cut->playPath[0].IsEmpty()) << "picking goes on";

    // The playlist renamed while the menu is open: the entry finds none and forgets the sub and
    // track names.
    orvel::View* menu = RightClick(CardPoint(1, 0));
    // A copy is needed because the next line changes the playlist's own name, while the last check
    // compares against the old one.
    const std::string name = playlist->name;
    playlist->name = "Renamed";
    ASSERT_TRUE(Choose(menu, {"Reset"}));
    EXPECT_TRUE(view->Taken().empty());
    EXPECT_TRUE(cut->playPath[0].IsEmpty());
    EXPECT_TRUE(cut->playPath[1].IsEmpty());
    EXPECT_STREQ(cut->playPath[2].Text(), name.c_str());

    // With the old name back the playlist can be found again, but the sub and track names are gone
    // from the view, so picking is started anew before Exit is tried.
    playlist->name = name;
    pick();
    ASSERT_TRUE(Choose(RightClick(CardPoint(1, 0)), {"Exit"}));
    EXPECT_FALSE(cut->IsPlayPathActive());
    EXPECT_NE(Titles(RightClick(CardPoint(1, 0))), own) << "the card's own menu again";
}

// ---- Item dialogs ----

namespace {
// The four openers copy the target list, so it can be checked after the command has returned.
void NoteColor(orvel_Tool*, const std::vector<RenderNode*>& targets, PlxProject* project) {
    s_Opened.push_back({"color", targets, project});
}
void NoteStereo(orvel_Tool*, const std::vector<RenderNode*>& targets, PlxProject* project) {
    s_Opened.push_back({"stereo", targets, project});
}
void NoteCrop(orvel_Tool*, const std::vector<RenderNode*>& targets, PlxProject* project) {
    s_Opened.push_back({"crop", targets, project});
}
void NoteMetaData(orvel_Tool*, const std::vector<RenderNode*>& targets) {
    s_Opened.push_back({"metadata", targets, nullptr});
}
} // namespace

TEST_F(CutContextMenuTest, ItemDialogsTakeTheNodeOrTheSelectedVersionsThroughTheirOpeners) {
    Build({1, 2, 1});
    Show();
    Bind();
    _ClipV* v00 = ClipFindVersion(TrackClipAt(track, 0), 0);
    _ClipV* v11 = ClipFindVersion(TrackClipAt(track, 1), 1);
    _ClipV* v20 = ClipFindVersion(TrackClipAt(track, 2), 0);
    // The base's commands (the recording view overrides them).
    const struct {
        const char* kind;
        // Lambdas without captures convert to function pointers, which lets one table hold the
        // install, remove and call steps of every dialog. The call names CutView explicitly to get
        // past the recording override.
        void (*install)();
        void (*remove)();
        void (*open)(CutView*, void*);
    } dialogs[] = {
        {"color", [] { SetCutColorAdjustOpener(&NoteColor); }, [] { SetCutColorAdjustOpener(nullptr); },
         [](CutView* v, void* node) { v->CutView::OpenColorAdjust(node); }},
        {"stereo", [] { SetCutStereoAdjustOpener(&NoteStereo); }, [] { SetCutStereoAdjustOpener(nullptr); },
         [](CutView* v, void* node) { v->CutView::OpenStereoAdjust(node); }},
        {"crop", [] { SetCutCropOpener(&NoteCrop); }, [] { SetCutCropOpener(nullptr); },
         [](CutView* v, void* node) { v->CutView::OpenCrop(node); }},
        {"metadata", [] { SetCutMetaDataOpener(&NoteMetaData); }, [] { SetCutMetaDataOpener(nullptr); },
         [](CutView* v, void* node) { v->CutView::OpenMetaData(node); }},
    };
    // Selected: version 0 of clip 0, the whole clip 1 (no version), a slot past the track's end,
    // version 1 of clip 1.
    cut->selection = {{0, 0, nullptr, track, project},
                      {1, -1, nullptr, track, project},
                      {7, 0, nullptr, track, project},
                      {1, 1, nullptr, track, project}};
    for (const auto& dialog : dialogs) {
        s_Opened.clear();
        auto open = [&](void* node) {
            console.clear();
            testing::internal::CaptureStdout();
            dialog.open(cut, node);
            console = testing::internal::GetCapturedStdout();
        };
        // Runs before install, when no opener is set, so an empty list shows that the command
        // copes without one.
        open(nullptr);
        EXPECT_TRUE(s_Opened.empty()) << dialog.kind << ": nothing opens without an opener";
        dialog.install();
        open(nullptr);
        ASSERT_EQ(s_Opened.size(), 1u) << dialog.kind;
        EXPECT_EQ(s_Opened[0].kind, dialog.kind);
        EXPECT_EQ(s_Opened[0].targets, (std::vector<RenderNode*>{v00, v11})) << dialog.kind;
        size_t warnings = 0;
        // Counts the occurrences by searching again from one character past the last hit.
        for (size_t at = console.find("WARNING: Item media not found\n"); at != std::string::npos;
             at = console.find("WARNING: Item media not found\n", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 2u) << dialog.kind << ": one per record without media";
        if (std::string(dialog.kind) != "metadata") {
            EXPECT_EQ(s_Opened[0].project, project);
        }
        // A node given by the caller replaces the selection, which is still set and would
        // otherwise give two targets.
        open(v20);
        ASSERT_EQ(s_Opened.size(), 2u);
        EXPECT_EQ(s_Opened[1].targets, std::vector<RenderNode*>{v20}) << dialog.kind << ": the node alone";
        // The opener setting is not tied to the fixture, so it is taken out again before the next
        // dialog and the next test.
        dialog.remove();
    }
}

// ---- Audio ----

TEST_F(CutContextMenuTest, InsertAudioAttachesAWaveFileByScriptAndOpensThePanel) {
    Build({1, 1});
    Show();
    Bind();
    auto* item = static_cast<Thumb_Item*>(GetVersionItem(project, track, 0, 0));
    _Loader* loader = GetObjectLoader(item);
    ASSERT_NE(loader, nullptr);
    struct PanelTools : CompNotingTools {
        bool OpenAudioPanel(brelView*, void* loader) override {
            panels.push_back(loader);
            return true;
        }
        std::vector<void*> panels;
    } panels;
    // Replaces the services set in SetUp with a local object, so the last line of the test has to
    // put comps back before panels goes out of scope.
    SetReviewToolServices(&panels);
    auto insert = [&] {
        console.clear();
        testing::internal::CaptureStdout();
        // The mark is taken just before the command. Reading from it afterwards yields only the
        // console lines this call added, which are joined to the captured stdout because messages
        // are looked for in both.
        const uint32_t mark = App_Plx::ConsoleLineCount();
        cut->CutView::InsertAudio(item);
        console = testing::internal::GetCapturedStdout();
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            console += piece;
    };
    // Cancelled, then a file that is no wave: nothing runs, the panel opens all the same.
    requester.Cancel();
    insert();
    requester.Answer("/media/a/b.mp3", 2); // the "All" filter adds no extension
    insert();
    EXPECT_EQ(console.find("Insert audio"), std::string::npos);
    EXPECT_EQ(loader->refAudioFilename, nullptr);
    // The panel opened on the item's loader both times, although neither answer led to an attached
    // file.
    EXPECT_EQ(panels.panels, (std::vector<void*>{loader, loader}));
    ASSERT_EQ(requester.requests.size(), 2u);

    // A wave file: three lines, the path in the internal form with its backslashes doubled.
    item->name = "shot \"1\"\nname";
    requester.Answer("/media/a/b.wav");
    insert();
    EXPECT_NE(console.find("Insert audio to item\n"), std::string::npos);
    // The answer /media/a/b.wav becomes \media\a\b.wav inside, and each backslash is doubled in
    // the script's string. The C++ literal doubles them once more. The loader ends up with the
    // single form.
    EXPECT_NE(console.find("item:RefAudioFilename( \"\\\\media\\\\a\\\\b.wav\" )"), std::string::npos)
        << console;
    ASSERT_NE(loader->refAudioFilename, nullptr) << "the quoted name found the item";
    EXPECT_STREQ(loader->refAudioFilename, "\\media\\a\\b.wav");
    EXPECT_EQ(panels.panels.size(), 3u);

    // With an audio file already: the panel only, no requester.
    insert();
    // The count stays at three, for the cancelled, the mp3 and the wave request.
    EXPECT_EQ(requester.requests.size(), 3u);
    EXPECT_EQ(panels.panels.size(), 4u);

    // Paths that would end or escape a badly quoted literal arrive byte for byte.
    for (const std::string path :
         {"/m/it's \"x\".wav", "/m/a]]b\\c.wave", "/m/line\nbreak\r.wav", "/m/\")\nos.exit(1)--.wav"}) {
        // The file name has to be cleared before each path, because an item that already has audio
        // gets the panel without a requester. It is released with free and set to null so that the
        // next attachment starts clean.
        std::free(loader->refAudioFilename);
        loader->refAudioFilename = nullptr;
        requester.Answer(path, 2);
        insert();
        // Only slashes change: /m/a]]b\c.wave is expected as \m\a]]b\c.wave, while quotes,
        // brackets and line breaks stay as they were.
        std::string internal = path;
        std::replace(internal.begin(), internal.end(), '/', '\\');
        ASSERT_NE(loader->refAudioFilename, nullptr) << path;
        EXPECT_EQ(std::string(loader->refAudioFilename), internal);
    }
    SetReviewToolServices(&comps);
}

// ---- Revealing files ----

namespace {
// A stand-in opener that appends the folder it is given as a line of folder/log; the lines that
// have come after count runs waited for.
std::string WriteAppendingOpener(const std::string& folder) {
    // The stub is a small shell script, so it needs the execute permission set below. It writes
    // its first argument with printf, one line per run, and the folder's path is built into the
    // script as the place of the log.
    const std::string stub = folder + "/opener";
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << folder << "/log\"\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    return stub;
}
// The opener may still be running when the reveal returns, so the log is read afresh on each poll
// until it has enough lines; a log not there yet counts as empty. After ten seconds the lines
// found so far are returned and the caller's comparison fails. Removing the log lets the next call
// count from zero.
std::vector<std::string> OpenerLines(const std::string& folder, size_t count) {
    std::vector<std::string> lines;
    WaitFor(
        [&] {
            lines.clear();
            std::ifstream in(folder + "/log");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= count;
        },
        std::chrono::seconds(10));
    std::filesystem::remove(folder + "/log");
    return lines;
}
} // namespace

TEST_F(CutContextMenuTest, RevealShowsTheMediaFolderOrEveryProxyFolder) {
    // One clip with two versions: version 0 stays an image sequence and version 1 is turned into a
    // movie further down.
    Build({2});
    Show();
    Bind();
    TempFolder opened;
    SetDesktopOpener(WriteAppendingOpener(opened.Path()).c_str());
    auto* item = static_cast<Thumb_Item*>(GetVersionItem(project, track, 0, 0));
    // Kind 0: the folder of the sequence's first file.
    cut->CutView::RevealItemFiles(item, 0);
    EXPECT_EQ(OpenerLines(opened.Path(), 1),
              std::vector<std::string>{std::filesystem::path(temp / "c0v0.0001.png").parent_path().string()});

    // A movie: the movie file's folder, not the sequence's.
    std::filesystem::create_directories(temp / "movies");
    // The content does not matter here, only the folder the file lies in; what OpenMovie prints
    // about it is captured.
    std::ofstream(temp / "movies/take.mov") << "not a movie";
    auto* movie = static_cast<Thumb_Item*>(GetVersionItem(project, track, 0, 1));
    testing::internal::CaptureStdout();
    GetObjectLoader(movie)->OpenMovie(InternalPath((temp / "movies/take.mov").c_str()).c_str());
    cut->CutView::RevealItemMedia(movie);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(OpenerLines(opened.Path(), 1), std::vector<std::string>{temp / "movies"});

    // Kind 2 (proxy 1) with two mirror folders: one reveal per listed path.
    MirrorOnlyCache mirrors;
    RenderSystem* system = engine->GetRenderSystem();
    ASSERT_NE(system, nullptr);
    // The cache is a local of this test, so the render system's pointer to it is cleared right
    // after the reveal, before the object goes away.
    system->frameCache = &mirrors;
    mirrors.AddMirror(InternalPath((temp / "mirrorA").c_str()).c_str());
    mirrors.AddMirror(InternalPath((temp / "mirrorB").c_str()).c_str());
    cut->CutView::RevealItemFiles(item, 2);
    system->frameCache = nullptr;
    std::vector<std::string> proxies = OpenerLines(opened.Path(), 2);
    ASSERT_EQ(proxies.size(), 2u);
    // The two openers may write their lines in either order, so they are sorted before each is
    // matched to a mirror.
    std::sort(proxies.begin(), proxies.end());
    // rfind with position 0 can match only at the start, which makes this a prefix test: the
    // folder must lie below mirrorA, wherever exactly the proxy path ends.
    EXPECT_EQ(proxies[0].rfind(temp / "mirrorA/", 0), 0u) << proxies[0];
    EXPECT_EQ(proxies[1].rfind(temp / "mirrorB/", 0), 0u) << proxies[1];
    // The stub lives in a temporary folder that goes with the test, so the setting must not keep
    // pointing at it.
    SetDesktopOpener(nullptr);
}
