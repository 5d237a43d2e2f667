// What the loader's script class reaches through the installed project services: full paths with
// or without their prefix, and a media item's loader settings (each asking for a new render), LUT
// (registered with the project), stereo mode and creation stamp, on a timeline that records them.
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "settings/base/StereoModes.h"

#include <map>
#include <string>
#include <vector>

namespace {

// One loader node for every item; its text parameters and the calls it got.
class LoaderItemTimeline : public GraphServices {
public:
    BaseNode* GetItemLoader(Thumb_Item* item) override { return item ? Node() : nullptr; }
    // Only the bypass flag and the two levels are recorded; the gammas are dropped, so these tests
    // say nothing about them.
    void SetConversion(BaseNode* loader, bool bypass, int32_t black, int32_t white, float stockGamma,
                       float conversionGamma) override {
        EXPECT_EQ(loader, Node());
        calls.push_back("conversion " + std::to_string(bypass) + " " + std::to_string(black) + " " +
                        std::to_string(white));
    }
    // Records the X aspect and the speed, cut to whole numbers: 2, 1, 24 becomes "settings 2 24".
    void SetSettings(BaseNode* loader, float aspectX, float aspectY, float speed) override {
        EXPECT_EQ(loader, Node());
        calls.push_back("settings " + std::to_string(int(aspectX)) + " " + std::to_string(int(speed)));
    }
    // Answers null for a text never set, but an empty string for one set to "". The pointer
    // belongs to the map's string and holds only until that text is set again.
    const char* GetNodeText(BaseNode*, const char* name) override {
        auto found = texts.find(name);
        return found == texts.end() ? nullptr : found->second.c_str();
    }
    bool SetNodeText(BaseNode*, const char* name, const char* text) override {
        texts[name] = text;
        return true;
    }
    // The address of a static char serves as a unique handle that is not null. There is no real
    // node behind it, so it may be compared but never dereferenced.
    static BaseNode* Node() {
        static char tag;
        return reinterpret_cast<BaseNode*>(&tag);
    }
    std::map<std::string, std::string> texts;
    std::vector<std::string> calls;
};

// Replaces the release of the render with a counter, which is how the tests see that a setting
// asked for a new render.
class CountingItem : public Thumb_Item {
public:
    using Thumb_Item::Thumb_Item;
    void ReleaseRender(bool) override { ++releases; }
    int releases = 0;
};

class ProjectLoaderItemTest : public ProjectFixture {
protected:
    ProjectLoaderItemTest() { SetGraphServices(&timeline); }
    // Runs before the timeline member is destroyed, so the global services never point at a dead
    // object. The base fixture's teardown then runs with no graph services set.
    ~ProjectLoaderItemTest() override { SetGraphServices(nullptr); }
    LoaderItemTimeline timeline;
};

TEST_F(ProjectLoaderItemTest, FullPathsKeepTheirPrefixOnlyWhenAsked) {
    PlxProject* project = NewProject("p");
    EXPECT_EQ(Projects().MakeFullPath(project, "AllData:shot.comp", true), "AllData:shot.comp");
    const std::string expanded = Projects().MakeFullPath(project, "AllData:shot.comp", false);
    // Leaving out the last argument must mean the same as false: the prefix is expanded.
    EXPECT_EQ(expanded, Projects().MakeFullPath(project, "AllData:shot.comp"));
    EXPECT_EQ(expanded.find("AllData:"), std::string::npos) << expanded;
}

TEST_F(ProjectLoaderItemTest, ItemSettingsReachTheLoaderAndAskForANewRender) {
    PlxProject* project = NewProject("p");
    auto* item = new CountingItem(project);
    ProjectServices& services = Projects();

    services.SetItemConversion(item, true, 95, 685, 1, 1);
    services.SetItemSettings(item, 2, 1, 24);
    EXPECT_EQ(timeline.calls, (std::vector<std::string>{"conversion 1 95 685", "settings 2 24"}));

    // Taken before the call, so the check is for exactly one new LUT, whatever the project started
    // with.
    const size_t luts = project->Luts.size();
    services.SetItemLUT(item, "/luts/grade.cube");
    EXPECT_EQ(services.GetItemLUT(item), "/luts/grade.cube");
    EXPECT_EQ(project->Luts.size(), luts + 1);

    // Has to come before the lookups by name below. The lower-case "$horizontal" then matches and
    // is stored in its registered spelling, "$Horizontal".
    RegisterNamedStereoModes();
    services.SetItemStereoMode(item, {"$horizontal"});
    EXPECT_EQ(timeline.texts["stereoMode"], "$Horizontal");
    // Two names make a pair of views, each name followed by "[::]".
    services.SetItemStereoMode(item, {"_L", "_R"});
    EXPECT_EQ(timeline.texts["stereoMode"], "_L[::]_R[::]");
    // An unknown name clears the text rather than leaving the previous pair in place.
    services.SetItemStereoMode(item, {"no such mode"});
    EXPECT_EQ(timeline.texts["stereoMode"], "");
    services.SetItemStereoMode(item, {});
    EXPECT_EQ(timeline.texts["stereoMode"], "");
    // One release each for the conversion, the settings and the LUT, and four for the stereo
    // calls: 1 + 1 + 1 + 4 = 7. The last stereo call counts although the text was already empty.
    EXPECT_EQ(item->releases, 7);

    services.SetItemCreationTime(item, "20230405-060708");
    EXPECT_EQ(services.GetItemCreationTime(item), "20230405-060708");
    services.SetItemCreationUser(item, "bo");
    EXPECT_EQ(services.GetItemCreationUser(item), "bo");
    // Still 7: the creation stamp does not change the picture, so it asks for no new render.
    EXPECT_EQ(item->releases, 7);

    // No item: nothing happens and nothing is answered.
    services.SetItemConversion(nullptr, true, 1, 2, 1, 1);
    EXPECT_EQ(services.GetItemCreationTime(nullptr), "");
    // Still the two calls from the start, so the conversion without an item never reached the
    // timeline.
    EXPECT_EQ(timeline.calls.size(), 2u);
    // The test made the item with new and gives up its reference here instead of deleting it.
    item->DecRef();
}

} // namespace
