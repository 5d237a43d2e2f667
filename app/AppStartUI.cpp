// Opening the user interface: the MIcon tables, the command-line action, the main window with
// its skin, main tool window, views and layout, and the first empty project, sub and track made
// by running script text as a user's action would.
#include "app/App_Plx.h"
#include "app/HubLink.h"
#include "app/AppServiceHooks.h"
#include "app/CommandLineRules.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "media/cache/base/FileCache.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ClassDef.h"
#include "orvel/base/ScriptValXml.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/Splash.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "script/util/CommandLine.h"
#include "script/util/NativePath.h"
#include "scripting/events/EventDispatcher.h"
#include "views/ReviewToolServices.h"
#include "settings/base/FarmConfig.h"
#include "settings/base/SettingsRegistry.h"

#include <chrono>
#include <thread>

namespace {

// The value at key made a table when it is anything else; returns it.
ScriptVal& TableAt(ScriptVal& parent, const char* key) {
    ScriptVal& value = parent.FindKey(key);
    if (!value.IsTable()) value = SVT_Table;
    return value;
}

// Moves the text of each older entry's element 1 to its key "Name".
void ConvertOlderEntries(ScriptVal& array) {
    const int count = array.NumKeys();
    for (int index = 1; index <= count; ++index) {
        if (!array.FindKeyConst(index).IsTable()) continue;
        ScriptVal& entry = array.FindKey(index);
        const ScriptVal& first = entry.FindKeyConst(1);
        if (!first.IsString()) continue;
        const ScriptVal name = first;
        entry.FindKey("Name") = name;
        entry.FindKey(1) = ScriptVal();
    }
}

} // namespace

void App_Plx::NormaliseMiconTables(ScriptVal& tables) {
    if (!tables.IsTable()) tables = SVT_Table;
    for (const char* name : {"Status", "Assign", "Custom", "Filter"})
        ConvertOlderEntries(TableAt(tables, name));
    ScriptVal& metadata = TableAt(tables, "Metadata");
    for (const char* name : {"Clip", "File"})
        ConvertOlderEntries(TableAt(metadata, name));
}

void App_Plx::OpenUI() {
    StartUI();
}

void App_Plx::StartUI() {
    // Frame-cache workers that finish a frame wake the main loop.
    if (FileCache* cache = FrameCache()) cache->SetWakeEvent(WakeEvent);

    // 1. The MIcon tables, normalised.
    {
        ScriptVal tables;
        if (!orvel::LoadScriptValXml(tables, "AllData:MIcon.cfg", "Micon"))
            orvel::LoadScriptValXml(tables, "Pallex:MIcon.cfg", "Micon");
        NormaliseMiconTables(tables);
        std::scoped_lock guard(lock);
        miconTables = tables;
    }

    // 2. The movie-server client starts its initialisation.
    if (ServiceHooks().startMovieServerClient) ServiceHooks().startMovieServerClient();

    // 3. The command line: the action is queued for the first pass of the main loop; the read
    // tests run now, and nothing opens after them.
    // What the user asked for and could not be done is reported to the user (the message
    // dialog shows it once the main window is up).
    const CommandLineAction action = ParseCommandLine(SplitCommandLine(CommandLine));
    switch (action.kind) {
    case CommandLineAction::ScriptFile:
        LogPrintf(0, "Executing file '%s'\n", action.text.c_str());
        QueueScriptFile(action.text.c_str(), true,
                        ("the script file \"" + action.named + "\" given with /file=").c_str());
        break;
    case CommandLineAction::ScriptText:
        QueueScript(1, action.text.c_str(), true, "the script given with /script=");
        break;
    case CommandLineAction::DropImage:
    case CommandLineAction::LoadProject: {
        const bool project = action.kind == CommandLineAction::LoadProject;
        const std::string what = std::string(project ? "the project" : "the image") + " \"" + action.named +
                                 "\" given on the command line";
        // A missing file is said as such; the run that follows fails on it and says no more.
        std::string found;
        const bool missing =
            !IsUnexpandedPrefix(action.named.c_str()) && !ResolveExistingPath(action.named.c_str(), found);
        if (missing) ReportError("%s does not exist", what.c_str());
        QueueScript(1, action.text.c_str(), true, missing ? nullptr : ("loading " + what).c_str(), project);
        break;
    }
    case CommandLineAction::ReadTest:
    case CommandLineAction::ReadDecodeTest: {
        std::vector<char> folder(action.text.begin(), action.text.end());
        folder.push_back(0);
        if (action.kind == CommandLineAction::ReadTest)
            ReadTest(folder.data());
        else
            ReadDecodeTest(folder.data());
        return;
    }
    case CommandLineAction::None:
        if (!action.named.empty())
            ReportError("\"%s\" given on the command line is neither an image nor a project file: nothing "
                        "was loaded",
                        action.named.c_str());
        break;
    }

    // 4, 5. Echo off; the splash goes.
    echo = 0;
    HideSplash();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // 6. The event dispatcher, holding one reference; its worker wakes the loop.
    if (!eventDispatcher) {
        eventDispatcher = new orvel::EventDispatcher(WakeEvent);
        eventDispatcher->IncRef();
    }

    // 7, 8. Metadata sources and the mail thread.
    InitMetaSources();
    StartMailThread();

    // 9. The main window, full screen when the preference says so, at the configured place.
    ScriptVal fullScreen;
    prefs.Get("UI.FullScreen", fullScreen);
    CreateMainWindow(fullScreen.IsBoolean() && fullScreen.ToBoolean(), -1, -1, -1, -1);

    // 10. The hub link and its mode.
    hubClient = new ZAZO();
    hubMode = 0x7FFF0001;

    // 11 to 14. Settings report, recent list, memory budget, the skin preference.
    PrintSettings(this);
    Projects().ReadRecentList();
    ApplyMemoryLimit();
    ScriptVal skin;
    prefs.Get("UI.Skin", skin);

    // 15. The main window's contents.
    if (Window* main = FindWindow(WK_Main, "pallex")) {
        if (currentEngine && currentEngine->Context())
            currentEngine->Context()->SetVSync(verticalSync ? 1 : 0);
        orvel::LoadSkin(skin.IsString() ? skin.ToString("default") : "default", true);
        skinListener = prefs.AddListener(this, "UI.Skin", &App_Plx::OnSkinPreferenceChanged);
        bool farmManager = false;
        GetSettingBool("FARMMANAGER", farmManager);
        if (farmManager) {
            OpenFarmManagerUI(main);
            orvel::ClassDef::InitAll();
            return;
        }
        if (!MainToolWindow) {
            MainToolWindow = new orvel_ToolMain();
            MainToolWindow->IncRef();
        }
        LogPrintf(0, "init tabs\n");
        CreateModeViews(2);
        CreateModeViews(1);
        if (!queueControls) {
            queueControls = new QueueControls(nullptr);
            queueControls->IncRef();
        }
        ReviewTools().CreateViewTools();
        SetMainLayout(main, 1);
        main->StartDropPolling();
        RunScript(1, "App():ProjectCreate( \"emptyProject\" )", false, true);
        if (!projects.empty()) Projects().ShowProject(projects[0], false, false, false);
        RunScript(1, "sub = App():Project():SubCreate() sub:TrackCreate()", false, true);
        RunScript(1, "App():LoadSub( App():Project():SubGet( 0 ) )\n", false, true);
        ShowReportedErrors(true);
        bool programOut = false;
        GetSettingBool("SDIENABLED", programOut);
        if (programOut) OpenProgramOut();
        GetSettingInt("SDIFORCEMODE", programOutMode);
    }

    // 16. Every class's start-up hook, window or not.
    orvel::ClassDef::InitAll();
}

void App_Plx::OpenFarmManagerUI(Window* main) {
    // Only the native caption: FindWindow goes by the window's own title.
    main->SetNativeTitle("Farm manager");
    if (!main->FindWinView("Full")) main->AddWinView("Full", true);
    main->appLayoutMode = 0;
    ApplyLayout(main);
    CreateModeViews(1);
    if (WinView* full = main->FindWinView("Full"); full && cutView) {
        full->AddView(cutView);
        cutView->Attach(full);
        viewMode = 1;
    }
    ReadFarmConfig();
    ReviewTools().CreateTool(ReviewToolServices::Tool::Farm);
    // One run: every run has a Lua state of its own, so a global of one is gone in the next.
    RunScript(1, "fc = App():FarmControl()\nfc:ManagerOpen()\n", false, true);
    ReviewTools().MarkFarmToolStandalone();
}

void App_Plx::OpenProgramOut() {
    SettingRect place{};
    GetSettingRect("SDIPOS", place);
    if (Window* window = CreateWindow(WK_ProgramOut, "Out", place.x, place.y, place.width, place.height))
        window->EnterBorderless();
}
