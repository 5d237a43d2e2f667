// Importing dropped lists into the fixture's project: one file and one group per call, a lone WAV
// without a sub in the timeline panel, the media requester's path through the installed project
// services, and a real drop on the main window that the cut view takes up as carried items.
#include "views/cut/tests/CutViewFixture.h"

#include "project/ProjectServices.h"
#include "app/Application.h"
#include "project/document/DropImport.h"
#include "script/testing/FileDropEvents.h"
#include "script/testing/WaitFor.h"
#include "views/ReviewToolServices.h"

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

TEST_F(DropImportTest, ARealDropOnTheWindowIsCarriedFromTheCutView) {
    // A folder of a three-frame sequence, and one frame of another folder's sequence.
    std::vector<uint8_t> rgb(8 * 6 * 3, 150);
    for (const char* name :
         {"shots/s.1.png", "shots/s.2.png", "shots/s.3.png", "more/t.1.png", "more/t.2.png"}) {
        std::filesystem::create_directories(std::filesystem::path(temp / name).parent_path());
        ASSERT_TRUE(WritePng(temp / name, rgb, 8, 6));
    }
    const size_t itemsBefore = project->Items.size();
    ASSERT_EQ(MouseItems::Count(), 0);
    project->ReadOnly = 0; // the poll asks whether the project may be edited

    testing::internal::CaptureStdout();
    main->StartDropPolling();
    // As the desktop drops them: SDL's drop events, the window's queue, the poll thread's sorting.
    ASSERT_TRUE(PushFileDrop(static_cast<SDL_Window*>(main->GetSdlWindow()),
                             {temp / "shots", temp / "more/t.1.png"}));
    const bool carried = WaitFor(
        [&] {
            Pump();
            cut->Update(0.02f);
            return MouseItems::Count() >= 2;
        },
        std::chrono::seconds(20));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(carried) << printed;
    EXPECT_NE(printed.find("dropped '" + InternalPath(temp / "more/t.1.png") + "'"), std::string::npos)
        << printed;

    // Both groups in one update, each an item of the project carried as a batch from a file drop.
    EXPECT_EQ(MouseItems::Count(), 2);
    EXPECT_TRUE(MouseItems::IsBatch());
    EXPECT_EQ(project->Items.size(), itemsBefore + 2);
    for (int32_t i = 0; i < MouseItems::Count(); ++i) {
        const CarriedItem* record = MouseItems::Get(i);
        ASSERT_NE(record->item, nullptr);
        EXPECT_EQ(record->thirdIndex, 1);
        EXPECT_EQ(record->item->creationUser, ComputerName);
    }
    EXPECT_TRUE(cut->droppedFiles.empty());
    EXPECT_TRUE(cut->droppedSequences.empty());
    EXPECT_FALSE(IsDropPending());

    // Carried over to the player they are let go there, and the player's input pass goes on.
    EXPECT_FALSE(ReviewTools().DropCarriedItems(nullptr));
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(project->Items.size(), itemsBefore + 2) << "letting go deletes no item";
}

} // namespace
