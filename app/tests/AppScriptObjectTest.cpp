// The application's script class "Pallex" as scripts reach it: Lua runs started with
// RunScriptAsync bind App() through this test's own script server to this process's application
// object, whose handlers run here on the main thread while the test pumps the message layer. The
// project, operation, view and dialog services are recording fakes. The script host's runners
// come with linking it.
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "app/AppScriptObject.h"
#include "app/ProgramMain.h"
#include "app/ViewCommands.h"
#include "engine/RenderDevice.h"
#include "orvel/GlobalView.h"
#include "orvel/MainWindowParts.h"
#include "orvel/MessageDlg.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitPumping.h"
#include "script/testing/Xdotool.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"
#include "scripting/events/EventDispatcher.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A project as scripts hold it: its name answers Name().
class ProjectStandIn : public ScriptObject {
public:
    SCRIPT_CLASS_INFO;
    explicit ProjectStandIn(std::string projectName);
    void IncRef() override {}
    void DecRef() override {}
    std::string name;
    PlxProject* AsProject() { return reinterpret_cast<PlxProject*>(this); }
    static ScriptInfoT<ProjectStandIn> s_Info;
};
ScriptInfoT<ProjectStandIn> ProjectStandIn::s_Info(1, "ProjectStandIn", "", "");
ScriptSymbol s_ProjectName(
    1, "Name", SSF_METHOD,
    [](void* object, ScriptArgs& args, ScriptSymbol*, bool) {
        args.ReturnString(static_cast<ProjectStandIn*>(object)->name.c_str());
    },
    ProjectStandIn::s_Info);
ProjectStandIn::ProjectStandIn(std::string projectName) : name(std::move(projectName)) {
    _SetScriptInfo(this, s_Info);
}

struct FakeProjects : ProjectServices {
    // The main loop's per-pass hook.
    void WatcherBeginFrame() override {
        if (onPass) onPass();
    }
    std::function<void()> onPass;
    PlxProject* ActiveProject() override { return active; }
    std::vector<PlxProject*> OpenProjects() override {
        std::vector<PlxProject*> open;
        for (auto& project : list)
            open.push_back(project->AsProject());
        return open;
    }
    PlxProject* FindProject(const char* name) override {
        for (auto& project : list)
            if (strcasecmp(project->name.c_str(), name) == 0) return project->AsProject();
        return nullptr;
    }
    ScriptObject* ProjectObject(PlxProject* project) override {
        return reinterpret_cast<ProjectStandIn*>(project);
    }
    PlxProject* ProjectOfObject(ScriptObject* object) override {
        for (auto& project : list)
            if (project.get() == object) return project->AsProject();
        return nullptr;
    }
    std::vector<std::unique_ptr<ProjectStandIn>> list;
    PlxProject* active = nullptr;
};

struct FakeOps : ProjectOperations {
    PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) override {
        loads.push_back(std::string(path) + (lock ? " lock" : "") + (readOnly ? " readonly" : ""));
        return nullptr;
    }
    void CloseProject(PlxProject* project) override { ++closes; }
    int32_t SetPlayPosition(int32_t what, int32_t value, double* out) override {
        if (onSet) onSet();
        calls.push_back("set " + std::to_string(what) + " " + std::to_string(value));
        if (what == PP_InPoint || what == PP_OutPoint || (what == PP_Frame && value != -1))
            positions[what] = value;
        if (out) *out = positions[what];
        return 1;
    }
    int32_t GetPlayPosition(int32_t what, double* out) override {
        if (out) *out = positions[what];
        return 1;
    }
    std::vector<std::string> loads;
    std::vector<std::string> calls;
    std::map<int32_t, double> positions{{PP_Frame, 42}, {PP_InPoint, 5}, {PP_OutPoint, 50}};
    int closes = 0;
    std::function<void()> onSet; // before each play-position call
};

struct FakeViews : ViewCommands {
    void OpenLog() override { Opened("Log"); }
    void OpenRenderTool() override { Opened("RenderOut"); }
    void Opened(const std::string& name) {
        opened.push_back(name);
        if (onOpen) onOpen(name);
    }
    std::function<void(const std::string&)> onOpen;
    void CloseTool(const char* name) override {
        opened.push_back(std::string("close ") + (name ? name : "all"));
    }
    std::vector<std::string> opened;
};

// Message dialogs as the script asks for them; the test answers through the hook.
struct FakeDialogs : orvel::DialogServices {
    bool OpenMessageDlg(const char* title, const char* message, const std::vector<std::string>& buttons,
                        const orvel::Hook& resultHook) override {
        opened.push_back(std::string(title) + "|" + message + "|" + std::to_string(buttons.size()));
        hook = resultHook;
        return true;
    }
    // What the dialog does when it goes: its result list to the hook.
    void Answer(int32_t number) {
        orvel::TagList result;
        result.SetInt(orvel::MessageDlgTag::ButtonNumber, number, true);
        orvel::CallHookWithList(nullptr, 0, &hook, &result);
    }
    std::vector<std::string> opened;
    orvel::Hook hook;
};

ScriptObject* HostObject(void*) {
    return ThePlx;
}
bool NeverRestricted(void*) {
    return false;
}
ScriptConfig s_Config{1,
                      SCRIPTCONFIG_NETWORK,
                      "AppScriptObjectTest",
                      nullptr,
                      &NeverRestricted,
                      &HostObject,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("PALLEX_PYTHON_LIBRARY", "libpallex-no-python.so", 1);
        // One application for the whole program, as in the program: starting scripting gives its
        // class the connection methods.
        m_Scripting.Start(s_Config, [] {
            testing::internal::CaptureStdout();
            application = std::make_unique<App_Plx>();
            testing::internal::GetCapturedStdout();
            application->echo = 0;
        });
        m_Held = application->refCount.load();
        BuildVersionTexts("Dec  3 2026");
    }
    void TearDown() override {
        // The runs' connections let go of the application on their own threads: it goes only once
        // they have, so that no late release reaches it after it is gone.
        EXPECT_TRUE(WaitPumping([this] { return application->refCount.load() <= m_Held; }));
        StopScripting();
        application.reset();
        CleanupScripting();
        m_Scripting.End();
    }
    static inline std::unique_ptr<App_Plx> application;

private:
    servertest::PrivateScripting m_Scripting;
    int32_t m_Held = 0; // the references of the application and of the registration
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class AppScriptObjectTest : public testing::Test {
protected:
    void SetUp() override {
        app = ServerEnvironment::application.get();
        ASSERT_NE(app, nullptr);
        app->viewSwitch = {};
        SetProjectServices(&projects);
        SetProjectOperations(&ops);
        SetViewCommands(&views);
        orvel::SetDialogServices(&dialogs);
        m_Console = App_Plx::ConsoleLineCount();
    }
    void TearDown() override {
        EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended(); }));
        orvel::SetDialogServices(nullptr);
        SetViewCommands(nullptr);
        SetProjectOperations(nullptr);
        SetProjectServices(nullptr);
        TruncateUndoHistory(0);
        EXPECT_EQ(app->updateLockCount, 0);
        // A run's connection may let go of the project objects it was handed after the run has
        // ended; the objects stay until the program ends, so that the release finds them.
        static std::vector<std::unique_ptr<ProjectStandIn>> s_Released;
        for (auto& project : projects.list)
            s_Released.push_back(std::move(project));
        projects.list.clear();
    }
    // Console text appended since the last call.
    std::string Console() {
        std::string text;
        while (const char* piece = App_Plx::NextConsoleLine(&m_Console))
            text += piece;
        return text;
    }
    // Runs the script on a worker and answers what it wrote to the console, up to its end.
    std::string Run(const std::string& script) {
        Console();
        const std::string end = "<end>\n";
        EXPECT_TRUE(app->RunScriptAsync(1, (script + "\nprint('<end>')").c_str(), false, false, nullptr));
        std::string text;
        const bool ended = WaitPumping([&] {
            text += Console();
            return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
        });
        EXPECT_TRUE(ended) << text;
        EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended(); }));
        return ended ? text.substr(0, text.size() - end.size()) : text;
    }
    static void RecordEdit() {
        BeginUndoRecord("edit");
        AddUndoScript("undo()");
        AddRedoScript("redo()");
        EndUndoRecord();
    }
    void AddProjects(std::initializer_list<const char*> names) {
        for (const char* name : names)
            projects.list.push_back(std::make_unique<ProjectStandIn>(name));
    }

    App_Plx* app = nullptr;
    FakeProjects projects;
    FakeOps ops;
    FakeViews views;
    FakeDialogs dialogs;

private:
    uint32_t m_Console = 0;
};

TEST_F(AppScriptObjectTest, GetAppInfoGivesTheProgramsFields) {
    EXPECT_EQ(Run("local i = App():GetAppInfo()\n"
                  "for _, k in ipairs({'Name', 'ShortName', 'FullName', 'FileName', 'Platform', 'Version', "
                  "'Build',\n"
                  "  'VersionBuild', 'VersionString'}) do print(k, i[k]) end\n"
                  "local n = 0 for _ in pairs(i) do n = n + 1 end print(n)"),
              "Name\tPallex\nShortName\tPallex\nFullName\tPallex\nFileName\tPallex.exe\nPlatform\tx64\n"
              "Version\t3.2\nBuild\t347\nVersionBuild\t2026.12.03\nVersionString\tPallex 3.2 build Dec  3 "
              "2026\n9\n");
}

TEST_F(AppScriptObjectTest, LogWritesNumbersAndTextsTabSeparated) {
    EXPECT_EQ(Run("App():Log(1, true, 'x') App():Log() App():Log('a', 2.5, {}, 'b')"),
              "1.000\tx\na\t2.500\tb\n");
}

TEST_F(AppScriptObjectTest, ProjectsByIndexNameAndTheActiveOne) {
    AddProjects({"First", "Second", "Third"});
    projects.active = projects.list[1]->AsProject();
    EXPECT_EQ(Run("local a = App()\n"
                  "print(a:ProjectGet():Name(), a.ActiveProject:Name())\n"
                  "print(a:ProjectGet(0):Name(), a:ProjectGet(99):Name(), a:ProjectGet(-4):Name())\n"
                  "print(a:ProjectGet('third'):Name(), a:ProjectGet('none'), (a:ProjectGet(true)))\n"
                  "local all = a:GetProjects() print(#all, all[1]:Name(), all[3]:Name())"),
              "Second\tSecond\nFirst\tThird\tFirst\nThird\tnil\tnil\n3\tFirst\tThird\n");
}

TEST_F(AppScriptObjectTest, ProjectLoadReadsTheLockModeAndEmptiesTheHistory) {
    AddProjects({"Kept"});
    RecordEdit();
    ASSERT_EQ(UndoRecords().size(), 1u);
    // A number as the file name and an unknown project to delete leave the history alone.
    EXPECT_EQ(Run("print((App():ProjectLoad(12))) App():ProjectDelete('Gone')"), "nil\n");
    EXPECT_EQ(UndoRecords().size(), 1u);
    EXPECT_TRUE(ops.loads.empty());
    EXPECT_EQ(ops.closes, 0);
    Run("local a = App() a:ProjectLoad('a.plx', 'readonlylock') a:ProjectLoad('b.plx', 'EditLock')\n"
        "a:ProjectLoad('c.plx', 'locked') a:ProjectLoad('d.plx', 7)");
    EXPECT_EQ(ops.loads, (std::vector<std::string>{"a.plx lock readonly", "b.plx lock", "c.plx", "d.plx"}));
    EXPECT_TRUE(UndoRecords().empty());
    RecordEdit();
    Run("App():ProjectDelete('kept')");
    EXPECT_EQ(ops.closes, 1);
    EXPECT_TRUE(UndoRecords().empty());
}

TEST_F(AppScriptObjectTest, OpenViewAndCloseViewByName) {
    Run("local a = App() a:OpenView('STORYBOARD') a:OpenView('Unknown') a:OpenView(3)");
    EXPECT_EQ(app->viewSwitch.mode, 1);
    EXPECT_EQ(app->viewSwitch.countdown, 1);
    app->viewSwitch = {};
    Run("local a = App() a:OpenView('log') a:OpenView('renderout') a:OpenView('Player')\n"
        "a:CloseView('RenderOut') a:CloseView() a:CloseView(5)");
    EXPECT_EQ(views.opened,
              (std::vector<std::string>{"Log", "RenderOut", "close RenderOut", "close all", "close all"}));
    EXPECT_EQ(app->viewSwitch.mode, 2);
}

TEST_F(AppScriptObjectTest, PlayControlSetsAndReadsPositions) {
    EXPECT_EQ(Run("local a = App()\n"
                  "print(a:PlayControl('in', -1), a:PlayControl('frame', -1), a:PlayControl('SET', 10))\n"
                  "print(a:PlayControl('out'), a:PlayControl('play'), a:PlayControl('rewind', 3), "
                  "(a:PlayControl(1)))"),
              "0\t42\t10\n50\tnil\tnil\tnil\n");
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"set 259 0", "set 257 -1", "set 257 10", "set 4 0"}));
}

TEST_F(AppScriptObjectTest, PathMapsOnMappedFolders) {
    TempFolder folder;
    // "Alts:" has two alternatives, neither of which exists; "Shots:" names a folder that does.
    const std::string one = InternalPath((folder.Path() + "/one").c_str());
    const std::string three = InternalPath((folder.Path() + "/three").c_str());
    const std::string shots = InternalPath((folder.Path() + "/shots").c_str());
    std::filesystem::create_directories(folder.Path() + "/shots");
    AddExtraPathMap("Alts:", (one + "\\;" + three + "\\").c_str());
    AddExtraPathMap("Shots:", (shots + "\\").c_str());
    const std::string out = Run("local a = App()\n"
                                "print(a:MapPath('Alts:missing.exr'))\n"
                                "print(a:MapPath('Shots:'))\n"
                                "local s = a:MapPathSegments('Alts:x;Shots:y') print(#s, s[1], s[2], s[3])\n"
                                "print(a:ReverseMapPath(" +
                                LuaQuoteString(shots + "\\shot.exr") +
                                "))\n"
                                "print(a:GetPathMap()['Shots:'])\n"
                                "print(a:MapPath(1), (a:ReverseMapPath({})))");
    EXPECT_EQ(out, one + "\\missing.exr\n" + shots + "\\\n" + "3\t" + one + "\\x\t" + three + "\\x\t" +
                       shots + "\\y\n" + "Shots:\\shot.exr\n" + shots + "\\\n" + "nil\tnil\n");
}

TEST_F(AppScriptObjectTest, GetHelpRawDescribesTheClassAndItsMembers) {
    const std::string out =
        Run("local a = App()\n"
            "local found = false for _, n in ipairs(a:GetHelpRaw()) do found = found or n == 'Pallex' end\n"
            "print(found)\n"
            "local c = a:GetHelpRaw('Pallex') print(c.Parent, #c.Members, c.ShortHelp == '')\n"
            "local v = a:GetHelpRaw('Pallex', 'ActiveProject') print(v.Type, v.VarRead, v.VarWrite, "
            "v.ShortHelp)\n"
            "local p = a:GetHelpRaw('Pallex', 'LoadPlayer') print(p.Type, p.Usage, p.Hidden)\n"
            "local g = a:GetHelpRaw('Pallex', 'ProjectGet') print(#g.Usage, g.Usage[2].Description,\n"
            "  g.Usage[2].Return.Type, g.Usage[2].Args[1].Type, g.Usage[2].Args[1].Name, #g.Usage[3].Args)\n"
            "local c = a:GetHelpRaw('Pallex', 'PlayControl').Usage\n"
            "print(#c, c[1].Return, c[2].Return.Name, c[2].Args[1].Optional, c[2].Args[2].Optional, "
            "c[2].Args[2].Name)\n"
            "local e = a:GetHelpRaw('Pallex', 'Exit') print(e.Description[1].Type, e.Description[1].Text)\n"
            "print(a:GetHelpRaw('Pallex', 'Nothing'), a:GetHelpRaw('pallex'), (a:GetHelpRaw(5)))");
    EXPECT_EQ(out, "true\n"
                   "Application\t31\ttrue\n"
                   "Variable\ttrue\tfalse\tThe currently active Project\n"
                   "Function\tnil\tnil\n"
                   "3\tReturn a project by name\tPlxProject\tstring\tname\t0\n"
                   "2\tnil\tvalue\tfalse\ttrue\tvalue\n"
                   "Body\tCalling this function will immediately exit Pallex.\n"
                   "nil\tnil\tnil\n");
}

// The script stops at a message dialog while the test looks at the count.
TEST_F(AppScriptObjectTest, UpdateLockTokensHoldTheCountUntilUnlockedOrDropped) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app->RunScriptAsync(1,
                                    "local a = App()\n"
                                    "local one, two = a:UpdateLock(), a:UpdateLock()\n"
                                    "a:UpdateUnlock(one) a:UpdateUnlock(one) a:UpdateUnlock(42)\n"
                                    "a:MessageDlg('t', 'held', 'ok')\n"
                                    "two = nil collectgarbage() collectgarbage()\n"
                                    "a:MessageDlg('t', 'dropped', 'ok')\n"
                                    "local three = a:UpdateLock()\n"
                                    "a:MessageDlg('t', 'third', 'ok')",
                                    false, false, nullptr));
    ASSERT_TRUE(WaitPumping([&] { return dialogs.opened.size() == 1; }));
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->updateLockCount, 1);
    EXPECT_NE(logged.find("ERROR: UpdateUnlock requires a lock ref!\n"), std::string::npos) << logged;
    dialogs.Answer(1);
    ASSERT_TRUE(WaitPumping([&] { return dialogs.opened.size() == 2; }));
    EXPECT_TRUE(WaitPumping([&] { return app->updateLockCount == 0; }));
    dialogs.Answer(1);
    ASSERT_TRUE(WaitPumping([&] { return dialogs.opened.size() == 3; }));
    EXPECT_EQ(app->updateLockCount, 1);
    dialogs.Answer(1);
    // The run's end drops its last token: nobody unlocked it, and the lock goes with it.
    EXPECT_TRUE(WaitPumping([&] { return app->updateLockCount == 0; }));
}

TEST_F(AppScriptObjectTest, MessageDlgAnswersWithTheButtonAndZeroWithoutOne) {
    // Fewer than three texts: no dialog, no value, at once.
    EXPECT_EQ(Run("print(App():MessageDlg('Title', 'Message'))"), "\n");
    EXPECT_TRUE(dialogs.opened.empty());
    for (const int32_t answer : {2, 0}) {
        SCOPED_TRACE(answer);
        dialogs.opened.clear();
        Console();
        ASSERT_TRUE(app->RunScriptAsync(
            1, "print('answer', App():MessageDlg('Title', 'Message', 'Yes', 'No'))", false, false, nullptr));
        ASSERT_TRUE(WaitPumping([&] { return dialogs.opened.size() == 1; }));
        EXPECT_EQ(dialogs.opened[0], "Title|Message|2");
        dialogs.Answer(answer);
        std::string text;
        EXPECT_TRUE(WaitPumping([&] {
            text += Console();
            return text == "answer\t" + std::to_string(answer) + "\n";
        })) << text;
    }
    // No main tool window, so no dialog can open: the call is answered 0 at once instead of never.
    orvel::SetDialogServices(nullptr);
    ASSERT_EQ(MainToolWindow, nullptr);
    EXPECT_EQ(Run("print(App():MessageDlg('Title', 'Message', 'Yes'))"), "0\n");
}

TEST_F(AppScriptObjectTest, WrongArgumentKindsRaiseNoErrors) {
    EXPECT_EQ(
        Run("local a = App()\n"
            "a:System(5) a:System() a:LoadViewer(3) a:DropMousePattern({}) a:UpdateUnlock()\n"
            "print(a:ProjectActivate('x'), a:ProjectLoad(), a:MapPathSegments(false), (a:FarmControl()))"),
        "nil\tnil\tnil\tnil\n");
}

// The program's main loop on the display: the main window with the main tool window in its
// layout, real X input, the message dialogs of the main tool window and a Lua worker bound to this
// application. One test, in rounds, because the program's one application attaches its render
// device to one main window; last, because it opens that application's render engine.
TEST_F(AppScriptObjectTest, ZTheMainLoopOnTheScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    orvel::SetDialogServices(nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path()); // the skin
    // The device outlives the application's engine, which goes with the application.
    static RenderDevice device;
    ASSERT_TRUE(device.Open(0, 3));
    ASSERT_TRUE(app->OpenRenderEngine(true, &device));
    testing::internal::CaptureStdout();
    Window* main = app->CreateMainWindow(false, 0, 0, 1000, 700);
    orvel::LoadSkin("default", true);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(main, nullptr);
    auto* tool = new orvel_ToolMain();
    tool->IncRef();
    MainToolWindow = tool;
    app->SetMainLayout(main, 1);
    app->eventDispatcher = new orvel::EventDispatcher(App_Plx::WakeEvent);
    app->eventDispatcher->IncRef();

    auto openDialog = [&]() -> orvel::MessageDlg* {
        for (orvel::View* view : tool->rootView->children)
            if (auto* dialog = dynamic_cast<orvel::MessageDlg*>(view); dialog && dialog->IsOpen())
                return dialog;
        return nullptr;
    };
    auto screen = [&](int32_t x, int32_t y) {
        return std::vector<std::string>{std::to_string(main->GetScreenX() + x),
                                        std::to_string(main->GetScreenY() + y)};
    };
    // The n-th button of the open dialog's row, after the row's leading gap.
    auto clickButton = [&](size_t n) {
        orvel::View* button = openDialog()->content->children.back()->children.at(n);
        const auto at = screen(button->x + button->width / 2, button->y + button->height / 2);
        return Xdotool({"mousemove", "--sync", at[0], at[1], "click", "1"});
    };
    // The pointer comes into the window first, so that the window takes the input. No --sync:
    // a pointer already there would never report the move; the server takes the motion before the
    // input that follows it anyway.
    auto pointerIn = [&] {
        const auto middle = screen(int32_t(main->clientWidth / 2), 40);
        return Xdotool({"mousemove", middle[0], middle[1]});
    };
    std::string seen; // the console so far
    auto saw = [&](const std::string& text) { return seen.find(text) != std::string::npos; };
    const char* const dialogScript = "print('answer', App():MessageDlg('Title', 'Message', 'Yes', 'No'))";

    // The update-lock round: the script's calls arrive while it holds one of its two tokens.
    const uint64_t never = ~uint64_t(0);
    uint64_t passesAtLock = never, passesAtUnlock = never;
    int32_t countAtLock = -1, countAtUnlock = -1;
    bool deferredBeforeRelease = true;
    views.onOpen = [&](const std::string& name) {
        if (name == "Log") {
            passesAtLock = app->loopPasses;
            countAtLock = app->updateLockCount;
            app->PostAction(0, "StartUndo", app, "print('action ran')", nullptr);
            app->QueueScript(1, "print('deferred ran')", false);
        } else if (name == "RenderOut") {
            passesAtUnlock = app->loopPasses;
            countAtUnlock = app->updateLockCount;
            seen += Console();
            deferredBeforeRelease = saw("deferred ran");
        }
    };
    // The script's frame reads wait for the posted action: the frame is 1 once it has run.
    ops.onSet = [&] {
        seen += Console();
        ops.positions[PP_Frame] = saw("action ran\n") ? 1 : 0;
    };
    const char* const lockScript = "local a = App()\n"
                                   "local one, two = a:UpdateLock(), a:UpdateLock()\n"
                                   "a:UpdateUnlock(one)\n"
                                   "a:OpenView('log')\n"
                                   "while a:PlayControl('frame', -1) ~= 1 do end\n"
                                   "a:OpenView('renderout')\n"
                                   "two = nil collectgarbage() collectgarbage()\n"
                                   "print('released')";

    uint32_t skinRevision = 0;
    const uint32_t width = main->clientWidth, height = main->clientHeight;
    std::vector<std::string> screens; // full screen, size, track view and user bar shown
    auto noteScreen = [&] {
        screens.push_back(
            std::string(main->borderless ? "full " : "framed ") +
            (main->clientWidth == width && main->clientHeight == height ? "as made " : "other size ") +
            (tool->trackView->shown ? "track " : "no track ") + (tool->userBar->shown ? "bar" : "no bar"));
        return true;
    };
    const struct Round {
        const char* name;
        const char* script; // started at the round's start (none: nothing)
        // The input once the round is ready for it (none: no input); false when it failed.
        std::function<bool()> input;
        std::function<bool()> done;
        const char* console = nullptr; // the round's whole console text, when it is checked
    } rounds[] = {
        {"a click on the second button answers 2", dialogScript,
         [&] { return pointerIn() && clickButton(2); }, [&] { return saw("answer\t2\n"); }, "answer\t2\n"},
        // The dialog has no close button: Escape leaves it open (had it closed, it would have
        // answered 0 and the click would find no button), and the button answers.
        {"Escape leaves the dialog open", dialogScript,
         [&] {
             return pointerIn() && Xdotool({"key", "Escape"}) && clickButton(1);
         },
         [&] { return saw("answer\t1\n"); }, "answer\t1\n"},
        {"an update lock holds the passes", lockScript, nullptr,
         [&] { return saw("released\n") && saw("deferred ran\n"); }},
        // Held as a user holds them: the pass sees Shift down when it tests Escape.
        {"Shift+Escape reloads the skin", nullptr,
         [&] {
             skinRevision = orvel::SkinRevision;
             return pointerIn() && Xdotool({"keydown", "shift+Escape"});
         },
         [&] {
             return orvel::SkinRevision != skinRevision && Xdotool({"keyup", "shift+Escape"});
         }},
        // Set, then toggled back without an argument: the main window's state and the main tool
        // window's controls as each call leaves them.
        {"full screen on, controls off",
         "local a = App() a:SetFullScreen(true) a:SetShowControls(false) print('off')", nullptr,
         [&] { return saw("off\n") && noteScreen(); }},
        {"both toggled back", "local a = App() a:SetFullScreen() a:SetShowControls() print('back')", nullptr,
         [&] { return saw("back\n") && noteScreen(); }},
    };
    size_t round = 0;
    bool started = false, answered = false, inputFailed = false;
    std::chrono::steady_clock::time_point sentAt;
    const auto limit = WaitEnd(std::chrono::seconds(60));
    projects.onPass = [&] {
        App_Plx::WakeEvent->Set(); // keep the passes coming
        if (round >= std::size(rounds) || std::chrono::steady_clock::now() > limit) {
            app->CloseWindow(main);
            return;
        }
        const Round& r = rounds[round];
        if (!started) {
            Console();
            seen.clear();
            started = !r.script || app->RunScriptAsync(1, r.script, false, false, nullptr);
            answered = !r.input;
            return;
        }
        // A dialog round's input waits until the dialog is laid out. Input that found the window
        // not yet taking it (a loaded machine maps it late) is sent again after a while.
        const bool ready = r.script != dialogScript || (openDialog() && openDialog()->width > 0);
        const auto now = std::chrono::steady_clock::now();
        if (r.input && ready && (!answered || now - sentAt > std::chrono::seconds(5))) {
            inputFailed = inputFailed || !r.input();
            answered = true;
            sentAt = now;
        }
        seen += Console();
        if (answered && !DeferredScriptsSuspended() && r.done()) {
            SCOPED_TRACE(r.name);
            if (r.console) {
                EXPECT_EQ(seen, r.console);
            }
            started = false;
            ++round;
        }
    };
    testing::internal::CaptureStdout();
    app->MainLoop();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cout << printed; // the failures of the rounds
    projects.onPass = nullptr;
    views.onOpen = nullptr;
    ops.onSet = nullptr;
    EXPECT_FALSE(inputFailed);
    EXPECT_EQ(round, std::size(rounds)) << seen;
    EXPECT_EQ(openDialog(), nullptr);
    // While a token was held no pass went on, yet the posted action ran; the deferred script ran
    // only after the dropped token had let go of the last lock.
    EXPECT_EQ(countAtLock, 1);
    EXPECT_EQ(countAtUnlock, 1);
    EXPECT_NE(passesAtLock, never);
    EXPECT_EQ(passesAtUnlock, passesAtLock);
    EXPECT_FALSE(deferredBeforeRelease);
    EXPECT_NE(printed.find("Reload Skin.\n"), std::string::npos) << printed;
    EXPECT_EQ(screens,
              (std::vector<std::string>{"full other size no track no bar", "framed as made track bar"}));

    app->eventDispatcher->DecRef();
    app->eventDispatcher = nullptr;
    MainToolWindow = nullptr;
    tool->DecRef();
    std::filesystem::current_path(previous);
}

} // namespace
