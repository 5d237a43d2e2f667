#pragma once
// The project document's test fixture: a fresh installation with the configuration chain read and
// the application object made without a window (its console output caught), as start-up has it;
// projects made here are released at the end.
#include "app/App_Plx.h"
#include "project/document/PlxProject.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ProjectFixture : public testing::Test {
protected:
    ProjectFixture() {
        install.Start();
        app = MakeApp();
    }
    ~ProjectFixture() override {
        for (PlxProject* project : made)
            project->DecRef();
        made.clear();
        app.reset();
        ResetConfigKeyValues();
    }

    static std::unique_ptr<App_Plx> MakeApp() {
        testing::internal::CaptureStdout();
        auto made = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
        return made;
    }

    // A project released by the fixture, in the application's list.
    PlxProject* NewProject(const char* name = nullptr) {
        auto* project = new PlxProject(app.get(), nullptr, nullptr, name);
        made.push_back(project);
        return project;
    }

    ConfigInstall install;
    std::unique_ptr<App_Plx> app;
    std::vector<PlxProject*> made;
};
