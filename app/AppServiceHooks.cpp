#include "app/AppServiceHooks.h"

#include "app/App_Plx.h"
#include "script/util/DefaultMembers.h"
#include "settings/Email.h"

AppServiceHooks& ServiceHooks() {
    static AppServiceHooks hooks;
    return hooks;
}

// The mail thread reads the application's preference store and runs the completions through its
// main window.
void StartMailThread() {
    if (ServiceHooks().startMailThread)
        ServiceHooks().startMailThread();
    else if (ThePlx)
        StartMailSender({&ThePlx->prefs, &App_Plx::PostToMainWindow});
}

void StopMailThread() {
    if (ServiceHooks().stopMailThread)
        ServiceHooks().stopMailThread();
    else
        StopMailSender();
}

void InitMetaSources() {
    if (ServiceHooks().initMetaSources) ServiceHooks().initMetaSources();
}

// The mail hooks are left out: while they are null the mail thread of settings/Email.h runs.
std::vector<std::string> AppServiceHooksOnDefault() {
    return HooksOnDefault(
        "AppServiceHooks",
        {
            PLX_DEFAULT_HOOK("initMetaSources", ServiceHooks().initMetaSources),
            PLX_DEFAULT_HOOK("stopMetaSources", ServiceHooks().stopMetaSources),
            PLX_DEFAULT_HOOK("startMovieServerClient", ServiceHooks().startMovieServerClient),
            PLX_DEFAULT_HOOK("releaseMovieServerClient", ServiceHooks().releaseMovieServerClient),
        });
}
