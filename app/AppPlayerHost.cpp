// The application as the player's host: its configuration values and its cache flush. Installing
// it also reads the display settings' configuration.
#include "app/App_Plx.h"
#include "orvel/MainWindowParts.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"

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
