// Calls with tags wrap the caller's words in a list on the stack: once the process has warmed
// up, SetTags and the hook callers with tags allocate nothing. This program counts every
// allocation made through operator new on the calling thread.
#include "orvel/base/TagList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
thread_local long t_News = 0;

void* CountedNew(std::size_t size) {
    ++t_News;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return CountedNew(size);
}
void* operator new[](std::size_t size) {
    return CountedNew(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace orvel;

namespace {
struct Sink : Object {
    int32_t last = 0;
    bool SetAttrs(TagList* tags) override {
        last = tags->GetInt(0x10020001, -1);
        return Object::SetAttrs(tags);
    }
};
intptr_t Count(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    *static_cast<int32_t*>(target) += tags ? tags->GetInt(0x18040000, 0) : 0;
    return 1;
}
} // namespace

TEST(TagAllocationTest, CallsWithTagsAllocateNothing) {
    Sink sink;
    int32_t total = 0;
    Hook hook{&total, &Count, 1, nullptr};
    HookList hooks = {hook, hook};
    // Warm up: the first list and the first hook call may set up registries.
    sink.SetTags(0x10020001, 1, 0);
    CallHookTags(&sink, 0, &hook, 0x18040000, 1, 0);
    CallHookListTags(&sink, 0, &hooks, 0x18040000, 1, 0);

    long before = t_News;
    for (int32_t i = 0; i < 100; ++i) {
        sink.SetTags(0x10020001, i, 0x30020000, "text", 0);
        CallHookTags(&sink, 0, &hook, 0x18040000, 2, 0);
        CallHookListTags(&sink, 0, &hooks, 0x18040000, 3, 0);
    }
    EXPECT_EQ(t_News - before, 0);
    EXPECT_EQ(sink.last, 99);
    EXPECT_EQ(total, 3 + 100 * (2 + 3 * 2));
}
