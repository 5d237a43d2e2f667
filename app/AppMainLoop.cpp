// The main loop of the application object: its passes, the per-window steps (update, input,
// drawing, presenting), the wake and pump threads that live as long as the loop, and the hand-over
// of the event dispatcher's finished actions.
#include "app/App_Plx.h"
#include "app/ServiceListing.h"
#include "graph/RenderLib.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/DragValue.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/Log.h"
#include "platform/QuitRequest.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "scripting/panes/View_Script.h"
#include "script/core/ScriptConfig.h"
#include "script/util/LuaQuote.h"
#include "scripting/events/EventDispatcher.h"
#include "settings/base/SettingsRegistry.h"
#include "views/ReviewToolServices.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

LoopStopwatch App_Plx::InactivityTimer;
bool App_Plx::RenderingActive = false;
int32_t App_Plx::ThumbsPerPass = 9;

namespace {

orvel::SkinColor s_CloseChatHotColor("App.CloseChatHotColor", 1.0f, 1.0f, 1.0f, 1.0f);

constexpr uint32_t kVK_F4 = 115;
constexpr uint32_t kShift = 1, kCtrl = 2, kAlt = 4;
// The render step of one pass renders at most this many frames, and ends after the frame that
// passes the time limit, so that the windows stay responsive during long renders.
constexpr int kFramesPerPass = 10;
constexpr double kRenderStepSeconds = 2.0;
// The wake thread's wait is bounded only so that it never sleeps forever on a lost stop request.
constexpr int32_t kWakeWaitMs = 400000;

// Wake thread: turns each WakeEvent into a timer message to the main window, which ends the main
// thread's message wait.
uint32_t WakeThreadProc(Thread* self, void* data) {
    const auto mainWindow = NativeHandle(uintptr_t(data));
    while (!self->ShouldQuit()) {
        App_Plx::WakeEvent->Wait(kWakeWaitMs);
        if (self->ShouldQuit()) break;
        PostMsg(mainWindow, MSG_TIMER, 0, 0);
    }
    return 0;
}

// Pump thread: serves the messages of its own queue, blocking until one arrives. Nothing posts
// there but its stop, which posts one message to end the wait.
struct PumpThread {
    std::atomic<MsgHandle> handle{0};
    SyncEvent ready{true};
    std::unique_ptr<Thread> thread;

    static uint32_t Proc(Thread* self, void* data) {
        auto* pump = static_cast<PumpThread*>(data);
        const MsgHandle own = CreateMsgHandle(
            [](MsgHandle, uint32_t, MsgWParam, MsgLParam, void*) -> MsgResult { return 0; }, nullptr);
        pump->handle = own;
        pump->ready.Set();
        while (!self->ShouldQuit())
            WaitMsgs(nullptr, nullptr, -1);
        DestroyMsgHandle(own);
        return 0;
    }
    void Start() {
        thread = std::make_unique<Thread>(&PumpThread::Proc, this, false, "plx pump");
        // The stop needs the thread's handle: wait until it exists (a thread that did not start
        // never sets it).
        if (thread->IsRunning()) ready.Wait(Thread::kDefaultStopTimeoutMs);
    }
    void Stop() {
        if (!thread) return;
        thread->RequestStop();
        if (const MsgHandle own = handle.load()) PostMsg(own, MSG_USER, 0, 0);
        thread->Stop();
        thread.reset();
    }
};

bool IsTopLevel(Window* window) {
    Window* parent = window->GetParent();
    return !parent || !parent->GetHandle();
}

} // namespace

// ---- The loop ----

void App_Plx::MainLoop() {
    std::unique_ptr<Thread> wakeThread;
    if (Window* mainWindow = FindWindow(WK_Main, "pallex"); mainWindow && WakeEvent) {
        wakeThread = std::make_unique<Thread>(
            &WakeThreadProc, reinterpret_cast<void*>(uintptr_t(mainWindow->GetHandle())), false, "plx wake");
    }
    PumpThread pump;
    pump.Start();

    LoopStopwatch frame;
    ScriptWindowHandle = GetScriptWnd();
    // The dispatcher's worker sets the wake event when it has finished actions for the drain.
    if (eventDispatcher) eventDispatcher->SetWakeEvent(WakeEvent);
    // Start-up is done: the listing of unhooked services, when the environment asks for it.
    PrintServiceListingIfAsked();

    while (RunPass(frame)) {
    }

    if (wakeThread) {
        wakeThread->RequestStop();
        WakeEvent->Set();
        wakeThread->Stop();
    }
    pump.Stop();
}

bool App_Plx::RunPass(LoopStopwatch& frame) {
    bool redraw = false;
    const float dt = float(frame.Lap());
    ReviewTools().CreateGlobalTools();
    TickEngines(dt);
    ReleaseIdleProjectLocks(dt);
    if (MouseInfo::Update(dt)) redraw = true;

    const std::vector<Window*> snapshot = windows;
    if (snapshot.empty()) return false;
    ++loopPasses;
    FlagAllInput();

    if (queueControls && queueControls->IsRendering()) {
        RenderingActive = true;
        if (!ReviewTools().DialogBoxShowing()) {
            RenderQueueFrames();
            redraw = true;
        }
        if (snapshot[0]->KeyHit(VK_ESCAPE, 0)) queueControls->CancelRenders();
    } else {
        RenderingActive = false;
    }

    MouseInfo::Begin(nullptr);
    MouseInfo::helpContext = 1;
    if (hoveredView && HandleSkinKeys(snapshot[0])) redraw = true;
    Projects().WatcherBeginFrame();
    Projects().WatcherMerge();

    bool anyFocus = false;
    for (Window* window : snapshot) {
        const bool focus = window->HasFocus();
        anyFocus = anyFocus || focus;
        const bool changed = StepWindow(window, dt);
        if (!focus) continue;
        if (changed) redraw = true;
        if (IsTopLevel(window) && (window->KeyHit('Q', kCtrl) || window->KeyHit(kVK_F4, kAlt))) {
            Projects().WriteRecentProjects();
            CloseWindow(window);
        }
    }
    // A quit from outside (SIGTERM, SIGINT, SIGHUP, the window system) ends the run as Ctrl+Q in
    // the main window does, whichever window has the focus.
    if (TakeQuitRequest()) {
        Projects().WriteRecentProjects();
        for (Window* window : snapshot)
            if (IsTopLevel(window)) CloseWindow(window);
    }
    if (hoveredView && snapshot[0]->HasFocus() && HandleGlobalKeys(snapshot[0])) redraw = true;

    FinishWindowRound(snapshot, anyFocus);

    if (IsAnimating() || redraw) {
        DispatchPendingMessages();
    } else {
        WaitForMessage();
    }
    WaitForUpdatesAndActions();

    const int32_t queued = CountQueuedInput();
    ThumbsPerPass = queued > 0 ? 1 : 9;
    if (anyFocus && (Projects().IsPlaying() || queued > 0)) InactivityTimer.Restart();
    ApplyInactivityTimeout();

    ProcessAllInput();
    // Every window of the pass is closing: the projects close before their windows go.
    size_t closing = 0;
    for (Window* window : snapshot) {
        if (std::find(closeQueue.begin(), closeQueue.end(), window) != closeQueue.end()) ++closing;
    }
    if (closing >= snapshot.size()) CloseAllProjects();
    ProcessCloseQueue();
    ForgetClosedPassStates();

    if (viewSwitch.countdown > 0 && --viewSwitch.countdown == 0) SwitchView();
    RunDeferredScripts();
    return true;
}

void App_Plx::RenderQueueFrames() {
    Engine2D* engine = currentEngine ? currentEngine : (engines.empty() ? nullptr : engines[0]);
    RenderSystem* renderSystem = renderLibs.empty() ? nullptr : renderLibs[0]->GetRenderSystem();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (context) context->renderStart();
    const LoopStopwatch step;
    for (int frames = 1;; ++frames) {
        const bool more = RenderQueueStep(queueControls, engine, renderSystem);
        if (!more || frames >= kFramesPerPass || step.Elapsed() > kRenderStepSeconds) break;
    }
    if (context) context->renderEnd();
}

void App_Plx::WaitForUpdatesAndActions() {
    bool busy = eventDispatcher && eventDispatcher->Kick();
    while (busy || updateLockCount > 0) {
        WaitForMessage();
        RunFinishedActions();
        busy = eventDispatcher && eventDispatcher->Kick();
    }
    // The worker may have finished between the last drain and the last Kick: its actions run now
    // rather than waiting for the next post.
    RunFinishedActions();
}

int App_Plx::RunFinishedActions() {
    if (!eventDispatcher) return 0;
    return eventDispatcher->RunFinished([this](const char* text) { RunScript(1, text, true, true); });
}

void App_Plx::ApplyInactivityTimeout() {
    int32_t seconds = 0;
    GetSettingInt("PROJECT_TIMEOUT_SECONDS", seconds);
    PlxProject* project = activeProject;
    if (seconds <= 10 || !project || Projects().FilePath(project).empty() || Projects().TimedOut(project))
        return;
    if (InactivityTimer.Elapsed() <= double(seconds)) return;
    LogPrintf(0, "Inactivity timeout ! Project will be saved and unlocked now.\n");
    InactivityTimer.Restart();
    Projects().SaveIfLocked(project);
    Projects().ReleaseLock(project);
    Projects().SetTimedOut(project, true);
}

// ---- Per-window steps ----

App_Plx::WindowPassState& App_Plx::PassState(Window* window) {
    for (auto& [each, state] : m_PassStates) {
        if (each == window) return state;
    }
    m_PassStates.emplace_back(window, WindowPassState{});
    return m_PassStates.back().second;
}

void App_Plx::ForgetClosedPassStates() {
    std::erase_if(m_PassStates, [this](const auto& entry) {
        return std::find(windows.begin(), windows.end(), entry.first) == windows.end();
    });
}

void App_Plx::UpdateWindow(Window* window, float seconds) {
    if (windows.empty() || !window) return;
    if (window == MainWindow()) {
        const int32_t width = int32_t(window->clientWidth);
        if (chatPanesEnabled && chatPanesShown) {
            SetSplitX(window, width - 400);
            SetSplitY2(window, int32_t(window->clientHeight) - 100);
        } else {
            SetSplitX(window, width);
        }
        // The main view's pane takes the whole height: the timeline panel is docked in the bottom
        // edge of the main tool window, which lies inside that pane, so "BottomSingle" keeps no
        // height of its own (left at its first 200 pixels it showed an empty strip and squeezed
        // the cut view and the player into what the docked panel left above it).
        if (window->appLayoutMode == 1 || window->appLayoutMode == 2)
            SetSplitPosition(window, int32_t(window->clientHeight));
    }
    for (WinView* pane : window->winViews) {
        PaneView* view = GetPaneView(window, pane);
        if (!view) continue;
        int32_t x, y, w, h;
        view->ComputeContentRect(x, y, w, h);
        view->Update(seconds);
    }
}

int App_Plx::HandleInput(Window* window) {
    if (!window) return 0;
    if (window->focusedControl && window->focusedControl->HandleKeys()) RequestFullDraw(window);
    hoveredView = nullptr;
    if (Window* hover = GetHoverAppWindow()) {
        hoveredView = FindViewUnderMouse(hover);
        View_Script* entry = nullptr;
        View_Script* log = FindChatPanes(hover, &entry);
        if (hover == window) {
            if (log) log->HandleChatMouse();
            if (entry) entry->HandleChatMouse();
        }
        const EditorControl* entryEditor = entry ? entry->GetNativeHandle() : nullptr;
        if (log && entryEditor && entryEditor->HasFocus()) {
            // Typing in the chat entry: a button pressed in the main window on another view takes
            // the keyboard focus back to the window, so that the view gets its keys again. (A left
            // press has already taken it as the input was applied; right and middle presses not.)
            const bool pressed = window->LeftDown() || window->RightDown() || window->MiddleDown();
            if (hoveredView && hoveredView != chatLogView && hoveredView != chatEntryView &&
                window->HasFocus() && window == MainWindow() && pressed) {
                if (chatLogView)
                    chatLogView->FocusWindow();
                else if (chatEntryView)
                    chatEntryView->FocusWindow();
            }
            // Meanwhile the pointer's input goes to the chat log, not to the view under it.
            hoveredView = log;
        }
    }
    // A numeric drag keeps its pane as the hovered view wherever the pointer goes.
    if (orvel::DragValue::ActiveId() != 0) {
        if (auto* owner = dynamic_cast<orvel::PaneDragOwner*>(orvel::DragValue::State().owner)) {
            if (auto* pane = dynamic_cast<PaneView*>(owner->pane)) hoveredView = pane;
        }
    }
    WindowPassState& state = PassState(window);
    if (!hoveredView || !hoveredView->Target()) return state.lastInput ? 1 : 0;
    state.lastInput = hoveredView->HandleInput();
    if (!state.lastInput) return 0;
    int32_t x, y, w, h;
    hoveredView->ComputeContentRect(x, y, w, h);
    hoveredView->redraw = true;
    return 1;
}

void App_Plx::RequestFullDraw(Window* window) {
    if (window) PassState(window).fullDraw = true;
}

void App_Plx::DrawWindow(Window* window) {
    if (!window || window->drawnThisPass) return;
    window->drawnThisPass = 1;
    ApplyLayout(window);

    // A swap leaves the back buffer undefined: a window that draws at all draws every pane, and a
    // window with nothing to draw is not drawn (nor presented).
    WindowPassState& state = PassState(window);
    bool draw = state.fullDraw;
    for (WinView* pane : window->winViews) {
        if (PaneView* view = GetPaneView(window, pane); view && view->redraw) draw = true;
    }
    if (!draw) return;
    state.fullDraw = false;
    state.presentPending = true;

    std::scoped_lock hold(RenderLock);
    Engine2D* engine = window->GetEngine();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (context) context->renderStart();
    const bool mainWindow = window == MainWindow();
    bool firstPane = true;
    for (WinView* pane : window->winViews) {
        PaneView* view = GetPaneView(window, pane);
        if (!view) {
            // No view: the pane shows its clear colour (the pane clears only when asked to).
            const uint8_t clearSet = pane->clearColourSet;
            pane->clearColourSet = 1;
            if (pane->RenderStart()) pane->RenderEnd();
            pane->clearColourSet = clearSet;
            continue;
        }
        if (!view->RenderStart()) continue;
        int32_t x, y, w, h;
        view->ComputeContentRect(x, y, w, h);
        view->Draw();
        // Tool windows shown over this pane, other than the one the view drew itself.
        for (orvel_Tool* tool : std::vector<orvel_Tool*>(ToolWindowList)) {
            if (static_cast<PaneToolWindow*>(tool) != view->toolWindow && tool->IsActive(view)) tool->Draw();
        }
        ReviewTools().DrawOverlays(view);
        if (view == hoveredView) {
            int32_t left, top, width, height;
            view->GetWindowRect(left, top, width, height);
            const PointI mouse = window->GetMousePos();
            ReviewTools().DrawHintBox(view, mouse.x - left, mouse.y - top);
        }
        if (keyHelpShown && keyHelp) ReviewTools().DrawKeyHelp(view, keyHelp->currentContext);
        if (mainWindow && firstPane) {
            if (cacheStatsShown) ReviewTools().DrawCacheStats(view);
            if (closeChatHighlight && view->engine) {
                const int32_t split = window->splitPositions[0];
                view->engine->SetFillColor(int(s_CloseChatHotColor.red * 255.0f),
                                           int(s_CloseChatHotColor.green * 255.0f),
                                           int(s_CloseChatHotColor.blue * 255.0f), 255);
                view->engine->FillRect(float(split - 8), 0.0f, float(split + 1),
                                       float(window->splitPositions[2]));
            }
        }
        firstPane = false;
        // Ends the pane's frame without presenting; the window is presented once, after the pass.
        view->RenderEnd();
    }
    if (context) context->renderEnd();
}

void App_Plx::PresentWindow(Window* window) {
    if (!window) return;
    WindowPassState& state = PassState(window);
    if (!state.presentPending) return;
    state.presentPending = false;
    Application::PresentWindow(window);
}

// ---- Hooks of the pass ----

bool App_Plx::IsAnimating() {
    return orvel::DragValue::ActiveId() != 0 || (queueControls && queueControls->IsRendering()) ||
           ReviewTools().IsAnimating() || Projects().IsAnimating();
}

void App_Plx::ReleaseIdleProjectLocks(float seconds) {
    idleLockSeconds += seconds;
    if (idleLockSeconds <= 5.0f) return;
    idleLockSeconds = 0;
    for (PlxProject* project : projects) {
        if (project != activeProject) Projects().ReleaseLock(project);
    }
}

void App_Plx::SwitchView() {
    Projects().SwitchView(viewSwitch.window, viewSwitch.mode);
}

void App_Plx::PostAction(int32_t kind, const char* name, ScriptObject* owner, const char* text,
                         const ScriptVal* args) {
    if (kind < 0 || kind > 9 || !eventDispatcher) return;
    eventDispatcher->Post(new orvel::Action(kind, name, owner, text, args));
}

void App_Plx::PostUndoBlockStart(const char* name) {
    // The name is quoted: whatever it holds stays one text argument.
    const std::string text = "App():undoStartBlock(" + LuaQuoteString(name ? name : "") + ")";
    PostAction(0, "StartUndo", this, text.c_str(), nullptr);
}

void App_Plx::PostUndoBlockEnd() {
    PostAction(0, "EndUndo", this, "App():undoEndBlock()", nullptr);
}
