#include "RenderDevices/LowLevel2/DirScanner.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"
#include "script/util/NativePath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A fresh folder under the temporary folder, removed at the end; Root() is its internal form.
class Fixture {
public:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plxscan_XXXXXX").string();
        if (mkdtemp(pattern.data())) m_Native = pattern;
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(m_Native, ignored);
    }
    void File(const std::string& relative) {
        std::filesystem::path path = m_Native + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    std::string Native(const std::string& relative = "") const { return m_Native + "/" + relative; }
    std::string Root() const { return InternalPath(m_Native.c_str()); }

private:
    std::string m_Native;
};

struct Events {
    std::vector<std::string> lines;
    std::string root;
    void Add(const char* kind, const char* full, const char* relative) {
        std::string text = full;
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

TEST(DirScanner, ReportsFoldersThenTheirFilesDepthFirst) {
    Fixture fixture;
    fixture.File("t/a.txt");
    fixture.File("t/sub/b.txt");
    fixture.File("t/sub/deeper/.hidden");
    Events events;
    events.root = fixture.Root();
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, OnEnd);

    std::string root = fixture.Root() + "\\t\\";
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
    std::string bare = fixture.Root() + "\\t";
    scanner.ScanFolder(bare.c_str(), bare.c_str(), false);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "begin R\\t\\ [\\]",
                                "file R\\t\\a.txt [\\a.txt]",
                                "end R\\t\\ [\\]",
                            }));
}

TEST(DirScanner, MissingFolderGivesBeginAndEndOnly) {
    Fixture fixture;
    Events events;
    events.root = fixture.Root();
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, OnEnd);
    std::string missing = fixture.Root() + "\\nothing\\";
    scanner.Scan(missing.c_str(), true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"begin R\\nothing\\ []", "end R\\nothing\\ []"}));
}

TEST(DirScanner, LinkBackToAParentEndsTheWalk) {
    Fixture fixture;
    fixture.File("t/a.txt");
    fixture.File("t/sub/b.txt");
    ASSERT_EQ(symlink(fixture.Native("t").c_str(), fixture.Native("t/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(fixture.Native("t/sub").c_str(), fixture.Native("t/sub/self").c_str()), 0);
    Events events;
    events.root = fixture.Root();
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, nullptr, nullptr);
    std::string root = fixture.Root() + "\\t\\";
    scanner.Scan(root.c_str(), true);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"file R\\t\\a.txt [a.txt]", "file R\\t\\sub\\b.txt [sub\\b.txt]"}));
}

TEST(DirScanner, ListOfFoldersWalksEachWithItsOwnRoot) {
    Fixture fixture;
    fixture.File("one/a.txt");
    fixture.File("two/b.txt");
    Events events;
    events.root = fixture.Root();
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, nullptr, nullptr);
    std::string list = fixture.Root() + "\\one\\;" + fixture.Root() + "\\two\\";
    scanner.Scan(list.c_str(), false);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"file R\\one\\a.txt [a.txt]", "file R\\two\\b.txt [b.txt]"}));
}

namespace {
// The application's maps: one prefix for a list of folders.
class MediaHost : public PathMapHost {
public:
    std::string folders;
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        table.FindKey("Media:") = folders.c_str();
    }
};
} // namespace

TEST(DirScanner, PrefixMappedToTwoFoldersWalksBoth) {
    Fixture fixture;
    fixture.File("one/plates/a.txt");
    fixture.File("two/plates/b.txt");
    MediaHost host;
    host.folders = fixture.Root() + "\\one\\;" + fixture.Root() + "\\two\\";
    SetPathMapHost(&host);
    Events events;
    events.root = fixture.Root();
    DirScanner scanner(&events);
    scanner.SetCallbacks(OnFile, OnBegin, nullptr);
    scanner.Scan("Media:plates", true);
    SetPathMapHost(nullptr);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "begin R\\one\\plates\\ [\\]",
                                "file R\\one\\plates\\a.txt [\\a.txt]",
                                "begin R\\two\\plates\\ [\\]",
                                "file R\\two\\plates\\b.txt [\\b.txt]",
                            }));
}
