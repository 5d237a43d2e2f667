// The argument packer: one word per argument by the tag's kind, the closing 0, and the errors.
#include "orvel/base/TagArgs.h"
#include "orvel/base/TagList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace orvel;

namespace {

// Count() leaves out the closing 0, so one word more is copied: Pack() with no arguments still
// yields {0}. The copy outlives the packer, but words that hold addresses still point at the
// caller's data.
template <class... A> std::vector<uint64_t> Pack(const A&... args) {
    TagArgWords packed(args...);
    return std::vector<uint64_t>(packed.Words(), packed.Words() + packed.Count() + 1);
}

// Gives the double's bit pattern, not its converted value, so 2.5 becomes 0x4004000000000000;
// memcpy does this without breaking the aliasing rules.
uint64_t Bits(double d) {
    uint64_t w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

uint64_t Word(const void* p) {
    return reinterpret_cast<uint64_t>(p);
}

} // namespace

TEST(TagArgsTest, EveryKindTakesItsValues) {
    int x = 0;
    const char* text = "abc";
    // Has to outlive the table, since its row keeps the bare handle and holds no share of it.
    KsID id("take", true);
    struct Case {
        std::vector<uint64_t> packed, expected;
    } cases[] = {
        {Pack(0x10020001, -1, 0), {0x10020001, 0xFFFFFFFFFFFFFFFFull, 0}}, // sign-extended
        {Pack(0x10020001, 0xFFFFFFFFu, 0), {0x10020001, ~0ull, 0}},        // from 32 bits
        {Pack(0x20020000, 0, 0), {0x20020000, Bits(0.0), 0}},              // an integer for a double
        {Pack(0x20020000, 2.5, 0), {0x20020000, Bits(2.5), 0}},            // a double
        {Pack(0x30020000, text, 0), {0x30020000, Word(text), 0}},          // a string
        {Pack(0x60020000, 0, 0x40020000, nullptr, 0), {0x60020000, 0, 0x40020000, 0, 0}}, // null pointers
        {Pack(0x60020000, &x, 0), {0x60020000, Word(&x), 0}},
        {Pack(0x70020000, &x, 4, 0), {0x70020000, Word(&x), 4, 0}},              // block pair
        {Pack(0x70020000, &x, -1, 0), {0x70020000, Word(&x), 0xFFFFFFFFull, 0}}, // size zero-extended
        {Pack(0x80020000, id, 0), {0x80020000, Word(id.GetHandle()), 0}},        // the handle, borrowed
        {Pack(0x90020000, 0x10020001, 3, 0), {0x90020000, 0x10020001, 3, 0}},    // a flag takes nothing
        {Pack(TagIgnore, -2, TagSkip, 1, 0), {TagIgnore, ~1ull, TagSkip, 1, 0}},
        {Pack(TagMore, &x, 0), {TagMore, Word(&x), 0}},
        {Pack(TagIgnoreWide, 0x123456789ll, 0), {TagIgnoreWide, 0x123456789ull, 0}},
        {Pack(0x10020001, 1, 0, 0x10020002, 2), {0x10020001, 1, 0}}, // after the closing 0: ignored
        {Pack(0x10020001, 1), {0x10020001, 1, 0}},                   // closed by the packer
        {Pack(), {0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].packed, cases[i].expected) << "case " << i;
}

TEST(TagArgsTest, AnIdentifierIsBorrowed) {
    KsID id("borrowed", true);
    KsID probe(id);
    {
        // The view made with false reads these words in place, so the packer is declared first and
        // outlives it.
        TagArgWords packed(0x80020000, id, 0);
        TagList view(packed.Words(), false);
        KsID read;
        ASSERT_TRUE(view.Lookup(0x80020000, &read));
        EXPECT_EQ(read.GetHandle(), id.GetHandle());
    }
    // The packer, the view and the KsID read from it are gone by now; had one of them released a
    // share it never took, id could have lost its text.
    EXPECT_EQ(id, "borrowed");
}

TEST(TagArgsTest, WrongKindsStopBeforeTheirTag) {
    int x = 0;
    // Capture starts before the table because the Pack calls in its initialisers are what print
    // the errors.
    testing::internal::CaptureStdout();
    struct Case {
        std::vector<uint64_t> packed, expected;
    } cases[] = {
        {Pack(0x10020001, 1, 0x10020002, &x, 0), {0x10020001, 1, 0}},  // a pointer for an int
        {Pack(0x10020001, 1, 0x30020000, 5, 0), {0x10020001, 1, 0}},   // a number for a string
        {Pack(0x10020001, 1, 0x10020002, 2.5, 0), {0x10020001, 1, 0}}, // a double for an int
        {Pack(0x10020001, 1, 0x10020002), {0x10020001, 1, 0}},         // a missing value
        {Pack(0x10020001, 1, 0x70020000, &x), {0x10020001, 1, 0}},     // half a block
        {Pack(0x10020001, 1, &x, 0), {0x10020001, 1, 0}},              // no tag
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].packed, cases[i].expected) << "case " << i;
    std::string log = testing::internal::GetCapturedStdout();
    // Rows 0 and 2 both give this line and row 3 the one about the missing value; a search is
    // content with one occurrence, so it does not tell rows 0 and 2 apart.
    EXPECT_NE(log.find("ERROR: tag 0x10020002 has a value of the wrong kind"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: tag 0x10020002 has no value"), std::string::npos) << log;
}

TEST(TagArgsTest, ATrailingTagWithoutValueIsReported) {
    // No closing 0 is passed: 0x10040005 comes last without a value, so it is reported apart, and
    // word 2, right after the pair 0x10020001, 1, is the terminator.
    TagArgWords packed(TagArgWords::AllowTrailingTag{}, 0x10020001, 1, 0x10040005);
    EXPECT_EQ(packed.TrailingTag(), 0x10040005u);
    EXPECT_EQ(packed.Words()[2], 0u);
    // Here the same tag has its value, and 0 means that nothing trails.
    TagArgWords complete(TagArgWords::AllowTrailingTag{}, 0x10040005, 1);
    EXPECT_EQ(complete.TrailingTag(), 0u);
}
