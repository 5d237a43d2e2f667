// The project's LUT and guide lists, slots and remembered folders, through the scripted requester.
#include "project/document/tests/ProjectTestSupport.h"

#include "platform/dialogs/Requester.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

namespace {

// Installs a scripted requester for the life of a test, so the browse calls take their answers
// from what the test has queued instead of from a user. The base class is built first, so the
// application exists before the requester is set. The destructor clears the global pointer while
// the member is still alive, and the base class then releases the projects with no requester
// installed.
class ProjectSlotsTest : public ProjectFixture {
protected:
    ProjectSlotsTest() { SetRequester(&requester); }
    ~ProjectSlotsTest() override { SetRequester(nullptr); }

    ScriptedRequester requester;
};

} // namespace

TEST_F(ProjectSlotsTest, TheSameLutBrowsedInAnotherLetterCaseIsOneEntry) {
    PlxProject* project = NewProject();
    // Answers are used up in the order they were queued, so both must stand here before the first
    // browse.
    requester.Answer("/luts/Show/grade.cube");
    requester.Answer("/LUTS/show/GRADE.cube");
    LutEntry* first = project->BrowseLut();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path, "\\luts\\Show\\grade.cube");
    EXPECT_STREQ(first->Name(), "grade.cube");
    EXPECT_EQ(first->owner, project);
    EXPECT_EQ(project->LutFolder, "\\luts\\Show\\");
    EXPECT_EQ(project->BrowseLut(), first);
    EXPECT_EQ(project->Luts.size(), 1u);
    // The second pick adds no entry, yet the remembered folder follows it and takes the new
    // spelling.
    EXPECT_EQ(project->LutFolder, "\\LUTS\\show\\");
    EXPECT_EQ(project->FindLut("\\LuTs\\SHOW\\grade.CUBE"), first);
    EXPECT_EQ(project->FindLut("\\luts\\show\\other.cube"), nullptr);
    ASSERT_EQ(requester.requests.size(), 2u);
    EXPECT_EQ(requester.requests[0].title, "Load LUT");
}

TEST_F(ProjectSlotsTest, GuideAndLutFoldersAreRememberedApartAndACancelChangesNothing) {
    PlxProject* project = NewProject();
    requester.Answer("/guides/frame.guide");
    ProjectGuide* guide = project->BrowseGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->name, "frame.guide");
    EXPECT_EQ(guide->path, "\\guides\\frame.guide");
    EXPECT_EQ(project->GuideFolder, "\\guides\\");
    // An empty optional means that no folder was remembered yet, which differs from a remembered
    // empty string.
    EXPECT_EQ(project->LutFolder, std::nullopt);
    EXPECT_EQ(requester.requests.back().title, "Load LUT");
    requester.Answer("/luts/a.cube");
    ASSERT_NE(project->BrowseLut(), nullptr);
    EXPECT_EQ(project->GuideFolder, "\\guides\\");
    EXPECT_EQ(project->LutFolder, "\\luts\\");

    // One cancel for each of the two browses below; a cancelled browse answers null.
    requester.Cancel();
    requester.Cancel();
    EXPECT_EQ(project->BrowseLut(), nullptr);
    EXPECT_EQ(project->BrowseGuide(), nullptr);
    EXPECT_EQ(project->Luts.size(), 1u);
    EXPECT_EQ(project->Guides.size(), 1u);
    EXPECT_EQ(project->LutFolder, "\\luts\\");
    EXPECT_EQ(project->GuideFolder, "\\guides\\");
}

TEST_F(ProjectSlotsTest, AddRemembersOnlyWhenAskedAndAPathWithoutFolderLeavesItEmpty) {
    PlxProject* project = NewProject();
    EXPECT_EQ(project->AddLut(nullptr, true), nullptr);
    EXPECT_EQ(project->LutFolder, std::nullopt);
    project->AddLut("\\kept\\a.cube", false);
    EXPECT_EQ(project->LutFolder, std::nullopt);
    // The name has no separator, so its folder part is the empty string, and that is remembered as
    // a value: "" and not nullopt.
    project->AddLut("bare.cube", true);
    EXPECT_EQ(project->LutFolder, "");
    project->AddGuide("/g/x.guide", true);
    EXPECT_EQ(project->GuideFolder, "\\g\\");
    EXPECT_EQ(project->LutFolder, "");
}

TEST_F(ProjectSlotsTest, GetClampsTheIndexAndHasLutKnowsOnlyItsOwnEntries) {
    PlxProject* project = NewProject();
    EXPECT_EQ(project->GetLut(0), nullptr);
    EXPECT_EQ(project->GetGuide(0), nullptr);
    LutEntry* luts[3];
    // The file name carries the index, so luts[2] is "\l\2.cube".
    for (int i = 0; i < 3; ++i)
        luts[i] = project->AddLut(("\\l\\" + std::to_string(i) + ".cube").c_str(), false);
    const struct {
        // With three entries the valid range is 0 to 2, so 7 is pulled down to 2 and -1 up to 0.
        // An empty list has nothing to clamp to and gives null, as checked above.
        int32_t index;
        int expected;
    } cases[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(project->GetLut(c.index), luts[c.expected]) << c.index;
    ProjectGuide* guide = project->AddGuide("\\g\\only.guide", false);
    EXPECT_EQ(project->GetGuide(5), guide);
    EXPECT_TRUE(project->HasLut(luts[1]));
    EXPECT_FALSE(project->HasLut(nullptr));
    // The other project's entry has the same path as luts[0], so an equal path is not enough to
    // belong.
    EXPECT_FALSE(project->HasLut(NewProject()->AddLut("\\l\\0.cube", false)));
}

TEST_F(ProjectSlotsTest, TheFirstActiveSlotSkipsAnEmptyOneAndReloadMarksEveryEntry) {
    PlxProject* project = NewProject();
    LutEntry* a = project->AddLut("\\l\\a.cube", false);
    LutEntry* b = project->AddLut("\\l\\b.cube", false);
    EXPECT_EQ(project->FirstActiveLutSlot(), nullptr);
    // A slot counts as active when its flag is set and it holds an entry. Slots 0, 1 and 3 each
    // miss one of the two until slot 3 is switched on.
    project->LutSlotOn[0] = 1; // on, but empty
    project->LutSlots[1] = a;  // holds one, but off
    project->LutSlots[3] = b;
    EXPECT_EQ(project->FirstActiveLutSlot(), nullptr);
    project->LutSlotOn[3] = 1;
    EXPECT_EQ(project->FirstActiveLutSlot(), b);

    ProjectGuide* guide = project->AddGuide("\\g\\a.guide", false);
    project->ReloadLuts();
    EXPECT_EQ(a->reload, 1);
    EXPECT_EQ(b->reload, 1);
    // Reloading the LUTs must leave the guides' marks alone, so the guide is checked before its
    // own reload.
    EXPECT_EQ(guide->reload, 0);
    project->ReloadGuides();
    EXPECT_EQ(guide->reload, 1);
}
