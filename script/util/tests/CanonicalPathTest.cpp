/*
 * Runs CanonicalPath over a table of paths: dot elements are resolved in the text alone, a root,
 * drive or share is not climbed out of, and a closing separator survives.
 */
#include "script/util/CanonicalPath.h"

#include <gtest/gtest.h>

TEST(CanonicalPath, ResolvesDotElementsAsText) {
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"\\a\\sub\\..\\", "\\a\\"},
        {"\\a\\sub\\..", "\\a"},
        {"\\a\\.\\b\\.\\", "\\a\\b\\"},
        {"\\a\\b\\..\\..\\c", "\\c"},
        {"\\..\\..\\x", "\\x"}, // the root stays
        {"\\..", "\\"},
        {"\\", "\\"},
        {"C:\\a\\sub\\..\\", "C:\\a\\"},
        {"C:\\..\\x", "C:\\x"},
        {"\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
        {"a\\..\\..\\b", "..\\b"}, // a relative path keeps what it cannot resolve
        {"a\\..", "."},
        {"a\\..\\", ".\\"},
        {"\\a/b/../c", "\\a/c"},
        {"\\a\\b..\\c.\\.d", "\\a\\b..\\c.\\.d"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalPath(c.path), c.expected) << c.path;
    // Null is accepted and gives the same result as an empty path.
    EXPECT_EQ(CanonicalPath(nullptr), "");
}
