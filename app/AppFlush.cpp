// The application's cache flushes: the frame cache, the idle video readers and, on request, the
// cache of a compositing application running on this machine.
#include "app/App_Plx.h"
#include "media/cache/base/FileCache.h"
#include "media/movies/VideoStream.h"
#include "orvel/ToolMain.h"
#include "platform/Log.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

void App_Plx::FlushCaches(bool flushCompositor) {
    if (FileCache* cache = FrameCache()) cache->PurgeUnusedReady();
    TrimVideoReaders(4);
    bool flushKestrun = false;
    GetSettingBool("FLUSHKESTRUN", flushKestrun);
    if (!flushCompositor || !flushKestrun) return;
    LogPrintf(0, "flush kestrun...");
    // Connecting by name waits for this process's scripting: without it there is nobody to ask,
    // and the main loop must not wait.
    ScriptVal kestrun;
    if (g_ScriptingActive.load())
        kestrun = ScriptApp("Kestrun", "Interactive", ScriptVal(), "127.0.0.1", 0.1);
    if (!kestrun.IsRemoteObject()) {
        LogPrintf(0, "kestrun not found for flushing\n");
        return;
    }
    ScriptVal manager = kestrun.GetKey("CacheManager");
    if (manager.IsRemoteObject()) {
        manager.CallMember("Purge"); // its answer does not matter
        LogPrintf(0, "flushed\n");
    }
}

void App_Plx::FlushMediaCache() {
    if (FileCache* cache = FrameCache()) {
        cache->CancelUnused();
        cache->PurgeUnusedReady();
    }
    TrimVideoReaders(0);
}

void App_Plx::ToggleMute() {
    if (playerView) playerView->muted = !playerView->muted;
}

void App_Plx::ToggleLoopToCurrentClip() {
    auto* panel = MainToolWindow ? dynamic_cast<orvel::TrackView*>(MainToolWindow->trackView) : nullptr;
    void* track = panel ? panel->GetTrack() : nullptr;
    if (!track) return;
    orvel::PlayerControls& controls = panel->Controls();
    auto* clip = static_cast<_ClipM*>(Projects().TrackClipAtFrame(track, controls.GetFrame()));
    ClipRecord record;
    if (!clip || !Graph().ReadClip(clip, record)) return;
    const auto in = int32_t(record.inPoint), out = int32_t(record.outPoint);
    if (controls.loopIn == in && controls.loopOut == out) {
        controls.loopIn = controls.savedLoopIn;
        controls.loopOut = controls.savedLoopOut;
        return;
    }
    controls.savedLoopIn = controls.loopIn;
    controls.savedLoopOut = controls.loopOut;
    controls.loopIn = in;
    controls.loopOut = out;
}

std::string App_Plx::GetCachePath(PlxProject*) const {
    return cachePath.IsEmpty() ? std::string() : std::string(cachePath.Text());
}
