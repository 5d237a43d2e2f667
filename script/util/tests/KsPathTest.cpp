/*
 * Checks how KsPath turns text into a list of segments, and how the list is edited, compared,
 * written out and shared. Most tests build a path from text, act on it and compare a plain vector
 * copy of its segments with the expected one. The expansion tests put their input in environment
 * variables, which belong to the process and stay set after the test. The last test works on one
 * path from four threads.
 */
#include "script/util/KsPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Segment numbers start at 1 and include the count itself. The texts are copied, so the result
// stays valid when the path is changed later.
std::vector<std::string> Segments(const KsPath& path) {
    std::vector<std::string> segments;
    for (int i = 1; i <= path.GetNumSegments(); ++i)
        segments.push_back(path.GetSegment(i));
    return segments;
}

using List = std::vector<std::string>;

} // namespace

TEST(KsPath, ParsesLists) {
    struct {
        const char* list;
        List expected;
    } cases[] = {
        {"", {""}},
        {"   ", {""}},
        {"C:/shots/ ; D:\\plates\\;", {"C:\\shots\\", "D:\\plates\\"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a"}},
        {"a;;; \t", {"a"}},
        {"x; ;", {"x", ""}}, // white space goes first, then the semicolons: "x; " is left
        {" \\\\server\\share\\ ", {"\\\\server\\share\\"}},
        {"price $5", {"price $5"}},
        {"$(unclosed", {"$(unclosed"}},
        {"D:\\a\\;D:\\a\\", {"D:\\a\\", "D:\\a\\"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Segments(KsPath(c.list)), c.expected) << c.list;

    // A default or null path has no segments, unlike the empty text above, which gives one empty
    // segment.
    KsPath none;
    EXPECT_EQ(none.GetNumSegments(), 0);
    EXPECT_EQ(KsPath(nullptr).GetNumSegments(), 0);
    EXPECT_FALSE(none.AddSegments(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(none.AddSegment(nullptr));
    EXPECT_EQ(none.GetSegment(0), nullptr);
    EXPECT_EQ(none.GetSegment(1), nullptr);
}

// A value ending in a backslash merges with one separator after the reference: "C:\a\" and "/x"
// give "C:\a\x". Semicolons in a value split it into segments even through AddSegment. A text that
// expands to nothing adds no segment and answers false.
TEST(KsPath, ExpandsEnvironmentReferences) {
    setenv("PLXTEST_DRIVE", "C:", 1);
    setenv("PLXTEST_A", "C:\\a\\", 1);
    setenv("PLXTEST_LIST", "C:\\one;D:\\two", 1);
    // setenv stores the reference as plain text, so expanding this value needs a second round.
    setenv("PLXTEST_NESTED", "$(PLXTEST_A)deep", 1);
    unsetenv("PLXTEST_UNSET");
    struct {
        const char* text;
        bool result;
        List expected;
    } cases[] = {
        {"$(PLXTEST_DRIVE)/x", true, {"C:\\x"}},
        {"$(PLXTEST_A)\\x", true, {"C:\\a\\x"}},
        {"$(PLXTEST_A)/x", true, {"C:\\a\\x"}},
        {"$(PLXTEST_LIST)", true, {"C:\\one", "D:\\two"}},
        {"$(PLXTEST_NESTED)\\y", true, {"C:\\a\\deep\\y"}},
        {"$(PLXTEST_A)\\x\\\\y", true, {"C:\\a\\x\\\\y"}}, // only the joint after the value is merged
        {"$(PLXTEST_UNSET)", false, {}},
        {"$(PLXTEST_UNSET)\\x", true, {"\\x"}},
        {"cost $5 and $(PLXTEST_DRIVE)", true, {"cost $5 and C:"}},
    };
    for (const auto& c : cases) {
        KsPath path;
        EXPECT_EQ(path.AddSegment(c.text), c.result) << c.text;
        EXPECT_EQ(Segments(path), c.expected) << c.text;
    }
}

TEST(KsPath, SelfReferencingVariablesEnd) {
    setenv("PLXTEST_LOOP", "$(PLXTEST_LOOP)x", 1);
    // Four references to itself: following them n levels deep would take 4^n expansions, so the
    // cycle has to be cut early.
    setenv("PLXTEST_FAN", "$(PLXTEST_FAN);$(PLXTEST_FAN);$(PLXTEST_FAN);$(PLXTEST_FAN)", 1);
    setenv("PLXTEST_PING", "a;$(PLXTEST_PONG)", 1);
    setenv("PLXTEST_PONG", "$(PLXTEST_PING)", 1);
    // Capturing starts before the first cycle, because the one warning may come from any of the
    // three calls below.
    testing::internal::CaptureStderr();
    KsPath path;
    EXPECT_FALSE(path.AddSegment("$(PLXTEST_LOOP)"));
    EXPECT_EQ(path.GetNumSegments(), 0);
    EXPECT_FALSE(path.AddSegment("$(PLXTEST_FAN)"));
    path.AddSegment("$(PLXTEST_PING)");
    std::string warnings = testing::internal::GetCapturedStderr();
    // The cycle is cut once it is detected; what was added up to then stays, and the path is
    // usable afterwards.
    for (const std::string& segment : Segments(path))
        EXPECT_EQ(segment, "a");
    EXPECT_TRUE(path.AddSegment("after"));
    EXPECT_EQ(path.GetSegment(path.GetNumSegments()), std::string("after"));
    // One warning per process.
    EXPECT_NE(warnings.find("WARNING: "), std::string::npos);
    // If the first search found nothing, npos + 1 wraps to 0 and this check still passes; the
    // check above is the one that fails.
    EXPECT_EQ(warnings.find("WARNING: ", warnings.find("WARNING: ") + 1), std::string::npos);
}

TEST(KsPath, EditsSegments) {
    KsPath path("a;b;c");
    // SetSegment trims and converts slashes, but takes the semicolon as part of one segment and
    // leaves references unexpanded.
    EXPECT_TRUE(path.SetSegment(2, "  x;y/z  "));
    EXPECT_EQ(Segments(path), (List{"a", "x;y\\z", "c"}));
    EXPECT_FALSE(path.SetSegment(0, "q"));
    EXPECT_FALSE(path.SetSegment(4, "q"));
    EXPECT_FALSE(path.SetSegment(1, nullptr));
    EXPECT_TRUE(path.SetSegment(1, "$(PLXTEST_NOT_EXPANDED)"));
    EXPECT_STREQ(path.GetSegment(1), "$(PLXTEST_NOT_EXPANDED)");

    // Comparing the pointers below checks the address, not the text: segment 3 becomes segment 2
    // without its string moving.
    const char* kept = path.GetSegment(3);
    EXPECT_TRUE(path.RemoveSegment(1));
    EXPECT_EQ(path.GetSegment(2), kept); // other segments' texts stay where they are
    EXPECT_FALSE(path.RemoveSegment(3));
    EXPECT_FALSE(path.RemoveSegment(0));
    EXPECT_EQ(Segments(path), (List{"x;y\\z", "c"}));
    path.Clear();
    EXPECT_EQ(path.GetNumSegments(), 0);
    EXPECT_TRUE(path.AddSegment("again"));
    EXPECT_EQ(Segments(path), (List{"again"}));
}

TEST(KsPath, CopiesComparesAndContains) {
    KsPath a("C:\\A\\;D:\\b\\");
    KsPath b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == KsPath("c:\\a\\;D:\\b\\")); // case-sensitive
    EXPECT_FALSE(a == KsPath("C:\\A\\"));

    KsPath c("x");
    c = a;
    EXPECT_EQ(Segments(c), Segments(a));
    c += KsPath("E:\\e\\");
    EXPECT_EQ(c.GetNumSegments(), 3);
    EXPECT_TRUE(c.Contains(a));
    EXPECT_FALSE(a.Contains(c));
    EXPECT_TRUE(a.Contains(KsPath()));
    EXPECT_TRUE(a.AddSegments(KsPath("F:\\")));

    // Self-assignment and appending a path to itself neither hang nor corrupt it.
    KsPath self("p;q");
    const KsPath& same = self;
    self = same;
    EXPECT_EQ(Segments(self), (List{"p", "q"}));
    // The source grows while it is read, so the append must stop after the original two segments.
    self += self;
    EXPECT_EQ(Segments(self), (List{"p", "q", "p", "q"}));
}

TEST(KsPath, WritesAllSegments) {
    char buffer[64];
    KsPath path("ab;cd");
    // Segments are written whole: "ab;" and its terminator fit in 5 bytes, "cd" does not, and the
    // part written stays terminated.
    EXPECT_FALSE(path.GetAllSegments(buffer, 5));
    EXPECT_STREQ(buffer, "ab;");
    EXPECT_FALSE(path.GetAllSegments(buffer, 6)); // "ab;cd" needs 6 bytes plus the room of a separator
    EXPECT_TRUE(path.GetAllSegments(buffer, 7));
    EXPECT_STREQ(buffer, "ab;cd");
    EXPECT_TRUE(KsPath().GetAllSegments(buffer, 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(KsPath("a;;b").GetAllSegments(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "a;;b");
}

TEST(KsPath, SharedBetweenThreads) {
    KsPath path;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&path, t] {
            // The small buffer soon fails to hold the list, so the result is ignored; copying and
            // writing just run alongside the other threads' additions.
            for (int i = 0; i < 200; ++i) {
                path.AddSegment(("t" + std::to_string(t)).c_str());
                KsPath copy(path);
                char buffer[16];
                path.GetAllSegments(buffer, sizeof buffer);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 200 additions; a lost one would lower the count. The order depends on
    // scheduling and is not checked.
    EXPECT_EQ(path.GetNumSegments(), 800);
}
