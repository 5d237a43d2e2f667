#include "app/App_Plx.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "settings/base/Profile.h"
#include "tools/ReviewTools.h"
#include "views/PaneViews.h"

#include <cstdlib>
#include <cstring>

std::recursive_mutex App_Plx::RenderLock;
SyncEvent* App_Plx::WakeEvent = nullptr;
App_Plx* ThePlx = nullptr;

App_Plx::App_Plx() {
    cachePath = strdup("cache\\");
    WakeEvent = new SyncEvent;
    ThePlx = this;
}

App_Plx::~App_Plx() {
    delete WakeEvent;
    WakeEvent = nullptr;
    for (char*& script : shortcutScripts) {
        free(script);
        script = nullptr;
    }
    free(cachePath);
    cachePath = nullptr;
    if (ThePlx == this) ThePlx = nullptr;
}

void App_Plx::BuildPathMap(App_Plx* application, ScriptVal& table, const orvel::TagList*) {
    BuildStartupPathMap(table);
}

int App_Plx::MapPath(KsPath& path) {
    return AppMapPath(path);
}

StrBuf& App_Plx::ResolvePath(StrBuf& out, const char* name) {
    return MapProjectPath(nullptr, out, name);
}

// ---- Main window layouts ----

void App_Plx::ShowMainTool(PaneView* pane, bool controls) {
    if (!mainTool) return;
    mainTool->ShowTrackView(controls);
    if (showUserBar) showUserBar(mainTool, controls);
    mainTool->Attach(pane);
}

void App_Plx::CreateModeViews(int32_t mode) {
    if (mode == 1 && !cutView) {
        cutView = new View_Cut;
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
    if ((mode == 1 || mode == 2) && !trackView && mainTool && mainTrackView)
        trackView = mainTrackView(mainTool);
}

void App_Plx::SetMainLayout(Window* window, int32_t mode) {
    if (!window) return;
    Projects().WriteRecentProjects();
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

    if (mainTool && mainTool->IsActive(nullptr)) mainTool->Unregister();
    if (viewMode == 1 && cutView) cutView->Suspend();
    if (viewMode == 2 && playerView) playerView->Suspend();

    if (mode == 1 || mode == 2) {
        CreateModeViews(mode);
        // The new chat panes start empty.
        if (chatLogView) chatLogView->Empty();
        if (chatEntryView) chatEntryView->Empty();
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
        DlgBox_Tool::Show(3, over, chatProject);
        return;
    }
    Window* main = MainWindow();
    if (!main) return;
    chatPanesShown = true;
    main->appLayoutMode = 2;
    main->splitPositions[0] = int32_t(main->clientWidth) - 400;
    main->splitPositions[3] = int32_t(main->clientHeight) - 100;
    ApplyLayout(main);
    View_Script* entry = nullptr;
    View_Script* log = FindChatPanes(main, &entry);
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

void App_Plx::CloseChat() {
    View_Script* entry = nullptr;
    View_Script* log = FindChatPanes(MainWindow(), &entry);
    if (log) {
        log->SetChat(nullptr, nullptr);
        log->Empty();
    }
    if (entry) entry->Empty();
    if (log) log->RefreshChat();
}
