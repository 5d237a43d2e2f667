// The application as the player's host: its configuration values and its cache flush. Installing
// it also reads the display settings' configuration.
#include "app/App_Plx.h"
#include "platform/Log.h"
#include "platform/SyncEvent.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"
#include "views/timeline/TrackView.h"

namespace {

class AppPlayerHost : public PlayerHost {
public:
    const AppConfigValues* Config() override { return ThePlx; }
    void SetMainLayout(Window* window, int32_t mode) override {
        if (ThePlx) ThePlx->SetMainLayout(window ? window : ThePlx->FindWindow(WK_Main, "pallex"), mode);
    }
    void FlushCaches(bool askCompositor) override {
        if (ThePlx) ThePlx->FlushCaches(askCompositor);
    }
    void* PanelSubItem() override {
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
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
        if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
    }
    void ToggleLoopToCurrentClip() override {
        if (ThePlx) ThePlx->ToggleLoopToCurrentClip();
    }
    bool IsMultiViewerLayout() override { return ThePlx && ThePlx->IsMultiViewerLayout(); }
    void* GetLoadedTrack() override { return ThePlx ? ThePlx->GetLoadedTrack() : nullptr; }
    void RegisterHubTarget(uint16_t slot, orvel::Object* object) override {
        if (ThePlx) ThePlx->RegisterHubTarget(slot, object);
    }
    void UnregisterHubTarget(uint16_t slot, orvel::Object* object) override {
        if (ThePlx) ThePlx->UnregisterHubTarget(slot, object);
    }

    // The timeline panel's calls on the application, the player pane and the cut view.
    void RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        if (ThePlx) ThePlx->RunScript(language, text, undo, echo);
    }
    void AddProjectHook(const orvel::Hook& hook) override {
        if (ThePlx) ThePlx->RegisterView(hook);
    }
    void RemoveProjectHook(void* target) override {
        if (ThePlx) ThePlx->UnregisterView(target);
    }
    bool PlayerShown() override { return ShownPlayer() != nullptr; }
    void SeekFrame(int32_t frame, bool tellPanel) override {
        if (View_Player* player = Player()) player->SeekFrame(frame, tellPanel);
    }
    void SetAudioSource(void* entry, double slip) override {
        if (View_Player* player = Player()) player->SetAudioSource(entry, slip);
    }
    void PrevVersion() override {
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
        return cut && cut->Target() ? cut->LoadedTrack() : nullptr;
    }
    void ShowCutViewFirstTrack() override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        if (!cut || !panel) return;
        if (!cut->GetSubItem()) {
            LogPrintf(2, "ERROR: No project loaded in to Cut\n");
            return;
        }
        panel->SetTrack(static_cast<_TrackM*>(cut->GetFirstTrack()));
    }
    void RequestViewSwitch(Window* window, int32_t mode) override {
        if (ThePlx) ThePlx->RequestViewSwitch(window, mode);
    }

private:
    static View_Player* Player() { return ThePlx ? ThePlx->playerView : nullptr; }
    // The player pane while it is shown in a window.
    static View_Player* ShownPlayer() {
        View_Player* player = Player();
        return player && player->Target() ? player : nullptr;
    }
};

AppPlayerHost s_AppPlayerHost;

} // namespace

void InstallAppPlayerHost(bool install) {
    if (install) {
        SetPlayerHost(&s_AppPlayerHost);
        ReadPlayerDisplayConfig(ThePlayerDisplay());
    } else if (&ThePlayerHost() == &s_AppPlayerHost)
        SetPlayerHost(nullptr);
}
