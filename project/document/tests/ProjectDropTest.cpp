// Dropping files into a project, the dropped item's loader library, and media items as Lua text:
// fixture folders of empty files written here, a timeline held in memory that records the library
// calls and keeps what each loader node reads, and the drop actions read from an event dispatcher
// whose worker hands them to a recording receiver.
#include "RenderDevices/LowLevel2/FramePattern.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "media/formats/ImageTypes.h"
#include "project/document/ItemScript.h"
#include "project/document/ProjectDrops.h"
#include "project/document/tests/ProjectItemsTestSupport.h"
#include "script/util/LuaQuote.h"
#include "settings/base/StereoModes.h"
#include "scripting/events/EventDispatcher.h"
#include "views/DropLists.h"
#include "script/testing/WaitFor.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

// ---- The timeline with loader nodes ----
class LoaderTimeline : public FakeTimeline {
public:
    // Everything one fake loader node holds. The sequences are owned here, while LoaderMedia and
    // LoaderReference carry only raw pointers to them, so whatever ReadLoader hands out stays
    // valid only as long as this entry keeps its sequences.
    struct LoaderState {
        std::unique_ptr<FileSequence> sequence;
        // Held through unique_ptr so that growing the vector moves the pointers and not the
        // sequences. The raw pointers stored in media.references therefore stay good after another
        // AddRef.
        std::vector<std::unique_ptr<FileSequence>> referenceSequences;
        LoaderMedia media; // the texts and numbers a test sets; sequences filled in by ReadLoader
    };

    // The call is recorded before failLibrary is looked at, so a refused library still leaves its
    // "libbAdd" line in calls. On success the use count goes up by one for the returned library.
    GraphLibB* libbAdd(RenderLib*, const char* name) override {
        calls.push_back(std::string("libbAdd ") + name);
        if (failLibrary) return nullptr;
        Library* library = AddLibrary(name, false);
        ++library->uses;
        return Lib(library);
    }
    // Gives the library a fresh main graph, replacing one it already had. The address of that
    // graph is what GraphCreateNode later uses to find the library again.
    BaseGraph* GraphAdd(GraphLibB* library, const char* name) override {
        calls.push_back(std::string("GraphAdd ") + name);
        Of(library)->main = std::make_unique<Graph>();
        Of(library)->main->name = name;
        return reinterpret_cast<BaseGraph*>(Of(library)->main.get());
    }
    // A graph pointer does not name its library, so each library's main graph is compared with it.
    // A graph that belongs to none of them gives null, though the call is already recorded by
    // then.
    BaseNode* GraphCreateNode(BaseGraph* graph, const char* kind, const char* name) override {
        calls.push_back(std::string("GraphCreateNode ") + kind);
        for (const auto& library : libraries)
            if (library->main.get() == Of(graph)) {
                Node* node = AddNode(name, library.get());
                node->loader = true;
                // The bare index makes an empty entry, so ReadLoader succeeds on a node that has
                // been given no media yet.
                loaders[node];
                return Base(node);
            }
        return nullptr;
    }
    bool GraphConnectIO(BaseNode*, BaseGraph*, const char* io, int32_t kind) override {
        calls.push_back(std::string("GraphConnectIO ") + io + " " + std::to_string(kind));
        return true;
    }
    // Kept per library and left out of calls, so a test that compares a run of recorded calls need
    // not allow for it. A second range for the same library replaces the first.
    void SetLibRange(GraphLibB* library, int32_t start, int32_t end) override {
        ranges[Of(library)] = {start, end};
    }
    // Only the bypass flag and the two whole numbers are recorded; the two floats are dropped. A
    // bypassed 95 to 685 conversion reads "SetConversion 1 95 685".
    void SetConversion(BaseNode*, bool bypass, int32_t black, int32_t white, float, float) override {
        calls.push_back("SetConversion " + std::to_string(bypass) + " " + std::to_string(black) + " " +
                        std::to_string(white));
    }
    // Records the reference and, when compOutput is set, gives it a sequence built from that one
    // file name, as if the comp wrote its output there. With compOutput empty the reference has a
    // file name and no sequence.
    bool AddRef(BaseNode* loader, const char*, const char* path, int32_t output) override {
        calls.push_back(std::string("AddRef ") + FindFileName(path) + " " + std::to_string(output));
        LoaderState& state = loaders[Loader(loader)];
        LoaderReference reference;
        reference.fileName = path;
        if (!compOutput.empty()) {
            SequenceList list;
            list.AddName(compOutput.c_str());
            list.Build();
            // The sequence is taken over by the unique_ptr first, and RemoveCurrent then takes it
            // out of the list. Without that second step both would hold the same object.
            state.referenceSequences.emplace_back(list.First());
            list.RemoveCurrent();
            reference.sequence = state.referenceSequences.back().get();
        }
        state.media.references.push_back(reference);
        return true;
    }
    // Takes ownership of the sequence and drops the one held before. Callers must not delete it
    // afterwards.
    void SetSequence(BaseNode* loader, FileSequence* sequence) override {
        calls.push_back("SetSequence " + std::to_string(sequence->GetCount()));
        loaders[Loader(loader)].sequence.reset(sequence);
    }
    // No file is opened: any path succeeds and gets movieLength frames. With the default of 48, a
    // dropped movie whose length is not given ends up with the range 0 to 48.
    bool OpenMovie(BaseNode* loader, const char*, const char* path) override {
        calls.push_back(std::string("OpenMovie ") + FindFileName(path));
        LoaderState& state = loaders[Loader(loader)];
        state.media.hasMovie = true;
        state.media.movieFile = path;
        state.media.frameCount = movieLength;
        return true;
    }
    void SetStartFrame(BaseNode*, int32_t frame) override {
        calls.push_back("SetStartFrame " + std::to_string(frame));
    }
    // A movie wins over a sequence when a node has both; with neither the length is 0. The index
    // operator adds an empty entry for a node not seen before, which ReadLoader does not do.
    int32_t GetLength(BaseNode* loader) override {
        LoaderState& state = loaders[Loader(loader)];
        if (state.media.hasMovie) return state.media.frameCount;
        return state.sequence ? int32_t(state.sequence->GetCount()) : 0;
    }
    // Uses find so that a node without an entry answers false and leaves media untouched. The
    // media is copied first and its sequence pointer set after, because the stored copy does not
    // follow what SetSequence has put beside it.
    bool ReadLoader(BaseNode* loader, LoaderMedia* media) override {
        auto found = loaders.find(Loader(loader));
        if (found == loaders.end()) return false;
        *media = found->second.media;
        media->sequence = found->second.sequence.get();
        return true;
    }

    // A loader node of a new library, outside any drop.
    Node* NewLoader(const char* libraryName) {
        Node* node = AddNode("Loader1", AddLibrary(libraryName));
        node->loader = true;
        // An empty entry lets the script functions read this node as a loader with no media, until
        // a test fills it in.
        loaders[node];
        return node;
    }
    // Node handles of this timeline are its own Node objects under another pointer type, so the
    // cast only undoes Base(). It must not be given a node from any other source.
    static Node* Loader(BaseNode* node) { return reinterpret_cast<Node*>(node); }

    // A std::map keeps references to its entries valid while others are added, so a test may hold
    // one state and go on making loaders.
    std::map<Node*, LoaderState> loaders;
    std::map<Library*, std::pair<int32_t, int32_t>> ranges;
    // The recorded calls in the order they came. Tests compare positions in it or clear it between
    // drops, so a new recording line in an override can shift what they expect.
    std::vector<std::string> calls;
    std::string compOutput; // set: a comp reference's output is this file
    int32_t movieLength = 48;
    // Makes libbAdd return null, to see what a drop does when no library can be had.
    bool failLibrary = false;
};

// ---- Drop actions, handed over by the dispatcher's worker ----
struct DropEvent {
    std::string name, filename, path;
    double count = 0;
    bool known = false;
};
// Guards g_DropEvents, which the dispatcher's worker fills while the test thread clears and copies
// it. Both are globals because DropEventLoader creates the receiver without any link to the
// fixture.
std::mutex g_DropEventsLock;
std::vector<DropEvent> g_DropEvents;

class DropEventReceiver : public orvel::EventReceiver {
public:
    // Runs on the dispatcher's worker. The event is built without the lock, which is held just for
    // the push.
    bool Handle(orvel::Action* action) override {
        DropEvent event;
        event.name = action->name;
        if (action->args) {
            const ScriptVal& args = *action->args;
            event.filename = args.FindKeyConst("Filename").ToString("");
            event.path = args.FindKeyConst("Path").ToString("");
            // A missing Count reads as -1, so it can be told from a count of 0.
            event.count = args.FindKeyConst("Count").ToNumber(-1);
            event.known = args.FindKeyConst("Known").ToBoolean(false);
        }
        std::lock_guard<std::mutex> hold(g_DropEventsLock);
        g_DropEvents.push_back(event);
        return true;
    }
};

std::vector<orvel::EventReceiver*> DropEventLoader(const char*, orvel::EventLoadControl&) {
    auto* receiver = new DropEventReceiver();
    // The reference counted here goes out with the returned pointer; this function keeps no hold
    // on the receiver.
    receiver->IncRef();
    return {receiver};
}

// Puts the recording timeline in place of the graph library, makes a temporary folder and sets an
// active project. RecordEvents is separate, so tests that do not look at actions run without a
// dispatcher.
class DropFixture : public ItemsFixture {
protected:
    DropFixture() {
        // Installed before the project is made, so graph calls from the first one on land in the
        // recording timeline.
        SetGraphServices(&loaders);
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/plxdropXXXXXX";
        root = mkdtemp(pattern);
        project = NewProject("drops");
        // Building a loader library needs an active project: with none, BuildItemLoaderGraph makes
        // no library and the drop adds no item.
        app->activeProject = project;
    }
    // The order matters. The dispatcher is taken from the application before its reference goes,
    // so no one is left with a dangling pointer, and the projects are released while the timeline
    // is still installed, since their items refer to its libraries and nodes.
    ~DropFixture() override {
        if (dispatcher) {
            app->eventDispatcher = nullptr;
            dispatcher->DecRef();
            orvel::SetEventScriptLoader(nullptr);
        }
        for (PlxProject* each : made)
            each->DecRef();
        // Emptied so that the base class finds no pointers to projects already released here.
        made.clear();
        app->activeProject = nullptr;
        SetGraphServices(nullptr);
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not end the test program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Empty files in a folder under the root; the folder's path with a closing '/'.
    std::string Files(const std::string& folder, const std::vector<std::string>& names) {
        // Makes missing parent folders too and accepts a folder that exists, so a test can call
        // Files again to add more files to the same place.
        fs::create_directories(root + "/" + folder);
        // Each file gets a single zero byte. The temporary stream closes at the end of its
        // statement, so the file is complete on disk before the drop looks for it.
        for (const std::string& name : names)
            std::ofstream(root + "/" + folder + "/" + name).put('\0');
        return root + "/" + folder + "/";
    }
    // Both ends are included: "s.%04d.png" from 1 to 5 gives the five names s.0001.png to
    // s.0005.png. The format must take exactly one int.
    static std::vector<std::string> Frames(const char* format, int first, int last) {
        std::vector<std::string> names;
        char name[256];
        for (int frame = first; frame <= last; ++frame) {
            std::snprintf(name, sizeof name, format, frame);
            names.push_back(name);
        }
        return names;
    }

    // Drop actions go to the recording receiver from now on.
    void RecordEvents() {
        {
            // The list outlives a fixture, so events of an earlier test have to go before this one
            // counts its own.
            std::lock_guard<std::mutex> hold(g_DropEventsLock);
            g_DropEvents.clear();
        }
        // Set before the dispatcher is created, so the recording receiver is there whenever the
        // dispatcher asks for its receivers.
        orvel::SetEventScriptLoader(DropEventLoader);
        dispatcher = new orvel::EventDispatcher();
        dispatcher->IncRef();
        app->eventDispatcher = dispatcher;
    }
    // Every action posted so far, once the worker has offered them all.
    std::vector<DropEvent> Events() {
        // Pending and finished together are the number of actions to wait for. The loop ends once
        // the dispatcher is idle and has finished that many, or after 20 seconds; on a timeout the
        // events so far are returned and the caller's expectations show the gap.
        size_t posted = dispatcher->PendingCount() + dispatcher->FinishedCount();
        dispatcher->Kick();
        const auto until = WaitEnd(std::chrono::seconds(20));
        while (!(dispatcher->IsIdle() && dispatcher->FinishedCount() >= posted) &&
               std::chrono::steady_clock::now() < until) {
            // Kicked on each turn, so the wait does not hang on one wake-up being noticed.
            dispatcher->Kick();
            std::this_thread::yield();
        }
        std::lock_guard<std::mutex> hold(g_DropEventsLock);
        return g_DropEvents;
    }
    // Three kinds of answer: -1 for an item that is no render item or has no loader node, 0 for a
    // loader without a sequence (a movie gives this too), otherwise the number of files in its
    // sequence.
    int ItemFrames(Thumb_Item* item) {
        auto* rendered = dynamic_cast<Thumb_Render*>(item);
        if (!rendered || !rendered->node) return -1;
        LoaderMedia media;
        Graph().ReadLoader(rendered->node, &media);
        return media.sequence ? int(media.sequence->GetCount()) : 0;
    }
    std::string LibraryOf(Thumb_Item* item) {
        const char* name = Graph().LibraryName(dynamic_cast<Thumb_Render*>(item)->library);
        return name ? name : "";
    }

    LoaderTimeline loaders;
    std::string root;
    PlxProject* project = nullptr;
    // Null until RecordEvents is called; the destructor uses that to know whether there is
    // anything to take down.
    orvel::EventDispatcher* dispatcher = nullptr;
    std::vector<Thumb_Item*> items;
};

// ---- Drops ----

TEST(ProjectDropNames, AcceptedAndKnownFollowTheirOrder) {
    // Neither answer implies the other: "clip.avi.txt" is accepted but not known, "edit.edl" is
    // known but not accepted. Case does not count, as "shot.MOV" and "show.PLXPRJ" show.
    // "clip.avi.txt" passes where "notes.txt" fails, so more than the last extension is looked at.
    struct Case {
        const char* name;
        bool accepted, known;
    } cases[] = {
        {"a.0001.dpx", true, true},   {"shot.MOV", true, true},     {"clip.avi.txt", true, false},
        {"render.comp", true, true},  {"edit.edl", false, true},    {"tool.lua", false, true},
        {"show.plxprj", false, true}, {"show.PLXPRJ", false, true}, {"notes.txt", false, false},
        {"README", false, false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(IsDropAccepted(each.name), each.accepted) << each.name;
        EXPECT_EQ(IsDropKnown(each.name), each.known) << each.name;
    }
}

// Two numbered frames become one item and the single picture a second, so three files give two
// items. Recording starts before the drop; otherwise the empty event list would prove nothing.
TEST_F(DropFixture, PlainListGroupsIntoItemsWithoutEvents) {
    RecordEvents();
    std::string folder = Files("plain", {"a.0001.dpx", "a.0002.dpx", "b.png"});
    EXPECT_TRUE(project->DropFileList({folder + "a.0001.dpx", folder + "a.0002.dpx", folder + "b.png"}, items,
                                      0, false));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(ItemFrames(items[0]), 2);
    EXPECT_EQ(ItemFrames(items[1]), 1);
    EXPECT_EQ(project->Items.size(), 2u);
    EXPECT_TRUE(Events().empty());
}

// A refused file still posts its action, with Count 1 and Known false. The drop itself answers
// false, and neither the caller's list nor the project gets an item.
TEST_F(DropFixture, UnacceptedFileIsToldAndSkipped) {
    RecordEvents();
    std::string folder = Files("notes", {"notes.txt"});
    DropList list;
    list.text = folder;
    list.names = {folder + "notes.txt"};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(project->DropItems(list, items, 0, true, false));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Skipping file 'notes.txt'\n"), std::string::npos) << printed;
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(project->Items.empty());
    std::vector<DropEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "DropFiles");
    EXPECT_EQ(events[0].filename, "notes.txt");
    // Only the folder's name is looked for, which leaves the exact form of the path open.
    EXPECT_NE(events[0].path.find("notes"), std::string::npos) << events[0].path;
    EXPECT_EQ(events[0].count, 1.0);
    EXPECT_FALSE(events[0].known);
}

TEST_F(DropFixture, DroppedStillBringsItsSequenceUnlessEachStillAlone) {
    std::string folder = Files("seq", Frames("s.%04d.png", 1, 5));
    DropList one;
    one.names = {folder + "s.0003.png"};
    // With this flag one frame stands for its whole sequence on disk: s.0003.png is dropped and
    // all five frames come in.
    one.fileDrop = 1;
    EXPECT_TRUE(project->DropItems(one, items, 0, false, false));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 5);

    items.clear();
    DropList alone;
    alone.names = {folder + "s.0001.png", folder + "s.0002.png", folder + "notes.txt"};
    // eachStillAlone overrides the search for neighbours, so two frames give two items of one file
    // each. notes.txt is passed over here without a "Skipping" line, unlike in the plain drop of
    // an unaccepted file.
    alone.fileDrop = alone.eachStillAlone = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(project->DropItems(alone, items, 0, false, false));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("dropping still images\n"), std::string::npos);
    EXPECT_EQ(printed.find("Skipping"), std::string::npos);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(ItemFrames(items[0]), 1);
    EXPECT_EQ(ItemFrames(items[1]), 1);
}

// Dropping the middle frame x_002.tif brings all three. The whole folder gives two items, the
// three-frame sequence and other.exr, while notes.txt adds none.
TEST_F(DropFixture, SequenceAndFolderDrops) {
    std::string folder = Files("folder", {"x_001.tif", "x_002.tif", "x_003.tif", "other.exr", "notes.txt"});
    EXPECT_TRUE(project->DropSequence((folder + "x_002.tif").c_str(), items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 3);
    // A file that is not there, and a path without a folder, drop nothing.
    EXPECT_FALSE(project->DropSequence((folder + "missing.tif").c_str(), items = {}));
    EXPECT_FALSE(project->DropSequence("plain.tif", items));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(project->DropFolder(folder.c_str(), items));
    testing::internal::GetCapturedStdout();
    // The folder's lists carry the file-drop flag, so each still goes through its sequence.
    ASSERT_EQ(items.size(), 2u);
    std::vector<int> frames{ItemFrames(items[0]), ItemFrames(items[1])};
    // Sorted because the order of the two items is not part of what is tested.
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<int>{1, 3}));
    // The assignment yields the vector itself, so this empties items and passes the same list to
    // the call in one step.
    EXPECT_FALSE(project->DropFolder((root + "/nowhere/").c_str(), items = {}));
}

// "1-3,7@@@" means frames 1, 2, 3 and 7, hence four. The folder p is never created, so the count
// can come only from the pattern's text.
TEST_F(DropFixture, PatternDropsItsFramesAndCapsTheCount) {
    EXPECT_TRUE(project->DropPattern((root + "/p/shot.1-3,7@@@.exr").c_str(), items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 4); // not tested for existence

    items.clear();
    size_t before = project->Items.size();
    testing::internal::CaptureStdout();
    // Frames 1 to 100001 are too many. The drop still answers true and adds one item, but that
    // item has no loader node, which ItemFrames reports as -1.
    EXPECT_TRUE(project->DropPattern((root + "/p/big.1-100001#.dpx").c_str(), items));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING: Pattern '"), std::string::npos);
    EXPECT_NE(printed.find("matches for 100001 files. Skipping."), std::string::npos) << printed;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), -1); // the empty item, with a library of its own
    EXPECT_NE(dynamic_cast<Thumb_Render*>(items[0])->library, nullptr);
    EXPECT_EQ(project->Items.size(), before + 1);
}

// "Comp:" stands for the folder of the comp file. Probing from frame 1 finds the run 10 to 20,
// which is 11 files, and stops at the missing 21, so 22 is left out.
TEST_F(DropFixture, CompPatternProbesForItsFrames) {
    std::string comp = Files("comp", {"shot.comp"}) + "shot.comp";
    Files("comp/render", Frames("out_%04d.exr", 10, 20));
    Files("comp/render", {"out_0022.exr"}); // after the gap: not taken
    EXPECT_TRUE(project->DropPatternKestrun(comp.c_str(), "Comp:/render/out_0001.exr", 1, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 11);

    Files("late", Frames("late_%04d.exr", 600, 602));
    std::string lateComp = Files("late", {"l.comp"}) + "l.comp";
    // From frame 1 the search gives up before it reaches 600, so nothing is found although the
    // files exist.
    EXPECT_FALSE(project->DropPatternKestrun(lateComp.c_str(), "Comp:/late_0001.exr", 1, items = {}));
    // Starting past frame 500 probes only that frame first, then runs on while frames follow.
    EXPECT_TRUE(project->DropPatternKestrun(lateComp.c_str(), "Comp:/late_0001.exr", 600, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 3);
    // A start far below 0 probes as many frames as a start at 1 does, and no more: the drop ends
    // at once, and a start a little below 0 still reaches frame 10.
    EXPECT_FALSE(
        project->DropPatternKestrun(lateComp.c_str(), "Comp:/late_0001.exr", -2000000000, items = {}));
    // The lowest int32_t value, where negating it or subtracting from it would overflow. It has to
    // end as quickly as the start before it.
    EXPECT_FALSE(project->DropPatternKestrun(lateComp.c_str(), "Comp:/late_0001.exr", INT32_MIN, items));
    EXPECT_TRUE(project->DropPatternKestrun(comp.c_str(), "Comp:/render/out_0001.exr", -100, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ItemFrames(items[0]), 11);
}

// The number is cut out of the name, "shot_0012.dpx" becoming "shot_.dpx", and its four digits are
// reported apart. The out values start at numbers the call would not give, so a value that was not
// written can be told from one that was.
TEST(ProjectDropFrameNames, SplitAndPattern) {
    int32_t digits = -1, width = -1, flag = -1;
    EXPECT_EQ(SplitFrameNumber("shot_0012.dpx", &digits, &width, &flag), "shot_.dpx");
    EXPECT_EQ(digits, 4);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(flag, 0);
    digits = 9;
    EXPECT_EQ(SplitFrameNumber("shot.dpx", &digits), "shot.dpx");
    EXPECT_EQ(digits, 9); // not written
    std::string path = "Comp:/saver/out_.tif";
    // Edits the text in place: "Comp:" and the slash after it give way to the folder, so no double
    // separator is left, the other slashes become backslashes, and a '#' goes in before the
    // extension.
    CompPathToPattern(path, "D:\\shots\\");
    EXPECT_EQ(path, "D:\\shots\\saver\\out_#.tif");
    path = "a/b#.exr";
    CompPathToPattern(path, "D:\\");
    EXPECT_EQ(path, "a\\b#.exr"); // no "Comp:": no folder, '#' kept
}

// ---- The loader library ----

TEST_F(DropFixture, LoaderLibraryOfAStillSequence) {
    std::string folder = Files("lib", {"plate.0001.png", "plate.0002.png", "plate.0003.png", "0shot.png"});
    // Renames pile up over the whole test, so the position before each drop is noted and the first
    // rename after it is the one checked.
    size_t renamed = loaders.renames.size();
    ASSERT_TRUE(project->DropFileList(
        {folder + "plate.0001.png", folder + "plate.0002.png", folder + "plate.0003.png"}, items, 0, false));
    ASSERT_EQ(items.size(), 1u);
    // Stops the test here if there are fewer than six calls, as the range taken from calls below
    // would otherwise run past its end.
    ASSERT_GE(loaders.calls.size(), 6u);
    // Searching backwards from position 0 is a test for a prefix. Just the start of the temporary
    // library name is fixed; the rest is left open.
    EXPECT_EQ(loaders.calls[0].rfind("libbAdd libi_", 0), 0u) << loaders.calls[0];
    EXPECT_EQ(std::vector<std::string>(loaders.calls.begin() + 1, loaders.calls.begin() + 6),
              (std::vector<std::string>{"GraphAdd compi", "GraphCreateNode Loader", "GraphConnectIO out1 3",
                                        "SetConversion 1 95 685", "SetSequence 3"}));
    // The loader graph names the library; adding the item then makes the name an identifier.
    ASSERT_GT(loaders.renames.size(), renamed);
    EXPECT_EQ(loaders.renames[renamed], "plate.");
    auto* library = FakeTimeline::Of(dynamic_cast<Thumb_Render*>(items[0])->library);
    // The end of the range is the number of frames, not the last index: three files give 0 to 3.
    EXPECT_EQ(loaders.ranges[library], std::make_pair(0, 3));
    EXPECT_EQ(items[0]->Name(), std::string("plate_")); // named after the library

    // A name with a leading digit gets "_"; a given length is the range.
    items.clear();
    renamed = loaders.renames.size();
    ASSERT_TRUE(project->DropFileList({folder + "0shot.png"}, items, 25, false));
    ASSERT_GT(loaders.renames.size(), renamed);
    EXPECT_EQ(loaders.renames[renamed], "_0shot.png");
    library = FakeTimeline::Of(dynamic_cast<Thumb_Render*>(items[0])->library);
    // The length passed to the drop, 25, wins over the one frame the sequence really has.
    EXPECT_EQ(loaders.ranges[library], std::make_pair(0, 25));
}

// A movie is opened directly. A comp is added as a reference first and, if its output is a movie,
// that file is opened as well.
TEST_F(DropFixture, LoaderLibraryOfMoviesAndComps) {
    std::string folder = Files("mov", {"take.mov", "render.comp", "out.mov"});
    ASSERT_TRUE(project->DropFileList({folder + "take.mov"}, items, 0, false));
    auto* library = FakeTimeline::Of(dynamic_cast<Thumb_Render*>(items[0])->library);
    EXPECT_EQ(loaders.ranges[library], std::make_pair(0, 48)); // the movie's own length
    EXPECT_NE(std::find(loaders.calls.begin(), loaders.calls.end(), "OpenMovie take.mov"),
              loaders.calls.end());

    // Cleared so that an OpenMovie found below can have come only from the comp drop.
    loaders.calls.clear();
    loaders.compOutput = folder + "out.mov";
    items.clear();
    ASSERT_TRUE(project->DropFileList({folder + "render.comp"}, items, 0, false));
    EXPECT_NE(std::find(loaders.calls.begin(), loaders.calls.end(), "AddRef render.comp 0"),
              loaders.calls.end());
    EXPECT_NE(std::find(loaders.calls.begin(), loaders.calls.end(), "OpenMovie out.mov"),
              loaders.calls.end());
}

// Two ways to end up without a library: no active project, where no graph call is made at all, and
// a timeline that refuses one. In both the drop answers false and the project stays empty.
TEST_F(DropFixture, NoLibraryNoItem) {
    std::string folder = Files("none", {"a.png"});
    // Without an active project nothing is built; the answer is still true, and the drop adds
    // nothing.
    app->activeProject = nullptr;
    auto* item = new Thumb_Render(nullptr, project);
    SequenceList list;
    list.AddName((folder + "a.png").c_str());
    list.Build();
    EXPECT_TRUE(BuildItemLoaderGraph(item, list.First(), 0));
    EXPECT_EQ(item->library, nullptr);
    EXPECT_TRUE(loaders.calls.empty());
    // The item was made by hand and never added to a project, so its reference is released here.
    item->DecRef();
    EXPECT_FALSE(project->DropFileList({folder + "a.png"}, items, 0, false));

    app->activeProject = project;
    // Now the project is active and libbAdd is reached, but returns null.
    loaders.failLibrary = true;
    EXPECT_FALSE(project->DropFileList({folder + "a.png"}, items, 0, false));
    EXPECT_TRUE(project->Items.empty());
}

// ---- Media items as script text ----

// A sequence of the frames in a folder, as the loader would hold it.
std::unique_ptr<FileSequence> DropSequenceOf(const std::string& folder, const char* format,
                                             const std::vector<int>& frames) {
    // Returns the first group the list forms, so the frames must share one format and there must
    // be at least one of them. The names are only text; no file has to exist.
    char name[256];
    SequenceList grouped;
    for (int frame : frames) {
        std::snprintf(name, sizeof name, format, frame);
        grouped.AddName((folder + name).c_str());
    }
    grouped.Build();
    // The result owns the sequence from here on, and RemoveCurrent takes it out of the list, which
    // goes away at the end of this function.
    std::unique_ptr<FileSequence> out(grouped.First());
    grouped.RemoveCurrent();
    return out;
}

TEST_F(DropFixture, MediaDescriptions) {
    std::string folder = root + "/desc/";
    // Four-digit frames come back with '#' and three-digit ones with "@@@". Runs are joined with a
    // dash and split by commas, so 5, 6, 9 reads "5-6,9" and a missing 11 splits 1-10 from 12-20.
    struct Case {
        const char* format;
        std::vector<int> frames;
        const char* tail; // the description after the folder
        MediaDescription kind;
    } cases[] = {
        {"one.%04d.dpx", {7}, "one.0007.dpx", MediaDescription::File},
        {"f.%04d.dpx",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         "f.1-10,12-20#.dpx",
         MediaDescription::Pattern},
        {"t_%03d.exr", {5, 6, 9}, "t_5-6,9@@@.exr", MediaDescription::Pattern},
    };
    for (const Case& each : cases) {
        std::unique_ptr<FileSequence> sequence = DropSequenceOf(folder, each.format, each.frames);
        // Gaps between frames are filled when grouping; keep the frames asked for.
        auto kept = each.frames.size() == 1 ? std::move(sequence) : std::make_unique<FileSequence>();
        // Null when there was a single frame, as the sequence was then moved into kept whole.
        // Otherwise kept is rebuilt from the entries asked for: 5, 6, 9 was grouped as 5 to 9, and
        // 7 and 8 are left out again.
        if (sequence) {
            kept->SetAffixes(sequence->GetPrefix(), sequence->GetSuffix());
            kept->SetFolder(sequence->GetFolder(), nullptr);
            for (const SequenceEntry& entry : sequence->Entries())
                if (std::find(each.frames.begin(), each.frames.end(), entry.frame) != each.frames.end())
                    kept->AddEntry(entry.name.c_str(), entry.frame);
        }
        LoaderMedia media;
        media.sequence = kept.get();
        std::string text;
        EXPECT_EQ(DescribeLoaderMedia(media, text), each.kind) << each.format;
        std::string expectedFolder = folder;
        for (char& c : expectedFolder)
            if (c == '/') c = '\\';
        EXPECT_EQ(text, expectedFolder + each.tail);
    }
    LoaderMedia movie;
    movie.hasMovie = true;
    movie.movieFile = "/m/take.mov";
    std::string text;
    EXPECT_EQ(DescribeLoaderMedia(movie, text), MediaDescription::Movie);
    EXPECT_EQ(text, "\\m\\take.mov");
    // The text still holds the movie's path from the call before, so this also shows that media
    // with nothing in it empties the text.
    EXPECT_EQ(DescribeLoaderMedia(LoaderMedia{}, text), MediaDescription::None);
    EXPECT_EQ(text, "");
}

// The expected texts carry two layers: slashes in the media path become backslashes, and each
// backslash is then doubled for the Lua string. The sequence, movie and reference fields are set
// by hand, without a drop.
TEST_F(DropFixture, ItemScriptLines) {
    // A movie with count 0 gives one argument; with a count, two.
    FakeTimeline::Node* movie = loaders.NewLoader("take");
    LoaderMedia& media = loaders.loaders[movie].media;
    media.hasMovie = true;
    media.movieFile = "/m/take.mov";
    EXPECT_STREQ(BuildItemDropScript(FakeTimeline::Base(movie))->Text(),
                 "DropFiles( \"\\\\m\\\\take.mov\" )");
    media.frameCount = 12;
    EXPECT_STREQ(BuildItemDropScript(FakeTimeline::Base(movie))->Text(),
                 "DropFiles( \"\\\\m\\\\take.mov\", 12 )");
    StrBuf text;
    // With a variable given, the item is assigned to it and named after its library. No item was
    // added to the project for this loader, so there is no CreationInfo line.
    project->AppendItemScript(FakeTimeline::Base(movie), text, "temp");
    EXPECT_STREQ(text.Text(), "temp = proj:DropFiles( \"\\\\m\\\\take.mov\", 12 )\ntemp:Name( \"take\" )\n");

    // No media: empty from both.
    FakeTimeline::Node* empty = loaders.NewLoader("nothing");
    EXPECT_STREQ(BuildItemDropScript(FakeTimeline::Base(empty))->Text(), "");
    StrBuf none;
    project->AppendItemScript(FakeTimeline::Base(empty), none, nullptr);
    EXPECT_TRUE(none.IsEmpty());

    // A one-file sequence with every conditional line, on the library's own variable.
    FakeTimeline::Node* still = loaders.NewLoader("plate");
    auto& state = loaders.loaders[still];
    state.sequence = DropSequenceOf("/s/", "plate.%04d.exr", {1});
    // From here each value leaves its default so that its line appears: bypass off gives
    // Conversion, an aspect of 2 gives Settings, and the file names give LUT and the references.
    state.media.bypass = false;
    state.media.aspectX = 2.0f;
    state.media.lutFile = "look.cube";
    state.media.stereo = "Left";
    LoaderReference first, second;
    first.fileName = "/c/a.comp";
    first.output = 5;
    second.fileName = "/c/b.comp";
    second.output = 2;
    second.useCompRange = true;
    // The third reference has no file name and adds no line. The first one's own output, 5, does
    // not show in its line, which carries 1; the last argument of each line is its useCompRange.
    state.media.references = {first, second, LoaderReference{}};
    state.media.selectedOutput = 1;
    state.media.audioFile = "/a/s.wav";
    // Ties the library to an item of the project; the creation time and user of the last script
    // line are read from it.
    Thumb_Render* item = loaders.NewItem(FakeTimeline::Of(FakeTimeline::Lib(still->library)), project);
    // The third field does not show in the script text. Day 9 is written as 09 and the time 8, 7,
    // 6 as 080706, each padded to two digits.
    item->creationTime = DateTime{2024, 3, 0, 9, 8, 7, 6, 0};
    item->creationUser = "ann";
    project->AddItem(item);
    StrBuf lines;
    project->AppendItemScript(FakeTimeline::Base(still), lines, nullptr);
    EXPECT_STREQ(BuildItemDropScript(FakeTimeline::Base(still))->Text(),
                 "DropFiles( \"\\\\s\\\\plate.0001.exr\" )");
    std::string expected = "plate = proj:DropFiles( \"\\\\s\\\\plate.0001.exr\" )\n"
                           "plate:Conversion( 0, 95, 685, 0.600000, 1.000000 )\n"
                           "plate:Settings( 2.0000, 1.0000, 0.0000 )\n"
                           "plate:LUT( \"look.cube\" )\n";
    // Whether a StereoMode line is due depends on the helper having arguments for "Left", so the
    // expectation asks the same helper.
    std::string stereo = FormatStereoPairArgs("Left");
    if (!stereo.empty()) expected += "plate:StereoMode( " + stereo + " )\n";
    expected += "plate:RefFilename( \"/c/a.comp\", 1, 0 )\n"
                "plate:RefFilename( \"/c/b.comp\", 2, 1 )\n"
                "plate:RefAudioFilename( \"/a/s.wav\" )\n"
                "plate:Name( \"plate\" )\n"
                "plate:CreationInfo( \"20240309-080706\", \"ann\" )\n";
    EXPECT_EQ(std::string(lines.Text()), expected);

    // A given variable is used on every line; Name keeps the library's name.
    StrBuf temp;
    project->AppendItemScript(FakeTimeline::Base(still), temp, "temp");
    std::string tempText = temp.Text();
    size_t start = 0;
    // Walks the text one line at a time. The lengths 5 and 7 are those of "temp:" and "temp = ",
    // the two ways a line may begin.
    for (size_t end; (end = tempText.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(tempText.compare(start, 5, "temp:") == 0 || tempText.compare(start, 7, "temp = ") == 0,
                  true)
            << tempText.substr(start, end - start);
    EXPECT_NE(tempText.find("temp:Name( \"plate\" )\n"), std::string::npos);
}

TEST(ProjectDropScript, ItemVariables) {
    // A name that is already a usable Lua name stays as it is. Keywords, names the script text
    // uses itself, names starting with a digit and the empty name get "item_" in front, and
    // characters not allowed in a name become '_': a b"c turns into item_a_b_c.
    struct Case {
        const char* name;
        const char* variable;
    } cases[] = {
        {"plate", "plate"},
        {"_x9", "_x9"},
        {"end", "item_end"},
        {"nil", "item_nil"},
        {"proj", "item_proj"},
        {"App", "item_App"},
        {"tempitem", "item_tempitem"},
        {"9lives", "item_9lives"},
        {"a b\"c", "item_a_b_c"},
        {"", "item_"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(LuaItemVariable(each.name), each.variable) << each.name;
    EXPECT_EQ(LuaItemVariable(nullptr), "item_");
}

// Runs the text against a stub of the drop API that records every call with its text arguments;
// the compile or run error, else empty.
std::string DropRunScript(const std::string& text, std::vector<std::vector<std::string>>& calls) {
    // The returned item answers any method name with a function that records it, so new script
    // lines need no change here. Methods are called with a colon, so the first parameter is the
    // object itself and is dropped. Arguments are turned into text before they are stored.
    static const char* const stub =
        "calls = {}\n"
        "local function record(name, ...)\n"
        "  local call = {name}\n"
        "  for i = 1, select('#', ...) do call[#call + 1] = tostring((select(i, ...))) end\n"
        "  calls[#calls + 1] = call\n"
        "end\n"
        "local item = setmetatable({}, {__index = function(_, name)\n"
        "  return function(_, ...) record(name, ...) end end})\n"
        "proj = {DropFiles = function(_, ...) record('DropFiles', ...) return item end,\n"
        "        DropPattern = function(_, ...) record('DropPattern', ...) return item end}\n";
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    std::string error;
    // The steps run in order and stop at the first failure, which leaves its message on top of the
    // stack. Compile errors and run errors therefore come back the same way.
    if (luaL_dostring(lua, stub) != 0 || luaL_loadbuffer(lua, text.data(), text.size(), "items") != 0 ||
        lua_pcall(lua, 0, 0, 0) != 0) {
        error = lua_tostring(lua, -1);
    } else {
        lua_getglobal(lua, "calls");
        // Lua lists count from 1. The calls table has to be on top at each turn, which is why
        // every value pushed in the loops is popped again before the next one.
        for (int n = 1; n <= int(lua_objlen(lua, -1)); ++n) {
            lua_rawgeti(lua, -1, n);
            std::vector<std::string> call;
            for (int a = 1; a <= int(lua_objlen(lua, -1)); ++a) {
                lua_rawgeti(lua, -1, a);
                size_t length = 0;
                const char* bytes = lua_tolstring(lua, -1, &length);
                // Copied with its length, so zero bytes inside a text survive. The copy is also
                // needed because the Lua strings go away with lua_close.
                call.emplace_back(bytes, length);
                lua_pop(lua, 1);
            }
            calls.push_back(call);
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
    return error;
}

TEST_F(DropFixture, HostileTextsComeBackByteForByte) {
    // Each text tests one thing that could end or change a Lua string: a quote, a backslash before
    // a quote, a closing long bracket, a line break, control bytes, and bytes that are not valid
    // UTF-8.
    const std::string hostile[] = {
        "q\"uote",
        "back\\\"slash",
        "end]]here",
        "line\nbreak",
        std::string("ctl\x01\x1f\x7f", 6) + "x",
        "bad\xff\xc3utf8",
    };
    for (const std::string& text : hostile) {
        FakeTimeline::Node* node = loaders.NewLoader(("lib" + text).c_str());
        auto& state = loaders.loaders[node];
        // The file's own name stays after the folder: the folder is turned into backslashes.
        state.sequence = DropSequenceOf("/h/", (text + ".%04d.png").c_str(), {1});
        state.media.lutFile = "lut" + text;
        state.media.audioFile = "wav" + text;
        LoaderReference reference;
        reference.fileName = "ref" + text;
        state.media.references = {reference};
        Thumb_Render* item = loaders.NewItem(FakeTimeline::Of(FakeTimeline::Lib(node->library)), project);
        item->creationUser = "user" + text;
        project->AddItem(item);
        // Adding an item can turn the library's name into an identifier, as the loader library
        // test shows. Writing the raw text back afterwards makes the Name line carry it in full.
        node->library->name = "lib" + text; // as another program may have named it

        StrBuf lines;
        project->AppendItemScript(FakeTimeline::Base(node), lines, nullptr);
        std::vector<std::vector<std::string>> calls;
        ASSERT_EQ(DropRunScript(lines.Text(), calls), "") << lines.Text();
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.front());
        // The Conversion, Settings and StereoMode lines are missing because those values keep
        // their defaults here. The positions used below rely on this exact order.
        EXPECT_EQ(names, (std::vector<std::string>{"DropFiles", "LUT", "RefFilename", "RefAudioFilename",
                                                   "Name", "CreationInfo"}));
        ASSERT_EQ(calls.size(), 6u);
        std::string file = text + ".0001.png";
        for (char& c : file)
            if (c == '/') c = '\\';
        EXPECT_EQ(calls[0][1], "\\h\\" + file);
        EXPECT_EQ(calls[1][1], "lut" + text);
        EXPECT_EQ(calls[2][1], "ref" + text);
        EXPECT_EQ(calls[3][1], "wav" + text);
        EXPECT_EQ(calls[4][1], "lib" + text);
        // Index 0 is the method's name and 1 the creation time, so the user is at 2.
        EXPECT_EQ(calls[5][2], "user" + text);
    }
    // Libraries named like a keyword or a variable of the text get usable variables.
    for (const char* name : {"end", "proj", "App"}) {
        FakeTimeline::Node* node = loaders.NewLoader(name);
        loaders.loaders[node].sequence = DropSequenceOf("/k/", "k.%04d.png", {1});
        StrBuf lines;
        project->AppendItemScript(FakeTimeline::Base(node), lines, nullptr);
        std::vector<std::vector<std::string>> calls;
        // The stub defines proj but no App, so one is put in front of the text.
        ASSERT_EQ(DropRunScript(std::string("App = {}\n") + lines.Text(), calls), "") << lines.Text();
        ASSERT_EQ(calls.size(), 2u) << lines.Text();
        EXPECT_EQ(calls[1][1], name);
    }
}

// Mutated names and patterns: the drop entry points and the name helpers never crash, every item
// variable is a Lua name, and every mutated file name goes through the item text unchanged.
TEST_F(DropFixture, MutatedNamesAndPatterns) {
    const std::string seeds[] = {"shot.0001.dpx", "Comp:/render/out_0001.exr", "clip.avi.txt",
                                 "p.1-3,7@@@.exr", "a_12.PNG"};
    // A fixed start makes every run produce the same 300 texts, so a failing round can be
    // repeated.
    uint32_t state = 76;
    // A linear congruential generator whose unsigned product wraps by definition. The upper 16
    // bits are used because the low bits of such a generator repeat after a short period.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    std::string folder = root + "/mut/";
    testing::internal::CaptureStdout(); // the skipped names
    for (int round = 0; round < 300; ++round) {
        std::string text = seeds[size_t(round) % std::size(seeds)];
        for (uint32_t edits = 1 + next() % 4; edits > 0; --edits) {
            // May equal the size of the text. That is a valid place to insert, while replacing and
            // erasing check for it and leave the text alone.
            uint32_t at = next() % uint32_t(text.size() + 1);
            switch (next() % 3) {
            case 0:
                if (at < text.size()) text[at] = char(next() & 0xFF);
                break;
            case 1:
                // The new byte can be zero. Calls that take c_str() then see the text only up to
                // that byte, while those given the std::string see it all.
                text.insert(at, 1, char(next() & 0xFF));
                break;
            default:
                if (at < text.size()) text.erase(at, 1);
            }
        }
        IsDropAccepted(text.c_str());
        IsDropKnown(text.c_str());
        int32_t digits = 0;
        std::string split = SplitFrameNumber(text.c_str(), &digits);
        CompPathToPattern(split, "/f/");
        // A mutated range can stand for a huge number of frames, so only patterns of up to 1000
        // are dropped, which keeps the rounds short.
        if (FramePattern(text.c_str()).GetFrameCount() <= 1000) project->DropPattern(text.c_str(), items);
        project->DropFileList({folder + text}, items, 0, false);
        project->DropPatternKestrun((folder + "x.comp").c_str(), text.c_str(), 499, items);

        std::string variable = LuaItemVariable(text.c_str());
        FakeTimeline::Node* node = loaders.NewLoader(text.c_str());
        LoaderMedia& media = loaders.loaders[node].media;
        media.hasMovie = true;
        media.movieFile = text;
        StrBuf lines;
        project->AppendItemScript(FakeTimeline::Base(node), lines, nullptr);
        std::vector<std::vector<std::string>> calls;
        // Assigning to the variable first makes the script fail to compile unless it is a real Lua
        // name.
        EXPECT_EQ(DropRunScript(variable + " = 1\n" + lines.Text(), calls), "") << lines.Text();
        EXPECT_EQ(calls.size(), 2u);
        // EXPECT_EQ does not stop the test, so a round with missing calls or arguments is left
        // here before the indexes below read past the end.
        if (calls.size() != 2 || calls[0].size() < 2 || calls[1].size() < 2) continue;
        std::string expected = text;
        for (char& c : expected)
            if (c == '/') c = '\\';
        // The movie path is a std::string and may hold a zero byte. Text() is read as a C text, so
        // such a byte has to be written as an escape to come back whole; only slashes may differ
        // from the input.
        EXPECT_EQ(calls[0][1], expected);
        EXPECT_EQ(calls[1][1], std::string(text.c_str())); // library names are C texts
    }
    // Ends the capture begun before the loop and drops the text, so a later test can start a
    // capture of its own.
    testing::internal::GetCapturedStdout();
}

} // namespace
