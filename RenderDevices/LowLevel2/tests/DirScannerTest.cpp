/*
 * Checks the order and the text of what DirScanner reports while it walks folders. Each test
 * builds a small tree, hands the scanner an Events record as its user data, and compares the
 * recorded lines with an exact list, so a missing, extra or misplaced report fails. The callbacks
 * are plain functions that cast the data pointer back to Events. The last test also installs a
 * path-map host, which has to stay alive during the scan.
 */
#include "RenderDevices/LowLevel2/DirScanner.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// The folder's internal form, without a closing backslash.
std::string Root(const TempFolder& folder) {
    return InternalPath(folder.Path().c_str());
}

// Collects one line per report, in the order of arrival. Events::root has to be set before the
// scan, since Add shortens paths with it as they come in.
struct Events {
    std::vector<std::string> lines;
    std::string root;
    void Add(const char* kind, const char* full, const char* relative) {
        std::string text = full;
        // Puts R in place of the temporary folder's path, so the expected lists hold wherever that
        // folder lies. A path outside the root stays whole and shows up as a mismatch.
        if (text.compare(0, root.size(), root) == 0) text = "R" + text.substr(root.size());
        lines.push_back(std::string(kind) + " " + text + " [" + relative + "]");
    }
};

void OnFile(const char* full, const char* relative, void* data) {
    static_cast<Events*>(data)->Add("file", full, relative);
}
void OnBegin(const char* full, const char* relative, void* data) {
    static_cast<Events*>(data)->Add("begin", full, relative);
}
void OnEnd(const char* full, const char* relative, void* data) {
    static_cast<Events*>(data)->Add("end", full, relative);
}
} // namespace

// A folder's end is reported before the begin of its subfolders, so begin and end enclose only the
// folder's own files, not the whole subtree. Names starting with a dot are reported too.
TEST(DirScanner, ReportsFoldersThenTheirFilesDepthFirst) {
    TempFolder fixture;
    fixture.Write("t/a.txt");
    fixture.Write("t/sub/b.txt");
    fixture.Write("t/sub/deeper/.hidden");
    Events events;
    events.root = Root(fixture);
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, OnEnd);

    std::string root = Root(fixture) + "\\t\\";
    scanner.ScanFolder(root.c_str(), root.c_str(), true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "begin R\\t\\ []",
                                "file R\\t\\a.txt [a.txt]",
                                "end R\\t\\ []",
                                "begin R\\t\\sub\\ [sub\\]",
                                "file R\\t\\sub\\b.txt [sub\\b.txt]",
                                "end R\\t\\sub\\ [sub\\]",
                                "begin R\\t\\sub\\deeper\\ [sub\\deeper\\]",
                                "file R\\t\\sub\\deeper\\.hidden [sub\\deeper\\.hidden]",
                                "end R\\t\\sub\\deeper\\ [sub\\deeper\\]",
                            }));

    // A root without a closing separator leaves the added backslash at the front.
    events.lines.clear();
    std::string bare = Root(fixture) + "\\t";
    // With false as the last argument the walk stays in the top folder, so nothing of sub appears.
    scanner.ScanFolder(bare.c_str(), bare.c_str(), false);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "begin R\\t\\ [\\]",
                                "file R\\t\\a.txt [\\a.txt]",
                                "end R\\t\\ [\\]",
                            }));
}

TEST(DirScanner, MissingFolderGivesBeginAndEndOnly) {
    // The tree is left empty, so the scanned path names a folder that does not exist.
    TempFolder fixture;
    Events events;
    events.root = Root(fixture);
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, OnEnd);
    std::string missing = Root(fixture) + "\\nothing\\";
    scanner.Scan(missing.c_str(), true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"begin R\\nothing\\ []", "end R\\nothing\\ []"}));
}

TEST(DirScanner, LinkBackToAParentEndsTheWalk) {
    TempFolder fixture;
    fixture.Write("t/a.txt");
    fixture.Write("t/sub/b.txt");
    ASSERT_EQ(symlink((fixture / "t").c_str(), (fixture / "t/sub/up").c_str()), 0);
    ASSERT_EQ(symlink((fixture / "t/sub").c_str(), (fixture / "t/sub/self").c_str()), 0);
    Events events;
    events.root = Root(fixture);
    DirScanner scanner(&events);
    // Begin and end are null here, so the scan also has to cope with callbacks that are not set.
    scanner.SetCallbacks(OnFile, nullptr, nullptr);
    std::string root = Root(fixture) + "\\t\\";
    scanner.Scan(root.c_str(), true);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"file R\\t\\a.txt [a.txt]", "file R\\t\\sub\\b.txt [sub\\b.txt]"}));
}

TEST(DirScanner, ListOfFoldersWalksEachWithItsOwnRoot) {
    TempFolder fixture;
    fixture.Write("one/a.txt");
    fixture.Write("two/b.txt");
    Events events;
    events.root = Root(fixture);
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, nullptr, nullptr);
    // A semicolon separates the folders. Both end in a backslash, so the relative names come out
    // without one at the front.
    std::string list = Root(fixture) + "\\one\\;" + Root(fixture) + "\\two\\";
    scanner.Scan(list.c_str(), false);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"file R\\one\\a.txt [a.txt]", "file R\\two\\b.txt [b.txt]"}));
}

namespace {
// The application's maps: one prefix for a list of folders.
class MediaHost : public PathMapHost {
public:
    // Filled in by the test once the temporary folder exists, and read again at every table build.
    std::string folders;
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        table.FindKey("Media:") = folders.c_str();
    }
};
} // namespace

TEST(DirScanner, PrefixMappedToTwoFoldersWalksBoth) {
    TempFolder fixture;
    fixture.Write("one/plates/a.txt");
    fixture.Write("two/plates/b.txt");
    MediaHost host;
    host.folders = Root(fixture) + "\\one\\;" + Root(fixture) + "\\two\\";
    SetPathMapHost(&host);
    Events events;
    events.root = Root(fixture);
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, nullptr);
    // The prefix stands for two folders, so plates is looked up below both, in list order. The
    // path has no closing separator, which is why the relative names start with a backslash.
    scanner.Scan("Media:plates", true);
    // The host is a local object, so the global pointer is cleared before it goes out of scope.
    SetPathMapHost(nullptr);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "begin R\\one\\plates\\ [\\]",
                                "file R\\one\\plates\\a.txt [\\a.txt]",
                                "begin R\\two\\plates\\ [\\]",
                                "file R\\two\\plates\\b.txt [\\b.txt]",
                            }));
}
