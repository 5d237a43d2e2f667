// Mirror folders, proxy paths, the loader's mirror choice and cache ids.
#include "CacheTestAccess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// This path has eight components. With level 1 the result keeps the last six, from "show" to the
// file name, so "P:" and "jobs" are dropped and the expected strings below start at "show".
const char* kShot = "P:\\jobs\\show\\seq010\\shot020\\plates\\main\\shot020_main.1001.dpx";

// The cases below fill this struct by position, so a reordered field would change their meaning.
// The selector wraps over the mirror folders: 5 with two folders gives 5 % 2 = 1, the second one.
struct ProxyCase {
    uint64_t selector;
    int32_t level;
    uint32_t frame;
    const char* source;
    const char* subfolder;
    const char* expected; // null: no proxy path
};

// ASSERT_TRUE needs a function that returns void. When it fails it leaves only this function, so
// the remaining cases are skipped, but the dereference of path after it never meets an empty
// optional.
void Check(FileCache& cache, const ProxyCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ProxyCase& c = cases[i];
        std::optional<std::string> path =
            cache.MakeProxyPath(c.selector, c.level, c.source, c.frame, c.subfolder);
        if (c.expected) {
            ASSERT_TRUE(path.has_value()) << c.source << " level " << c.level;
            EXPECT_EQ(*path, c.expected) << c.source << " level " << c.level;
        } else {
            // The message is built only when the check fails, which is when path holds a value, so
            // *path is not read while empty.
            EXPECT_FALSE(path.has_value()) << c.source << " level " << c.level << " gave " << *path;
        }
    }
}

} // namespace

// For a movie name ending in "###12", frame 3 is added to that 12 and gives "clip_15". A movie
// without such a number uses the frame alone, as in "clip_7".
TEST(ProxyPathsTest, WorkedExamplesAndEdgeCases) {
    TestFileCache cache;
    cache.AddMirror("M:\\mirrorA");
    // Given with forward slashes and a trailing one, while the expected paths have backslashes and
    // a single separator after the folder.
    cache.AddMirror("N:/mirrorB/");
    const ProxyCase cases[] = {
        // The worked examples.
        {5, 3, 0, kShot, "showreel",
         "N:\\mirrorB\\showreel\\Proxy2\\show\\seq010\\shot020\\plates\\main\\shot020_main.1001.jpg"},
        {0, 1, 0, kShot, "showreel",
         "M:\\mirrorA\\showreel\\Base\\show\\seq010\\shot020\\plates\\main\\shot020_main.1001.dpx"},
        {0, 2, 0, "C:\\media\\clip.mov_###12", "showreel",
         "M:\\mirrorA\\showreel\\Proxy1\\C_\\media\\clip_12.tif"},
        {1, 2, 0, "Q:\\a\\b.cin", "showreel", "N:\\mirrorB\\showreel\\Proxy1\\Q_\\a\\b.tif"},
        // Six components are kept whole, the first of seven is dropped.
        {0, 1, 0, "a\\b\\c\\d\\e\\f.dpx", nullptr, "M:\\mirrorA\\Base\\a\\b\\c\\d\\e\\f.dpx"},
        {0, 1, 0, "x\\a\\b\\c\\d\\e\\f.dpx", nullptr, "M:\\mirrorA\\Base\\a\\b\\c\\d\\e\\f.dpx"},
        {0, 1, 0, "\\a\\b\\c\\d\\e\\f.dpx", nullptr, "M:\\mirrorA\\Base\\a\\b\\c\\d\\e\\f.dpx"},
        // Extensions that are not four characters long stay.
        {0, 3, 0, "S:\\s\\a.tiff", nullptr, "M:\\mirrorA\\Proxy2\\S_\\s\\a.tiff"},
        {0, 5, 0, "S:\\s\\a.jpeg", nullptr, "M:\\mirrorA\\Proxy4\\S_\\s\\a.jpeg"},
        // Level 0 keeps an image's extension; a movie gets the frame form and no extension.
        {0, 0, 0, "S:\\s\\a.dpx", nullptr, "M:\\mirrorA\\Original\\S_\\s\\a.dpx"},
        {0, 0, 3, "S:\\s\\clip.mov_###12", nullptr, "M:\\mirrorA\\Original\\S_\\s\\clip_15"},
        {0, 2, 7, "S:\\s\\clip.avi", nullptr, "M:\\mirrorA\\Proxy1\\S_\\s\\clip_7.tif"},
        // Levels outside 0 to 5 have no folder.
        {0, 6, 0, "S:\\s\\a.dpx", nullptr, nullptr},
        {0, -1, 0, "S:\\s\\a.dpx", nullptr, nullptr},
        // Nothing may lead out of the mirror folder.
        {0, 1, 0, "S:\\s\\..\\..\\a.dpx", nullptr, nullptr},
        {0, 1, 0, "..\\a.dpx", nullptr, nullptr},
        {0, 1, 0, "S:\\s/../a.dpx", nullptr, nullptr},
        {0, 1, 0, "S:\\s\\a.dpx", "..", nullptr},
        {0, 1, 0, "S:\\s\\a.dpx", ".", nullptr},
        {0, 1, 0, "S:\\s\\a.dpx", "show\\reel", nullptr},
        {0, 1, 0, "S:\\s\\a.dpx", "show/reel", nullptr},
        // Names that only contain dots are fine.
        {0, 1, 0, "S:\\s\\..a\\b...dpx", "reel..", "M:\\mirrorA\\reel..\\Base\\S_\\s\\..a\\b...dpx"},
    };
    Check(cache, cases, std::size(cases));
}

TEST(ProxyPathsTest, SelectorsWrapLevelExtensionsAndLists) {
    TestFileCache cache;
    // With no folders there is nothing for the selector to wrap over, so even selector 0 gives no
    // path and the list is empty rather than holding empty entries.
    EXPECT_FALSE(cache.MakeProxyPath(0, 1, "S:\\s\\a.dpx", 0, nullptr).has_value());
    EXPECT_TRUE(cache.ListProxyPaths("S:\\s\\a.dpx", 0, 1, nullptr).empty());

    // Null and empty paths are ignored. Five calls therefore leave three folders, and "/mnt/one"
    // gets index 0.
    cache.AddMirror(nullptr);
    cache.AddMirror("");
    cache.AddMirror("/mnt/one");
    cache.AddMirror("/mnt/two\\");
    cache.AddMirror("/mnt/three/");
    std::vector<MirrorFolder> mirrors = cache.ListMirrors();
    ASSERT_EQ(mirrors.size(), 3u);
    EXPECT_EQ(mirrors[0].path, "\\mnt\\one\\");
    EXPECT_EQ(mirrors[1].path, "\\mnt\\two\\");
    EXPECT_EQ(mirrors[2].path, "\\mnt\\three\\");
    // Each of these is a multiple of three, the number of folders, so each lands on the first one.
    for (uint64_t selector : {0u, 3u, 6u})
        EXPECT_EQ(cache.MakeProxyPath(selector, 1, "S:\\s\\a.dpx", 0, nullptr),
                  "\\mnt\\one\\Base\\S_\\s\\a.dpx");
    // The largest 64-bit value is also divisible by 3, so it selects index 0. Treated as signed it
    // would be -1 and leave a remainder of -1, which is no index.
    EXPECT_EQ(cache.MakeProxyPath(UINT64_MAX, 1, "S:\\s\\a.dpx", 0, nullptr),
              "\\mnt\\one\\Base\\S_\\s\\a.dpx");

    // A null extension switches the replacement off for that level, so level 2 keeps ".dpx" below
    // instead of getting ".tif".
    cache.SetLevelExtension(3, ".png");
    cache.SetLevelExtension(2, nullptr);
    cache.SetLevelExtension(10, ".bad"); // no such slot
    EXPECT_EQ(cache.MakeProxyPath(1, 3, "S:\\s\\a.dpx", 0, nullptr), "\\mnt\\two\\Proxy2\\S_\\s\\a.png");
    EXPECT_EQ(cache.MakeProxyPath(1, 2, "S:\\s\\a.dpx", 0, nullptr), "\\mnt\\two\\Proxy1\\S_\\s\\a.dpx");

    // The list has one path per folder in the order they were added, so index 2 belongs to
    // "/mnt/three/".
    auto paths = cache.ListProxyPaths("S:\\s\\a.dpx", 0, 4, "p1");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[2], "\\mnt\\three\\p1\\Proxy3\\S_\\s\\a.jpg");
    // Level 9 has no folder name, yet the list still has one entry per mirror. Callers must test
    // each entry before using it.
    paths = cache.ListProxyPaths("S:\\s\\a.dpx", 0, 9, nullptr);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_FALSE(paths[0].has_value());

    cache.ClearMirrors();
    EXPECT_TRUE(cache.ListMirrors().empty());
}

// Every successful choice adds one to the chosen folder's pending count, and nothing in this test
// lowers it again. That is why the choices alternate.
TEST(ProxyPathsTest, TheLoaderChoosesTheFirstOfTheLeastBusyFolders) {
    TestFileCache cache;
    std::string path;
    EXPECT_EQ(cache.ChooseMirror(1, "S:\\s\\a.dpx", 0, nullptr, &path), -1); // no folders
    cache.AddMirror("\\one");
    cache.AddMirror("\\two");
    // Pending counts go 0/0 -> first, 1/0 -> second, 1/1 -> first, 2/1 -> second.
    int32_t expected[] = {0, 1, 0, 1, 0};
    for (int32_t want : expected)
        EXPECT_EQ(cache.ChooseMirror(1, "S:\\s\\a.dpx", 0, nullptr, &path), want);
    // The path belongs to the last choice, the fifth, which found 2/2 and took the first folder on
    // the tie.
    EXPECT_EQ(path, "\\one\\Base\\S_\\s\\a.dpx");
    std::vector<MirrorFolder> mirrors = cache.ListMirrors();
    // Five choices split as three and two. The failed call made before the folders existed left no
    // trace.
    EXPECT_EQ(mirrors[0].pending, 3);
    EXPECT_EQ(mirrors[1].pending, 2);
    // No folder gives a path for level 7 (or a path with ".."): none is chosen, no count moves.
    EXPECT_EQ(cache.ChooseMirror(7, "S:\\s\\a.dpx", 0, nullptr, &path), -1);
    EXPECT_EQ(cache.ChooseMirror(1, "S:\\s\\..\\a.dpx", 0, nullptr, &path), -1);
    // Still 2 after both refused calls, so a count moves only when a path was really handed out.
    EXPECT_EQ(cache.ListMirrors()[1].pending, 2);
}

TEST(ProxyPathsTest, CacheIdsCountFromOneAndKeepTheirNames) {
    TestFileCache cache;
    // An id made without a name still uses up a number. Asking for its name later gives an empty
    // result, as it does for an id that has been freed.
    EXPECT_EQ(cache.NewCacheId(nullptr), 1u);
    uint64_t named = cache.NewCacheId("showreel");
    EXPECT_EQ(named, 2u);
    EXPECT_FALSE(cache.NameOfCacheId(1).has_value());
    EXPECT_EQ(cache.NameOfCacheId(named), "showreel");
    cache.FreeCacheId(99); // unknown: nothing happens
    EXPECT_EQ(cache.NameOfCacheId(named), "showreel");
    cache.FreeCacheId(named);
    EXPECT_FALSE(cache.NameOfCacheId(named).has_value());
    EXPECT_EQ(cache.NewCacheId(nullptr), 3u); // ids never repeat
}
