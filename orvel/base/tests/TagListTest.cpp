// Tag lists: the walking rule, the two states, copying and releasing by kind, growth, and the
// lock across threads.
#include "orvel/base/TagList.h"
#include "script/core/KsID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace orvel;

namespace {

// In these tags the top hex digit goes with the kind of value: 1 for an int, 2 for a double, 3 for
// a string, up to 9 for a flag.
constexpr uint32_t kInt1 = 0x10020001, kInt2 = 0x10020002, kInt3 = 0x10020003;
constexpr uint32_t kString = 0x30020000, kObject = 0x40020000, kList = 0x50020000, kBlock = 0x70020000;
// kRepeatInt is an int tag with the extra bit 0x08000000; setting such a tag again appends an
// item, where kInt1 would be replaced.
constexpr uint32_t kRepeatInt = 0x18020000, kDouble = 0x20020000, kId = 0x80020000, kFlag = 0x90020000;

// Walks by FirstItem and NextItem, so control words steer the walk and do not show up in the
// result; an empty list gives a null first item and so an empty vector.
std::vector<uint32_t> Tags(const TagList& list) {
    std::vector<uint32_t> tags;
    for (uint64_t* item = list.FirstItem(); item; item = list.NextItem(item))
        tags.push_back(static_cast<uint32_t>(*item));
    return tags;
}

// Counts its own deletion.
struct Counted : Object {
    explicit Counted(int* deleted) : deleted(deleted) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
};

} // namespace

TEST(TagListTest, ControlWordsAndOwningCopy) {
    // TagIgnore is passed over with its value 7, and TagSkip with 1 drops the one item after it,
    // kInt2, which leaves kInt1 and kInt3.
    uint64_t words[] = {TagIgnore, 7, kInt1, 5, TagSkip, 1, kInt2, 6, kInt3, 7, TagEnd};
    TagList view(words, false);
    EXPECT_EQ(Tags(view), (std::vector<uint32_t>{kInt1, kInt3}));
    EXPECT_FALSE(view.owned);

    // The copy holds only the two items, the terminator and 8 spare words.
    TagList copy(words, true);
    EXPECT_TRUE(copy.owned);
    EXPECT_EQ(copy.end - copy.words, 4);
    const uint64_t flat[] = {kInt1, 5, kInt3, 7, TagEnd};
    EXPECT_EQ(0, std::memcmp(copy.words, flat, sizeof flat));
    EXPECT_EQ(copy.spare, 8u);

    // TagMore continues in another array; a null TagMore ends the list.
    uint64_t tail[] = {kInt2, 9, TagMore, 0, kInt3, 1, TagEnd};
    uint64_t head[] = {kInt1, 1, TagMore, reinterpret_cast<uint64_t>(tail), TagEnd};
    TagList chained(head, false);
    EXPECT_EQ(Tags(chained), (std::vector<uint32_t>{kInt1, kInt2}));
    EXPECT_EQ(chained.GetInt(kInt2, 0), 9);
    EXPECT_FALSE(chained.Has(kInt3));
}

TEST(TagListTest, TheArgumentConstructorBuildsAnOwningCopy) {
    // As the other copying constructors: every item in order (a repeated tag stays twice), its
    // own copies of the values, the terminator and 8 spare words.
    char text[] = "first";
    TagList list(kInt1, 5, kString, text, kInt1, 6, 0);
    std::strcpy(text, "other");
    EXPECT_TRUE(list.owned);
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{kInt1, kString, kInt1}));
    EXPECT_EQ(list.end - list.words, 6);
    EXPECT_EQ(list.spare, 8u);
    EXPECT_EQ(list.GetInt(kInt1, 0), 5);
    // GetInt stops at the first kInt1; FindNext goes on behind the item it is given and reaches
    // the second.
    EXPECT_EQ(TagList::ItemInt(list.FindNext(kInt1, list.Find(kInt1))), 6);
    EXPECT_STREQ(list.GetString(kString, nullptr), "first");
}

TEST(TagListTest, SetReplacesAppendsOrLeaves) {
    TagList list;
    list.SetInt(kInt1, 5, true);
    list.SetInt(kInt1, 9, true);
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{kInt1}));
    EXPECT_EQ(list.GetInt(kInt1, 0), 9);

    list.SetInt(kRepeatInt, 1, true);
    list.SetInt(kRepeatInt, 2, true);
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{kInt1, kRepeatInt, kRepeatInt}));
    uint64_t* second = list.FindNext(kRepeatInt, list.Find(kRepeatInt));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TagList::ItemInt(second), 2);

    list.SetInt(kInt2, 3, false);
    EXPECT_FALSE(list.Has(kInt2));

    list.SetDouble(kDouble, 2.5, true);
    list.SetLong(kInt3, -1, true);
    EXPECT_EQ(list.GetDouble(kDouble, 0), 2.5);
    EXPECT_EQ(list.GetInt(kInt3, 0), -1);
}

TEST(TagListTest, OwnedValuesAreCopiesAndAreReleased) {
    char text[] = "first";
    int deleted = 0;
    // A new Counted starts with no references, so the IncRef below makes one and the list's share
    // makes two.
    auto* object = new Counted(&deleted);
    object->IncRef(); // the test's own reference
    TagList nested(kInt1, 4, 0);
    {
        TagList list;
        list.SetPtr(kString, text, true);
        std::strcpy(text, "other");
        EXPECT_STREQ(list.GetString(kString, nullptr), "first");
        EXPECT_NE(list.GetString(kString, nullptr), text);

        list.SetPtr(kObject, object, true);
        EXPECT_EQ(object->refCount, 2);
        list.SetPtr(kObject, object, true); // replaced by itself
        // The reference taken for the new value and the one dropped for the old cancel out; a
        // leaked one would give 3.
        EXPECT_EQ(object->refCount, 2);

        list.SetPtr(kList, &nested, true);
        nested.SetInt(kInt1, 8, true);
        auto* stored = static_cast<TagList*>(list.GetPtr(kList, nullptr));
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, &nested);
        EXPECT_EQ(stored->GetInt(kInt1, 0), 4);

        // A block value takes two words, address and size. The buffer reads "other" by now, so the
        // three copied bytes are "oth".
        uint64_t block[2] = {reinterpret_cast<uint64_t>(text), 3};
        list.Append(kBlock, block);
        // A null address drops the size as well: 99 goes in and 0 comes out.
        uint64_t nullBlock[2] = {0, 99};
        list.Append(kBlock | TagRepeat, nullBlock);
        uint64_t out[2] = {0, 0};
        ASSERT_TRUE(list.Lookup(kBlock, out));
        EXPECT_NE(out[0], block[0]);
        EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(out[0]), "oth", 3));
        EXPECT_EQ(out[1], 3u);
        ASSERT_TRUE(list.Lookup(kBlock | TagRepeat, out));
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[1], 0u);
    }
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(deleted, 0);
    object->DecRef();
    EXPECT_EQ(deleted, 1);
}

TEST(TagListTest, IdentifiersAreSharedAndReleased) {
    KsID id("shot_010", true);
    TagList list;
    list.SetPtr(kId, const_cast<char*>(id.GetHandle()), true);
    KsID read;
    ASSERT_TRUE(list.Lookup(kId, &read));
    EXPECT_EQ(read, "shot_010");
    // Equal handles show that the list shares the identifier, unlike a string, whose characters it
    // copies.
    EXPECT_EQ(read.GetHandle(), id.GetHandle());
    list.Clear();
    EXPECT_EQ(read, "shot_010"); // the list's share went, the others stay
}

TEST(TagListTest, AbsentTagsAndFlags) {
    // A flag has no value word, so kInt1 follows it directly.
    TagList list(kFlag, kInt1, 3, 0);
    EXPECT_TRUE(list.Has(kFlag));
    EXPECT_EQ(list.GetInt(kInt2, 42), 42);
    EXPECT_EQ(list.GetString(kString, "none"), std::string("none"));
    int32_t out = 77;
    EXPECT_FALSE(list.Lookup(kInt2, &out));
    EXPECT_EQ(out, 77);
    EXPECT_TRUE(list.Lookup(kInt1, &out));
    EXPECT_EQ(out, 3);
}

TEST(TagListTest, GrowthAndSpareWords) {
    // The first append to an empty list allocates 9 words: item 2, terminator 1, 6 spare.
    TagList empty;
    EXPECT_EQ(empty.words, g_EmptyTagWords);
    empty.SetInt(kInt1, 1, true);
    EXPECT_EQ(empty.spare, 6u);

    // A copy has 8 spare words: four one-value appends fit, the fifth grows the array.
    uint64_t words[] = {kInt1, 1, TagEnd};
    TagList copy(words, true);
    uint64_t* array = copy.words;
    // The tag has to be a repeating one: each call then appends two words, 4 * 2 = 8, whereas a
    // second set of kInt1 would replace the item and use no spare words.
    for (uint32_t i = 0; i < 4; ++i)
        copy.SetInt(kRepeatInt, static_cast<int32_t>(i), true);
    EXPECT_EQ(copy.words, array);
    EXPECT_EQ(copy.spare, 0u);
    copy.SetInt(kRepeatInt, 4, true);
    EXPECT_NE(copy.words, array);
    EXPECT_EQ(Tags(copy).size(), 6u);

    // Clear keeps an owning list's array.
    array = copy.words;
    copy.Clear();
    EXPECT_EQ(copy.words, array);
    EXPECT_TRUE(Tags(copy).empty());
}

TEST(TagListTest, ChangingAViewLeavesTheCallersWords) {
    char text[] = "caller";
    uint64_t words[] = {kString, reinterpret_cast<uint64_t>(text), TagEnd};
    TagList view(words, false);
    // The list has to move to an array of its own before this change, as the words and the string
    // belong to the caller.
    view.SetPtr(kString, const_cast<char*>("mine"), true);
    EXPECT_STREQ(view.GetString(kString, nullptr), "mine");
    EXPECT_EQ(words[1], reinterpret_cast<uint64_t>(text)); // neither changed nor freed
}

TEST(TagListTest, ReadersSeeWholeItemsWhileAnotherThreadAppends) {
    TagList list;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 1; i <= 300; ++i)
            list.SetInt(0x18020000, i, true);
        // Comes last, so until then the reader's Has finds no kInt1 and has to walk the whole
        // growing list.
        list.SetInt(kInt1, 1, true);
        done = true;
    });
    while (!done) {
        int32_t value = 0;
        if (list.Lookup(0x18020000, &value)) {
            // Lookup gives the first match, and the first append stored 1; another value would
            // mean an item seen before it was whole.
            EXPECT_EQ(value, 1);
        }
        list.Has(kInt1);
    }
    // After the join no other thread touches the list, so Tags can walk it; 300 appends and kInt1
    // make 301.
    writer.join();
    EXPECT_EQ(Tags(list).size(), 301u);
}

TEST(TagListTest, SetInsideMergeOnOneThreadTakesTheLockAgain) {
    TagList source(kInt1, 1, kString, "two", 0);
    TagList target;
    // Merge locks the target again on the same thread, which would hang if the lock did not count
    // its depth. Afterwards just this hold is left, hence a lockDepth of 1.
    TagListLock held(&target); // the merge runs inside the target's own lock
    target.Merge(&source, true);
    EXPECT_EQ(target.GetInt(kInt1, 0), 1);
    EXPECT_STREQ(target.GetString(kString, nullptr), "two");
    EXPECT_EQ(target.lockDepth, 1);
}
