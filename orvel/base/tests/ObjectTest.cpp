// Objects: reference counting, attributes through GetAttr, SetTags, hooks and the script text.
#include "orvel/base/ObjRef.h"
#include "orvel/base/Object.h"
#include "script/core/ScriptArgs.h"
#include "script/lua/LuaClassType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

using namespace orvel;

namespace {

// Answers tag 0x10020001 with 256 and 0x60020000 with its own address; counts the questions and
// remembers the last list it was given.
struct Probe : Object {
    // Counts every question that reaches GetAttr, unknown tags included, so a test can tell a
    // refused tag from one that was never asked for.
    int asked = 0, applied = 0;
    // Starts at a value no test list has, so that a count of 0 proves an empty list was really
    // walked.
    size_t lastItems = 99;
    bool GetAttr(uint32_t tag, void* out) override {
        ++asked;
        if (tag == 0x10020001) {
            *static_cast<int32_t*>(out) = 256;
            return true;
        }
        if (tag == 0x60020000) {
            *static_cast<void**>(out) = this;
            return true;
        }
        return Object::GetAttr(tag, out);
    }
    bool SetAttrs(TagList* tags) override {
        ++applied;
        lastItems = 0;
        // The walk ends when NextItem gives null; the closing 0 of the list is not counted as an
        // item.
        for (uint64_t* item = tags->FirstItem(); item; item = tags->NextItem(item))
            ++lastItems;
        return Object::SetAttrs(tags);
    }
};

struct Deleted : Object {
    // The flag belongs to the test and must outlive the object, because the destructor writes
    // through the pointer.
    explicit Deleted(bool* flag) : flag(flag) {}
    ~Deleted() override { *flag = true; }
    bool* flag;
};

// Counts its deletions, so that a second delete of one object shows.
struct CountedDeletes : Object {
    explicit CountedDeletes(int* deletes) : deletes(deletes) {}
    ~CountedDeletes() override { ++*deletes; }
    int* deletes;
};

} // namespace

TEST(ObjectTest, AttributesGoThroughGetAttrByKind) {
    Probe probe;
    EXPECT_EQ(probe.GetIntAttr(0x10020099, -5), -5); // unknown tag
    EXPECT_EQ(probe.GetIntAttr(0x10020001, 0), 256);
    // The fallback is true, so the false here can only come from the stored value.
    EXPECT_FALSE(probe.GetBoolAttr(0x10020001, true)); // 256: lowest byte 0
    EXPECT_EQ(probe.GetPtrAttr(0x60020000, nullptr), &probe);
    // Remembers the count so far: the next two getters must give their fallback from the kind of
    // the tag alone, without calling GetAttr.
    int asked = probe.asked;
    int fallback = 0;
    EXPECT_EQ(probe.GetPtrAttr(0x70020000, &fallback), &fallback); // a block: two words
    EXPECT_EQ(probe.GetBoolAttr(0x90020000, true), true);          // a flag: no word
    EXPECT_EQ(probe.asked, asked);
}

TEST(ObjectTest, SetTagsHandsTheListToSetAttrs) {
    Probe probe;
    // An empty list is still handed over, so SetAttrs runs once and sees no items.
    EXPECT_TRUE(probe.SetTags(0));
    EXPECT_EQ(probe.applied, 1);
    EXPECT_EQ(probe.lastItems, 0u);
    // Two tag and value pairs make two items, whatever the type of the value.
    EXPECT_TRUE(probe.SetTags(0x10020001, 1, 0x30020000, "x", 0));
    EXPECT_EQ(probe.lastItems, 2u);
}

TEST(ObjectTest, TheLastReleaseDeletes) {
    bool deleted = false;
    auto* object = new Deleted(&deleted);
    EXPECT_EQ(object->refCount, 0);
    // A new object starts at 0, so this first reference makes 1 and the DecRef after it returns to
    // 0 and deletes. The pointer must not be used after that.
    object->IncRef(); // given to a parent
    object->DecRef(); // taken out again
    EXPECT_TRUE(deleted);

    deleted = false;
    Deleted onStack(&deleted);
    // Deletion happens on reaching exactly 0. From 0 the count goes to -1 and nothing is deleted,
    // which matters here because the object is on the stack.
    onStack.DecRef(); // at 0: only negative
    EXPECT_EQ(onStack.refCount, -1);
    EXPECT_FALSE(deleted);
    // Puts the count back to its starting value before the object leaves the scope.
    onStack.refCount = 0;
}

TEST(ObjectTest, ObjRefHoldsOneReferencePerHolder) {
    int deletes = 0;
    auto* object = new CountedDeletes(&deletes);
    {
        ObjRef first(object);
        EXPECT_EQ(object->refCount, 1);
        ObjRef copy(first);
        EXPECT_EQ(object->refCount, 2);
        // A move passes the reference on: copy becomes empty and the count stays at 2, held by
        // first and moved.
        ObjRef moved(std::move(copy));
        EXPECT_EQ(copy.Get(), nullptr);
        EXPECT_EQ(object->refCount, 2);
        const ObjRef& itself = first;
        first = itself; // self-assignment keeps the reference
        moved = first;  // the same object: taken before released
        EXPECT_EQ(object->refCount, 2);
        ObjRef& alias = moved;
        // Moving a holder onto itself must not empty it or lose its reference, so the count is
        // still 2.
        moved = std::move(alias);
        EXPECT_EQ(object->refCount, 2);
        ObjRef assigned;
        // Copying into an empty holder has nothing to release and adds a third reference.
        assigned = moved;
        EXPECT_EQ(object->refCount, 3);
        assigned.Reset();
        EXPECT_EQ(object->refCount, 2);
        // Assigning an empty holder gives up the old reference, which leaves first as the only
        // one.
        moved = ObjRef();
        EXPECT_EQ(object->refCount, 1);
        EXPECT_EQ(deletes, 0);
    }
    EXPECT_EQ(deletes, 1); // the last holder's destructor

    // Take hands the reference over; a holder of null does nothing at its end.
    object = new CountedDeletes(&deletes);
    ObjRef holder(object);
    // Take empties the holder without lowering the count, so the caller now owns that reference
    // and must call DecRef itself.
    Object* taken = holder.Take();
    EXPECT_EQ(taken, object);
    EXPECT_FALSE(holder);
    EXPECT_EQ(object->refCount, 1);
    taken->DecRef();
    EXPECT_EQ(deletes, 2);

    // Replacing one object by another releases the first only.
    int otherDeletes = 0;
    ObjRef replaced(new CountedDeletes(&deletes));
    // The new object gets its reference from the holder and the old one loses its only one, so
    // deletes goes from 2 to 3 while otherDeletes stays 0.
    replaced.Reset(new CountedDeletes(&otherDeletes));
    EXPECT_EQ(deletes, 3);
    EXPECT_EQ(otherDeletes, 0);
    replaced = ObjRef();
    EXPECT_EQ(otherDeletes, 1);
}

TEST(ObjectTest, ProjectIsKeptUnlessForced) {
    Object object;
    // Made-up addresses that point at no project. They are only compared, so nothing in this test
    // may read through them.
    auto* first = reinterpret_cast<PlxProject*>(0x1000);
    auto* second = reinterpret_cast<PlxProject*>(0x2000);
    object.SetProject(first, false);
    // The project is already set, so a call without force changes nothing.
    object.SetProject(second, false);
    EXPECT_EQ(object.project, first);
    object.SetProject(second, true);
    EXPECT_EQ(object.project, second);
}

namespace {
struct Listener {
    std::string calls;
    // Set only by the test that wants a hook to shorten the list while it is being walked; null
    // otherwise.
    HookList* list = nullptr;
};
// Writes each call as its id, followed by the tag's value in parentheses when a list came along,
// so one string shows both order and arguments. Message 7 returns 99 and any other message returns
// the id.
intptr_t Record(void* target, Object*, uint32_t message, int32_t id, void*, TagList* tags) {
    auto* listener = static_cast<Listener*>(target);
    listener->calls += std::to_string(id);
    if (tags) listener->calls += "(" + std::to_string(tags->GetInt(0x18040000, -1)) + ")";
    if (id == 1 && listener->list) listener->list->resize(2); // drops the hooks after the second
    return message == 7 ? 99 : id;
}
} // namespace

TEST(ObjectTest, HooksAndHookLists) {
    Listener listener;
    Object sender;
    // A hook lacking its function or its target is skipped and gives 0, which is why neither of
    // these two shows up in listener.calls.
    Hook noFunction{&listener, nullptr, 1, nullptr};
    Hook noTarget{nullptr, &Record, 1, nullptr};
    Hook hook{&listener, &Record, 5, nullptr};
    EXPECT_EQ(CallHook(&sender, 0, &noFunction), 0);
    EXPECT_EQ(CallHook(&sender, 0, &noTarget), 0);
    EXPECT_EQ(CallHook(&sender, 7, &hook), 99);
    EXPECT_EQ(CallHookTags(&sender, 0, &hook, 0x18040000, 3, 0), 5);
    // The plain call wrote "5" and the call with tags wrote "5(3)".
    EXPECT_EQ(listener.calls, "55(3)");

    HookList empty;
    EXPECT_EQ(CallHookList(&sender, 0, &empty), 0);

    listener.calls.clear();
    HookList hooks = {{&listener, &Record, 0, nullptr},
                      {&listener, &Record, 1, nullptr},
                      noFunction,
                      {&listener, &Record, 3, nullptr},
                      {&listener, &Record, 4, nullptr}};
    // From here on the hook with id 1 cuts the list to two entries during the walk, so the caller
    // has to check the size again before each step or it would read removed hooks.
    listener.list = &hooks;
    // The last hook to run returns 1, yet the list call gives 0.
    EXPECT_EQ(CallHookListTags(&sender, 0, &hooks, 0x18040000, 8, 0), 0);
    EXPECT_EQ(listener.calls, "0(8)1(8)"); // the hook with id 1 removed the last ones
}

TEST(ObjectTest, ScriptTextNamesTheClassAndAddress) {
    Object object;
    ScriptArgs args;
    // With a null name the symbol is looked up by its kind, here the conversion to text.
    ScriptSymbol* symbol = object.GetScriptInfo()->FindSymbol(nullptr, SST_ToString);
    ASSERT_NE(symbol, nullptr);
    symbol->Call(&object, args, false);
    // Sixteen digits and the closing zero byte fill this buffer exactly.
    char address[17];
    FormatAddress(&object, address);
    // The script function leaves its result in the arguments under the key -1.
    EXPECT_EQ(args.FindKeyConst(-1.0), (std::string("Object (0x") + address + ")").c_str());
    EXPECT_EQ(std::strlen(address), 16u);
}
