/*
 * Checks the wildcard matching, the folder search and the query for one entry, all of which ignore
 * ASCII letter case. The fixture writes a small folder for each test, and its Search helper runs
 * First and then Next until no entry is left. Names are compared as sets where the order does not
 * matter and as a list where directory order is the point. The file sizes and the removed write
 * permission set up at the start are what the attribute test expects later.
 */
#include "script/util/FolderSearch.h"
#include "script/util/NativePath.h"
#include "script/testing/TempFolder.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <vector>

// The question mark stands for exactly one character, and brackets have no special meaning. "*.*"
// also takes names without a dot, while "*." demands one. For "*a*b" on xaxbxab the first b is not
// the end of the name, so the second star has to reach on to the last one.
TEST(FolderSearch, MatchWildcard) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.exr", true},
        {"*.*", "noext", true},
        {"*.*", "a.b", true},
        {"*.exr", "PLATE.EXR", true},
        {"*.exr", "plate.exr.bak", false},
        {"shot.????.dpx", "shot.0001.dpx", true},
        {"shot.????.dpx", "shot.001.dpx", false},
        {"*a*b", "xaxbxab", true},
        {"*a*b", "xaxbx", false},
        {"a*", "A", true},
        {"??", "a", false},
        {"", "", true},
        {"", "a", false},
        {"*.", "noext", false},
        {"[ab]", "a", false},
        {"ÄB", "äb", false}, // ASCII only
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    // A null pattern matches nothing and must not crash.
    EXPECT_FALSE(MatchWildcard(nullptr, "a"));
}

class FolderSearchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The five bytes of "hello" are the size the attribute test expects. The last name also
        // creates the folder Sub.
        for (const char* name : {"a.txt", "B.TXT", "noext", ".hidden", "shot.0001.dpx", "shot.0002.dpx",
                                 "shot.0010.dpx", "Sub/inner.txt"})
            temp.Write(std::string("Fixture/") + name, "hello");
        // Eight bytes, so that its size differs from the others. Without the owner's write
        // permission it must be reported as read-only.
        std::string readOnly = temp.Write("Fixture/ro.txt", "12345678");
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    // Names found by a search, in the order found.
    std::vector<std::string> Search(const std::string& pattern) {
        std::vector<std::string> names;
        FolderSearch search;
        FolderEntry entry;
        // First fills the entry and starts the search, Next overwrites the entry, so the name is
        // stored before moving on. A false from First means nothing was found and the loop does
        // not run.
        for (bool more = search.First(pattern.c_str(), entry); more; more = search.Next(entry))
            names.push_back(entry.name);
        return names;
    }
    // A set hides the order and also any name found twice; the list comparison in directory order
    // would reveal a repeat.
    static std::set<std::string> Sorted(const std::vector<std::string>& names) {
        return std::set<std::string>(names.begin(), names.end());
    }
    // The test framework makes a new fixture object for each test, so every test starts with a
    // folder of its own.
    TempFolder temp;
};

TEST_F(FolderSearchFixture, PatternsFindTheirNames) {
    // The folder is given in the internal form and with the wrong case.
    const std::string folder = InternalPath((temp.Path() + "/FIXTURE/").c_str());
    // The search stays in the one folder: Sub is listed, inner.txt within it is not. Hidden files
    // and both dot entries belong to the result.
    const std::set<std::string> all = {".",
                                       "..",
                                       "a.txt",
                                       "B.TXT",
                                       "noext",
                                       ".hidden",
                                       "shot.0001.dpx",
                                       "shot.0002.dpx",
                                       "shot.0010.dpx",
                                       "Sub",
                                       "ro.txt"};
    struct {
        const char* pattern;
        std::set<std::string> expected;
    } cases[] = {
        {"*", all},
        {"*.*", all},
        {"*.txt", {"a.txt", "B.TXT", "ro.txt"}},
        {"SHOT.000?.DPX", {"shot.0001.dpx", "shot.0002.dpx"}},
        {"shot.*", {"shot.0001.dpx", "shot.0002.dpx", "shot.0010.dpx"}},
        {"sub", {"Sub"}}, // no wildcard: that one entry, as it is on disk
        {"A.TXT", {"a.txt"}},
        {"nothing*", {}},
        {"nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sorted(Search(folder + c.pattern)), c.expected) << c.pattern;

    // Directory order: the order in which the system lists the folder.
    std::vector<std::string> listed = {".", ".."};
    for (const auto& item : std::filesystem::directory_iterator(temp / "Fixture"))
        listed.push_back(item.path().filename().string());
    // directory_iterator leaves out the dot entries, so they are taken off both lists: from this
    // one wherever they stand, from the other the two put in front by hand.
    std::vector<std::string> found = Search(folder + "*");
    found.erase(std::remove_if(found.begin(), found.end(), [](auto& n) { return n == "." || n == ".."; }),
                found.end());
    listed.erase(listed.begin(), listed.begin() + 2);
    EXPECT_EQ(found, listed);
}

TEST_F(FolderSearchFixture, MissingOrRefusedFolders) {
    EXPECT_TRUE(Search(temp / "Nothing/*").empty());
    // A file in the place of the folder gives an empty result, just as a missing folder does.
    EXPECT_TRUE(Search(temp / "Fixture/a.txt/*").empty());
    EXPECT_TRUE(Search(temp / "Fixture/").empty()); // no name
    EXPECT_TRUE(Search("Comp:Fixture\\*").empty());
    EXPECT_TRUE(Search("").empty());
}

TEST_F(FolderSearchFixture, EntryAttributesAndTimes) {
    const int64_t now = time(nullptr);
    std::vector<FolderEntry> entries;
    FolderSearch search;
    FolderEntry entry;
    for (bool more = search.First((temp / "Fixture/*").c_str(), entry); more; more = search.Next(entry))
        entries.push_back(entry);
    // Reports a missing name as a failure and hands back a blank entry, so the end iterator is not
    // dereferenced. An ASSERT cannot be used here, as it returns without a value.
    auto find = [&](const std::string& name) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.name == name; });
        EXPECT_NE(it, entries.end()) << name;
        return it == entries.end() ? FolderEntry{} : *it;
    };
    // The attributes must match exactly, so a.txt has none at all. The entry "." is a folder but
    // not hidden, although it starts with a dot as .hidden does. Folders report size 0.
    struct {
        const char* name;
        uint32_t attributes;
        uint64_t size;
    } cases[] = {
        {"a.txt", 0, 5},
        {".hidden", kFileAttrHidden, 5},
        {"ro.txt", kFileAttrReadOnly, 8},
        {"Sub", kFileAttrDirectory, 0},
        {".", kFileAttrDirectory, 0},
    };
    for (const auto& c : cases) {
        FolderEntry e = find(c.name);
        EXPECT_EQ(e.attributes, c.attributes) << c.name;
        EXPECT_EQ(e.size, c.size) << c.name;
        // The files were written just before the test body began; a minute of tolerance covers
        // slow machines and coarse time stamps.
        EXPECT_NEAR(double(e.writeTime), double(now), 60.0) << c.name;
        EXPECT_NEAR(double(e.accessTime), double(now), 60.0) << c.name;
        // The birth time where the file system keeps one, else -1.
        if (e.createTime != -1) {
            EXPECT_NEAR(double(e.createTime), double(now), 60.0) << c.name;
        }
    }

    FolderEntry single;
    ASSERT_TRUE(
        QueryFileEntry(InternalPath((temp.Path() + "/fixture/SUB/INNER.TXT").c_str()).c_str(), single));
    // The name comes back as it is on disk, not as it was asked for: the query said INNER.TXT.
    EXPECT_EQ(single.name, "inner.txt");
    EXPECT_EQ(single.size, 5u);
    EXPECT_FALSE(QueryFileEntry((temp / "Fixture/none").c_str(), single));
}
