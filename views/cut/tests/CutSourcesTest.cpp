// The cut view's sources mode on a focused pane of the main window, over a project built through
// the model whose comp clips name real comps in the temporary folder: the columns that "Show
// Sources" builds from the comps' Loader files, what leaves the project with them, a failing read,
// hostile Loader names and damaged comps (also in the sanitizer build), the mode's input (keys,
// its context menu, clicks and scrubbing), its loads, and its picture with the test skin.
#include "views/cut/tests/CutViewFixture.h"
#include "views/cut/tests/CutScreenTestSupport.h"

#include "app/tests/SkinnedWindowFixture.h"
#include "engine/WinView.h"
#include "graph/LoaderRef.h"
#include "orvel/DragValue.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/InputState.h"
#include "app/Application.h"
#include "script/testing/FileDropEvents.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/WaitFor.h"
#include "script/testing/PixelProbe.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"
#include "views/KeyHelp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace {

// The skin's items of the mode (skin items register for the program's life).
orvel::SkinColor s_SourcesTestFill1("View.Cut.Sources.Fill1Color", 1, 1, 1, 1);
orvel::SkinColor s_SourcesTestFill2("View.Cut.Sources.Fill2Color", 1, 1, 1, 1);
orvel::SkinColor s_SourcesTestBack("View.Cut.Sources.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_SourcesTestHi("View.Cut.Sources.BevelHiColor", 1, 1, 1, 1);
orvel::SkinColor s_SourcesTestLo("View.Cut.Sources.BevelLoColor", 1, 1, 1, 1);
orvel::SkinColor s_SourcesTestText("View.Cut.Sources.TextColor", 1, 1, 1, 1);

Rgb SourcesBytes(orvel::SkinColor& colour) {
    colour.Resolve();
    return {int(colour.red * 255.0f), int(colour.green * 255.0f), int(colour.blue * 255.0f)};
}

// A comp whose Loader tools name the files, each as a quoted Lua string.
std::string SourcesCompText(const std::vector<std::string>& files) {
    std::string text = "Composition {\n\tTools = ordered() {\n";
    for (size_t i = 0; i < files.size(); ++i)
        text += "\t\tLoader" + std::to_string(i + 1) +
                " = Loader { Clips = { Clip { Filename = " + LuaQuoteString(files[i]) + ", }, }, },\n";
    return text + "\t},\n}\n";
}

} // namespace

class CutSourcesTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(temp / "sub");
    }
    void TearDown() override {
        CutSourcesCompReader() = nullptr;
        CutGrid() = CutGridHooks();
        if (orvel::DragValue::ActiveId() != 0) orvel::DragValue::End();
        SetHoverWindow(nullptr);
        if (host) {
            if (cut) cut->toolWindow = nullptr;
            host->DecRef();
        }
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
    }

    // A still of 8 x 6 pixels under the temporary folder.
    void Still(const std::string& relative) {
        const std::vector<uint8_t> rgb(8 * 6 * 3, 120);
        std::filesystem::create_directories(std::filesystem::path(temp / relative).parent_path());
        ASSERT_TRUE(WritePng(temp / relative, rgb, 8, 6)) << relative;
    }
    // Version 0 of the clip becomes a comp (written beside the media) that loads the files.
    void MakeComp(int32_t clip, const std::vector<std::string>& files) {
        const std::string path = temp / ("shot" + std::to_string(clip) + ".comp");
        std::ofstream(path) << SourcesCompText(files);
        _Loader* loader = GetObjectLoader(GetVersionItem(project, track, clip, 0));
        ASSERT_NE(loader, nullptr);
        testing::internal::CaptureStdout();
        loader->AddRef(InternalPath(path.c_str()).c_str(), "shot", 0);
        testing::internal::GetCapturedStdout();
    }
    std::string Sources() {
        testing::internal::CaptureStdout();
        cut->ShowSources();
        return testing::internal::GetCapturedStdout();
    }
    std::string Versions() {
        testing::internal::CaptureStdout();
        cut->ShowVersions();
        return testing::internal::GetCapturedStdout();
    }
    bool InProject(Thumb_Item* item) {
        return std::find(project->Items.begin(), project->Items.end(), item) != project->Items.end();
    }
    // The entries of every column: "-" for a null one, else "item".
    std::vector<std::vector<std::string>> Shape() {
        std::vector<std::vector<std::string>> out;
        for (const auto& column : cut->sourceColumns) {
            out.emplace_back();
            for (Thumb_Item* item : column)
                out.back().push_back(item ? "item" : "-");
        }
        return out;
    }
    // The view on a target of the focused main window with a tool window of its own: columns 0 to
    // 4, rows 0 to 2.
    void Bind() {
        bound = BindGrid();
        host = new orvel_Tool();
        host->IncRef();
        host->Attach(cut);
        ASSERT_TRUE(ShowWithFocus(main));
        ShowGridColumns(0.0f, 5.0f);
    }
    bool Pass() {
        testing::internal::CaptureStdout();
        const bool used = cut->HandleInput();
        console += testing::internal::GetCapturedStdout();
        return used;
    }
    // Clips 0 to 2, of which clip 1 is a comp loading two stills; the mode on.
    void ModeOnTwoSources() {
        Build({1, 1, 1});
        Show();
        Still("src/a.png");
        Still("src/b.png");
        MakeComp(1, {"Comp:\\src\\a.png", "Comp:\\src\\b.png"});
        Bind();
        Sources();
        ASSERT_EQ(Shape(), (std::vector<std::vector<std::string>>{{}, {"item", "item"}, {}}));
    }

    WinView* bound = nullptr;
    orvel_Tool* host = nullptr;
    std::string console;
};

// ---- The columns ----

TEST_F(CutSourcesTest, OnlyTheCompClipsColumnHoldsItsLoadersMediaUntilTheVersionsComeBack) {
    Build({1, 1, 1});
    Show();
    // A sequence, a still and a file the project does not take: two items and a null entry.
    for (const char* frame : {"src/p.0001.png", "src/p.0002.png", "src/p.0003.png"})
        Still(frame);
    Still("src/q.png");
    std::ofstream(temp / "src/notes.txt") << "text";
    MakeComp(1, {"Comp:\\src\\p.0002.png", "Comp:\\src\\q.png", "Comp:\\src\\notes.txt"});
    const size_t before = project->Items.size();
    Sources();
    EXPECT_TRUE(cut->sourcesMode);
    // Every clip has a loader and so a column; only the comp's lists its Loaders, in their order.
    ASSERT_EQ(Shape(), (std::vector<std::vector<std::string>>{{}, {"item", "item", "-"}, {}}));
    std::vector<Thumb_Item*> shown = {cut->sourceColumns[1][0], cut->sourceColumns[1][1]};
    EXPECT_EQ(GetObjectLoader(shown[0])->GetLength(), 3) << "the whole sequence of the named frame";
    EXPECT_NE(GetObjectLoader(shown[1])->GetFrameFilename(0).find("q.png"), std::string::npos);
    EXPECT_EQ(project->Items.size(), before + 2);
    for (Thumb_Item* item : shown) {
        EXPECT_TRUE(InProject(item));
        item->IncRef(); // kept readable past the project
    }

    // Asking again builds the columns anew: the first items are gone, the project no larger.
    Sources();
    EXPECT_EQ(project->Items.size(), before + 2);
    for (Thumb_Item* item : shown)
        EXPECT_FALSE(InProject(item));

    // The versions again: the items leave the project, and an item added beside them stays.
    std::vector<Thumb_Item*> beside;
    testing::internal::CaptureStdout();
    project->DropFileList({temp / "src/q.png"}, beside, 0, false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(Versions(), "Switching to Version view\n");
    EXPECT_FALSE(cut->sourcesMode);
    EXPECT_TRUE(cut->sourceColumns.empty());
    EXPECT_EQ(project->Items.size(), before + 1);
    EXPECT_TRUE(InProject(beside[0]));
    for (Thumb_Item* item : shown)
        item->DecRef();

    // Without an active project the mode comes on with no columns.
    app.activeProject = nullptr;
    Sources();
    app.activeProject = project;
    EXPECT_TRUE(cut->sourcesMode);
    EXPECT_TRUE(cut->sourceColumns.empty());
}

TEST_F(CutSourcesTest, AFailureWhileBuildingKeepsTheColumnsBuiltSoFarAndSaysWhy) {
    Build({1, 1, 1});
    Show();
    Still("src/a.png");
    MakeComp(0, {});
    MakeComp(1, {});
    int reads = 0;
    CutSourcesCompReader() = [&](const char*, std::vector<std::string>& files) -> bool {
        if (++reads == 2) throw std::runtime_error("share went away");
        files.push_back(InternalPath((temp / "src/a.png").c_str()));
        return true;
    };
    const std::string printed = Sources();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Shape(), (std::vector<std::vector<std::string>>{{"item"}, {}}));
    EXPECT_NE(printed.find("ERROR: Show Sources stopped: share went away\n"), std::string::npos) << printed;
    // What was built is cleared as usual.
    Thumb_Item* item = cut->sourceColumns[0][0];
    item->IncRef();
    Versions();
    EXPECT_FALSE(InProject(item));
    item->DecRef();
}

// The names of a comp's Loaders are data: each is added as the file it names, or skipped with a
// null entry; none runs as Lua or shell text, none leaves the folders it names.
TEST_F(CutSourcesTest, HostileLoaderNamesAreAddedOrSkippedNeverRun) {
    TempCurrentFolder here; // where a relative command would write
    Build({1});
    Show();
    Still("src/q\"uote.png");
    Still("src/line\nbreak.png");
    Still("src/dots.png");
    // A missing still still becomes an item (the media may come later); a kind the project does
    // not take, or a name whose dots hide its extension from the drop, is skipped. An added name
    // reaches the item as it stands, but for "$(NAME)", which the comp reader's path maps take
    // from the environment (here: no such variable, so nothing).
    const struct {
        std::string name;
        bool added;
        std::string shown; // the end of the item's file name
    } cases[] = {
        {"Comp:\\src\\q\"uote.png", true, "src\\q\"uote.png"},
        {"Comp:\\src\\line\nbreak.png", true, "src\\line\nbreak.png"},
        {"Comp:\\sub\\..\\src\\dots.png", true, "\\src\\dots.png"},
        {"Comp:\\src\\" + std::string(4000, 'a') + ".png", true, std::string(4000, 'a') + ".png"},
        {"Comp:\\src\\x\"); os.execute(\"touch pwned\") --.png", false, ""},
        {"Comp:\\src\\]] os.execute('touch pwned') [[.png", true, "src\\]] os.execute('touch pwned') [[.png"},
        {"Comp:\\src\\$(touch pwned).png", true, "src\\.png"},
        {"Comp:\\src\\`touch pwned`.png", true, "src\\`touch pwned`.png"},
        {"Comp:\\src\\x\"; touch pwned; \".txt", false, ""},
    };
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    MakeComp(0, names);
    Sources();
    ASSERT_EQ(cut->sourceColumns.size(), 1u);
    ASSERT_EQ(cut->sourceColumns[0].size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name.substr(0, 60));
        Thumb_Item* item = cut->sourceColumns[0][i];
        ASSERT_EQ(item != nullptr, cases[i].added);
        if (!item) continue;
        const std::string file = GetObjectLoader(item)->GetFrameFilename(0);
        const std::string& shown = cases[i].shown;
        EXPECT_EQ(file.rfind(InternalPath(temp.Path().c_str()) + "\\", 0), 0u) << file;
        ASSERT_GE(file.size(), shown.size());
        EXPECT_EQ(file.substr(file.size() - shown.size()), shown);
    }
    for (const std::string& folder : {here.Path(), temp.Path(), temp / "src"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/pwned")) << folder;
    Versions();
}

// Damaged comps reach the mode's build through the comp reader: any column, never a crash.
TEST_F(CutSourcesTest, DamagedCompsGiveAColumnAndNothingElse) {
    Build({1});
    Show();
    Still("src/a.png");
    const std::string seed = SourcesCompText({"Comp:\\src\\a.png", "Comp:\\src\\a.png"});
    MakeComp(0, {});
    const std::string path = temp / "shot0.comp";
    MutationLoopOptions options;
    options.name = "sources comps";
    options.count = 150;
    RunMutationLoop(options, {MutationBytes(seed.begin(), seed.end())}, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        {
            QuietStdout quiet;
            cut->ShowSources();
        }
        ASSERT_EQ(cut->sourceColumns.size(), 1u);
    });
    Versions();
}

// ---- Input ----

TEST_F(CutSourcesTest, EscAndTabLeaveTheMode) {
    ModeOnTwoSources();
    for (uint32_t key : {27u, 9u}) {
        SCOPED_TRACE(key);
        Sources();
        ASSERT_TRUE(cut->sourcesMode);
        Key(key, true);
        Pass();
        Key(key, false);
        EXPECT_FALSE(cut->sourcesMode);
        EXPECT_TRUE(cut->sourceColumns.empty());
    }
    EXPECT_NE(console.find("Switching to Version view\n"), std::string::npos);
}

TEST_F(CutSourcesTest, APlainRightClickOffersShowVersionsAndAModifierOpensNothing) {
    ModeOnTwoSources();
    const PointI empty = {900, 300};
    Push(INPUT_POINTER, 0, empty);
    for (uint32_t modifier : {16u, 17u, 18u}) {
        SCOPED_TRACE(modifier);
        Key(modifier, true);
        Push(INPUT_RIGHT, 10, empty);
        Pass();
        Push(INPUT_RIGHT, 0, empty);
        Key(modifier, false);
        EXPECT_EQ(host->GetPopup(), nullptr);
    }
    Push(INPUT_RIGHT, 10, empty);
    Pass();
    Push(INPUT_RIGHT, 0, empty);
    auto* menu = dynamic_cast<orvel::ContextMenu*>(host->GetPopup());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->children.size(), 1u);
    auto* item = dynamic_cast<orvel::MenuItem*>(menu->children[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetTitle(), "Show Versions");
    EXPECT_TRUE(cut->sourcesMode);
    item->pressHook.func(item->pressHook.target, item, 0x60040000, item->pressHook.id, nullptr, nullptr);
    EXPECT_FALSE(cut->sourcesMode);
    EXPECT_TRUE(cut->sourceColumns.empty());
    menu->CloseAll();
}

TEST_F(CutSourcesTest, ClickingAnItemSelectsNothingAndScrubbingMovesItsFrame) {
    Build({1, 1, 1});
    Show();
    for (const char* frame : {"src/p.0001.png", "src/p.0002.png", "src/p.0003.png", "src/p.0004.png"})
        Still(frame);
    MakeComp(1, {"Comp:\\src\\p.0001.png"});
    Bind();
    Sources();
    ASSERT_EQ(Shape(), (std::vector<std::vector<std::string>>{{}, {"item"}, {}}));
    Thumb_Item* item = cut->sourceColumns[1][0];
    cut->SourcesPass(0); // places the item
    const RectI K = item->GetRect();
    // A click in the middle of the item: no selection, no pick-up, the mode stays.
    const PointI middle = {(K.left + K.right) / 2, (K.top + K.bottom) / 2};
    Push(INPUT_POINTER, 0, middle);
    Push(INPUT_LEFT, 10, middle);
    Pass();
    Push(INPUT_LEFT, 0, middle);
    Pass();
    EXPECT_TRUE(cut->selection.empty());
    EXPECT_TRUE(cut->pendingSelection.empty());
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_TRUE(cut->sourcesMode);
    // A press on its top band and a move along it scrub it.
    PointI p{K.left + 4, K.top + 4};
    Push(INPUT_POINTER, 0, p);
    Push(INPUT_LEFT, 10, p);
    Pass();
    ASSERT_EQ(Thumb_Item::ScrubbingItem(), item);
    p.x = K.right - 4;
    Push(INPUT_POINTER, 0, p);
    EXPECT_TRUE(Pass());
    EXPECT_GT(item->currentFrame, 0);
    Push(INPUT_LEFT, 0, p);
    Pass();
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), nullptr);
    EXPECT_TRUE(cut->selection.empty());
}

TEST_F(CutSourcesTest, EveryVisibleItemLoadsInTheSamePass) {
    // Five comps of three Loaders each: fifteen items on the screen, more than the grid's budget.
    Build({1, 1, 1, 1, 1, 1});
    Show();
    Still("src/a.png");
    for (int32_t clip = 0; clip < 5; ++clip)
        MakeComp(clip, {"Comp:\\src\\a.png", "Comp:\\src\\a.png", "Comp:\\src\\a.png"});
    Bind();
    Sources();
    ASSERT_EQ(cut->sourceColumns.size(), 6u);
    std::set<Thumb_Item*> loaded;
    CutGrid().loadCard = [&](Thumb_Item* card, brelView*, bool*) {
        loaded.insert(card);
        return 1;
    };
    CutDrawPass(main, cut, [this] { cut->SourcesPass(1); });
    EXPECT_GT(15, App_Plx::ThumbsPerPass);
    EXPECT_EQ(loaded.size(), 15u);
    for (int32_t clip = 0; clip < 5; ++clip)
        for (Thumb_Item* item : cut->sourceColumns[size_t(clip)])
            EXPECT_TRUE(loaded.count(item)) << clip;
}

// The update is the normal mode's but for the dropped files: carried only, without the marks of
// a file drop (creation stamp, the drop mark).
TEST_F(CutSourcesTest, DroppedFilesAreOnlyCarried) {
    ModeOnTwoSources();
    project->ReadOnly = 0; // a drop needs a project that may be edited
    app.projectLocking = true;
    Still("d/s.1.png");
    Still("e/t.1.png");
    testing::internal::CaptureStdout();
    main->StartDropPolling();
    ASSERT_TRUE(PushFileDrop(static_cast<SDL_Window*>(main->GetSdlWindow()),
                             {temp / "d/s.1.png", temp / "e/t.1.png"}));
    const bool carried = WaitFor(
        [&] {
            Pump();
            cut->Update(0.02f);
            return MouseItems::Count() >= 2;
        },
        std::chrono::seconds(20));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(carried) << printed;
    EXPECT_TRUE(cut->sourcesMode);
    for (int32_t i = 0; i < 2; ++i) {
        const CarriedItem* record = MouseItems::Get(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->thirdIndex, -1) << "no file-drop mark";
        EXPECT_NE(record->item->creationUser, ComputerName);
    }
    // A right click lets them go and opens no menu.
    Push(INPUT_POINTER, 0, {900, 300});
    Push(INPUT_RIGHT, 10, {900, 300});
    Pass();
    Push(INPUT_RIGHT, 0, {900, 300});
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(host->GetPopup(), nullptr);
}

// ---- The picture ----

class CutSourcesScreenTest : public CutSourcesTest {
public:
    void SetUp() override {
        CutSourcesTest::SetUp();
        if (HasFatalFailure()) return;
        skin.Load(main);
        // Every item stays without a picture, so that the picture does not depend on loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
    }
    void TearDown() override {
        skin.Unload();
        CutSourcesTest::TearDown();
    }
    TestSkinOnWindow skin;
};

TEST_F(CutSourcesScreenTest, FillsFrameColumnEdgesAndNumbersAsTheDisplayShowsThem) {
    ModeOnTwoSources();
    cut->UpdateMiconExtents();
    const Picture shown =
        CutShownPicture(main, 1000, 600, [this] { CutDrawPass(main, cut, [this] { cut->SourcesDraw(); }); });
    if (const char* keep = std::getenv("PLX_KEEP_SHOTS"))
        WritePng(std::string(keep) + "/sources.png", shown.rgb, 1000, 600);
    ASSERT_NE(app.keyHelp, nullptr);
    EXPECT_EQ(app.keyHelp->currentContext, 4);
    const int32_t fill2Top = int32_t(std::trunc(cut->WorldToWindowY(0.0f) + 4.0f));
    // Three columns (one per clip); the fourth place has none.
    const ViewRect col0 = cut->ColumnRect(0), col1 = cut->ColumnRect(1), col2 = cut->ColumnRect(2),
                   col3 = cut->ColumnRect(3), col4 = cut->ColumnRect(4);
    const Rgb grey = {56, 56, 56};
    const Rgb fill1 = SourcesBytes(s_SourcesTestFill1), fill2 = SourcesBytes(s_SourcesTestFill2);
    const struct {
        int x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {3, 300, SourcesBytes(s_SourcesTestBack), "left band"},
        {500, 10, SourcesBytes(s_SourcesTestBack), "top band"},
        {995, 300, SourcesBytes(s_SourcesTestBack), "right band"},
        {9, 300, SourcesBytes(s_SourcesTestLo), "bevel's left edge"},
        {500, 24, SourcesBytes(s_SourcesTestLo), "bevel's top edge"},
        {990, 300, SourcesBytes(s_SourcesTestHi), "bevel's right edge"},
        {500, 598, SourcesBytes(s_SourcesTestHi), "bevel's bottom edge"},
        {col4.x + col4.width / 2, fill2Top - 8, fill1, "fill above row 0"},
        {col4.x + col4.width / 2, fill2Top + 8, fill2, "fill from row 0 down"},
        {col0.x + col0.width - 1, fill2Top - 30, grey, "column 0's right edge"},
        {col2.x, fill2Top - 30, grey, "column 2's left edge"},
        {col1.x + 2, fill2Top - 30, fill1, "column 1, odd: no edges of its own"},
        {col3.x + 2, fill2Top - 30, fill1, "no fourth column"},
    };
    for (const auto& probe : probes)
        EXPECT_TRUE(Near(shown.At(probe.x, probe.y), probe.colour))
            << probe.what << ": " << Text(shown.At(probe.x, probe.y)) << " against " << Text(probe.colour);
    // Each column's number, centred 12 pixels above the bottom, in the text colour.
    const Rgb text = SourcesBytes(s_SourcesTestText);
    for (const ViewRect& col : {col0, col1, col2}) {
        bool found = false;
        for (int dy = 0; dy < 12 && !found; ++dy)
            for (int dx = -4; dx <= 4 && !found; ++dx)
                found = Near(shown.At(((col.x + col.x + col.width) >> 1) + dx, 600 - 12 + dy), text);
        EXPECT_TRUE(found) << "number of the column at " << col.x;
    }
}
