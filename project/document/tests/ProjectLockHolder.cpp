// Another process on a project's lock: builds the application object without a window, makes a
// project for the given file path with "AUTOLOCK" on, named after the given computer, and obeys
// "lock", "release" and "quit" on its standard input. After each command (and at the start, after
// the first lock) it prints one line: "held", or "readonly '<holder>'", or "free".
#include "app/App_Plx.h"
#include "project/document/PlxProject.h"
#include "settings/base/SettingsRegistry.h"
#include "script/util/NativePath.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void ProjectLockHolderState(PlxProject* project) {
    if (project->HoldsLock())
        std::printf("state held\n");
    else if (!project->LockHolder.IsEmpty())
        std::printf("state readonly '%s'\n", project->LockHolder.Text());
    else
        std::printf("state free\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ProjectLockHolder <project file> <computer name>\n");
        return 2;
    }
    ConfigInstall install;
    install.Start();
    auto app = std::make_unique<App_Plx>();
    app->computerName.Set(argv[2]);
    SetSettingBool(1, "AUTOLOCK", true);
    auto* project = new PlxProject(app.get(), nullptr, nullptr, "held");
    project->SetPath(InternalPath(argv[1]).c_str());
    project->Lock(false);
    ProjectLockHolderState(project);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "lock")
            project->Lock(false);
        else if (line == "release")
            project->ReleaseLock();
        else if (line == "quit")
            break;
        ProjectLockHolderState(project);
    }
    project->DecRef();
    app.reset();
    return 0;
}
