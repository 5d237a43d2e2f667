// The preference pages' host while an application exists: its preference store, its MIcon tables
// under its lock, both files written on OK, and what the Settings page puts in force at once (the
// thumbnail limit, the program-out window and its forced stereo mode).
#include "app/App_Plx.h"
#include "platform/Window.h"
#include "settings/pages/PrefsHost.h"

#include <algorithm>
#include <mutex>

namespace {

class AppPrefsHost : public PrefsHost {
public:
    PrefsStore* Store() override { return ThePlx ? &ThePlx->prefs : nullptr; }
    ScriptVal CopyMiconTable(const char* name) override {
        if (!ThePlx || !name) return ScriptVal();
        std::scoped_lock guard(ThePlx->lock);
        const ScriptVal* table = ThePlx->miconTables.FindKeyNestConst(name);
        return table ? *table : ScriptVal();
    }
    void SetMiconTable(const char* name, const ScriptVal& value) override {
        if (ThePlx) ThePlx->SetMiconTable(name, value);
    }
    void SavePreferences() override {
        if (ThePlx) ThePlx->SaveMiconAndPrefs();
    }
    void SetThumbnailLimit(int32_t limit) override {
        if (ThePlx) ThePlx->maxCachedThumbs = std::clamp(limit, 10, 1000);
    }
    bool HasProgramOut() override { return ProgramOut() != nullptr; }
    void OpenProgramOut() override {
        if (ThePlx && !ProgramOut()) ThePlx->OpenProgramOut();
    }
    void CloseProgramOut() override {
        if (ThePlx) ThePlx->CloseProgramOut();
    }
    void SetProgramOutFramed(bool framed) override {
        Window* window = ProgramOut();
        if (!window) return;
        if (framed)
            window->LeaveBorderless();
        else
            window->EnterBorderless();
    }
    void SetProgramOutMode(int32_t mode) override {
        if (ThePlx) ThePlx->programOutMode = mode;
    }

private:
    static Window* ProgramOut() { return ThePlx ? ThePlx->FindWindow(WK_ProgramOut, "Out") : nullptr; }
};

AppPrefsHost g_AppPrefsHost;

} // namespace

void App_Plx::InstallPrefsHost(bool install) {
    if (install)
        SetPrefsHost(&g_AppPrefsHost);
    else if (&GetPrefsHost() == &g_AppPrefsHost)
        SetPrefsHost(nullptr);
}
