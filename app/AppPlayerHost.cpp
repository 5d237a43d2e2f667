// The application as the player's host: its configuration values, its cache flush, its script runs
// and view registry, and what the transport bar asks of the active layout. Installing it also
// reads the display settings' configuration.
#include "app/App_Plx.h"
#include "orvel/ToolMain.h"
#include "graph/LoaderText.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "platform/SyncEvent.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/timeline/TrackView.h"

#include <mutex>

namespace {

// Answers the player's and timeline's questions by forwarding them to the one application object.
// Nearly every override reads ThePlx afresh and, when there is none, does nothing or gives a
// neutral answer such as null, 0 or false. Layout questions start at the active project and go
// through Tool() and ActiveLayout(). Player questions go through Player(), or through the stricter
// ShownPlayer() where a suspended player must not react. The class has no fields, so nothing here
// can go stale, and InstallAppPlayerHost makes its single instance the current host or withdraws
// it.
class AppPlayerHost : public PlayerHost {
    // Looked up again on each call, so a change of the active project takes effect without any
    // notice to this class.
    static PlayerLayout_Tool* Tool() {
        PlxProject* project = Projects().ActiveProject();
        return project ? Projects().LayoutTool(project) : nullptr;
    }
    static PlayerLayout_Layout* ActiveLayout() {
        PlayerLayout_Tool* tool = Tool();
        return tool ? tool->ActiveLayout() : nullptr;
    }

public:
    const AppConfigValues* Config() override { return ThePlx; }
    void SetMainLayout(Window* window, int32_t mode) override {
        // A null window stands for the main window, which is looked up by its kind and name only
        // in that case.
        if (ThePlx) ThePlx->SetMainLayout(window ? window : ThePlx->FindWindow(WK_Main, "pallex"), mode);
    }
    void FlushCaches(bool askCompositor) override {
        if (ThePlx) ThePlx->FlushCaches(askCompositor);
    }
    void* PanelSubItem() override {
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        // Null means either that there is no panel or that the panel has no sub item; callers
        // cannot tell the two apart.
        return panel ? panel->GetSubItem() : nullptr;
    }
    void* PanelTrack() override {
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        return panel ? panel->GetTrack() : nullptr;
    }
    void PanelSetVersion(int32_t index) override {
        if (orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr) panel->SetVersion(index);
    }
    void Wake() override {
        // The event is a static member of App_Plx, so the event itself is tested here and not the
        // application object.
        if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
    }
    void ToggleLoopToCurrentClip() override {
        if (ThePlx) ThePlx->ToggleLoopToCurrentClip();
    }
    bool IsMultiViewerLayout() override { return ThePlx && ThePlx->IsMultiViewerLayout(); }
    void CopyClipAsComp(void* track, int32_t clip, int32_t version) override {
        // The cast from void* is unchecked: the caller must hand in a pointer that was a _TrackM
        // when it became untyped.
        CopyClipsAsComp(static_cast<_TrackM*>(track), clip, version);
    }
    int32_t ActiveLayoutLength() override {
        PlayerLayout_Layout* active = ActiveLayout();
        // A missing project, tool or layout gives 0, the same answer as a layout of length 0.
        return active ? active->GetLength() : 0;
    }
    // The version the active layout's current viewer shows for the clip of the panel's track.
    int32_t ShownVersion(void* clip) override {
        PlayerLayout_Layout* active = ActiveLayout();
        layoutViewer* viewer = active ? active->GetCurrentViewer() : nullptr;
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        // All four are needed: the viewer is asked, and the panel's track supplies the clip's
        // index. The 0 returned here looks the same as a viewer that answers 0.
        if (!viewer || !clip || !panel || !panel->GetTrack()) return 0;
        // The untyped pointer must go back to _ClipM first, because only the typed step to
        // RenderNode can adjust the address to the base class. A direct cast from void* would be
        // wrong for a base that does not lie at the start of the object.
        auto* node = static_cast<RenderNode*>(static_cast<_ClipM*>(clip));
        return viewer->GetClipVersion(clip, TrackClipIndex(panel->GetTrack(), node));
    }
    // The frames queued in the first viewer of the active project's first layout.
    int32_t FirstViewerQueuedFrames() override {
        // This starts at layout 0, not at ActiveLayout(), so the figure does not follow the user's
        // choice of layout. Both counts are tested before index 0 is used.
        PlayerLayout_Tool* tool = Tool();
        PlayerLayout_Layout* first = tool && tool->LayoutCount() > 0 ? tool->LayoutAt(0) : nullptr;
        layoutViewer* viewer = first && first->ViewerCount() > 0 ? first->GetViewer(0) : nullptr;
        return viewer && viewer->renders ? int32_t(viewer->renders->frameQueue[0].size()) : 0;
    }
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        // False also when no application exists, in which case the script has not run.
        return ThePlx && ThePlx->RunScript(language, text, undo, echo);
    }
    void AddProjectHook(const orvel::Hook& hook) override {
        if (ThePlx) ThePlx->RegisterView(hook);
    }
    void RemoveProjectHook(void* target) override {
        // Removal goes by the target alone, while registration takes the whole hook.
        if (ThePlx) ThePlx->UnregisterView(target);
    }
    void* GetLoadedTrack() override { return ThePlx ? ThePlx->GetLoadedTrack() : nullptr; }
    void RegisterHubTarget(uint16_t slot, orvel::Object* object) override {
        if (ThePlx) ThePlx->RegisterHubTarget(slot, object);
    }
    void UnregisterHubTarget(uint16_t slot, orvel::Object* object) override {
        if (ThePlx) ThePlx->UnregisterHubTarget(slot, object);
    }

    // The timeline panel's calls on the application, the player pane and the cut view.
    bool PlayerShown() override { return ShownPlayer() != nullptr; }
    void SeekFrame(int32_t frame, bool tellPanel) override {
        // Player() and not ShownPlayer(): a player suspended behind the cut view still follows the
        // seek, and so it does for the audio source below.
        if (View_Player* player = Player()) player->SeekFrame(frame, tellPanel);
    }
    void SetAudioSource(void* entry, double slip) override {
        if (View_Player* player = Player()) player->SetAudioSource(entry, slip);
    }
    void ToggleMute() override {
        if (ThePlx) ThePlx->ToggleMute();
    }
    bool IsMuted() override {
        View_Player* player = Player();
        // No player counts as muted. The flag is read from the player, while ToggleMute goes
        // through the application.
        return !player || player->muted;
    }
    void PrevVersion() override {
        // Version steps, loop points and the proxy mode act only on a shown player; while the cut
        // view has replaced it, these calls do nothing.
        if (View_Player* player = ShownPlayer()) player->PrevVersion();
    }
    void NextVersion() override {
        if (View_Player* player = ShownPlayer()) player->NextVersion();
    }
    void SelectVersion(int32_t n) override {
        if (View_Player* player = ShownPlayer()) player->SelectVersion(n);
    }
    void SetLoopInHere() override {
        if (View_Player* player = ShownPlayer()) player->SetLoopInHere();
    }
    void SetLoopOutHere() override {
        if (View_Player* player = ShownPlayer()) player->SetLoopOutHere();
    }
    void SelectProxyMode(int32_t mode, bool force) override {
        if (View_Player* player = ShownPlayer()) player->SelectProxyMode(mode, force);
    }
    void* CutViewTrack() override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        // An unbound cut view gives null even if it still holds a loaded track.
        return cut && cut->Target() ? cut->LoadedTrack() : nullptr;
    }
    void ShowCutViewFirstTrack() override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        if (!cut || !panel) return;
        // Asked on every pass of the transport bar: without a loaded sub there is nothing to show.
        if (!cut->GetSubItem()) return;
        panel->SetTrack(static_cast<_TrackM*>(cut->GetFirstTrack()));
    }
    void RequestViewSwitch(Window* window, int32_t mode) override {
        // Mode 1 is the cut view and mode 2 the player, as OpenViewByName uses them.
        if (ThePlx) ThePlx->RequestViewSwitch(window, mode);
    }

    // The player pane's calls.
    orvel::TrackView* TrackPanel() override { return ThePlx ? ThePlx->GetTrackView() : nullptr; }
    // May be a suspended player; PlayerShown tells whether it is on view.
    View_Player* MainPlayer() override { return Player(); }
    bool CutViewShown() override { return ThePlx && ThePlx->cutView && ThePlx->cutView->Target(); }
    void QueueScript(const char* text) override {
        // The first and last arguments are fixed here, unlike in RunScript, where the caller
        // chooses the language and the flags.
        if (ThePlx) ThePlx->QueueScript(1, text, false);
    }
    void SetHubMode(uint32_t mode) override {
        if (ThePlx) ThePlx->SetHubMode(mode);
    }
    bool IsTypedEntryActive() override { return App_Plx::IsTypedEntryActive(); }
    bool IsAnyToolOpen() override { return ThePlx && ThePlx->IsAnyToolOpen(); }
    void CloseToolWindows() override {
        if (ThePlx) ThePlx->CloseToolWindows();
    }
    void FlushMediaCache() override {
        if (ThePlx) ThePlx->FlushMediaCache();
    }
    // The answer without an application is -1 and not the usual 0, so it can be told from a mode
    // of 0.
    int32_t ProgramOutMode() override { return ThePlx ? ThePlx->programOutMode : -1; }
    KeyHelp* KeyHelpRegistry() override { return ThePlx ? ThePlx->keyHelp : nullptr; }
    void ShowHostMenuBar(PaneView* pane, bool show) override {
        // The bar belongs to the main tool window, so a request from a pane other than the
        // application's player is ignored.
        if (ThePlx && MainToolWindow && pane == ThePlx->playerView) MainToolWindow->ShowUserBar(show);
    }
    // The "default" layout, active, with one viewer on the sub the cut view loaded.
    void ShowCutViewSub(PlayerLayout_Tool* tool) override {
        if (tool) tool->ShowCutViewSub();
    }
    Thumb_Item* CutViewSub() override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        // Answers also while the cut view is unbound; CutViewShown is the question for that.
        return cut ? static_cast<Thumb_Item*>(cut->GetSubItem()) : nullptr;
    }
    void OpenLayoutTool(PlxProject* project) override {
        // A project that has no layout tool is left alone.
        if (!ThePlx || !project || !Projects().HasLayoutTool(project)) return;
        // The cut view is tried first and wins if both panes are shown. With neither shown,
        // nothing opens.
        if (App_Plx::IsShown(ThePlx->cutView))
            Projects().OpenLayoutTool(project, ThePlx->cutView);
        else if (App_Plx::IsShown(ThePlx->playerView))
            Projects().OpenLayoutTool(project, ThePlx->playerView);
    }

    // The player's keys and menus.
    void ToggleFullScreen() override {
        if (ThePlx) ThePlx->ToggleFullScreen();
    }
    bool IsFullScreen() override { return ThePlx && ThePlx->IsFullScreen(); }
    void ToggleControls() override {
        if (ThePlx) ThePlx->ToggleControls();
    }
    // F3 and the player's "Hide Controls" hide the timeline panel and the user bar.
    bool ControlsHidden() override { return ThePlx && !ThePlx->ControlsShown(); }
    // The user's custom metadata fields, read under the MIcon lock.
    void CustomFields(const std::function<void(const ScriptVal& custom)>& use) override {
        if (!ThePlx) return;
        // The lock is held for the whole callback, so the callback should be short, must not wait
        // for a thread that needs this lock, and should copy what it wants to keep. Without an
        // application it is not called at all.
        std::scoped_lock guard(ThePlx->lock);
        use(ThePlx->miconTables.FindKeyConst("Custom"));
    }
    void OpenScriptEditor() override {
        if (ThePlx) ThePlx->OpenScriptEditor();
    }
    void OpenPaintTool() override {
        if (ThePlx) ThePlx->OpenPaintTool();
    }
    void OpenProxyTool() override {
        if (ThePlx) ThePlx->OpenProxyTool();
    }
    std::vector<std::string> ScriptMenuNames() override {
        // The names are copied in menu order, so a position in the result is also the entry's
        // position in scriptMenu at the time of the call.
        std::vector<std::string> names;
        if (ThePlx)
            for (const auto& entry : ThePlx->scriptMenu)
                names.push_back(entry.name);
        return names;
    }
    void OpenChat(PlxProject* project, void* item, int32_t screenX, int32_t screenY) override {
        // Both coordinates travel in one 64-bit value, y in the upper half and x in the lower.
        // Going through uint32_t first keeps a negative x from spreading its sign over y: x = -5
        // and y = 10 give 0x0000000AFFFFFFFB.
        if (ThePlx) ThePlx->OpenChat(project, item, (uint64_t(uint32_t(screenY)) << 32) | uint32_t(screenX));
    }
    // Panes that are enabled but not shown count as not shown, and so do panes whose shown flag is
    // set while they are disabled.
    bool ChatPanesShown() override { return ThePlx && ThePlx->chatPanesEnabled && ThePlx->chatPanesShown; }
    void CloseChatPanes() override {
        if (ThePlx) ThePlx->CloseChatPanes();
    }
    void RefreshChatPanes(PlxProject* project, void* item) override {
        if (ThePlx) ThePlx->RefreshChatPanes(project, item);
    }
    void SetProjectChatMode(bool on) override {
        if (ThePlx) ThePlx->projectChatMode = on;
    }
    bool ProjectChatMode() override { return ThePlx && ThePlx->projectChatMode; }
    // The menu bar's commands serve the cut view and the player alike.
    void RunMenuBarCommand(PaneView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) override {
        ReviewTools().RunMenuBarCommand(pane, kind, id, item, rightClick);
    }

private:
    static View_Player* Player() { return ThePlx ? ThePlx->playerView : nullptr; }
    // The player pane while it is shown in a window. Switching the main window to the cut view
    // suspends the player but leaves it bound to its pane: bound is not enough.
    static View_Player* ShownPlayer() {
        View_Player* player = Player();
        return player && player->active && player->Target() ? player : nullptr;
    }
};

// InstallAppPlayerHost compares against this object's address to learn whether the host is still
// ours.
AppPlayerHost s_AppPlayerHost;

} // namespace

void InstallAppPlayerHost(bool install) {
    if (install) {
        // The host is set before the configuration is read, so anything the read asks of the host
        // is answered by this object. On removal the host is cleared only if it is still this one;
        // another host set in the meantime stays in place.
        SetPlayerHost(&s_AppPlayerHost);
        ReadPlayerDisplayConfig(ThePlayerDisplay());
    } else if (&ThePlayerHost() == &s_AppPlayerHost)
        SetPlayerHost(nullptr);
}
