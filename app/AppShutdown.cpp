// The shutdown of the application: what must survive the run is saved, the projects close, and
// tools, views, skins, windows, threads, render libraries and the edit history are released in
// an order in which nothing is used after it was released.
#include "app/App_Plx.h"
#include "app/HubLink.h"
#include "app/AppServiceHooks.h"
#include "graph/RenderLib.h"

#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ClassDef.h"
#include "orvel/base/ScriptValXml.h"
#include "platform/Log.h"
#include "platform/WindowServices.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "scripting/panes/View_Script.h"
#include "scripting/events/EventDispatcher.h"
#include "views/ReviewToolServices.h"
#include "settings/Settings.h"
#include "settings/base/Profile.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <libxml/parser.h>

#include <chrono>
#include <thread>

namespace {

// The pauses that let the workers of the released objects settle before what they use goes.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

template <class View> void DeleteView(View*& view) {
    // Deleting through a declaration alone would skip the destructor.
    static_assert(sizeof(View) > 0, "the view's class must be complete where it is deleted");
    delete view;
    view = nullptr;
}

} // namespace

void App_Plx::Shutdown() {
    ProjectServices& services = Projects();
    AppServiceHooks& hooks = ServiceHooks();
    // The loop that would show a message has ended: failures from here go to the log and
    // standard error.
    ShowReportedErrors(false);

    // 1 to 5: the recent list and modified projects are saved, the saves awaited, the projects
    // closed, the last first.
    services.WriteRecentProjects();
    services.WaitForSaves();
    if (!projects.empty()) {
        LogPrintf(0, ".close projects\n");
        while (!projects.empty())
            RemoveProject(projects.back());
    }
    services.WriteRecentList();
    services.FreeRecentList();
    recentProjects.clear();

    // 6 to 8: class exit hooks, the menu-bar tool, the hub client.
    orvel::ClassDef::ExitAll();
    ReviewTools().DeleteMenuBarTool();
    delete hubClient;
    hubClient = nullptr;

    // The items carried by the pointer, and those put down whose records are not freed yet,
    // still hold their media items, and so the thumbnail pictures those borrow: they go now
    // that the projects are closed, while the render libraries stand.
    ReviewTools().FreeMouseItems();

    // 9: the cut and player views release what they loaded, while the skins, windows and
    // engines they release it to still exist.
    UnloadViews();

    // 10 to 12: the project watcher, the skins, the queue controls.
    services.StopWatcher();
    orvel::UnloadSkins();
    if (queueControls) {
        QueueControls* controls = queueControls;
        queueControls = nullptr;
        controls->DecRef();
    }

    // 13: the windows and engines. The drop poll reads the main window, so it stops first.
    StopFileDropPoll();
    Teardown();

    // 14 to 16: shortcut texts, the mail and metadata threads, the event dispatcher.
    for (StrBuf& shortcut : shortcutScripts)
        shortcut.Clear();
    StopMailThread();
    if (hooks.stopMetaSources) hooks.stopMetaSources();
    if (eventDispatcher) {
        orvel::EventDispatcher* dispatcher = eventDispatcher;
        eventDispatcher = nullptr;
        dispatcher->DecRef();
    }

    // 17 to 19: the render libraries, between two pauses.
    Pause();
    LogPrintf(0, ".close renderlibs\n");
    while (!renderLibs.empty()) {
        RenderLib* library = renderLibs.back();
        renderLibs.pop_back();
        // The views purged the thumbnail pool before the projects' items gave their pictures
        // back (closing the active project unloads the views first): what is free now leaves
        // the pool while the render system that made it stands, and nothing of it outlives the
        // program.
        services.PurgeUnusedThumbPictures(library);
        library->Close();
        delete library;
    }
    Pause();

    // 20 to 22: proxy roots, profile texts, the movie-server connection.
    proxyRoots.clear();
    FreeProfileTexts();
    if (hooks.releaseMovieServerClient) hooks.releaseMovieServerClient();

    // 23, 24: the MIcon tables and the preferences.
    SaveMiconAndPrefs();

    // 25 to 27: settings, tool windows and global tools, the XML parser's globals.
    FreeSettings();
    if (MainToolWindow) {
        orvel_ToolMain* tool = MainToolWindow;
        MainToolWindow = nullptr;
        tool->DecRef();
    }
    ReviewTools().DeleteGlobalTools();
    xmlCleanupParser();

    // 28 to 31: script menu, cache path, proxy groups, the content views that no pane held.
    while (!scriptMenu.empty())
        scriptMenu.pop_back();
    cachePath.Clear();
    while (!proxyGroups.empty()) {
        proxyGroups.back()->DecRef();
        proxyGroups.pop_back();
    }
    DeleteView(playerView);
    DeleteView(cutView);
    DeleteView(chatLogView);
    DeleteView(chatEntryView);

    // 32, 33: the project code's texts and the whole edit history.
    services.FreeSharedTexts();
    TruncateUndoHistory(0);
}
