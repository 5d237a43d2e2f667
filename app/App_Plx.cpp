#include "app/App_Plx.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/AppLimits.h"
#include "app/AppScriptObject.h"
#include "graph/GraphHost.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ScriptValList.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ScriptValXml.h"
#include "orvel/base/TagList.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "render/ProxyGroups.h"
#include "script/core/MessageLayer.h"
#include "script/core/TableEntry.h"
#include "scripting/panes/View_Script.h"
#include "settings/PrefDefaults.h"
#include "settings/base/Profile.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/timeline/TrackView.h"
#include "views/ReviewToolServices.h"
#include "app/ServiceListing.h"
#include "script/util/DefaultMembers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

std::recursive_mutex App_Plx::RenderLock;
SyncEvent* App_Plx::WakeEvent = nullptr;
App_Plx* ThePlx = nullptr;

namespace {

// Paths map through the application's table, and the current project is the project
// services' active one. A project's table adds the current project folders, whichever project
// is passed: they are the application's, set when a project is shown.
class AppPathMapHost : public PathMapHost {
public:
    PlxProject* CurrentProject() override { return Projects().ActiveProject(); }
    void BuildMapTable(PlxProject* project, ScriptVal& table) override {
        App_Plx* application = ThePlx;
        App_Plx::BuildPathMap(application, table);
        if (!project || !application) return;
        const App_Plx::ProjectFolders folders = application->CurrentFolders();
        if (folders.projectFolder)
            for (const char* from : {"PROJECT:", "Project:"})
                table.FindKey(from) = folders.projectFolder->c_str();
        if (folders.projectDataFolder)
            for (const char* from : {"PROJECTDATA:", "ProjectData:"})
                table.FindKey(from) = folders.projectDataFolder->c_str();
    }
};

AppPathMapHost g_AppPathMapHost;

constexpr const char* kPathMapKey = "PathMap.PathMap";

// The entry of the path-map table whose "From" is exactly the text; null when none.
ScriptVal* FindPathMapEntry(ScriptVal& maps, const char* from) {
    TableEntry* entry = nullptr;
    while (maps.NextKey(entry)) {
        const ScriptVal& value = entry->GetValue();
        const ScriptVal& entryFrom = value.FindKeyConst("From");
        if (entryFrom.IsString() && strcmp(entryFrom.ToString(""), from) == 0) return &entry->GetValue();
    }
    return nullptr;
}

// Removes the legacy upper-case defaults and adds the three default maps that are missing.
void FixPathMapPreference(PrefsStore& prefs) {
    ScriptVal maps;
    if (!prefs.Get(kPathMapKey, maps) || !maps.IsTable()) maps = SVT_Table;
    for (const char* legacy : {"SCRIPTS:", "PROJECTS:", "MEDIA:"}) {
        if (ScriptVal* entry = FindPathMapEntry(maps, legacy)) *entry = ScriptVal();
    }
    static const struct {
        const char* from;
        const char* to;
    } kDefaults[] = {
        {"Scripts:", "Profile:Scripts/Pallex/;AllData:Scripts/Pallex/;Pallex:Scripts/Pallex/"},
        {"Projects:", "AllData:Projects/"},
        {"Media:", "ProjectData:"},
    };
    for (const auto& map : kDefaults) {
        if (FindPathMapEntry(maps, map.from)) continue;
        // The next index past the count, moved on while it is taken: after a removal the count
        // can name an index that still holds an entry, which must not be overwritten.
        int index = maps.NumKeys() + 1;
        while (!maps.FindKeyConst(index).IsNil())
            ++index;
        ScriptVal& entry = maps.FindKey(index);
        entry = SVT_Table;
        entry.FindKey("From") = map.from;
        entry.FindKey("To") = map.to;
    }
    if (!prefs.Set(kPathMapKey, maps)) prefs.Put(kPathMapKey, maps);
}

// What the timeline graph asks of the application: actions for new node objects, and whether a
// project file is loading (status bit 0).
class AppGraphHost : public GraphHost {
public:
    void PostAction(int32_t kind, const char* name, ScriptObject* owner) override {
        if (app) app->PostAction(kind, name, owner, nullptr, nullptr);
    }
    bool ProjectLoading() override { return app && !app->TestFlags(App_Plx::kFlagLoading, 0); }
    void MarkCutViewRebuild() override {
        if (app && app->cutView) app->cutView->MarkRebuild();
    }
    bool HasCutView() override { return app && app->cutView; }
    void RefreshCutThumb(int32_t clipIndex, int32_t versionIndex) override {
        if (app && app->cutView) app->cutView->RefreshThumb(clipIndex, versionIndex);
    }
    bool PlayerViewShown() override { return app && app->IsShown(app->playerView); }

    // What the timeline's script classes ask.
    void* LoadedTrack() override { return app ? app->GetLoadedTrack() : nullptr; }

    App_Plx* app = nullptr;
};

AppGraphHost g_AppGraphHost;

} // namespace

App_Plx::App_Plx() {
    // Steps 1 to 3: defaults, the wake event and the global pointer.
    WakeEvent = new SyncEvent;
    ThePlx = this;
    // Scripts see the application as the class "Pallex", on the class of the application base.
    _SetScriptInfo(this, PallexScriptInfo());
    InstallUserBarRuns();
    hubTargets[1] = nullptr;
    computerName.Set(ComputerName);
    userName.Set(UserName);

    // Project locking: any value but "false" (any case) turns it off.
    if (const char* readOnly = getenv("PLX_LOCK_READONLY"); readOnly && strcasecmp(readOnly, "false") != 0)
        projectLocking = false;

    // The application's path-map host answers from here on: the preference store's maps join
    // the table once it is loaded.
    m_PreviousPathMapHost = GetPathMapHost();
    SetPathMapHost(&g_AppPathMapHost);
    g_AppGraphHost.app = this;
    SetGraphHost(&g_AppGraphHost);

    if (!prefs.Load("AllData:Pallex.prefs")) prefs.Load("Pallex:Pallex.prefs");
    FillPrefDefaults(prefs);
    FixPathMapPreference(prefs);
    m_PreviousPreferenceReader = orvel::ReadBoolPreference;
    orvel::ReadBoolPreference = &App_Plx::ReadBoolPreference;
    // The toolkit asks the active project before an edit (none open: refused, no notice).
    orvel::ActiveProjectAllowsChanges = [](bool show) {
        PlxProject* active = Projects().ActiveProject();
        return active && Projects().AllowChanges(active, show);
    };

    ReadNetConfig(this);

    bool showConsole = false;
    GetSettingBool("SHOWCONSOLE", showConsole);
    if (showConsole) OpenConsole();

    proxyGroups.push_back(NewProxyGroup(nullptr, "global"));
    proxyGroups.back()->pathDepth = proxyPathDepth;

    int32_t priority = 0;
    GetSettingInt("PRIORITY", priority);
    ApplyPriorityClass(SelectPriorityClass(priority));

    hubTargets[1] = this;
    InstallPrefsHost(true);
    InstallAppPlayerHost(true);
    orvel::InstallTrackViewMaker();
}

App_Plx::~App_Plx() {
    ShowReportedErrors(false);
    InstallAppPlayerHost(false);
    InstallPrefsHost(false);
    if (orvel::ReadBoolPreference == &App_Plx::ReadBoolPreference)
        orvel::ReadBoolPreference = m_PreviousPreferenceReader;
    if (GetPathMapHost() == &g_AppPathMapHost) SetPathMapHost(m_PreviousPathMapHost);
    if (g_AppGraphHost.app == this) {
        SetGraphHost(nullptr);
        g_AppGraphHost.app = nullptr;
    }
    delete WakeEvent;
    WakeEvent = nullptr;
    if (ThePlx == this) ThePlx = nullptr;
}

App_Plx::ProjectFolders App_Plx::CurrentFolders() const {
    std::scoped_lock guard(m_FoldersLock);
    return m_Folders;
}

void App_Plx::SetCurrentFolder(std::optional<std::string> ProjectFolders::*field,
                               std::optional<std::string> value) {
    std::scoped_lock guard(m_FoldersLock);
    m_Folders.*field = std::move(value);
}

void App_Plx::BuildPathMap(App_Plx* application, ScriptVal& table, const orvel::TagList*) {
    BuildStartupPathMap(table);
    if (!application) return;
    ScriptVal maps;
    if (!application->prefs.Get(kPathMapKey, maps) || !maps.IsTable()) return;
    TableEntry* entry = nullptr;
    while (maps.NextKey(entry)) {
        const ScriptVal& value = entry->GetValue();
        const ScriptVal& from = value.FindKeyConst("From");
        const ScriptVal& to = value.FindKeyConst("To");
        if (from.IsString() && to.IsString()) table.FindKey(from.ToString("")) = to.ToString("");
    }
}

int App_Plx::MapPath(KsPath& path) {
    return AppMapPath(path);
}

StrBuf& App_Plx::ResolvePath(StrBuf& out, const char* name) {
    return MapProjectPath(nullptr, out, name);
}

// ---- Start-up and configuration ----

RenderLib* App_Plx::AddRenderLib(int32_t deviceKind) {
    g_RenderDeviceKind = deviceKind;
    auto* library = new RenderLib(ProgramFolder, deviceKind);
    renderLibs.push_back(library);
    return library;
}

FileCache* App_Plx::FrameCache() const {
    return renderLibs.empty() ? nullptr : renderLibs[0]->GetFrameCache();
}

void App_Plx::ApplyMemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    physicalMemory = pages > 0 && pageSize > 0 ? int64_t(pages) * int64_t(pageSize) : 0;
    bool forced = false;
    int64_t total = 0;
    const int64_t budget = ComputeMemoryBudget(physicalMemory, forcedMemoryLimit, memoryReserve,
                                               memoryPercentage, &forced, &total);
    if (forced) LogPrintf(0, "Forcing memory limit to %" PRIu64 "\n", uint64_t(total));
    LogPrintf(0, "%" PRIu64 "\n", uint64_t(budget));
    if (FileCache* cache = FrameCache()) cache->SetMemoryLimit(budget);
}

void App_Plx::ReadNetConfig(App_Plx* application) {
    if (!application) return;
    ::ReadNetConfig(*application);
    // The base keeps the names in its own fixed buffers.
    snprintf(ComputerName, sizeof ComputerName, "%s", application->computerName.Text());
    snprintf(UserName, sizeof UserName, "%s", application->userName.Text());
}

void App_Plx::PrintSettings(App_Plx* application) {
    if (!application) return;
    const FileCache* cache = application->FrameCache();
    const int64_t budget = cache ? cache->MemoryLimit() : 0;
    ::PrintSettings(*application, cache ? &budget : nullptr);
}

bool App_Plx::ReadBoolPreference(const char* key, bool* value) {
    if (!ThePlx || !key || !value) return false;
    ScriptVal entry;
    if (!ThePlx->prefs.Get(key, entry) || !entry.IsBoolean()) return false;
    *value = entry.ToBoolean();
    return true;
}

// ---- MIcon tables ----

void App_Plx::SetMiconTable(const char* name, const ScriptVal& value) {
    if (!name) return;
    std::scoped_lock guard(lock);
    if (!miconTables.IsTable()) miconTables = SVT_Table;
    miconTables.FindKey(name) = value;
    // The notice counts as pending only once it is queued: without a main window nothing is
    // posted, and a later change must still be able to post its notice.
    if (!miconNoticePending && PostToMainWindow(&App_Plx::NotifyMiconChanged, nullptr, false))
        miconNoticePending = true;
}

namespace {

// Shows a reported error in the message box on the main thread, and frees its copy. The box of a
// failed output would name the error a write failure and cancel the renders when closed: a
// reported error has a kind of its own. A box already showing stays (it may be the version notice
// of the project whose load this error reports); the console has the line either way.
void ShowPostedError(void* data) {
    char* text = static_cast<char*>(data);
    if (ThePlx && !ReviewTools().DialogBoxShowing()) {
        PaneView* cut = ThePlx->cutView;
        PaneView* over = App_Plx::IsShown(cut) ? cut : ThePlx->playerView;
        ReviewTools().ShowDialogBox(8, over, Projects().ActiveProject(), text);
    }
    std::free(text);
}

// The error sink while the main window is open: reports may come from any thread, the dialog
// lives on the main thread.
void PostReportedError(const char* text) {
    char* copy = strdup(text);
    if (copy && !App_Plx::PostToMainWindow(&ShowPostedError, copy, false)) std::free(copy);
}

} // namespace

void App_Plx::ShowReportedErrors(bool show) {
    SetErrorReportSink(show ? &PostReportedError : nullptr);
}

void App_Plx::NotifyMiconChanged(void*) {
    App_Plx* application = ThePlx;
    if (!application) return;
    for (PlxProject* project : application->projects)
        Projects().ProcessStatusChanges(project);
    orvel::CallHookListTags(application, 0, &application->miconHooks, 0);
    std::scoped_lock guard(application->lock);
    application->miconNoticePending = false;
}

namespace {

// A settings file that could not be written: the user is told which, and that the file on disk
// is the one of before.
void ReportUnsavedFile(const char* path) {
    StrBuf native;
    ExpandPathMaps(native, path);
    ReportError("cannot save \"%s\" (%s): the changes of this run are not saved, the file keeps its old "
                "contents",
                path, native.Text());
}

} // namespace

bool App_Plx::SaveMiconAndPrefs() {
    bool micon = false;
    {
        std::scoped_lock guard(lock);
        micon = orvel::SaveScriptValXml(miconTables, "AllData:MIcon.cfg", "Micon");
    }
    if (!micon) ReportUnsavedFile("AllData:MIcon.cfg");
    const bool preferences = prefs.Save("AllData:Pallex.prefs");
    if (!preferences) ReportUnsavedFile("AllData:Pallex.prefs");
    return micon && preferences;
}

void App_Plx::AddMiconHook(const orvel::Hook& hook) {
    miconHooks.push_back(hook);
}

void App_Plx::RemoveMiconHook(void* target) {
    auto found = std::find_if(miconHooks.begin(), miconHooks.end(),
                              [target](const orvel::Hook& hook) { return hook.target == target; });
    if (found != miconHooks.end()) miconHooks.erase(found);
}

// ---- Main thread and projects ----

intptr_t App_Plx::PostToMainWindow(void (*callback)(void*), void* data, bool wait) {
    const NativeHandle main = MainWindowHandle;
    if (!main) return 0;
    const auto function = reinterpret_cast<MsgWParam>(callback);
    const auto argument = reinterpret_cast<MsgLParam>(data);
    if (wait) return SendMsg(main, MSG_RUN_CALLBACK, function, argument);
    return PostMsg(main, MSG_RUN_CALLBACK, function, argument) ? 1 : 0;
}

void App_Plx::CloseAllProjects() {
    Projects().WriteRecentProjects();
    Projects().WaitForSaves();
    if (projects.empty()) return;
    LogPrintf(0, ".close projects\n");
    while (!projects.empty())
        RemoveProject(projects.back());
}

bool App_Plx::GetProjectSeenTime(PlxProject* project, DateTime* seen) const {
    if (!project || std::find(projects.begin(), projects.end(), project) == projects.end()) return false;
    DateTime time; // year 0: never marked
    for (const auto& record : projectSeen)
        if (record.first == project) time = record.second;
    if (seen) *seen = time;
    return true;
}

void App_Plx::MarkProjectSeen(PlxProject* project) {
    if (!project || std::find(projects.begin(), projects.end(), project) == projects.end()) return;
    const DateTime now = UtcNow();
    for (auto& record : projectSeen)
        if (record.first == project) {
            record.second = now;
            return;
        }
    projectSeen.emplace_back(project, now);
}

void App_Plx::RemoveProject(PlxProject* project) {
    // A project that is not open is not ours to release: its holder still uses it.
    if (!project || std::find(projects.begin(), projects.end(), project) == projects.end()) return;
    flags |= 2;
    std::erase(projects, project);
    std::erase_if(projectSeen, [project](const auto& seen) { return seen.first == project; });
    Projects().ProjectRemoved(project);
    if (activeProject == project) {
        const orvel::HookList hooks = projectHooks; // a hook may unregister itself
        for (const orvel::Hook& hook : hooks) {
            orvel::TagList tags(0x60020000u, project, 0x60020001u, 0);
            orvel::CallHookWithList(this, 0x60020000u, &hook, &tags);
        }
        UnloadViews();
        activeProject = nullptr;
    }
    Projects().ReleaseProject(project);
    flags &= ~2u;
}

void App_Plx::RegisterView(const orvel::Hook& hook) {
    projectHooks.push_back(hook);
}

void App_Plx::UnregisterView(void* target) {
    auto found = std::find_if(projectHooks.begin(), projectHooks.end(),
                              [target](const orvel::Hook& hook) { return hook.target == target; });
    if (found != projectHooks.end()) projectHooks.erase(found);
}

void App_Plx::OnSkinPreferenceChanged(void*, PrefsListener* handle, const char*, const ScriptVal&,
                                      const ScriptVal& newValue) {
    if (!ThePlx || !handle || handle != ThePlx->skinListener) return;
    if (newValue.IsString()) orvel::LoadSkin(newValue.ToString(""), true);
}

// ---- Main window layouts ----

void App_Plx::ShowMainTool(PaneView* pane, bool controls) {
    if (!MainToolWindow) return;
    MainToolWindow->ShowTrackView(controls);
    MainToolWindow->ShowUserBar(controls);
    MainToolWindow->Attach(pane);
}

namespace {
CutViewMaker g_CutViewMaker = nullptr;
} // namespace

void SetCutViewMaker(CutViewMaker maker) {
    g_CutViewMaker = maker;
}

void App_Plx::CreateModeViews(int32_t mode) {
    if (mode == 1 && !cutView) {
        cutView = g_CutViewMaker ? g_CutViewMaker() : new View_Cut;
        cutView->Init("Cut", currentEngine);
        const orvel::SkinColor& clear = AppClearColor();
        cutView->SetClearColorRGB(clear.red, clear.green, clear.blue);
    } else if (mode == 2 && !playerView) {
        playerView = new View_Player(true);
        playerView->Init("Player", currentEngine);
        playerView->SetClearColor(0, 0, 0);
    }
    if (!windows.empty()) {
        if (!chatLogView) {
            chatLogView = new View_Script(5);
            chatLogView->Init("chatlog", currentEngine);
            chatLogView->owner = MainWindow();
            chatLogView->ClearColorOff();
            chatLogView->readOnly = true;
            chatLogView->wordWrap = true;
        }
        if (!chatEntryView) {
            chatEntryView = new View_Script(5);
            chatEntryView->Init("chatentry", currentEngine);
            chatEntryView->owner = MainWindow();
            chatEntryView->ClearColorOff();
            chatEntryView->wordWrap = true;
        }
    }
    if ((mode == 1 || mode == 2) && !trackView && MainToolWindow)
        trackView = dynamic_cast<orvel::TrackView*>(MainToolWindow->trackView);
}

void App_Plx::SetMainLayout(Window* window, int32_t mode) {
    if (!window) return;
    if (!FindPane(window, "Full")) window->AddWinView("Full", true);
    if (mode == 1 || mode == 2) {
        if (!FindPane(window, "BottomSingle")) {
            window->AddWinView("BottomSingle", true);
            trackView = nullptr;
        }
        window->appLayoutMode = 1;
        if (!FindPane(window, "ChatLog")) window->AddWinView("ChatLog", true);
        if (!FindPane(window, "ChatEntry")) window->AddWinView("ChatEntry", true);
        if (chatPanesShown) {
            window->splitPositions[0] = int32_t(window->clientWidth) - 400;
            window->splitPositions[3] = int32_t(window->clientHeight) - 100;
            window->appLayoutMode = 2;
        }
    } else {
        if (WinView* bottom = FindPane(window, "BottomSingle")) RemovePane(bottom);
        window->appLayoutMode = 0;
    }
    ApplyLayout(window);
    WinView* full = FindPane(window, "Full");
    WinView* chatLog = FindPane(window, "ChatLog");
    WinView* chatEntry = FindPane(window, "ChatEntry");
    if (mode == viewMode) return;
    // Written only when the main view changes: a layout of the same mode (a view reloading)
    // leaves the list and the projects as they are.
    Projects().WriteRecentProjects();

    if (MainToolWindow && MainToolWindow->IsActive(nullptr)) MainToolWindow->Unregister();
    if (viewMode == 1 && cutView) cutView->Suspend();
    if (viewMode == 2 && playerView) playerView->Suspend();

    if (mode == 1 || mode == 2) {
        CreateModeViews(mode);
        // The new chat panes start empty.
        if (chatLogView) chatLogView->ClearText();
        if (chatEntryView) chatEntryView->ClearText();
    }

    if (full) {
        if (cutView) full->AddView(cutView);
        if (playerView) full->AddView(playerView);
        if (chatLog && chatLogView) chatLog->AddView(chatLogView);
        if (chatEntry && chatEntryView) chatEntry->AddView(chatEntryView);
        if (mode == 1 && cutView) {
            cutView->Attach(full);
            ShowMainTool(cutView, true);
        } else if (mode == 2 && playerView) {
            playerView->Attach(full);
            full->stereoRequest = stereoSurface ? 1 : 0;
            ShowMainTool(playerView, !controlsHidden);
        } else if (mode == 0) {
            viewMode = 0;
            return;
        }
        if (chatLog && chatLogView) chatLogView->Attach(chatLog);
        if (chatEntry && chatEntryView) chatEntryView->Attach(chatEntry);
    }
    viewMode = mode;
}

void App_Plx::OpenChat(PlxProject* chatProject, void* item, uint64_t position) {
    ProjectServices& services = Projects();
    if (item) {
        projectChatMode = false;
        if (cutView) {
            const int32_t slot = cutView->FindItemSlot(item);
            if (slot >= 0) {
                services.SelectionClear(chatProject);
                services.SelectionAdd(chatProject, slot);
            }
        }
    } else {
        projectChatMode = true;
    }
    if (services.FilePath(chatProject).empty()) {
        PaneView* over = viewMode == 2 && playerView ? static_cast<PaneView*>(playerView) : cutView;
        ReviewTools().ShowDialogBox(3, over, chatProject, "");
        return;
    }
    Window* main = MainWindow();
    if (!main) return;
    View_Script* entry = nullptr;
    View_Script* log = nullptr;
    if (chatPanesEnabled && FindChatPanes(main, nullptr)) {
        chatPanesShown = true;
        main->appLayoutMode = 2;
        main->splitPositions[0] = int32_t(main->clientWidth) - 400;
        main->splitPositions[3] = int32_t(main->clientHeight) - 100;
        ApplyLayout(main);
        log = FindChatPanes(main, &entry);
    } else {
        // A main window without the chat panes: the chat gets a window of its own, one per chat
        // name, opened a little above and left of the given screen position.
        const std::string name = item ? services.ItemName(item) : std::string("project_global_chat");
        if (item)
            LogPrintf(0, "open chat '%s'\n", name.c_str());
        else
            LogPrintf(0, "Open project chat\n");
        Window* window = FindWindow(WK_Chat, name.c_str());
        if (window) {
            window->BringToFront();
        } else {
            const int32_t x = int32_t(uint32_t(position & 0xFFFFFFFFu));
            const int32_t y = int32_t(uint32_t(position >> 32));
            window = CreateWindow(WK_Chat, name.c_str(), x - 100, y - 100);
        }
        if (window) log = FindChatPanes(window, &entry);
    }
    if (!log) return;
    log->SetChat(chatProject, item);
    log->RefreshChat();
    if (entry) entry->SyncControl();
}

void App_Plx::CloseChatPanes() {
    chatPanesShown = false;
    Window* main = MainWindow();
    if (!main) return;
    main->appLayoutMode = 1;
    main->splitPositions[0] = int32_t(main->clientWidth);
    ApplyLayout(main);
}

void App_Plx::RefreshChatPanes(PlxProject* chatProject, void* item) {
    if (!chatPanesShown || projectChatMode) return;
    void* original = Projects().FindOriginalItem(chatProject, item);
    if (!original) return;
    View_Script* log = FindChatPanes(MainWindow(), nullptr);
    if (!log) return;
    log->SetChat(chatProject, original);
    log->RefreshChat();
}

int32_t App_Plx::DetachChatPauseMs = 1000;

void App_Plx::DetachChats() {
    if (chatPanesEnabled) {
        CloseChat();
        return;
    }
    const std::string chatTitle = WindowTitle(WK_Chat, "");
    const std::string prefix = chatTitle.substr(0, chatTitle.find('\''));
    for (Window* window : std::vector<Window*>(windows)) {
        const char* title = window->GetTitle();
        if (!title || std::strncmp(title, prefix.c_str(), prefix.size()) != 0) continue;
        std::fputs("close\n", stdout);
        std::fflush(stdout);
        // The windows close one at a time, a second apart.
        if (DetachChatPauseMs > 0) usleep(useconds_t(DetachChatPauseMs) * 1000);
        CloseWindow(window);
    }
}

void App_Plx::CloseChat() {
    View_Script* entry = nullptr;
    View_Script* log = FindChatPanes(MainWindow(), &entry);
    if (log) {
        log->SetChat(nullptr, nullptr);
        log->ClearText();
    }
    if (entry) entry->ClearText();
    if (log) log->RefreshChat();
}

std::vector<std::string> CutViewMakerOnDefault() {
    return HooksOnDefault("App_Plx", {PLX_DEFAULT_HOOK("CutViewMaker", g_CutViewMaker)});
}
