// Importing dropped lists into the fixture's project: one file and one group per call, a lone WAV
// without a sub in the timeline panel, and the media requester's path through the installed
// project services.
#include "views/cut/tests/CutViewFixture.h"

#include "project/ProjectServices.h"
#include "project/document/DropImport.h"

#include <filesystem>

namespace {

using DropImportTest = CutViewFixture;

std::string InternalPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TEST_F(DropImportTest, ImportsOneFileAndOneGroupPerCall) {
    std::vector<std::string> files;
    DropGroups groups;
    std::vector<uint8_t> rgb(8 * 6 * 3, 90);
    for (const char* folder : {"a", "b"}) {
        std::filesystem::create_directories(temp / folder);
        for (int frame = 1; frame <= 2; ++frame) {
            const std::string path = temp / folder + "/s." + std::to_string(frame) + ".png";
            ASSERT_TRUE(WritePng(path, rgb, 8, 6));
            AddDroppedPath(files, groups, InternalPath(path).c_str(), false);
        }
    }
    AddDroppedPath(files, groups, InternalPath(temp / "voice.wav").c_str(), false);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(panel->GetSubItem(), nullptr);

    project->SetNeedsSaving(false);
    std::vector<Thumb_Item*> items;
    testing::internal::CaptureStdout();
    ImportDrop(files, groups, items, false);
    // The WAV: no sub in the panel, so nothing loaded and no item, but the project is changed.
    EXPECT_TRUE(project->NeedsSaving);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(items.size(), 1u); // the first group
    ImportDrop(files, groups, items, false);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(items.size(), 2u);

    // The requester's paths: every list imported at once.
    testing::internal::CaptureStdout();
    std::vector<void*> made =
        Projects().ImportDrop({InternalPath(temp / "a/s.1.png"), InternalPath(temp / "b/s.1.png")}, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(made.size(), 2u);
}

} // namespace
