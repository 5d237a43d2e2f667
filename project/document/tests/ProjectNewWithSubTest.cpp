// The "new project" command: the project made by its first script becomes the active one and gets
// an empty sub from the second; nothing else is shown when the first script made none. The Lua
// runner is a stand-in that answers "App():ProjectCreate()" as the object API does.
#include "app/LastScriptResult.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectList.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the first script does in the stand-in runner.
enum class NewWithSubMake {
    Project,  // makes an open project and leaves it as the result, as the object API does
    Nothing,  // fails before it makes anything: the result stays as it was
    Stranger, // leaves a project that is not open as the result
};

class NewWithSubRunner : public LanguageRunner {
public:
    bool RunString(const char* text, bool undo) override {
        runs.push_back({text, undo});
        if (std::string(text) != "App():ProjectCreate()\n") return true;
        if (make == NewWithSubMake::Project) {
            made = Projects().CreateProject(nullptr);
            LastScriptResult = uintptr_t(made);
        } else if (make == NewWithSubMake::Stranger) {
            LastScriptResult = uintptr_t(stranger);
        }
        return true;
    }
    bool RunFile(const char*, bool) override { return false; }
    void StartString(const char*, bool, DebugState*) override {}
    void StartFile(const char*, bool, DebugState*) override {}

    NewWithSubMake make = NewWithSubMake::Project;
    PlxProject* stranger = nullptr;
    PlxProject* made = nullptr;
    std::vector<std::pair<std::string, bool>> runs;
};

struct NewWithSubShows : ProjectOperations {
    void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) override {
        shown.push_back(project);
        EXPECT_FALSE(lock);
        EXPECT_FALSE(readOnly);
        EXPECT_FALSE(reload);
    }
    std::vector<PlxProject*> shown;
};

class ProjectNewWithSubTest : public ProjectFixture {
protected:
    ProjectNewWithSubTest() {
        runner = new NewWithSubRunner;
        delete app->languages[0]->runner;
        app->languages[0]->runner = runner; // the record owns it
        SetProjectOperations(&shows);
        app->echo = 1;
    }
    ~ProjectNewWithSubTest() override {
        SetProjectOperations(nullptr);
        while (!app->projects.empty())
            app->RemoveProject(app->projects.back());
        FreeRecentProjects();
        LastScriptResult = 0;
    }
    // The console text echoed since the fixture began.
    std::string Echoed() {
        std::string text;
        while (const char* line = App_Plx::NextConsoleLine(&console))
            text += line;
        return text;
    }

    NewWithSubRunner* runner = nullptr;
    NewWithSubShows shows;
    uint32_t console = App_Plx::ConsoleLineCount();
};

const char* const kNewWithSubSecond =
    "sub = App():Project():SubCreate( \"empty\" ) sub:TrackCreate( \"Track1\" ) "
    "App():LoadSub( sub )";

} // namespace

TEST_F(ProjectNewWithSubTest, TheNewProjectIsShownAndGetsTheEmptySub) {
    NewProjectWithEmptySub();
    ASSERT_NE(runner->made, nullptr);
    EXPECT_EQ(app->projects, std::vector<PlxProject*>{runner->made});
    EXPECT_EQ(shows.shown, std::vector<PlxProject*>{runner->made});
    ASSERT_EQ(runner->runs.size(), 2u);
    EXPECT_EQ(runner->runs[0], std::make_pair(std::string("App():ProjectCreate()\n"), false));
    EXPECT_EQ(runner->runs[1], std::make_pair(std::string(kNewWithSubSecond), false)); // undo off
    // Echo on: both texts reach the console.
    const std::string echoed = Echoed();
    EXPECT_NE(echoed.find("App():ProjectCreate()\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find(kNewWithSubSecond), std::string::npos) << echoed;
}

// Without a new open project as the first script's result, nothing is shown and no sub is made:
// neither a result left over from an earlier run (here an open project) nor a project that is not
// open counts.
TEST_F(ProjectNewWithSubTest, NoNewOpenProjectShowsNothing) {
    PlxProject* earlier = Projects().CreateProject("earlier");
    PlxProject* stranger = NewProject("stranger");
    for (NewWithSubMake make : {NewWithSubMake::Nothing, NewWithSubMake::Stranger}) {
        LastScriptResult = uintptr_t(earlier);
        runner->make = make;
        runner->stranger = stranger;
        runner->runs.clear();
        NewProjectWithEmptySub();
        ASSERT_EQ(runner->runs.size(), 1u) << int(make);
        EXPECT_EQ(runner->runs[0].first, "App():ProjectCreate()\n");
        EXPECT_TRUE(shows.shown.empty()) << int(make);
        EXPECT_EQ(app->projects, std::vector<PlxProject*>{earlier});
    }
}
