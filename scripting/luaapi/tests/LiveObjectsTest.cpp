// The registry of live objects: handles are handed out once, resolve only to live objects of the
// asked class, and are never reused.
#include "script/util/LiveObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Thing {
    explicit Thing(const char* className) : mark(this, className) {}
    LiveMark mark;
};

TEST(LiveObjects, HandlesResolveOnlyToLiveObjectsOfTheirClass) {
    auto thing = std::make_unique<Thing>("Thing");
    const uint64_t handle = LiveHandle(thing.get(), "Thing");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(LiveHandle(thing.get(), "Thing"), handle); // the same handle every time
    EXPECT_EQ(ResolveLiveHandle(handle, "Thing"), thing.get());
    EXPECT_EQ(ResolveLiveHandle(handle, "Other"), nullptr);
    EXPECT_EQ(LiveHandle(thing.get(), "Other"), 0u); // no mark of that class
    int unmarked = 0;
    EXPECT_EQ(LiveHandle(&unmarked, "Thing"), 0u);
    EXPECT_EQ(LiveHandle(nullptr, "Thing"), 0u);
    EXPECT_EQ(ResolveLiveHandle(0, "Thing"), nullptr);
    EXPECT_EQ(ResolveLiveHandle(handle + 1000000, "Thing"), nullptr);

    // Gone: the handle names nothing, also when a new object takes the same address.
    thing.reset();
    EXPECT_EQ(ResolveLiveHandle(handle, "Thing"), nullptr);
    alignas(Thing) unsigned char place[sizeof(Thing)];
    Thing* again = new (place) Thing("Thing");
    const uint64_t newHandle = LiveHandle(again, "Thing");
    EXPECT_NE(newHandle, handle);
    EXPECT_EQ(ResolveLiveHandle(handle, "Thing"), nullptr);
    EXPECT_EQ(ResolveLiveHandle(newHandle, "Thing"), again);
    again->~Thing();
    EXPECT_EQ(ResolveLiveHandle(newHandle, "Thing"), nullptr);
}

TEST(LiveObjects, OneAddressMayCarryMarksOfTwoClasses) {
    struct Both {
        Both() : base(this, "Base"), derived(this, "Derived") {}
        LiveMark base, derived;
    };
    auto both = std::make_unique<Both>();
    const uint64_t asBase = LiveHandle(both.get(), "Base");
    const uint64_t asDerived = LiveHandle(both.get(), "Derived");
    EXPECT_NE(asBase, asDerived);
    EXPECT_EQ(ResolveLiveHandle(asBase, "Base"), both.get());
    EXPECT_EQ(ResolveLiveHandle(asBase, "Derived"), nullptr);
    both.reset();
    EXPECT_EQ(ResolveLiveHandle(asBase, "Base"), nullptr);
    EXPECT_EQ(ResolveLiveHandle(asDerived, "Derived"), nullptr);
}

} // namespace
