#include "app/AppServiceHooks.h"

AppServiceHooks& ServiceHooks() {
    static AppServiceHooks hooks;
    return hooks;
}

void StartMailThread() {
    if (ServiceHooks().startMailThread) ServiceHooks().startMailThread();
}

void StopMailThread() {
    if (ServiceHooks().stopMailThread) ServiceHooks().stopMailThread();
}

void InitMetaSources() {
    if (ServiceHooks().initMetaSources) ServiceHooks().initMetaSources();
}
