#include "app/AppServiceHooks.h"

#include "app/App_Plx.h"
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
