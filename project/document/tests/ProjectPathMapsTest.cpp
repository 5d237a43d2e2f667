// The project's path-map table, mapping on a given table, the media folder and the current
// folders read by a worker while the main thread changes them.
#include "project/document/tests/ProjectTestSupport.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "platform/StrBuf.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using ProjectPathMapsTest = ProjectFixture;

// A null project asks for the application's own table. The result is copied into the returned
// string before the local buffer goes away, so callers may keep it and compare it later.
std::string MappedForProject(PlxProject* project, const char* path) {
    StrBuf out;
    return MapProjectPath(project, out, path).Text();
}

// Takes the path by value, so the caller's string keeps its slashes: "/tmp/maps/there/" comes back
// as "\tmp\maps\there\". Table entries and expected results both go through here and therefore
// agree on the separator.
std::string InternalPathOf(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

} // namespace

TEST_F(ProjectPathMapsTest, AProjectsTableMapsProjectAndProjectDataToTheCurrentFolders) {
    PlxProject* project = NewProject();
    PlxProject* other = NewProject();
    app->SetCurrentProjectFolder("\\shows\\a\\");
    app->SetCurrentProjectDataFolder("\\shows\\a\\cut.data\\");
    // The current folders are set on the application, not on a project, so both projects must give
    // the same answers. The capitalised prefixes show that case doesn't matter in the look-up.
    for (PlxProject* asked : {project, other}) {
        EXPECT_EQ(MappedForProject(asked, "Project:x"), "\\shows\\a\\x");
        EXPECT_EQ(MappedForProject(asked, "PROJECT:x"), "\\shows\\a\\x");
        EXPECT_EQ(MappedForProject(asked, "ProjectData:y"), "\\shows\\a\\cut.data\\y");
        EXPECT_EQ(MappedForProject(asked, "PROJECTDATA:y"), "\\shows\\a\\cut.data\\y");
    }
    // The application's table keeps them on "Projects:".
    EXPECT_EQ(MappedForProject(nullptr, "Project:x").find("\\shows\\a\\"), std::string::npos);
    // The data folder lies inside the project folder, so this path fits both entries; the longer
    // match has to win. Searching backwards from position 0 is a starts-with test, and mapping the
    // result again must give the path it came from.
    StrBuf back;
    ReverseMapProjectPath(project, back, "\\shows\\a\\cut.data\\y");
    EXPECT_EQ(std::string(back.Text()).rfind("PROJECTDATA:", 0), 0u) << back.Text();
    EXPECT_EQ(MappedForProject(project, back.Text()), "\\shows\\a\\cut.data\\y");
    // Unset folders add nothing.
    app->SetCurrentProjectFolder(std::nullopt);
    EXPECT_EQ(MappedForProject(project, "Project:x"), MappedForProject(nullptr, "Project:x"));
}

TEST_F(ProjectPathMapsTest, MapPathWithTablePicksTheExistingCandidateElseTheFirst) {
    // The choice between candidates depends on what is on disk, so the test needs a real folder
    // and file.
    const std::string root = install.AllData("maps");
    std::filesystem::create_directories(root + "/there");
    std::ofstream(root + "/there/f.txt") << "x";
    ScriptVal table(SVT_Table);
    // A semicolon separates the candidates. The folder that was never created comes first, so a
    // result in the second one proves that existence decided and not order.
    table.FindKey("Shots:") = InternalPathOf(root + "/missing/;" + root + "/there/").c_str();
    // With its two backslashes the folder has 302 characters, more than a path buffer of 260 could
    // hold.
    const std::string longFolder = "\\" + std::string(300, 'l') + "\\";
    table.FindKey("Long:") = longFolder.c_str();
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"Shots:f.txt", InternalPathOf(root + "/there/f.txt")},
        {"Shots:none.txt", InternalPathOf(root + "/there/none.txt")}, // its folder exists
        {"Long:f.txt", longFolder + "f.txt"},                         // never cut
        {"\\plain\\f.txt", "\\plain\\f.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        StrBuf out;
        EXPECT_EQ(std::string(MapPathWithTable(out, c.path, table).Text()), c.expected);
    }
    // Neither candidate exists here, so mapping falls back to the first one.
    ScriptVal missing(SVT_Table);
    missing.FindKey("Shots:") = "\\nowhere\\one\\;\\nowhere\\two\\";
    StrBuf out;
    EXPECT_STREQ(MapPathWithTable(out, "Shots:f.txt", missing).Text(), "\\nowhere\\one\\f.txt");
    // The buffer still holds the mapped path, so unmapping has to replace its content. Mapping the
    // result again shows that nothing but the prefix changed.
    UnmapPathWithTable(out, "\\nowhere\\one\\f.txt", missing);
    EXPECT_EQ(std::string(out.Text()).rfind("Shots:", 0), 0u) << out.Text();
    StrBuf again;
    EXPECT_STREQ(MapPathWithTable(again, out.Text(), missing).Text(), "\\nowhere\\one\\f.txt");
}

TEST_F(ProjectPathMapsTest, TheMediaFolderFollowsTheCurrentMediaPath) {
    PlxProject* project = NewProject();
    // This path gives the project its data folder, "\shows\a\cut.data\", against which the
    // relative media path below is resolved.
    project->SetPath("\\shows\\a\\cut.plxprj");
    // Unset: nothing resolves.
    EXPECT_EQ(project->UpdateMediaFolder(), std::nullopt);
    EXPECT_EQ(app->CurrentFolders().resolvedMediaFolder, std::nullopt);
    const struct {
        const char* mediaPath;
        const char* resolved;    // by UpdateMediaFolder
        const char* mediaFolder; // by SetPath afterwards
    } cases[] = {
        {"media\\", "\\shows\\a\\cut.data\\media\\", "\\shows\\a\\cut.data\\media\\"},
        {"\\abs\\media\\", "\\abs\\media\\", "\\abs\\media\\"},
        // A mapped path takes the resolved folder, whatever it holds.
        {"Temp:clips\\", "Temp:clips\\", "Temp:clips\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediaPath);
        // The order matters: the media path is set first, UpdateMediaFolder then resolves it and
        // stores the result in the application, and only the SetPath after that brings the
        // project's MediaFolder up to date.
        app->SetCurrentMediaPath(c.mediaPath);
        EXPECT_EQ(project->UpdateMediaFolder(), c.resolved);
        EXPECT_EQ(app->CurrentFolders().resolvedMediaFolder, c.resolved);
        project->SetPath("\\shows\\a\\cut.plxprj");
        EXPECT_STREQ(project->MediaFolder.GetPath(), c.mediaFolder);
    }
    // A mapped media path with another resolved folder: SetPath takes the resolved one.
    app->SetCurrentMediaPath("Temp:clips\\");
    // Set directly, without UpdateMediaFolder, so that the resolved folder differs from the media
    // path and the two can be told apart.
    app->SetResolvedMediaFolder("\\resolved\\");
    project->SetPath("\\shows\\a\\cut.plxprj");
    EXPECT_STREQ(project->MediaFolder.GetPath(), "\\resolved\\");
    // A project without a data folder keeps a relative path as it is.
    app->SetCurrentMediaPath("media\\");
    EXPECT_EQ(NewProject()->UpdateMediaFolder(), "media\\");
}

// The file layer maps on worker threads while the main thread shows other projects.
TEST_F(ProjectPathMapsTest, AWorkerMapsWhileTheMainThreadChangesTheCurrentFolders) {
    PlxProject* project = NewProject();
    // Must come before the worker starts, otherwise its first rounds could map to a folder that is
    // neither of the two accepted ones.
    app->SetCurrentProjectFolder("\\one\\");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        while (!stop.load()) {
            const std::string mapped = MappedForProject(project, "Project:x");
            // Each answer has to be wholly one folder or the other; a mix of both, or an empty
            // folder, counts as bad.
            if (mapped != "\\one\\x" && mapped != "\\two\\x") ++bad;
            ++rounds;
        }
    });
    // Makes at least 200 changes and goes on until the worker has finished 50 rounds, so a thread
    // that starts late still overlaps with the changes. Even rounds set "two", odd rounds "one".
    for (int i = 0; i < 200 || rounds.load() < 50; ++i) {
        app->SetCurrentProjectFolder(i % 2 ? "\\one\\" : "\\two\\");
        app->SetCurrentProjectDataFolder(i % 2 ? "\\one\\d\\" : "\\two\\d\\");
        std::this_thread::yield();
    }
    // The worker uses this function's locals and the project, so it must be joined before they go
    // away.
    stop = true;
    worker.join();
    EXPECT_EQ(bad.load(), 0);
}
