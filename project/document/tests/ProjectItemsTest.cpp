// The media items of a project: adding and naming them, deleting them, and the lookups from a
// name, a library, a node or a cut-view cell to an item.
#include "project/document/tests/ProjectItemsTestSupport.h"

#include "project/ProjectServices.h"
#include "script/util/LiveObjects.h"

namespace {

using ProjectItemsTest = ItemsFixture;

// A plain item (no render) with the caller's reference.
Thumb_Item* ItemsNewPlain(PlxProject* project) {
    auto* item = new Thumb_Item(project);
    return item;
}

std::string ItemsNameOf(const Thumb_Item* item) {
    return item && item->Name() ? item->Name() : "(null)";
}

} // namespace

TEST_F(ProjectItemsTest, AddingNamesItemsAfterTheirLibrariesAndKeepsTheNamesUnique) {
    PlxProject* project = NewProject();
    // Unnamed items without a library name: newitem, then the count decides the number.
    for (const char* expected : {"newitem", "newitem2", "newitem3"}) {
        Thumb_Item* item = ItemsNewPlain(project);
        project->AddItem(item);
        EXPECT_EQ(ItemsNameOf(item), expected);
    }
    EXPECT_EQ(project->Items.size(), 3u);

    // A library "shot 01" names its item shot_01 and is renamed after it.
    FakeTimeline::Library* first = timeline.AddLibrary("shot 01");
    Thumb_Render* shot = timeline.NewItem(first, project);
    project->AddItem(shot);
    EXPECT_EQ(ItemsNameOf(shot), "shot_01");
    EXPECT_EQ(first->name, "shot_01");
    // The next one collides: the number starts at the item count (5 with it in the list).
    FakeTimeline::Library* second = timeline.AddLibrary("shot 01");
    Thumb_Render* again = timeline.NewItem(second, project);
    project->AddItem(again);
    EXPECT_EQ(ItemsNameOf(again), "shot_015");
    EXPECT_EQ(second->name, "shot_015");
    // A render engine that picks another library name leaves the item's name as the rule gave it.
    timeline.renameTo = "engine_choice";
    Thumb_Render* third = timeline.NewItem(timeline.AddLibrary("shot 01"), project);
    project->AddItem(third);
    EXPECT_EQ(ItemsNameOf(third), "shot_016");
    EXPECT_EQ(timeline.libraries.back()->name, "engine_choice");
    timeline.renameTo.clear();

    // An item already in the list changes nothing, not even the change mark.
    project->NeedsSaving = 0;
    const size_t renames = timeline.renames.size();
    project->AddItem(shot);
    EXPECT_EQ(project->Items.size(), 6u);
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_EQ(timeline.renames.size(), renames);
    // An item that already has a name keeps it and marks the project.
    Thumb_Item* named = ItemsNewPlain(project);
    named->name = "newitem";
    project->AddItem(named);
    EXPECT_EQ(ItemsNameOf(named), "newitem");
    EXPECT_EQ(project->NeedsSaving, 1);
}

TEST_F(ProjectItemsTest, UniqueItemNameRenamesByTheRuleWithTheFirstTestExactOrNot) {
    PlxProject* project = NewProject();
    Thumb_Render* shot = timeline.NewItem(timeline.AddLibrary("shot 01"), project);
    project->AddItem(shot);
    Thumb_Item* upper = ItemsNewPlain(project);
    upper->name = "SHOT";
    project->AddItem(upper);
    Thumb_Item* other = ItemsNewPlain(project);
    project->AddItem(other);
    ASSERT_EQ(project->Items.size(), 3u);

    // The own name returns at once: nothing renamed, no change mark.
    project->NeedsSaving = 0;
    EXPECT_STREQ(project->UniqueItemName(shot, "shot_01", true), "shot_01");
    EXPECT_STREQ(project->UniqueItemName(shot, nullptr, true), "shot_01");
    EXPECT_EQ(project->NeedsSaving, 0);

    const struct {
        Thumb_Item* item;
        const char* wanted;
        bool exact;
        const char* expected;
    } cases[] = {
        // "shot 01" becomes shot_01, which collides with the item itself.
        {shot, "shot 01", true, "shot_013"},
        // Shot against SHOT: a collision only when the first test ignores case.
        {other, "Shot", false, "Shot3"},
        {other, "Shot", true, "Shot"},
        // An exact collision; the retries ignore case and find SHOT3 free.
        {other, "SHOT", true, "SHOT3"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(project->UniqueItemName(c.item, c.wanted, c.exact), c.expected)
            << c.wanted << " " << c.exact;
    EXPECT_EQ(timeline.libraries.front()->name, "shot_013") << "the library follows the item";
    EXPECT_EQ(project->NeedsSaving, 1);
}

TEST_F(ProjectItemsTest, LookupsByNameIndexAndCursor) {
    PlxProject* project = NewProject();
    EXPECT_EQ(project->GetItem(0), nullptr) << "an empty list";
    Thumb_Item* sub = ItemsNewPlain(project);
    sub->name = "Sub1";
    project->AddItem(sub);
    Thumb_Item* last = ItemsNewPlain(project);
    project->AddItem(last);

    EXPECT_EQ(project->FindItem("sub1", false), sub);
    EXPECT_EQ(project->FindItem("sub1", true), nullptr);
    EXPECT_EQ(project->FindItem("Sub1", true), sub);
    EXPECT_EQ(project->FindItem(nullptr, false), nullptr);
    // Names that differ in case only (items added with their names set): the first of the list
    // answers a search ignoring case, each its own exact name; a name set after adding is found too.
    Thumb_Item* upper = ItemsNewPlain(project);
    upper->name = "SHOT";
    Thumb_Item* lower = ItemsNewPlain(project);
    lower->name = "shot";
    project->Items.push_back(upper);
    project->Items.push_back(lower);
    EXPECT_EQ(project->FindItem("Shot", false), upper);
    EXPECT_EQ(project->FindItem("shot", true), lower);
    EXPECT_EQ(project->FindItem("SHOT", true), upper);
    upper->name = "renamed";
    EXPECT_EQ(project->FindItem("RENAMED", false), upper);
    EXPECT_EQ(project->FindItem("Shot", false), lower);
    project->Items.resize(2);
    upper->DecRef();
    lower->DecRef();
    EXPECT_EQ(project->GetItem(-3), sub);
    EXPECT_EQ(project->GetItem(1000), last);
    int32_t cursor = 0;
    EXPECT_EQ(project->NextItem(cursor), sub);
    EXPECT_EQ(project->NextItem(cursor), last);
    EXPECT_EQ(project->NextItem(cursor), nullptr);
    EXPECT_EQ(cursor, 2) << "the end leaves the cursor";
}

TEST_F(ProjectItemsTest, DeletingTakesTheItemOutDropsItFromTheMouseAndFreesIt) {
    PlxProject* project = NewProject();
    Thumb_Item* item = ItemsNewPlain(project);
    project->AddItem(item);
    Thumb_Item* kept = ItemsNewPlain(project);
    project->AddItem(kept);
    const uint64_t handle = LiveHandle(item, Thumb_Item::LiveClassName);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(ResolveLiveHandle(handle, "Thumb_Item"), item);

    project->NeedsSaving = 0;
    EXPECT_TRUE(project->DeleteItem(item));
    EXPECT_EQ(project->Items, std::vector<Thumb_Item*>{kept});
    EXPECT_EQ(mouseItems.removed, std::vector<void*>{item});
    EXPECT_EQ(project->NeedsSaving, 0) << "the callers mark the project";
    EXPECT_EQ(ResolveLiveHandle(handle, "Thumb_Item"), nullptr) << "the project held the last reference";

    // An item that is not in the list keeps the reference its owner holds.
    Thumb_Item* stranger = ItemsNewPlain(project);
    EXPECT_TRUE(project->DeleteItem(stranger));
    EXPECT_EQ(stranger->refCount.load(), 1);
    EXPECT_EQ(mouseItems.removed.size(), 1u);
    stranger->DecRef();
}

TEST_F(ProjectItemsTest, GraphLookupsAndTheOriginalOfACompItem) {
    PlxProject* project = NewProject();
    FakeTimeline::Library* sourceLibrary = timeline.AddLibrary("plate");
    Thumb_Render* source = timeline.NewItem(sourceLibrary, project);
    project->AddItem(source);
    // A comp item: its own library, its node lying in the source's library.
    Thumb_Render* comp = timeline.NewItem(timeline.AddLibrary("plate_comp"), project);
    comp->node = FakeTimeline::Base(timeline.AddNode("Loader1", sourceLibrary));
    project->AddItem(comp);
    // Without a node, or with a node outside every graph: the item itself.
    Thumb_Render* alone = timeline.NewItem(timeline.AddLibrary("alone"), project);
    project->AddItem(alone);
    Thumb_Render* loose = timeline.NewItem(timeline.AddLibrary("loose"), project);
    loose->node = FakeTimeline::Base(timeline.AddNode("n", nullptr));
    project->AddItem(loose);
    // A node in a library no item of the project has.
    Thumb_Render* orphan = timeline.NewItem(timeline.AddLibrary("orphan"), project);
    orphan->node = FakeTimeline::Base(timeline.AddNode("n", timeline.AddLibrary("elsewhere")));
    project->AddItem(orphan);
    Thumb_Item* plain = ItemsNewPlain(project);
    project->AddItem(plain);

    EXPECT_EQ(project->FindItemByGraph(FakeTimeline::Lib(sourceLibrary)), source);
    EXPECT_EQ(project->FindItemByGraph(nullptr), nullptr) << "not the items without library";
    EXPECT_EQ(project->FindItemByNodeGraph(comp->node), source);
    EXPECT_EQ(project->FindItemByNodeGraph(loose->node), nullptr);

    EXPECT_EQ(project->FindOriginalItem(comp), source);
    EXPECT_EQ(project->FindOriginalItem(alone), alone);
    EXPECT_EQ(project->FindOriginalItem(loose), loose);
    EXPECT_EQ(project->FindOriginalItem(orphan), nullptr);
    EXPECT_EQ(project->FindOriginalItem(plain), nullptr);
    // Through the services that the layers below reach.
    EXPECT_EQ(Projects().FindOriginalItem(project, comp), source);
    EXPECT_EQ(Projects().ItemName(comp), "plate_comp");
    EXPECT_EQ(Projects().ItemName(nullptr), "");
}

TEST_F(ProjectItemsTest, ItemOfNodeTakesTheNodeTheCutViewGridOrTheLoadersLibrary) {
    PlxProject* project = NewProject();
    FakeTimeline::Library* library = timeline.AddLibrary("plate");
    Thumb_Render* owner = timeline.NewItem(library, project);
    owner->node = FakeTimeline::Base(timeline.AddNode("media", library));
    project->AddItem(owner);
    Thumb_Item* gridItem = ItemsNewPlain(project);
    project->AddItem(gridItem);
    UseCut(true);
    cut.grid = {{owner}, {nullptr, gridItem}};

    FakeTimeline::Track track{"Track1"};
    FakeTimeline::Node* version = timeline.AddNode("v", nullptr);
    version->version = true;
    version->track = &track;
    version->clip = 1;
    version->version_ = 1;
    FakeTimeline::Node* outside = timeline.AddNode("v2", nullptr);
    outside->version = true;
    outside->track = &track;
    outside->clip = 1;
    outside->version_ = 2;
    FakeTimeline::Node* unplaced = timeline.AddNode("v3", nullptr);
    unplaced->version = true;
    FakeTimeline::Node* loader = timeline.AddNode("Loader1", library);
    loader->loader = true;
    FakeTimeline::Node* other = timeline.AddNode("x", library);

    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(reinterpret_cast<FakeTimeline::Node*>(owner->node))),
              owner);
    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(version)), gridItem);
    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(outside)), nullptr) << "past the grid";
    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(unplaced)), nullptr) << "in no track";
    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(loader)), owner);
    EXPECT_EQ(project->ItemOfNode(FakeTimeline::Render(other)), nullptr);
    EXPECT_EQ(project->ItemOfNode(nullptr), nullptr);
}

TEST_F(ProjectItemsTest, LocateItemNeedsTheShownCutView) {
    PlxProject* project = NewProject();
    Thumb_Item* item = ItemsNewPlain(project);
    project->AddItem(item);
    cut.grid = {{nullptr}, {nullptr, nullptr, item}};
    int32_t clip = 42, version = 43;

    UseCut(false);
    EXPECT_FALSE(project->LocateItem(item, &clip, &version));
    EXPECT_EQ(clip, 42);
    EXPECT_EQ(version, 43);

    UseCut(true);
    EXPECT_TRUE(project->LocateItem(item, &clip, &version));
    EXPECT_EQ(clip, 1);
    EXPECT_EQ(version, 2);
    clip = version = 9;
    Thumb_Item* absent = ItemsNewPlain(project);
    EXPECT_FALSE(project->LocateItem(absent, &clip, &version));
    EXPECT_EQ(clip, 9);
    absent->DecRef();
}

// Counts what destruction does to an item.
struct WitnessItem : Thumb_Item {
    explicit WitnessItem(std::vector<std::string>* seen) : log(seen) {}
    ~WitnessItem() override { log->push_back("gone " + std::string(Name())); }
    void ReleaseRender(bool force) override {
        log->push_back(std::string(force ? "forced " : "release ") + Name());
    }
    std::vector<std::string>* log;
};

TEST_F(ProjectItemsTest, DestructionFreesEveryRenderBeforeAnyItemGoes) {
    std::vector<std::string> seen;
    PlxProject* project = NewProject();
    for (const char* name : {"a", "b"}) {
        auto* item = new WitnessItem(&seen);
        item->name = name;
        project->AddItem(item);
    }
    Projects().ReleaseItemRenders(project);
    EXPECT_EQ(seen, (std::vector<std::string>{"release a", "release b"}));
    seen.clear();
    made.clear();
    project->DecRef();
    EXPECT_EQ(seen, (std::vector<std::string>{"forced a", "forced b", "gone a", "gone b"}));
}
