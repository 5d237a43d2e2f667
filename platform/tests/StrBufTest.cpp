/*
 * Checks a growable text buffer through its text, length and capacity. A new buffer already owns a
 * block of 30 bytes; appending past it moves the text to a larger block, and setting or formatting
 * keeps that block, while clearing goes back to a fresh small one. The cases also pin down null
 * and empty arguments, arguments taken from the buffer's own text, and replacing without regard to
 * case.
 */
#include "platform/StrBuf.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(StrBuf, NewAndNullTextsStayEmptyWithTheirBlock) {
    StrBuf s;
    ASSERT_NE(s.Text(), nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Capacity(), 30u);
    s.Set("abc");
    s.Set(nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 30u);
    StrBuf fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.Text(), "");
    s.Add(nullptr);
    s.Add("");
    // Either a zero count or a null source makes the append do nothing, even when the other
    // argument is usable.
    s.AppendBytes("x", 0);
    s.AppendBytes(nullptr, 3);
    EXPECT_EQ(s.Length(), 0u);
}

// Text of 28 characters stays in the first block of 30, but 29 grow it, although they and the
// terminator would just fit. The grown block is the new length plus 36: 29 gives 65 and 100 gives
// 136.
TEST(StrBuf, GrowthRule) {
    struct {
        size_t appended;
        uint64_t capacity;
    } cases[] = {{28, 30}, {29, 65}, {100, 136}};
    for (const auto& c : cases) {
        StrBuf s;
        s.Add(std::string(c.appended, 'x').c_str());
        EXPECT_EQ(s.Capacity(), c.capacity) << c.appended;
        EXPECT_EQ(s.Length(), c.appended);
        EXPECT_EQ(s.Text()[c.appended], 0);
    }
    // Growth keeps the earlier text; replacing operations keep the grown block.
    StrBuf s("abc");
    s.Add(std::string(40, 'y').c_str());
    EXPECT_EQ(std::string(s.Text()), "abc" + std::string(40, 'y'));
    uint64_t grown = s.Capacity();
    s.Format("%d", 7);
    EXPECT_STREQ(s.Text(), "7");
    EXPECT_EQ(s.Capacity(), grown);
}

TEST(StrBuf, CopiesKeepCapacity) {
    StrBuf s("abc");
    StrBuf plus = s.Plus("def");
    EXPECT_STREQ(plus.Text(), "abcdef");
    EXPECT_EQ(plus.Capacity(), 30u);
    EXPECT_STREQ(s.Text(), "abc");
    StrBuf big = StrBuf::InitReserve(100);
    EXPECT_EQ(big.Capacity(), 100u);
    big.Add("x");
    StrBuf copy(big);
    EXPECT_EQ(copy.Capacity(), 100u);
    EXPECT_STREQ(copy.Text(), "x");
    StrBuf assigned;
    assigned.Copy(big);
    EXPECT_EQ(assigned.Capacity(), 100u);
    EXPECT_STREQ(s.PlusBuf(big).Text(), "abcx");
    // A reserve below the smallest block is raised to 30.
    EXPECT_EQ(StrBuf::InitReserve(10).Capacity(), 30u);

    StrBuf moved(std::move(copy));
    EXPECT_STREQ(moved.Text(), "x");
    ASSERT_NE(copy.Text(), nullptr); // a moved-from string is a fresh empty one
    EXPECT_STREQ(copy.Text(), "");
}

TEST(StrBuf, AssignAndFormat) {
    StrBuf s;
    s.AssignN("abcdef", 3);
    EXPECT_STREQ(s.Text(), "abc");
    // The count is an upper limit: copying stops at the terminator, so 10 takes just the two
    // characters.
    s.AssignN("ab", 10);
    EXPECT_STREQ(s.Text(), "ab");
    s.Format("%s-%03d", "f", 7);
    EXPECT_STREQ(s.Text(), "f-007");
    s.AppendFormat("+%x", 255);
    EXPECT_STREQ(s.Text(), "f-007+ff");
    EXPECT_TRUE(s.Equals("f-007+ff"));
    EXPECT_FALSE(s.Equals("F-007+FF"));
    s.Format("%s%s", s.Text(), s.Text()); // formatting from its own text
    EXPECT_STREQ(s.Text(), "f-007+fff-007+ff");
}

// Arguments that point into the string's own block survive the growth that frees that block.
TEST(StrBuf, OwnTextAsArgument) {
    // These 20 characters fit the first block, so doubling them to 40 forces the growth while the
    // argument still points into the old block.
    StrBuf s("0123456789abcdefghij");
    s.Add(s.Text());
    EXPECT_STREQ(s.Text(), "0123456789abcdefghij0123456789abcdefghij");
    s.Set(s.Text() + 30);
    EXPECT_STREQ(s.Text(), "abcdefghij");
    s.AssignN(s.Text() + 2, 3);
    EXPECT_STREQ(s.Text(), "cde");
    // The replacement is the whole text "cde", so c, cde and e join to "ccdee".
    s.ReplaceAll(0, "d", s.Text());
    EXPECT_STREQ(s.Text(), "ccdee");
}

TEST(StrBuf, ReplaceFirst) {
    StrBuf empty;
    EXPECT_FALSE(empty.ReplaceFirst("a", "b"));
    StrBuf s("Shot_010.DPX");
    int position = -1;
    EXPECT_TRUE(s.ReplaceFirst(".dpx", ".exr", &position));
    EXPECT_STREQ(s.Text(), "Shot_010.exr");
    EXPECT_EQ(position, 8);
    EXPECT_FALSE(s.ReplaceFirst("zz", "y"));
    EXPECT_TRUE(s.ReplaceFirst("_", nullptr));
    EXPECT_STREQ(s.Text(), "Shot010.exr");
}

// The result is where the last replacement starts in the new text, or -1 if nothing was replaced:
// "a[#]b[#]" gives 5. Inserted text is not searched again, or "[#]" would match itself endlessly.
TEST(StrBuf, ReplaceAll) {
    struct {
        const char* text;
        int32_t start;
        const char* search;
        const char* replacement;
        int32_t result;
        const char* after;
    } cases[] = {
        {"a#b#", 0, "#", "[#]", 5, "a[#]b[#]"},     {"a#b#", 2, "#", "[#]", 3, "a#b[#]"},
        {"a#b#", 5, "#", "x", -1, "a#b#"},          {"a#b#", -1, "#", "x", -1, "a#b#"},
        {"a#b#", 0, "", "x", -1, "a#b#"},           {"aXa", 0, "x", "xx", 1, "axxa"},
        {"\xC5s \xE5s", 0, "\xE5S", "o", 2, "o o"}, {"abab", 0, "AB", nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        StrBuf s(c.text);
        EXPECT_EQ(s.ReplaceAll(c.start, c.search, c.replacement), c.result) << c.text << " " << c.search;
        EXPECT_STREQ(s.Text(), c.after);
    }
}

// The text of 50 outgrows the first block, so a capacity of 30 afterwards shows that the grown one
// was given up.
TEST(StrBuf, ClearGivesAFreshBlock) {
    StrBuf s(std::string(50, 'x').c_str());
    char* text = s.Clear();
    EXPECT_EQ(text, s.Text());
    EXPECT_STREQ(text, "");
    EXPECT_EQ(s.Capacity(), 30u);
}
