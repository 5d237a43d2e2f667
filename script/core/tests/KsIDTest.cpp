/*
 * Pins down what a KsID does with the text it is given: when it keeps a pointer, when it makes or
 * shares a counted SharedText buffer, and how null text differs from empty text. The ownership
 * tests watch the buffers themselves, through handles, reference counts and a live count measured
 * against a starting value. The later ones check joining, group and symbol rules, searching,
 * cutting and comparing.
 */
#include "script/core/KsID.h"
#include "script/core/SharedText.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KsID, EmptyAndNullTextBehaveAlike) {
    for (const KsID& id : {KsID(), KsID(nullptr, true)}) {
        EXPECT_EQ(static_cast<const char*>(id), nullptr);
        EXPECT_FALSE(id.IsValid());
        EXPECT_TRUE(id.IsEmpty());
        EXPECT_EQ(id.GetLength(), 0);
        EXPECT_EQ(id.GetHashValue(), 0u);
        EXPECT_TRUE(id == "");
        EXPECT_TRUE(id == static_cast<const char*>(nullptr));
    }
    // Empty text is still text: it gets a buffer and counts as valid, while null has none. IsEmpty
    // is true for both, so it cannot tell them apart.
    KsID emptyText("", true);
    EXPECT_TRUE(emptyText.IsShared());
    EXPECT_TRUE(emptyText.IsValid());
    EXPECT_TRUE(emptyText.IsEmpty());
    EXPECT_EQ(emptyText.GetLength(), 0);
}

TEST(KsID, LiteralsAreNotCopiedBuffersAreShared) {
    static const char literal[] = "abc";
    const size_t live = SharedText::LiveCount();
    {
        KsID id(literal, false);
        EXPECT_EQ(id.GetHandle(), literal);
        EXPECT_EQ(SharedText::LiveCount(), live);
    }
    KsID a("name", true);
    EXPECT_EQ(SharedText::LiveCount(), live + 1);
    {
        KsID b(a);
        KsID c(a.GetHandle(), true); // a buffer pointer is shared, not copied
        EXPECT_EQ(b.GetHandle(), a.GetHandle());
        EXPECT_EQ(c.GetHandle(), a.GetHandle());
        EXPECT_EQ(SharedText::RefCount(a.GetHandle()), 3);
    }
    EXPECT_EQ(SharedText::RefCount(a.GetHandle()), 1);
    EXPECT_EQ(SharedText::LiveCount(), live + 1);
}

TEST(KsID, PlainTextStartingWithMarkerByteIsCopiedWhole) {
    // Text from a file or a peer may begin with 0xFF; it must never be taken for a buffer.
    char outside[8] = {static_cast<char>(0xFF), 'a', 'b', 0};
    const size_t live = SharedText::LiveCount();
    // Even with copy false the pointer may not be kept here, because the first byte looks like the
    // mark of a shared buffer. Both passes therefore expect one new buffer, with a length of 3.
    for (bool copy : {true, false}) {
        KsID id(outside, copy);
        EXPECT_NE(id.GetHandle(), outside);
        EXPECT_EQ(id.GetLength(), 3);
        EXPECT_TRUE(id == outside);
        EXPECT_EQ(SharedText::LiveCount(), live + 1);
    }
    EXPECT_EQ(SharedText::LiveCount(), live);
    EXPECT_EQ(static_cast<unsigned char>(outside[0]), 0xFF); // untouched
    EXPECT_EQ(outside[1], 'a');
}

TEST(KsID, SetKeepsOtherHoldersAndOwnText) {
    KsID a("shared", true);
    KsID b(a);
    b.Set("x", true);
    EXPECT_TRUE(a == "shared");
    EXPECT_TRUE(b == "x");

    // The source lies inside the buffer that Set is about to replace, so the old text must last
    // until the new one is in place.
    b.Set(static_cast<const char*>(b), true); // from its own text
    EXPECT_TRUE(b == "x");
    b.Set(b.GetHandle(), false); // from its own buffer
    EXPECT_TRUE(b == "x");
    const KsID& same = b;
    b = same;
    EXPECT_TRUE(b == "x");

    KsID c("q", true);
    c.Set("abc", static_cast<const char*>(nullptr));
    EXPECT_TRUE(c == "abc");
    EXPECT_TRUE(c.IsShared());
    c.Set(static_cast<const char*>(nullptr), true);
    EXPECT_FALSE(c.IsValid());
    c.Set("z", true);
    c.Set(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_FALSE(c.IsValid());
}

TEST(KsID, Concatenation) {
    EXPECT_FALSE((KsID() + KsID()).IsValid());
    // A null operand adds nothing, yet the result is a shared buffer even though the other side
    // was only a literal.
    KsID a = KsID("a", false) + KsID();
    EXPECT_TRUE(a.IsShared());
    EXPECT_TRUE(a == "a");
    EXPECT_TRUE((KsID("ab", true) + "cd") == "abcd");
    EXPECT_TRUE(("x." + KsID("y", false)) == "x.y");
    KsID grow("Group", true);
    grow += ".Name";
    EXPECT_TRUE(grow == "Group.Name");
}

TEST(KsID, GroupRules) {
    // A group must end at a dot or at the end of the text: Group.Name is in Group, with or without
    // the final dot, but not in Gro, and GroupX.a is not in Group.
    struct {
        const char* text;
        const char* group;
        bool expected;
    } cases[] = {
        {"Group.Name", "Group", true},
        {"Group.Name", "Group.", true},
        {"Group.Name", "Gro", false},
        {"GroupX.a", "Group", false},
        {"Group", "Group", true},
        {"Group", "", false},
        {".x", "", true},
        {"", "", true},
        {"Group", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KsID(c.text, true).IsInGroup(c.group), c.expected)
            << c.text << " in " << (c.group ? c.group : "null");
    EXPECT_TRUE(KsID("Group.Name", true).IsInGroup());
    EXPECT_FALSE(KsID("Group", true).IsInGroup());
    EXPECT_FALSE(KsID().IsInGroup());
    EXPECT_FALSE(KsID().IsInGroup("x"));

    // Compares what stands before the last dot: A.B.c and A.B.d share A.B, and two names without a
    // dot count as the same group.
    struct {
        const char* a;
        const char* b;
        bool expected;
    } same[] = {
        {"A.B.c", "A.B.d", true}, {"a", "b", true},    {"A.x", "y", false},
        {"AB.x", "A.x", false},   {"y", "A.x", false},
    };
    for (const auto& c : same)
        EXPECT_EQ(KsID(c.a, true).IsSameGroup(c.b), c.expected) << c.a << " / " << c.b;
}

TEST(KsID, ValidSymbols) {
    // Each part between dots needs a letter or underscore first, so a._b passes while a.1, a. and
    // a..b fail.
    struct {
        const char* text;
        bool expected;
    } cases[] = {{"a.b_2", true}, {"_", true}, {"a", true},    {"a..b", false}, {"a.", false},
                 {"1a", false},   {"", false}, {"a-b", false}, {"a._b", true},  {"a.1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(KsID(c.text, true).IsValidSymbol(), c.expected) << c.text;
    EXPECT_FALSE(KsID().IsValidSymbol());
}

TEST(KsID, FindMidLeft) {
    KsID abc("abc", false);
    EXPECT_EQ(abc.Find('x', -1), -1);
    EXPECT_EQ(abc.Find('c', 3), -1);
    EXPECT_EQ(abc.Find('b', 0), 1);
    EXPECT_EQ(abc.Find('a', 1), -1);

    // A count of -1 means the rest of the text. Start 3, the length of abc, is already out of
    // range and gives null, whereas a count of 0 gives valid empty text.
    EXPECT_TRUE(abc.Mid(1, -1) == "bc");
    EXPECT_FALSE(abc.Mid(3, 1).IsValid());
    EXPECT_FALSE(abc.Mid(-1, 1).IsValid());
    KsID none = abc.Mid(1, 0);
    EXPECT_TRUE(none.IsValid());
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(abc.Mid(1, 1) == "b");

    EXPECT_TRUE(abc.Left(-1) == "abc");
    EXPECT_TRUE(abc.Left(-1).IsShared());
    EXPECT_TRUE(abc.Left(0).IsValid());
    EXPECT_TRUE(abc.Left(0).IsEmpty());
    EXPECT_TRUE(abc.Left(2) == "ab");
    EXPECT_FALSE(KsID("", true).Left(2).IsValid());

    // A selection that begins with the marker byte still lands in a buffer of its own.
    char text[] = {'x', static_cast<char>(0xFF), 'y', 0};
    KsID marked(text, true);
    KsID tail = marked.Mid(1, -1);
    EXPECT_TRUE(tail.IsShared());
    EXPECT_EQ(tail.GetLength(), 2);
    EXPECT_EQ(static_cast<unsigned char>(static_cast<const char*>(tail)[0]), 0xFF);
}

TEST(KsID, ComparisonIsExactHashFoldsCase) {
    KsID name("Name", true);
    EXPECT_FALSE(name == "name");
    EXPECT_TRUE(name != "name");
    // Names that differ only in case share a hash value but are not equal, so a hash match must
    // still be followed by a comparison.
    EXPECT_EQ(name.GetHashValue(), KsID("name", false).GetHashValue());
    EXPECT_TRUE(name == KsID("Name", false));
}

TEST(KsID, NoidIsEmpty) {
    EXPECT_FALSE(NOID.IsValid());
    EXPECT_TRUE(NOID.IsEmpty());
}
