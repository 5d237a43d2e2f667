// What a project file may call: hostile one-line Lua-text project files loaded with ReadProjectXml
// against the real object tables (each refused, the shown project kept, no file touched), every
// method outside the list refused by name, and the translation's own calls all on the list.
#include "app/App_Plx.h"
#include "app/RestrictedLoad.h"
#include "engine/Engine2D.h"
#include "graph/RenderLib.h"
#include "orvel/dialogs/ListFiles.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectLoader.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/LuaProjectFileCalls.h"
#include "scripting/luaapi/tests/LuaNoteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The path as the program writes it inside (backslashes).
std::string FileInternal(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Every entry below the folder with its kind, size, mode and modification time.
std::map<std::string, std::string> FileListing(const std::string& folder) {
    std::map<std::string, std::string> listing;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        std::ostringstream line;
        line << std::oct << status.st_mode << std::dec << " " << status.st_size << " "
             << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
        listing[entry.path().string()] = line.str();
    }
    return listing;
}

// What differs between two listings, one line per entry; empty when nothing does.
std::string ListingChanges(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string changes;
    for (const auto& [path, line] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            changes += "gone: " + path + "\n";
        else if (now->second != line)
            changes += "changed: " + path + " " + line + " -> " + now->second + "\n";
    }
    for (const auto& [path, line] : after)
        if (!before.count(path)) changes += "new: " + path + "\n";
    return changes;
}

// The tables a project file reaches, each as the variable the prelude below gives it.
struct ReachedTable {
    const char* table;
    const char* variable;
};
const ReachedTable kReachedTables[] = {
    {"Project", "p"},    {"Item", "i"},
    {"Sub", "s"},        {"Track", "t"},
    {"Clip", "c"},       {"RenderControl", "rc"},
    {"Queue", "q"},      {"QueueOutput", "o"},
    {"ProxyGroup", "g"}, {"PlayerLayoutControl", "plc"},
    {"Layout", "l"},     {"Viewer", "v"},
};

class LuaProjectFileTest : public ProjectFixture {
protected:
    LuaProjectFileTest() : home("HOME", scratch.Path().c_str()) {
        SetLuaRawApiBinder(luaapitest::BindRawApiWithNote);
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        app->renderLibs.push_back(engine); // loaded projects are made on it
        app->currentEngine = &engine2d;
        shown = new PlxProject(app.get(), &engine2d, engine, "Shown");
        app->projects.push_back(shown);
        shown->SetPath(FileInternal(scratch / "shown.plxprj").c_str());
        app->activeProject = shown;
        testing::internal::GetCapturedStdout();
        media = scratch.Write("media/shot.0001.jpg", std::string(1, '\0'));
        const float grade[kCdlValueCount] = {2, 0.1f, 0.5f, 1, 0, 1, 1, 0, 1, 0.8f, 0, 1, 1};
        cdl = scratch / "grade.cdl";
        WriteCdlFile(cdl.c_str(), "grade", grade);
        keys = scratch.Write(".ssh/authorized_keys", "ssh-ed25519 AAAA owner\n");
    }
    ~LuaProjectFileTest() override {
        testing::internal::CaptureStdout();
        for (PlxProject* each : loaded)
            app->RemoveProject(each);
        app->RemoveProject(shown);
        FreeRecentProjects();
        app->activeProject = nullptr;
        app->projects.clear();
        app->renderLibs.clear();
        app->currentEngine = nullptr;
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    // A line that builds one of each table the file may reach, for the line behind it.
    std::string Prelude() const {
        return "local p = App():Project() local i = p:DropFiles( \"" + media +
               "\" ) local s = p:SubCreate( \"s\" ) local t = s:TrackCreate( \"t\" ) local c = t:ItemInsert( "
               "i ) "
               "local rc = p:RenderControl() local q = rc:QueueCreate( \"q\" ) local o = q:OutputCreate( "
               "\"o\" ) "
               "local g = rc:ProxyGroupGet( \"local\" ) local plc = p:PlayerLayoutControl() "
               "local l = plc:LayoutCreate( \"l\" ) local v = l:ViewerCreate( \"v\" ) ";
    }

    // Writes the text as a project file in the scratch home and loads it; out: what it printed.
    PlxProject* Load(const std::string& name, const std::string& text, std::string& out) {
        const std::string path = scratch / name;
        std::ofstream(path, std::ios::binary) << text;
        return LoadWritten(path, out);
    }
    PlxProject* LoadWritten(const std::string& path, std::string& out) {
        const uint32_t mark = App_Plx::ConsoleLineCount();
        testing::internal::CaptureStdout();
        PlxProject* result = ReadProjectXml(app.get(), FileInternal(path).c_str(), false, false);
        out = testing::internal::GetCapturedStdout();
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            out += piece;
        if (result) loaded.push_back(result);
        return result;
    }

    // The file is refused naming the call and itself, and the shown project stays as it was.
    void ExpectRefused(const std::string& name, const std::string& text, const std::string& call) {
        const std::string path = scratch / name;
        std::ofstream(path, std::ios::binary) << text;
        ExpectWrittenRefused(name, call);
    }
    void ExpectWrittenRefused(const std::string& name, const std::string& call) {
        const size_t open = app->projects.size();
        std::string out;
        EXPECT_EQ(LoadWritten(scratch / name, out), nullptr) << call << "\n" << out;
        EXPECT_EQ(LastRestrictedRunEnd(), RestrictedRunEnd::Refused) << call << "\n" << out;
        EXPECT_EQ(RestrictedRefusedCall(), call) << out;
        EXPECT_NE(out.find(call + " may not be called from a project file"), std::string::npos)
            << call << "\n"
            << out;
        const std::string damaged = "ERROR: project file '" + FileInternal(scratch / name) +
                                    "' is damaged: it calls " + call + ", which a project file may not call";
        EXPECT_NE(out.find(damaged), std::string::npos) << call << "\n" << out;
        EXPECT_EQ(app->projects.size(), open) << call;
        EXPECT_EQ(app->activeProject, shown) << call;
        EXPECT_TRUE(app->TestFlags(App_Plx::kFlagLoading, 0)) << call;
    }

    TempFolder scratch;
    ScopedEnv home;
    Engine2D engine2d;
    RenderLib* engine = nullptr;
    PlxProject* shown = nullptr;
    std::vector<PlxProject*> loaded;
    std::string media, cdl, keys;
};

// Each file builds what it needs with calls a project file may make and then calls one that
// writes, loads, deletes, renders, changes settings or reaches beyond the project: it does not
// load, and the scratch home (the project file and its media beside it) is left as it was.
TEST_F(LuaProjectFileTest, HostileFilesAreRefusedAndTouchNoFile) {
    const std::string elsewhere = scratch / "elsewhere";
    const struct {
        const char* call;
        std::string line;
    } cases[] = {
        {"Clip:VersionSaveCDL",
         "c:VersionSaveCDL( 0, \"" + keys + "\", \"\\nssh-ed25519 AAAA planted\\n\" )"},
        {"Clip:VersionSaveCDL", "c:VersionSaveCDL( 0, \"" + elsewhere + ".cdl\" )"},
        {"Clip:VersionLoadCDL", "c:VersionLoadCDL( 0, \"" + cdl + "\" )"},
        {"Clip:VersionMetadata", "c:VersionMetadata( 0, 0, { Data = { note = \"x\" } } )"},
        {"Clip:VersionDelete", "c:VersionDelete( 0 )"},
        {"Track:ClipDelete", "t:ClipDelete( c )"},
        {"Sub:TrackDelete", "s:TrackDelete( t )"},
        {"Project:SubDelete", "p:SubCreate( \"two\" ) p:SubDelete( s )"},
        {"RenderControl:Render",
         "o:Filename( \"" + elsewhere + "/frame.####.jpg\" ) q:OutputCreate( \"x\" ) rc:Render( q )"},
        {"RenderControl:QueueDelete", "rc:QueueDelete( \"q\" )"},
        {"RenderControl:ProxyGroupActivate", "rc:ProxyGroupActivate( \"farm\" )"},
        {"Project:MediaPath", "p:MediaPath( \"" + elsewhere + "\" )"},
        {"Project:NeedsSaving", "p:NeedsSaving( true )"},
        {"Project:PlayerControl", "p:PlayerControl():StereoMode( 1 )"},
        {"Project:DropFolder", "p:DropFolder( \"" + scratch.Path() + "/media\" )"},
        {"Project:DropSequence", "p:DropSequence( \"" + media + "\" )"},
        {"Project:AudioLoad", "p:AudioLoad( \"" + elsewhere + ".wav\" )"},
        {"Project:SubGet", "p:SubGet():TrackCreate( \"into the shown project\" )"},
        {"Sub:TrackGet", "s:TrackGet()"},
        {"Track:PlaylistCreate", "t:PlaylistCreate()"},
        {"Item:KestrunActive", "i:KestrunActive()"},
        {"Queue:SourceSet", "q:SourceSet( s )"},
        {"QueueOutput:Cloning", "o:Cloning()"},
        {"PlayerLayoutControl:OpenTool", "plc:OpenTool()"},
        {"PlayerLayoutControl:LayoutActivate", "plc:LayoutActivate( l )"},
        {"PlayerLayoutControl:LUTReload", "plc:LUTReload()"},
        {"Layout:ViewerDelete", "l:ViewerCreate( \"w\" ) l:ViewerDelete( v )"},
        {"Layout:Name", "l:Name( \"renamed\" )"},
        {"Viewer:SourceItem", "v:SourceItem( i )"},
    };
    // The first file's data folder is there already, with a chat in it: it stays as it is.
    scratch.Write("hostile1.data/chat/note.txt", "kept");
    int n = 0;
    for (const auto& each : cases) {
        const std::string name = "hostile" + std::to_string(++n) + ".plxprj";
        const std::string text = Prelude() + each.line + "\n";
        std::ofstream(scratch / name, std::ios::binary) << text;
        const auto before = FileListing(scratch.Path());
        const auto settingsBefore = FileListing(install.data.Path());
        SCOPED_TRACE(each.call);
        ExpectWrittenRefused(name, each.call);
        EXPECT_EQ(ListingChanges(before, FileListing(scratch.Path())), "") << text;
        EXPECT_EQ(ListingChanges(settingsBefore, FileListing(install.data.Path())), "") << text;
    }
    EXPECT_EQ(ReadText(keys), "ssh-ed25519 AAAA owner\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// Every method of every table a file reaches is on the list or refused by its name; those that
// may only read refuse an argument.
TEST_F(LuaProjectFileTest, EveryMethodOffTheListIsRefusedByName) {
    // The methods each table has, read in an ordinary run.
    std::string lister = Prelude();
    for (const ReachedTable& reached : kReachedTables)
        lister += "for name, f in pairs(" + std::string(reached.variable) +
                  ") do if type(f) == \"function\" then Note(\"" + reached.table + "\", name) end end ";
    luaapitest::RecordedNotes().clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app->RunScript(1, lister.c_str(), false, false));
    testing::internal::GetCapturedStdout();
    std::map<std::string, std::set<std::string>> methods;
    for (const std::string& note : luaapitest::RecordedNotes())
        methods[note.substr(0, note.find('|'))].insert(note.substr(note.find('|') + 1));
    ASSERT_EQ(methods.size(), std::size(kReachedTables));

    int n = 0, refused = 0;
    for (const ReachedTable& reached : kReachedTables) {
        for (const std::string& method : methods[reached.table]) {
            const ProjectFileUse use = ProjectFileCallUse(reached.table, method.c_str());
            if (use == ProjectFileUse::Any) continue;
            // The bare form of a reader goes through; an argument is refused.
            const std::string call = std::string(reached.table) + ":" + method;
            const std::string text = Prelude() + reached.variable + ":" + method +
                                     (use == ProjectFileUse::ReadForm ? "( 1 )\n" : "()\n");
            ExpectRefused("sweep" + std::to_string(++n) + ".plxprj", text, call);
            ++refused;
            if (use == ProjectFileUse::ReadForm) {
                std::string out;
                EXPECT_NE(Load("read" + std::to_string(n) + ".plxprj",
                               Prelude() + reached.variable + ":" + method + "()\n", out),
                          nullptr)
                    << call << "\n"
                    << out;
            }
        }
    }
    EXPECT_GT(refused, 40);
}

// Every call that the translation of a project document writes (the two golden texts: every
// element once, and the writer's own document of a full project) is one a project file may make.
TEST(ProjectFileCalls, TheTranslationsCallsAreAllOnTheList) {
    const std::map<std::string, std::string> tableOfVariable = {
        {"proj", "Project"},      {"sub", "Sub"},
        {"track", "Track"},       {"clip", "Clip"},
        {"rc", "RenderControl"},  {"proxy", "RenderControl"},
        {"qin", "Queue"},         {"qout", "QueueOutput"},
        {"pgroup", "ProxyGroup"}, {"plc", "PlayerLayoutControl"},
        {"layout", "Layout"},     {"view", "Viewer"},
    };
    const std::regex call(R"(^(?:\w+ = )?(\w+):(\w+)\()");
    for (const char* golden : {"small.lua", "full.lua"}) {
        std::ifstream in(std::string(PLX_GOLDEN_DIR) + "/" + golden);
        ASSERT_TRUE(in) << golden;
        int calls = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, call)) continue;
            const auto table = tableOfVariable.find(match[1]);
            // Any other variable is a media item's.
            const std::string name = table == tableOfVariable.end() ? "Item" : table->second;
            EXPECT_EQ(ProjectFileCallUse(name.c_str(), match[2].str().c_str()), ProjectFileUse::Any)
                << golden << ": " << line;
            ++calls;
        }
        EXPECT_GT(calls, 60) << golden;
    }
    EXPECT_EQ(ProjectFileCallUse("App", "Project"), ProjectFileUse::ReadForm);
}

} // namespace
