/*
 * Checks how path prefixes such as "Media:" are expanded to real folders, turned back into
 * prefixes, cached and guarded against. The mapping code gets its tables from a registered
 * PathMapHost; here a fake one builds them from entries that each test sets, plus the globally
 * registered extra maps and the project's folder. The fixture registers the fake before each test
 * and takes it away afterwards. Expansion also looks at the disk, so tests that depend on existing
 * folders make them in a temporary one.
 */
#include "RenderDevices/LowLevel2/PathMapping.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"
#include "script/testing/TempFolder.h"
#include "script/util/KsPath.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The internal form of a name below the folder.
std::string Internal(const TempFolder& folder, const std::string& relative) {
    return InternalPath((folder / relative).c_str());
}

// The application and project of the tests: tables of fixed entries plus the extra maps; a
// project adds "PROJECT:" for its folder.
struct FakeProject {
    std::string folder;
};

class FakeHost : public PathMapHost {
public:
    std::vector<std::pair<std::string, std::string>> entries;
    // Null means that no project is open, and then the table has no "PROJECT:" entry.
    PlxProject* current = nullptr;
    // Lets a test tell a cached answer from one that needed a new table.
    int tablesBuilt = 0;

    PlxProject* CurrentProject() override { return current; }
    void BuildMapTable(PlxProject* project, ScriptVal& table) override {
        ++tablesBuilt;
        // Has to come first: it makes the value a table, and the keys are added to that.
        table = SVT_Table;
        for (const auto& [from, to] : entries)
            table.FindKey(from.c_str()) = to.c_str();
        AddExtraPathMapsTo(table);
        if (project) {
            const std::string& folder = reinterpret_cast<FakeProject*>(project)->folder;
            table.FindKey("PROJECT:") = folder.c_str();
            table.FindKey("Project:") = folder.c_str();
        }
    }
};

// The result is only a handle. It points to a FakeProject, so nothing may read it as a real
// PlxProject; BuildMapTable casts it back before use.
PlxProject* AsProject(FakeProject& project) {
    return reinterpret_cast<PlxProject*>(&project);
}

class PathMapping : public testing::Test {
protected:
    void SetUp() override { SetPathMapHost(&host); }
    // The host is a member of the fixture, so its pointer must be withdrawn before the fixture is
    // destroyed.
    void TearDown() override { SetPathMapHost(nullptr); }
    std::string Expand(const char* path) {
        StrBuf out;
        // The text belongs to the local buffer; returning a std::string copies it before the
        // buffer goes away.
        return ExpandPathMaps(out, path).Text();
    }
    FakeHost host;
    TempFolder temp;
};

} // namespace

TEST_F(PathMapping, ExpandsToTheExistingCandidate) {
    const std::string a = Internal(temp, "a"), b = Internal(temp, "b");
    // A semicolon separates candidate folders, tried in order. "Media:shots" therefore stands for
    // a\shots or b\shots, and the steps below change which one is chosen by creating folders.
    host.entries = {{"Media:", a + ";" + b}, {"Profile:", Internal(temp, "prof") + "\\"}};
    // Neither folder exists (their parent does): the first candidate.
    EXPECT_EQ(Expand("Media:shots"), a + "\\shots");
    temp.MakeFolder("b");
    EXPECT_EQ(Expand("Media:shots"), b + "\\shots"); // the one whose parent exists
    temp.MakeFolder("b/shots");
    EXPECT_EQ(Expand("Media:shots"), b + "\\shots\\"); // an existing folder ends with a backslash
    // The target already ends with a backslash, so no second one is put in, unlike for "Media:".
    EXPECT_EQ(Expand("Profile:prefs.xml"), Internal(temp, "prof") + "\\prefs.xml");
    // Nothing under any candidate exists: the first one in full.
    host.entries = {{"Far:", "Nowhere:\\x;Other:\\y"}};
    EXPECT_EQ(Expand("Far:a"), "Nowhere:\\x\\a");

    const std::string plain = Internal(temp, "plain\\file.txt");
    EXPECT_EQ(Expand(plain.c_str()), plain);
    EXPECT_FALSE(isPathMapped(plain.c_str()));
    // The entry is spelled "Far:", so prefixes are found regardless of case.
    EXPECT_TRUE(isPathMapped("far:x"));
    EXPECT_FALSE(isPathMapped("Unknown:x"));
    EXPECT_EQ(Expand("Unknown:x"), "Unknown:x"); // a prefix that no map knows stays
}

TEST_F(PathMapping, CurrentProjectTableIsUsed) {
    FakeProject project{Internal(temp, "proj") + "\\"};
    temp.MakeFolder("proj");
    EXPECT_FALSE(isPathMapped("PROJECT:x"));
    // Setting the current project is enough: the next query gets a table that includes its folder.
    host.current = AsProject(project);
    EXPECT_TRUE(isPathMapped("PROJECT:x"));
    EXPECT_EQ(Expand("Project:shot.exr"), project.folder + "shot.exr");
    StrBuf out;
    // The backslash after the prefix stays, even though the project's folder itself ends with one.
    EXPECT_STREQ(UnmapPath(out, (project.folder + "a\\b.exr").c_str()).Text(), "PROJECT:\\a\\b.exr");
}

TEST_F(PathMapping, UnmapsRealPaths) {
    host.entries = {{"AllData:", "\\data\\"}, {"Projects:", "\\data\\projects\\"}};
    StrBuf out;
    // Both targets contain this path. The longer one wins although it is listed second, so the
    // result is not AllData:\projects\p1.
    EXPECT_STREQ(UnmapPath(out, "\\data\\projects\\p1").Text(), "Projects:\\p1");
    EXPECT_STREQ(UnmapPath(out, "\\elsewhere\\p1").Text(), "\\elsewhere\\p1");
}

TEST(PathMappingWithoutApplication, NothingIsMapped) {
    SetPathMapHost(nullptr);
    EXPECT_FALSE(isPathMapped("Profile:prefs.xml"));
    StrBuf out;
    EXPECT_STREQ(UnmapPath(out, "\\data\\x").Text(), "\\data\\x");
    KsPath path("Profile:x");
    // 0 reports that nothing was mapped and the path keeps its text; a path that was replaced
    // gives 1.
    EXPECT_EQ(AppMapPath(path), 0);
    EXPECT_STREQ(path.GetSegment(1), "Profile:x");
}

TEST_F(PathMapping, ExtraMapsFirstRegistrationWins) {
    AddExtraPathMap("Shots:", "\\x\\");
    AddExtraPathMap("SHOTS:", "\\y\\");
    AddExtraPathMap("Plates:", "\\p\\");
    AddExtraPathMap(nullptr, "\\z\\");
    // Of four calls two count: "SHOTS:" repeats "Shots:" in another case, and a null name is
    // ignored. The list is global, so this count also needs that no other test registers a map.
    ASSERT_EQ(g_ExtraPathMaps.size(), 2u);
    EXPECT_STREQ(g_ExtraPathMaps[0].to.Text(), "\\x\\");
    EXPECT_EQ(Expand("shots:a"), "\\x\\a");
    KsPath path("Plates:b");
    EXPECT_EQ(AppMapPath(path), 1);
    EXPECT_STREQ(path.GetSegment(1), "\\p\\b");
}

TEST_F(PathMapping, MappedPathCachesItsExpansion) {
    host.entries = {{"Media:", "\\m\\"}};
    MappedPath stored;
    EXPECT_TRUE(stored.IsEmpty());
    stored.Set("Media:a.exr", nullptr);
    EXPECT_STREQ(stored.GetPath(), "Media:a.exr");
    EXPECT_STREQ(stored.GetMapped(), "\\m\\a.exr");
    int built = host.tablesBuilt;
    host.entries = {{"Media:", "\\changed\\"}};
    EXPECT_STREQ(stored.GetMapped(), "\\m\\a.exr"); // cached: maps once
    EXPECT_EQ(host.tablesBuilt, built);
    // Set drops the cached expansion, so the next GetMapped sees the changed entry.
    stored.Set("Media:b.exr", nullptr);
    EXPECT_STREQ(stored.GetMapped(), "\\changed\\b.exr");

    FakeProject project{"\\proj\\"};
    // host.current is still null here, so "PROJECT:" can only be resolved through the project
    // passed to Set.
    stored.Set("PROJECT:c", AsProject(project)); // the record's own project, not the current one
    EXPECT_EQ(stored.GetProject(), AsProject(project));
    EXPECT_STREQ(stored.GetMapped(), "\\proj\\c");
    stored.Set(nullptr, nullptr);
    EXPECT_TRUE(stored.IsEmpty());
}

namespace {

// Two guarded sites, as the file layer has them.
void FirstSite(const char* fname) {
    // Each expansion of the macro keeps its own disabled state. Two functions with the same
    // arguments are thus two sites, while repeated calls of one function share a site.
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", fname);
}
void SecondSite(const char* fname) {
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", fname);
}

int CountAsked(const std::string& console) {
    int asked = 0;
    for (size_t at = console.find("Unexpected path map: "); at != std::string::npos;
         at = console.find("Unexpected path map: ", at + 1))
        ++asked;
    return asked;
}

} // namespace

TEST_F(PathMapping, AssertionDisableHoldsPerSite) {
    host.entries = {{"Profile:", "\\prof\\"}};
    // The variable answers the assertion in place of a person. The first call asks and is answered
    // with "disable", the second is then silent, and the third path is not mapped: one question in
    // all.
    setenv("KESTRUN_ASSERT_ANSWER", "disable", 1);
    testing::internal::CaptureStderr();
    FirstSite("Profile:prefs.xml");
    FirstSite("Profile:other.xml");
    FirstSite("\\real\\path"); // not mapped: never asks
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountAsked(console), 1);
    EXPECT_NE(console.find("Files2"), std::string::npos);
    EXPECT_NE(console.find("!isPathMapped(fname): Unexpected path map: Profile:prefs.xml"),
              std::string::npos);

    setenv("KESTRUN_ASSERT_ANSWER", "skip", 1);
    testing::internal::CaptureStderr();
    SecondSite("Profile:a"); // another site still asks, and Skip keeps it asking
    SecondSite("Profile:b");
    FirstSite("Profile:c");
    // Two questions come from SecondSite; FirstSite stays silent because its earlier "disable"
    // outlasts the change of answer.
    EXPECT_EQ(CountAsked(testing::internal::GetCapturedStderr()), 2);
}
