#include "app/App_Plx.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "settings/base/Profile.h"

void App_Plx::BuildPathMap(App_Plx* application, ScriptVal& table, const orvel::TagList*) {
    BuildStartupPathMap(table);
}

int App_Plx::MapPath(KsPath& path) {
    return AppMapPath(path);
}

StrBuf& App_Plx::ResolvePath(StrBuf& out, const char* name) {
    return MapProjectPath(nullptr, out, name);
}
