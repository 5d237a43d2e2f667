// The application as the player's host: its configuration values and its cache flush.
#include "app/App_Plx.h"
#include "views/PlayerHost.h"

namespace {

class AppPlayerHost : public PlayerHost {
public:
    const AppConfigValues* Config() override { return ThePlx; }
    void FlushCaches(bool askCompositor) override {
        if (ThePlx) ThePlx->FlushCaches(askCompositor);
    }
};

AppPlayerHost s_AppPlayerHost;

} // namespace

void InstallAppPlayerHost(bool install) {
    if (install)
        SetPlayerHost(&s_AppPlayerHost);
    else if (&ThePlayerHost() == &s_AppPlayerHost)
        SetPlayerHost(nullptr);
}
