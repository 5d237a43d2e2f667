// The in-view menu bar and the commands of its menus through the recording device (glyphs 8 x 10
// pixels) with injected pointer and clicks on 1600 x 300 panes: the content built from a "Scripts:"
// map with two roots, the geometry of titles, slots and icons in the cut view and the main player
// view, the band taking every click, the script runs, and every command of the menus recorded on
// fakes of the project services, the project operations, the player host and the bar's actions.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "RenderDevices/LowLevel2/tests/TestPathMapHost.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"
#include "tools/MenuBarCommands.h"
#include "tools/MenuBarTool.h"
#include "tools/MenuTool.h"
#include "views/PlayerHost.h"
#include "views/cut/CutView.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"
#include "views/player/View_Player.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Tool = ReviewToolServices::Tool;

namespace {

// Every outside effect of the bar and its commands, in order.
std::vector<std::string>* s_BarLog = nullptr;
void Log(const std::string& line) {
    if (s_BarLog) s_BarLog->push_back(line);
}

// The project services: the slots are the project's own fields, and the commands are logged.
class BarProjects : public FakeProjects {
public:
    LutEntry* LutSlot(PlxProject* project, int32_t slot, bool* on) override {
        if (on) *on = project->LutSlotOn[slot] != 0;
        return project->LutSlots[slot];
    }
    ProjectGuide* GuideSlot(PlxProject* project, int32_t slot, bool* on) override {
        if (on) *on = project->GuideSlotOn[slot] != 0;
        return project->GuideSlots[slot];
    }
    void SetLutSlotOn(PlxProject* project, int32_t slot, bool on) override { project->LutSlotOn[slot] = on; }
    void SetGuideSlotOn(PlxProject* project, int32_t slot, bool on) override {
        project->GuideSlotOn[slot] = on;
    }
    void SetNeedsSaving(PlxProject*) override { Log("SetNeedsSaving"); }
    bool AllowChanges(PlxProject*, bool showMessage) override {
        Log("AllowChanges");
        return !readOnly;
    }
    std::string FilePath(PlxProject*) override { return filePath; }
    void NewProjectWithEmptySub() override { Log("NewProjectWithEmptySub"); }
    void OpenProject() override { Log("OpenProject"); }
    void SaveProject(PlxProject*, bool) override { Log("SaveProject"); }
    void SaveProjectAs(PlxProject*, bool) override { Log("SaveProjectAs"); }
    void WriteRecentProjects() override { Log("WriteRecentProjects"); }
    void ReleaseLock(PlxProject*) override { Log("ReleaseLock"); }

    bool readOnly = false;
    std::string filePath = "Projects:a.plx";
};

class BarOperations : public ProjectOperations {
public:
    BarOperations() { SetProjectOperations(this); }
    ~BarOperations() override { SetProjectOperations(nullptr); }
    void ActivateProject(PlxProject*, bool lock, bool readOnly) override {
        Log("ActivateProject(" + std::to_string(lock) + "," + std::to_string(readOnly) + ")");
    }
};

// The player host as the application's: its menu-bar choices go to the review tools' commands.
class BarHost : public PlayerHost {
public:
    BarHost() { SetPlayerHost(this); }
    ~BarHost() override { SetPlayerHost(nullptr); }
    View_Player* MainPlayer() override { return mainPlayer; }
    bool IsAnyToolOpen() override { return toolOpen; }
    void OpenChat(PlxProject*, void* item, int32_t, int32_t) override {
        Log(item ? "OpenChat(item)" : "OpenChat");
    }
    void FlushCaches(bool askCompositor) override {
        Log("FlushCaches(" + std::to_string(askCompositor) + ")");
    }
    void ToggleMute() override { Log("ToggleMute"); }
    void RunMenuBarCommand(PaneView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) override {
        ReviewTools().RunMenuBarCommand(pane, kind, id, item, rightClick);
    }
    View_Player* mainPlayer = nullptr;
    bool toolOpen = false;
};

class BarActions : public MenuBarActions {
public:
    BarActions() { SetMenuBarActions(this); }
    ~BarActions() override { SetMenuBarActions(nullptr); }
    void ImportMedia() override { Log("ImportMedia"); }
    void RunScriptFile(const char* path) override { Log(std::string("RunScriptFile(") + path + ")"); }
    void OpenScriptFile(const char* path) override { Log(std::string("OpenScriptFile(") + path + ")"); }
};

// The cut view with its selection commands and preferences logged.
class BarCut : public CutView {
public:
    void CutSelection() override { Log("Cut view Cut"); }
    void CopySelection() override { Log("Cut view Copy"); }
    void PasteClipsScript() override { Log("Cut view Paste"); }
    void DeleteSelection() override { Log("Cut view Delete"); }
    void OpenPreferences() override { Log("Cut view Preferences"); }
};

// The main player view with its dialog commands logged.
class BarPlayer : public View_Player {
public:
    void OpenColorAdjust(bool toggle) override { Log("OpenColorAdjust"); }
    void OpenMetadata(bool toggle) override { Log("OpenMetadata"); }
    void OpenStereoAdjust(bool toggle) override { Log("OpenStereoAdjust"); }
    void OpenStereoCrop(bool toggle) override { Log("OpenStereoCrop"); }
    void OpenPlayerColorAdjust() override { Log("OpenPlayerColorAdjust"); }
    void ToggleVersionCompare() override { Log("ToggleVersionCompare"); }
};

void WriteFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "-- script\n";
}

} // namespace

TEST(MenuBarContentTest, ScriptFoldersOfTwoRootsAndTheConfiguredEntries) {
    TempFolder fixture;
    const std::filesystem::path root(fixture.Path());
    const std::filesystem::path one = root / "one", two = root / "two";
    WriteFile(one / "Grade" / "a.lua");
    WriteFile(one / "Grade" / "d.lua.bak");
    WriteFile(one / "Grade" / "deep" / "z.lua"); // second level: no menu of its own
    WriteFile(one / "project" / "p.lua");
    WriteFile(one / "SELECTION" / "s.lua");
    WriteFile(one / "scripts" / "own.lua");
    std::filesystem::create_directories(one / "Empty");
    WriteFile(two / "grade" / "c.py3");
    WriteFile(two / "grade" / "b.PY");
    WriteFile(two / "grade" / "e.txt");
    const std::string roots = InternalPath(one.c_str()) + "\\;" + InternalPath(two.c_str()) + "\\";
    TestPathMapHost maps({{"Scripts:", roots}});

    const std::vector<ScriptMenuEntryText> configured{{"Render", "Scripts:Render.lua"},
                                                      {"Publish", "Scripts:Publish.py"}};
    const MenuBarContent content = BuildMenuBarContentFrom("Scripts:", configured);
    EXPECT_EQ(content.titles, (std::vector<std::string>{"Load media...", "Project", "Selection", "Empty",
                                                        "Grade", "scripts"}));
    ASSERT_EQ(content.menus.size(), content.titles.size());
    EXPECT_TRUE(content.menus[0].items.empty());
    EXPECT_EQ(content.menus[1].items.size(), 10u);
    EXPECT_EQ(content.menus[1].playerEnable, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(content.menus[2].items, (std::vector<std::string>{"Cut", "Copy", "Paste", "Delete"}));
    EXPECT_TRUE(content.menus[2].playerEnable.empty());
    EXPECT_TRUE(content.menus[3].items.empty());
    // "Grade" of both roots in one menu, each folder's files in name order, without their endings.
    EXPECT_EQ(content.menus[4].items, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(content.menus[4].scripts.size(), 3u);
    EXPECT_NE(content.menus[4].scripts[0].find("Grade\\a.lua"), std::string::npos)
        << content.menus[4].scripts[0];
    EXPECT_NE(content.menus[4].scripts[1].find("grade\\b.PY"), std::string::npos)
        << content.menus[4].scripts[1];
    // The configured entries join the folder named "scripts" after its own files.
    EXPECT_EQ(content.menus[5].items, (std::vector<std::string>{"own", "Render", "Publish"}));
    EXPECT_EQ(content.menus[5].scripts[2], "Scripts:Publish.py");

    // No toolbar folder: the three fixed menus, silently.
    testing::internal::CaptureStdout();
    const MenuBarContent bare = BuildMenuBarContentFrom("Scripts:toolbar\\", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bare.titles, (std::vector<std::string>{"Load media...", "Project", "Selection"}));
}

class MenuBarTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        s_BarLog = &log;
        project = new PlxProject(&app, nullptr, nullptr, "bar");
        project->IncRef();
        projects.active = project;
        SetRequester(&requester);
        ShowCut();
        ReviewTools().CreateGlobalTools();
        ReviewTools().CreateViewTools();
        bar = TheMenuBar();
        ASSERT_NE(bar, nullptr);
        menu = static_cast<Menu_Tool*>(InstalledReviewTools().Slot(Tool::Menu).instance);
        ASSERT_NE(menu, nullptr);
        // The fixed menus and one script menu "Grade" (content index 3) and an empty one.
        bar->content = BuildMenuBarContentFrom("", {});
        bar->content.titles.push_back("Grade");
        bar->content.menus.push_back(
            {{"a", "b"}, {"Scripts:toolbar\\Grade\\a.lua", "Scripts:toolbar\\Grade\\b.py"}, {}});
        bar->content.titles.push_back("Nix");
        bar->content.menus.emplace_back();
    }
    void TearDown() override {
        if (player) {
            player->Shutdown();
            player.reset();
        }
        if (cut) {
            cut->Shutdown();
            delete cut;
            cut = nullptr;
        }
        SetRequester(nullptr);
        ResetInstalledTools();
        project->DecRef();
        s_BarLog = nullptr;
        ToolPaneFixture::TearDown();
    }
    // The cut view shown over the whole window (1600 x 300), as the panes of Show are.
    void ShowCut() {
        WinView* target = window->AddWinView("Cut", true);
        target->SetRect(0, 0, 1600, 300);
        cut = new BarCut;
        cut->Init("Cut", &engine);
        cut->AddToWinView(target);
        cut->Attach(target);
        cut->UpdateLayout();
        target->RemoveView(cut);
    }
    // The main player view shown in its own target of the window (also 1600 x 300).
    void ShowPlayer() {
        WinView* target = window->AddWinView("Full", true);
        target->SetRect(0, 0, 1600, 300);
        player = std::make_unique<BarPlayer>();
        player->Init("Player", &engine);
        player->AddToWinView(target);
        player->Attach(target);
        player->UpdateLayout();
        player->mainViewport.SetContentRect({0, 0, 1600, 300});
        player->mainViewport.SetWindowRect({0, 0, 1600, 300});
        target->RemoveView(player.get());
        host.mainPlayer = player.get();
    }
    // A left (or right) click at (x, y) given to the bar bound to the pane.
    bool Click(brelView* pane, float x, float y, uint64_t button = INPUT_LEFT) {
        ReviewTools().BindMenuBar(pane);
        Press(button, x, y);
        const bool used = ReviewTools().ProcessTool(Tool::MenuBar, pane, 0);
        Release(button);
        return used;
    }
    // What the last click opened: "kind/id", or "" when the popup menu is not open.
    std::string Opened(brelView* pane) {
        if (!menu->BoundTo(pane)) return "";
        const std::string opened = std::to_string(menu->kind) + "/" + std::to_string(menu->id);
        menu->Close();
        return opened;
    }
    // Chooses item k of the open popup menu through the pane's own menu handling.
    void Choose(brelView* pane, int32_t k, uint64_t button = INPUT_LEFT) {
        const MenuLevel& level = menu->levels[0];
        Move(float((level.left + level.right) / 2), float(level.top + 16 + 20 * k));
        Press(button, pointerX, pointerY);
        if (pane == player.get()) {
            player->HandleInput();
        } else {
            const ReviewToolServices::MenuChoice choice = ReviewTools().MenuInput(pane);
            if (choice.item >= 0)
                ReviewTools().RunMenuBarCommand(pane, choice.kind, choice.id, choice.item, choice.rightClick);
        }
        Release(button);
    }

    BarProjects projects;
    BarOperations operations;
    BarHost host;
    BarActions actions;
    ScriptedRequester requester;
    std::vector<std::string> log;
    PlxProject* project = nullptr;
    BarCut* cut = nullptr;
    std::unique_ptr<BarPlayer> player;
    MenuBar_Tool* bar = nullptr;
    Menu_Tool* menu = nullptr;
};

TEST_F(MenuBarTest, TitlesSlotsAndIconsSitWhereTheWidthsPutThem) {
    ShowPlayer();
    // Widths (8 per glyph, + 20): "Load media..." 124, "Project" 76, "Selection" 92, "Grade" 60,
    // "Nix" 44. Cut view: S = 396, titles from 800 - 198 = 602; the player hides "Selection":
    // S = 304, titles from 648.
    const struct {
        bool inPlayer;
        float x;
        std::string opened; // "kind/id"; "import": the media import; "": nothing
    } cases[] = {
        {false, 602, "import"}, {false, 725, "import"}, {false, 726, "5/1"},
        {false, 801, "5/1"},    {false, 802, "5/2"},    {false, 894, "5/3"},
        {false, 953, "5/3"},    {false, 954, ""}, // "Nix": empty
        {false, 601, ""},       {false, 1148, "6/0"},   {false, 1164, "6/0"},
        {false, 1165, ""},      {false, 1166, "6/1"},   {false, 1220, "6/4"},
        {false, 1377, "7/0"},   {false, 1449, "7/4"},   {false, 5, ""},
        {true, 648, "import"},  {true, 772, "5/1"},     {true, 848, "5/3"},
        {true, 908, ""},        {true, 1102, "6/0"},    {true, 1331, "7/0"},
    };
    for (const auto& c : cases) {
        log.clear();
        brelView* pane = c.inPlayer ? static_cast<brelView*>(player.get()) : cut;
        EXPECT_TRUE(Click(pane, c.x, 290)) << c.x << ": the band takes the click";
        const std::string opened = Opened(pane);
        if (c.opened == "import") {
            EXPECT_EQ(opened, "") << c.x;
            EXPECT_EQ(log, (std::vector<std::string>{"AllowChanges", "ImportMedia"})) << c.x;
        } else {
            EXPECT_EQ(opened, c.opened) << c.x << (c.inPlayer ? " in the player" : " in the cut view");
        }
    }
    // Above the band nothing is taken.
    EXPECT_FALSE(Click(cut, 700, 269));
    // The player's "Project" menu has "Preferences..." disabled; the cut view's none.
    Click(player.get(), 772, 290);
    ASSERT_TRUE(menu->BoundTo(player.get()));
    EXPECT_EQ(menu->levels[0].enable, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1}));
    menu->Close();
    Click(cut, 726, 290);
    EXPECT_TRUE(menu->levels[0].enable.empty());
    menu->Close();

    // The icons: the player ones only while the main player view has its window. Player S = 304:
    // mute 800 + 152 + 558, viewer colour adjust + 249, version compare + 518; the clip icons left
    // of the titles at 648 - 150, - 190, - 230, - 270.
    const struct {
        float x;
        uint64_t button;
        const char* logged;
    } icons[] = {
        {1510, INPUT_LEFT, "ToggleMute"},
        {1539, INPUT_LEFT, "ToggleMute"},
        {1201, INPUT_RIGHT, "OpenPlayerColorAdjust"},
        {1470, INPUT_LEFT, "ToggleVersionCompare"},
        {498, INPUT_RIGHT, "OpenColorAdjust"},
        {458, INPUT_LEFT, "OpenStereoAdjust"},
        {418, INPUT_LEFT, "OpenStereoCrop"},
        {378, INPUT_LEFT, "OpenMetadata"},
    };
    for (const auto& icon : icons) {
        log.clear();
        Click(player.get(), icon.x, 290, icon.button);
        EXPECT_EQ(log, std::vector<std::string>{icon.logged}) << icon.x;
    }
    // In the cut view (S = 396) the mute icon is at 1556 and the player icons are still there
    // while the main player view has its window; without it only the mute icon is left.
    log.clear();
    Click(cut, 1556, 290);
    Click(cut, 452, 290); // clip colour adjust: 602 - 150
    EXPECT_EQ(log, (std::vector<std::string>{"ToggleMute", "OpenColorAdjust"}));
    BarPlayer unshown;
    host.mainPlayer = &unshown;
    log.clear();
    Click(cut, 1556, 290);
    Click(cut, 452, 290);
    EXPECT_EQ(log, std::vector<std::string>{"ToggleMute"});
    host.mainPlayer = player.get();
    // While a tool is open nothing is hot.
    host.toolOpen = true;
    log.clear();
    Click(cut, 1556, 290);
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(Opened(cut), "");
}

TEST_F(MenuBarTest, DrawingTheBandTitlesAndSlots) {
    LutEntry* lut = project->AddLut("Media:luts/film.cube", false);
    project->LutSlots[1] = lut;
    project->LutSlots[2] = lut;
    project->LutSlotOn[2] = 1;
    ReviewTools().BindMenuBar(cut);
    Move(730, 290); // over "Project"
    const std::vector<RecordedOp> drawn =
        Drawing(cut, [&] { ReviewTools().ProcessTool(Tool::MenuBar, cut, 1); });
    // The band over the whole width.
    const std::vector<FilledRect> fills = FilledRects(drawn);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].left, 0);
    EXPECT_EQ(fills[0].top, 270);
    EXPECT_EQ(fills[0].right, 1600);
    EXPECT_EQ(fills[0].bottom, 300);
    // Title texts centred on their boxes at top + 17, slot labels and numbers at B - 13.
    const std::vector<DrawnText> texts = DrawnTexts(drawn);
    auto find = [&](const std::string& text) -> const DrawnText* {
        for (const DrawnText& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    };
    ASSERT_NE(find("Project"), nullptr);
    EXPECT_EQ(find("Project")->x, (726 + 802) / 2 - 28);
    EXPECT_EQ(find("Project")->y, 287);
    ASSERT_NE(find("Lut "), nullptr);
    EXPECT_EQ(find("Lut ")->x, 1148 - 6 - 32);
    ASSERT_NE(find("Guide "), nullptr);
    EXPECT_EQ(find("Guide ")->x, 1377 - 6 - 48);
    // Slot numbers: empty grey, filled green, active yellow.
    ASSERT_NE(find("1"), nullptr);
    EXPECT_EQ(find("1")->x, (2 * 1148 + 17) / 2 - 4);
    EXPECT_NEAR(find("1")->r * 255, 80, 0.5);
    EXPECT_NEAR(find("2")->g * 255, 130, 0.5);
    EXPECT_NEAR(find("3")->r * 255, 150, 0.5);
    EXPECT_NEAR(find("3")->b * 255, 0, 0.5);
    // Outlines: the hot title's box one pixel inside, and the slot boxes.
    std::vector<std::vector<double>> rects;
    for (const RecordedOp& op : drawn)
        if (op.opcode == 22) rects.push_back(op.args);
    auto hasRect = [&](double l, double t, double r, double b) {
        for (const auto& rect : rects)
            if (rect[0] == l + 0.5 && rect[1] == t + 0.5 && rect[2] == r - 0.5 && rect[3] == b - 0.5)
                return true;
        return false;
    };
    EXPECT_TRUE(hasRect(727, 271, 801, 299)) << "the title box";
    EXPECT_TRUE(hasRect(1149, 271, 1164, 299)) << "LUT slot 0";
    EXPECT_TRUE(hasRect(1378, 271, 1393, 299)) << "guide slot 0";
    EXPECT_TRUE(hasRect(1557, 271, 1585, 299)) << "the mute icon";
}

TEST_F(MenuBarTest, SlotHintsClicksAndThePopupMenusTurn) {
    LutEntry* lut = project->AddLut("Media:luts/film.cube", false);
    project->LutSlots[0] = lut;
    ReviewTools().BindMenuBar(cut);
    // A filled slot hints its file name, an empty one nothing.
    Move(1150, 290);
    ReviewTools().ProcessTool(Tool::MenuBar, cut, 0);
    EXPECT_EQ(MouseInfo::Texts(), std::vector<std::string>{"film.cube"});
    MouseInfo::Clear();
    Move(1168, 290);
    ReviewTools().ProcessTool(Tool::MenuBar, cut, 0);
    EXPECT_TRUE(MouseInfo::Texts().empty());
    // A left click toggles a filled slot, a right click opens its menu with the project's LUTs.
    Click(cut, 1150, 290);
    EXPECT_EQ(project->LutSlotOn[0], 1);
    EXPECT_EQ(Opened(cut), "");
    Click(cut, 1150, 290, INPUT_RIGHT);
    ASSERT_TRUE(menu->BoundTo(cut));
    EXPECT_EQ(menu->levels[0].items, (std::vector<std::string>{"Load LUT...", "Remove", "film.cube"}));
    // While the popup menu is open on the pane the bar takes nothing, not even the band.
    EXPECT_FALSE(Click(cut, 1150, 290));
    EXPECT_EQ(project->LutSlotOn[0], 1);
    menu->Close();
}

TEST_F(MenuBarTest, ScriptItemsRunOrOpenTheirFile) {
    testing::internal::CaptureStdout();
    bar->RunScript(3, 1, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Executing 'Scripts:toolbar\\Grade\\b.py'\n");
    EXPECT_EQ(log, std::vector<std::string>{"RunScriptFile(Scripts:toolbar\\Grade\\b.py)"});
    log.clear();
    testing::internal::CaptureStdout();
    bar->RunScript(3, 0, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log, std::vector<std::string>{"OpenScriptFile(Scripts:toolbar\\Grade\\a.lua)"});
    // Out of range: nothing.
    log.clear();
    bar->RunScript(3, 2, false);
    bar->RunScript(9, 0, false);
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuBarTest, CommandsOfTheMenusInBothPanes) {
    ShowPlayer();
    project->AddLut("Media:luts/a.cube", false);
    project->AddLut("Media:luts/b.cube", false);
    const struct {
        bool inPlayer;
        int32_t kind, id, item;
        bool right;
        std::vector<std::string> logged;
    } rows[] = {
        {false, 5, 1, 0, false, {"OpenChat"}},
        {false, 5, 1, 1, false, {"NewProjectWithEmptySub"}},
        {true, 5, 1, 1, true, {"NewProjectWithEmptySub"}}, // a right click acts as a left one
        {false, 5, 1, 2, false, {"OpenProject"}},
        {true, 5, 1, 3, false, {"SaveProject"}},
        {false, 5, 1, 4, false, {"SaveProjectAs"}},
        {false, 5, 1, 5, false, {"Cut view Preferences"}},
        {true, 5, 1, 5, false, {}},
        {false, 5, 1, 6, false, {"ActivateProject(1,0)"}},
        {true, 5, 1, 7, false, {"ActivateProject(1,1)"}},
        {false, 5, 1, 8, true, {"WriteRecentProjects", "ReleaseLock"}},
        {true, 5, 1, 9, false, {"FlushCaches(1)"}},
        {false, 5, 2, 0, false, {"AllowChanges", "Cut view Cut"}},
        {false, 5, 2, 1, false, {"Cut view Copy"}},
        {false, 5, 2, 2, false, {"Cut view Paste"}},
        {false, 5, 2, 3, false, {"AllowChanges", "Cut view Delete"}},
        {true, 5, 2, 0, false, {}},
        {false, 5, 3, 0, false, {"RunScriptFile(Scripts:toolbar\\Grade\\a.lua)"}},
        {true, 5, 3, 1, true, {"OpenScriptFile(Scripts:toolbar\\Grade\\b.py)"}},
        {false, 6, 2, 1, false, {"SetNeedsSaving"}}, // "Remove" on an empty slot
        {false, 6, 2, 4, false, {}},                 // past the changed list: nothing
        {true, 7, 2, 2, false, {}},
    };
    for (const auto& row : rows) {
        log.clear();
        brelView* pane = row.inPlayer ? static_cast<brelView*>(player.get()) : cut;
        ReviewTools().RunMenuBarCommand(pane, row.kind, row.id, row.item, row.right);
        EXPECT_EQ(log, row.logged) << row.kind << "/" << row.id << " item " << row.item
                                   << (row.inPlayer ? " in the player" : " in the cut view");
    }
    EXPECT_EQ(project->LutSlots[2], nullptr);

    // "Comments..." in the player: a project without a file asks to be saved first.
    projects.filePath = "";
    log.clear();
    ReviewTools().RunMenuBarCommand(player.get(), 5, 1, 0, false);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ReviewTools().DialogBoxShowing());
    ReviewTools().DeleteDialogBox();
    projects.filePath = "Projects:a.plx";
    ReviewTools().RunMenuBarCommand(player.get(), 5, 1, 0, false);
    EXPECT_EQ(log, std::vector<std::string>{"OpenChat"});

    // Over a pane that is neither the cut view nor the player, the cut view's commands do nothing.
    NavigatingPane* other = Show(0, 0, 1600, 300);
    log.clear();
    for (int32_t item = 0; item < 4; ++item)
        ReviewTools().RunMenuBarCommand(other, 5, 2, item, false);
    ReviewTools().RunMenuBarCommand(other, 5, 1, 5, false);
    EXPECT_TRUE(log.empty());

    // A read-only project: "Cut" only copies and "Delete" does nothing.
    projects.readOnly = true;
    log.clear();
    ReviewTools().RunMenuBarCommand(cut, 5, 2, 0, false);
    ReviewTools().RunMenuBarCommand(cut, 5, 2, 3, false);
    EXPECT_EQ(log, (std::vector<std::string>{"AllowChanges", "Cut view Copy", "AllowChanges"}));
}

TEST_F(MenuBarTest, LutAndGuideSlotItems) {
    ShowPlayer();
    LutEntry* a = project->AddLut("Media:luts/a.cube", false);
    LutEntry* b = project->AddLut("Media:luts/b.cube", false);
    project->LutSlots[0] = a;
    project->LutSlotOn[0] = 1;
    // A listed LUT in the cut view fills the slot and leaves it off.
    ReviewTools().RunMenuBarCommand(cut, 6, 3, 3, false);
    EXPECT_EQ(project->LutSlots[3], b);
    EXPECT_EQ(project->LutSlotOn[3], 0);
    EXPECT_EQ(project->LutSlotOn[0], 1);
    // The same in the player switches it on and every other LUT slot off.
    ReviewTools().RunMenuBarCommand(player.get(), 6, 3, 3, false);
    EXPECT_EQ(project->LutSlotOn[3], 1);
    EXPECT_EQ(project->LutSlotOn[0], 0);
    // "Remove" switches it off and empties it.
    log.clear();
    ReviewTools().RunMenuBarCommand(player.get(), 6, 3, 1, false);
    EXPECT_EQ(project->LutSlots[3], nullptr);
    EXPECT_EQ(project->LutSlotOn[3], 0);
    EXPECT_EQ(log, std::vector<std::string>{"SetNeedsSaving"});
    // "Load LUT...": a chosen file fills and switches on the slot; a cancelled requester leaves
    // the slot's LUT but switches it off.
    requester.Answer("/luts/c.cube");
    ReviewTools().RunMenuBarCommand(cut, 6, 4, 0, false);
    ASSERT_NE(project->LutSlots[4], nullptr);
    EXPECT_STREQ(project->LutSlots[4]->Name(), "c.cube");
    EXPECT_EQ(project->LutSlotOn[4], 1);
    requester.Cancel();
    ReviewTools().RunMenuBarCommand(cut, 6, 4, 0, false);
    EXPECT_NE(project->LutSlots[4], nullptr);
    EXPECT_EQ(project->LutSlotOn[4], 0);

    // Guides: a cancelled "Load Guide..." clears the active mark; listed guides switch on in both
    // panes, several at once; past the list nothing happens.
    auto* guide = new ProjectGuide(project);
    guide->name = "TV safe";
    project->Guides.push_back(guide);
    project->GuideSlots[1] = guide;
    project->GuideSlotOn[1] = 1;
    requester.Cancel();
    ReviewTools().RunMenuBarCommand(cut, 7, 1, 0, false);
    EXPECT_EQ(project->GuideSlots[1], guide);
    EXPECT_EQ(project->GuideSlotOn[1], 0);
    ReviewTools().RunMenuBarCommand(cut, 7, 0, 2, false);
    ReviewTools().RunMenuBarCommand(player.get(), 7, 1, 2, false);
    EXPECT_EQ(project->GuideSlots[0], guide);
    EXPECT_EQ(project->GuideSlotOn[0], 1);
    EXPECT_EQ(project->GuideSlotOn[1], 1);
    log.clear();
    ReviewTools().RunMenuBarCommand(cut, 7, 2, 3, false);
    EXPECT_EQ(project->GuideSlots[2], nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuBarTest, ChoicesReachTheCommandsThroughThePanesMenuHandling) {
    ShowPlayer();
    // The player: its "Project" menu from the bar, then "Flush cache" chosen in its input pass.
    Click(player.get(), 772, 290);
    ASSERT_TRUE(menu->BoundTo(player.get()));
    log.clear();
    Choose(player.get(), 9);
    EXPECT_EQ(log, std::vector<std::string>{"FlushCaches(1)"});
    EXPECT_FALSE(menu->BoundTo(player.get()));
    // The disabled "Preferences..." cannot be chosen there.
    Click(player.get(), 772, 290);
    log.clear();
    Choose(player.get(), 5);
    EXPECT_TRUE(log.empty());
    menu->Close();
    // The cut view's "Selection" menu and a script menu with the right button.
    Click(cut, 802, 290);
    log.clear();
    Choose(cut, 2);
    EXPECT_EQ(log, std::vector<std::string>{"Cut view Paste"});
    Click(cut, 894, 290);
    log.clear();
    Choose(cut, 0, INPUT_RIGHT);
    EXPECT_EQ(log, std::vector<std::string>{"OpenScriptFile(Scripts:toolbar\\Grade\\a.lua)"});
}
