// The application as the player's host: its configuration values and its cache flush. Installing
// it also reads the display settings' configuration.
#include "app/App_Plx.h"
#include "platform/SyncEvent.h"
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
