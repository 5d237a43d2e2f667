// The application's services around projects: cache flushes, the busy test of the main loop, full
// media paths, mute and the cache path.
#include "platform/ProgramFolders.h"
#include "project/ProjectServices.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "render/QueueControls.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <gtest/gtest.h>

namespace {

using ProjectAppServicesTest = ProjectFixture;

// Replaces the render state with a plain flag, so that the busy test can be driven without
// starting a render. It works because IsRendering is virtual and is reached through the project's
// RenderControl pointer.
class RenderingControls : public QueueControls {
public:
    using QueueControls::QueueControls;
    bool IsRendering() override { return rendering; }
    bool rendering = true;
};

} // namespace

// The setting and the argument must both be true before anything is attempted, and the printed
// text is the evidence either way.
TEST_F(ProjectAppServicesTest, FlushCachesAsksTheCompositorOnlyWhenSetAndSaysWhatHappened) {
    struct {
        bool setting;
        bool flag;
        const char* printed;
    } cases[] = {
        {false, true, ""},
        {true, false, ""},
        {true, true, "flush kestrun...kestrun not found for flushing\n"}, // scripting is not running
    };
    for (const auto& c : cases) {
        SetSettingBool(1, "FLUSHKESTRUN", c.setting);
        testing::internal::CaptureStdout();
        app->FlushCaches(c.flag);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.setting << c.flag;
    }
    testing::internal::CaptureStdout();
    // FLUSHKESTRUN is still on from the last case, so the silence shows that this flush does not
    // go through the compositor.
    app->FlushMediaCache();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ProjectAppServicesTest, AnOpenProjectRenderingKeepsTheLoopBusy) {
    PlxProject* active = NewProject("active");
    PlxProject* other = NewProject("other");
    app->projects = {active, other};
    app->activeProject = active;
    EXPECT_FALSE(Projects().IsAnimating());
    QueueControls* own = other->RenderControl;
    // Placed on the project that is not active, so a busy answer proves that the other open
    // projects are asked too.
    auto* rendering = new RenderingControls(other);
    rendering->IncRef();
    other->RenderControl = rendering;
    EXPECT_TRUE(Projects().IsAnimating());
    rendering->rendering = false;
    EXPECT_FALSE(Projects().IsAnimating());
    other->RenderControl = own;
    rendering->DecRef();
    app->projects.clear();
    app->activeProject = nullptr;
}

// Relative paths start at the media folder and dot parts are resolved: from \shows\media\, the
// ".." drops media and the "." vanishes, giving \shows\plates\b.exr. A path with a leading
// backslash skips the media folder but has its dots resolved as well.
TEST_F(ProjectAppServicesTest, MakeFullPath) {
    PlxProject* project = NewProject("paths");
    project->MediaFolder.Set("\\shows\\media\\", project);
    struct {
        const char* path;
        bool keepMapped;
        const char* full;
    } cases[] = {
        {"shot\\a.exr", false, "\\shows\\media\\shot\\a.exr"},
        {"..\\plates\\.\\b.exr", false, "\\shows\\plates\\b.exr"},
        {"\\abs\\x\\..\\c.exr", false, "\\abs\\c.exr"},
        {"Temp:d.exr", true, "Temp:d.exr"}, // a mapped path kept as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(project->MakeFullPath(c.path, c.keepMapped), c.full) << c.path;
    // Expanded through the maps otherwise: no map prefix is left.
    const std::string expanded = project->MakeFullPath("Temp:d.exr", false);
    EXPECT_EQ(expanded.find("Temp:"), std::string::npos) << expanded;
    EXPECT_EQ(Projects().MakeFullPath(project, "shot\\a.exr"), "\\shows\\media\\shot\\a.exr");

    // Without a media folder: the default media folder, else the program folder.
    project->MediaFolder.Set(nullptr, project);
    // Both values are cleared, so that no default media folder can answer before the program
    // folder does.
    app->SetCurrentMediaPath(std::nullopt);
    app->SetResolvedMediaFolder(std::nullopt);
    const std::string inProgram = project->MakeFullPath("e.exr", false);
    EXPECT_EQ(inProgram.rfind("e.exr"), inProgram.size() - 5);
    std::string program = ProgramFolder;
    if (!program.empty() && program.back() != '\\') program += '\\';
    // The exact comparison is made just for a program folder that starts with a backslash; for
    // other forms the check on the ending has to do.
    if (!program.empty() && program[0] == '\\') {
        EXPECT_EQ(inProgram, program + "e.exr");
    }
    app->SetCurrentMediaPath(std::string("\\defaults\\media\\"));
    const std::optional<std::string> resolved = project->UpdateMediaFolder();
    if (resolved && !resolved->empty() && (*resolved)[0] == '\\') {
        // Searching backwards from position 0 can match at the start alone, so this tests that the
        // path begins with the resolved folder.
        EXPECT_EQ(project->MakeFullPath("e.exr", false).rfind(*resolved, 0), 0u);
    }
    app->SetCurrentMediaPath(std::nullopt);
    app->SetResolvedMediaFolder(std::nullopt);
}

TEST_F(ProjectAppServicesTest, MuteAndCachePath) {
    app->ToggleMute(); // no player view: nothing
    View_Player player;
    app->playerView = &player;
    app->ToggleMute();
    EXPECT_TRUE(player.muted);
    app->ToggleMute();
    EXPECT_FALSE(player.muted);
    // The player lives on the stack of this test, so the application must let go of it before the
    // test returns.
    app->playerView = nullptr;

    app->cachePath.Set("\\cache\\here\\");
    EXPECT_EQ(app->GetCachePath(), "\\cache\\here\\");
    app->cachePath.Clear();
    EXPECT_EQ(app->GetCachePath(), "");
}
