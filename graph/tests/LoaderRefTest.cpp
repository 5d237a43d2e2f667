// Loader references on comp files written by the test: reading, output selection, reordering,
// copying and taking media over, the file-change test, and the script class "Loader" against
// recording project services on a project that allows changes and on one that refuses them.
#include "graph/LoaderRef.h"
#include "graph/tests/TrackTestSupport.h"
#include "orvel/base/DocScriptSymbol.h"
#include "project/EditHistory.h"
#include "project/GraphServices.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// A comp with the render range and Savers of the given names (each writing "<name>_.tif" in the
// comp's folder; a name ending in '*' is a pass-through Saver) and a chat path.
std::string LoaderRefComp(const char* range, const std::vector<std::string>& savers,
                          const char* chat = "chat\\\\a.txt") {
    // The range is pasted between braces as it stands, so "10, 50" becomes RenderRange = { 10, 50,
    // }.
    std::string text = "Composition {\n\tRenderRange = { " + std::string(range) + ", },\n\tTools = {\n";
    // Taken by value, because the trailing '*' is cut off below and the caller's list must stay
    // unchanged.
    for (std::string name : savers) {
        const bool pass = !name.empty() && name.back() == '*';
        if (pass) name.pop_back();
        // Four backslashes in this source are two in the comp text, which is one escaped backslash
        // to its reader. The file name has no number: Saver2_.tif stands for frames such as
        // Saver2_0010.tif.
        text += "\t\t" + name + " = Saver {\n" + (pass ? "\t\t\tPassThrough = true,\n" : "") +
                "\t\t\tInputs = {\n\t\t\t\tClip = Input {\n\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = "
                "\"Comp:\\\\" +
                name + "_.tif\",\n\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n";
    }
    text += "\t},\n\tCustomData = {\n\t\tPallex = {\n\t\t\tChatPath = \"" + std::string(chat) +
            "\",\n\t\t},\n\t},\n}\n";
    return text;
}

// Records what the loader's script class asks of the project and its media items.
class LoaderRefProjects : public TrackProjects {
public:
    bool AllowChanges(PlxProject*, bool showMessage) override {
        // The script class must ask quietly; a request that would show a message fails the test.
        EXPECT_FALSE(showMessage);
        return allowed;
    }
    void* FindItemByNodeGraph(PlxProject*, BaseNode*) override { return item; }
    // A null item would match a null question here, so the nil that ReadingMembers expects without
    // an item has to come from the loader's own check.
    std::string ItemName(void* asked) override { return asked == item ? "shot010" : ""; }
    // The mark in front shows that a file name handed to a script went through this overload.
    std::string MakeFullPath(PlxProject*, const char* path) override { return "full:" + std::string(path); }
    // With the prefix kept, a relative name lands in the test's folder.
    std::string MakeFullPath(PlxProject*, const char* path, bool keepMapped) override {
        calls.push_back(std::string("fullPath ") + path + (keepMapped ? " keep" : ""));
        // Absolute paths pass unchanged. Others are put straight behind the folder, which is why
        // the folder needs its closing slash.
        return path[0] == '/' ? path : folder + path;
    }
    void SetNeedsSaving(PlxProject*) override { calls.push_back("needsSaving"); }
    void SetItemConversion(void*, bool bypass, int32_t black, int32_t white, float stockGamma,
                           float conversionGamma) override {
        calls.push_back("conversion " + std::to_string(bypass) + " " + std::to_string(black) + " " +
                        std::to_string(white) + " " + Number(stockGamma) + " " + Number(conversionGamma));
    }
    void SetItemSettings(void*, float aspectX, float aspectY, float speed) override {
        calls.push_back("settings " + Number(aspectX) + " " + Number(aspectY) + " " + Number(speed));
    }
    std::string GetItemLUT(void*) override { return lut; }
    void SetItemLUT(void*, const char* file) override { calls.push_back(std::string("lut ") + file); }
    void SetItemStereoMode(void*, const std::vector<std::string>& texts) override {
        std::string call = "stereo";
        for (const std::string& text : texts)
            call += " " + text;
        // The count tells an empty list, "stereo (0)", from a list that holds empty texts.
        calls.push_back(call + " (" + std::to_string(texts.size()) + ")");
    }
    std::string GetItemCreationTime(void*) override { return "20240102-030405"; }
    void SetItemCreationTime(void*, const char* stamp) override {
        calls.push_back(std::string("time ") + stamp);
    }
    std::string GetItemCreationUser(void*) override { return "ana"; }
    void SetItemCreationUser(void*, const char* user) override {
        calls.push_back(std::string("user ") + user);
    }

    // Uses %g so that the expected texts stay short: 0.6 prints as "0.6" and 1 as "1", where
    // std::to_string would give "0.600000" and "1.000000".
    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return text;
    }

    bool allowed = true;
    // Never read; its address serves as an item pointer that is not null.
    char itemTag = 0;
    void* item = &itemTag;
    std::string lut = "film.cube";
    std::string folder; // native, with a closing slash
    std::vector<std::string> calls;
};

// Puts one loader into a project whose services are the recorder above, and offers script-style
// calls on it.
class LoaderRefTest : public TrackTest {
public:
    void SetUp() override {
        TrackTest::SetUp();
        // The temporary folder's path is completed with the slash that MakeFullPath relies on.
        recording.folder = folder.Path() + "/";
        SetProjectServices(&recording);
        node = main->CreateNode("Loader", "Loader1");
        // A node that could not be made leaves the loader null, so the assertion reports it
        // instead of the cast crashing.
        loader = node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
        ASSERT_NE(loader, nullptr);
    }

    std::string Comp(const char* name, const std::string& text) { return folder.Write(name, text); }
    // The loader's records by name.
    std::string Names() const {
        std::string names;
        for (const LoaderRef* ref : loader->refs)
            names += (names.empty() ? "" : ",") + ref->name;
        return names;
    }
    // A member called as scripts call it: methods through CallMember, attributes through their
    // symbol; the first result.
    ScriptVal Method(const char* member, const std::vector<ScriptVal>& arguments = {}) {
        ScriptArgs args;
        // Script arguments are numbered from 1, so the first one goes to key 1.
        for (size_t i = 0; i < arguments.size(); ++i)
            args[double(i + 1)] = arguments[i];
        return ScriptVal(static_cast<ScriptObject*>(loader)).CallMemberA(member, args);
    }
    ScriptVal Attribute(const char* member, const ScriptVal* value = nullptr) {
        ScriptSymbol* symbol = _Loader::s_Info.FindSymbol(member, SSF_ATTRIBUTE);
        // ASSERT can't be used in a function that returns a value, so the failure is noted here
        // and the next line returns nil before the null symbol is used.
        EXPECT_NE(symbol, nullptr) << member;
        if (!symbol) return ScriptVal();
        ScriptArgs args;
        // The attribute's name goes to key 0 and, for a write, the new value to key 1. The last
        // argument of Call tells writing from reading.
        args[0.0] = member;
        if (value) args[1.0] = *value;
        symbol->Call(loader, args, value != nullptr);
        ScriptVal returns = args.GetReturns();
        // The value is read at key -1 of the returned table. An attribute that returns no table
        // reads as nil.
        return returns.IsTable() ? ScriptVal(returns[-1.0]) : ScriptVal();
    }

    TempFolder folder;
    LoaderRefProjects recording;
    BaseNode* node = nullptr;
    _Loader* loader = nullptr;
};

TEST_F(LoaderRefTest, ReadingAReferenceSelectsItsOutputAndListsItsFiles) {
    const std::string comp = Comp("shot.comp", LoaderRefComp("10, 50", {"Saver1", "Saver2"}));
    testing::internal::CaptureStdout();
    // The comp has two Savers, so output 5 is clamped to 1, the second of them.
    EXPECT_TRUE(Method("RefFilename", {ScriptVal(comp.c_str()), ScriptVal(5.0)}).IsNil());
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loader->refs.size(), 1u);
    const LoaderRef* ref = loader->refs[0];
    EXPECT_EQ(ref->output, 1);
    EXPECT_EQ(ref->renderStart, 10);
    EXPECT_EQ(ref->renderEnd, 50);
    ASSERT_EQ(ref->outputs.size(), 2u);
    ASSERT_NE(ref->outputSequence, nullptr);
    // Both ends of the range count: 10 to 50 is 41 files, with index 0 at frame 10 and index 40 at
    // frame 50.
    EXPECT_EQ(ref->outputSequence->GetCount(), 41);
    EXPECT_EQ(ref->outputSequence->GetFrame(0), 10);
    EXPECT_EQ(ref->outputSequence->GetFrame(40), 50);
    // The frame number is padded to four digits and set in front of the extension.
    EXPECT_STREQ(ref->outputSequence->Seek(0), "Saver2_0010.tif");
    EXPECT_NE(console.find("chat '"), std::string::npos) << console;
    EXPECT_NE(ref->chatPath.find("chat\\a.txt"), std::string::npos);
    EXPECT_FALSE(ref->fileTime.year == 0);
    // One path lookup that keeps the prefix is all the project sees. Comparing the whole list also
    // shows that adding a reference this way doesn't mark the project for saving.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"fullPath " + comp + " keep"}));

    // The first reference's sequence is the loader's media, and the length follows it.
    loader->sequence = new FileSequence();
    // The loader has a sequence of its own at this point, so the reference is shown to win over
    // it.
    EXPECT_EQ(loader->MediaSequence(), ref->outputSequence.get());
    EXPECT_EQ(loader->GetLength(), 41);
    EXPECT_NE(loader->GetFrameFilename(0).find("Saver2_0010.tif"), std::string::npos);
    EXPECT_EQ(loader->GetRefOutput(), 1);

    // Reading back the name: first, by index (clamped, negative read as the first), RefGet, count.
    const std::string other = Comp("b.comp", LoaderRefComp("0, 3", {"Saver1"}));
    testing::internal::CaptureStdout();
    Method("RefFilename", {ScriptVal(other.c_str())});
    testing::internal::GetCapturedStdout();
    // Without arguments the call reads a name instead of adding a record.
    EXPECT_STREQ(Method("RefFilename").ToString("?"), comp.c_str());
    // With two records, index 9 is clamped to the last one. A number as first argument reads, a
    // text adds.
    EXPECT_STREQ(Method("RefFilename", {ScriptVal(9.0)}).ToString("?"), other.c_str());
    EXPECT_STREQ(Method("RefFilename", {ScriptVal(-3.0)}).ToString("?"), comp.c_str());
    EXPECT_STREQ(Method("RefGet", {ScriptVal(-3.0)}).ToString("?"), comp.c_str());
    EXPECT_STREQ(Method("RefGet", {ScriptVal(1.7)}).ToString("?"), other.c_str());
    EXPECT_EQ(Method("RefCount").ToNumber(), 2.0);
}

TEST_F(LoaderRefTest, ARangeGivenToRefFilenameIsStoredAfterTheScan) {
    Comp("x.comp", LoaderRefComp("0, 99", {"Saver1"}));
    testing::internal::CaptureStdout();
    // After the name come the output, the switch for the comp range and the range itself, 1 to 20.
    Method("RefFilename",
           {ScriptVal("x.comp"), ScriptVal(0.0), ScriptVal(true), ScriptVal(1.0), ScriptVal(20.0)});
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(loader->refs.size(), 1u);
    const LoaderRef* ref = loader->refs[0];
    // The name stays as the script gave it, while the file holds the path the project services
    // made from it.
    EXPECT_EQ(ref->name, "x.comp");
    EXPECT_EQ(ref->file, recording.folder + "x.comp");
    EXPECT_EQ(ref->useCompRange, 1);
    // The given range replaces the stored numbers once the files are listed. The sequence
    // therefore still has the 100 files of the comp's 0 to 99, and not 20.
    EXPECT_EQ(ref->renderStart, 1);
    EXPECT_EQ(ref->renderEnd, 20);
    ASSERT_NE(ref->outputSequence, nullptr);
    EXPECT_EQ(ref->outputSequence->GetCount(), 100); // scanned over the comp's own range
}

TEST_F(LoaderRefTest, AnUnreadableFileLeavesTheLoaderOnItsOwnSequence) {
    loader->sequence = new FileSequence();
    loader->sequence->AddEntry("own.0001.dpx", 1);
    // The record is added although its file can't be read. It keeps the default range 0 to 100 and
    // has no outputs, which sends MediaSequence and GetLength back to the loader's own single
    // entry.
    loader->AddRef((folder / "missing.comp").c_str(), "missing", -4);
    ASSERT_EQ(loader->refs.size(), 1u);
    EXPECT_EQ(loader->refs[0]->renderStart, 0);
    EXPECT_EQ(loader->refs[0]->renderEnd, 100);
    EXPECT_TRUE(loader->refs[0]->outputs.empty());
    EXPECT_EQ(loader->refs[0]->outputSequence, nullptr);
    EXPECT_EQ(loader->MediaSequence(), loader->sequence);
    EXPECT_EQ(loader->GetLength(), 1);
}

TEST_F(LoaderRefTest, MovingAndRemovingKeepTheFirstRecord) {
    // Each case starts again from a,b,c and gives the expected return value and the order
    // afterwards.
    struct Case {
        const char* what;
        int op; // 0 up, 1 down, 2 remove
        int32_t position;
        int32_t result;
        const char* names;
    };
    // Place 0 is fixed. Moving up from 1 would push the first record away, so it returns 1 and
    // changes nothing; up from 2 swaps b and c and returns 1, the new place. Positions outside the
    // list come back unchanged.
    const Case cases[] = {
        {"up from 1", 0, 1, 1, "a,b,c"},       {"up from 2", 0, 2, 1, "a,c,b"},
        {"up past the end", 0, 3, 3, "a,b,c"}, {"up from -1", 0, -1, -1, "a,b,c"},
        {"down from 0", 1, 0, 0, "a,b,c"},     {"down from 1", 1, 1, 2, "a,c,b"},
        {"down from 2", 1, 2, 2, "a,b,c"},     {"remove 0", 2, 0, 0, "a,b,c"},
        {"remove 2", 2, 2, 0, "a,b"},          {"remove 5", 2, 5, 0, "a,b,c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list holds plain pointers that the loader owns, so the records are deleted before
        // the list is cleared.
        for (LoaderRef* ref : loader->refs)
            delete ref;
        loader->refs.clear();
        for (const char* name : {"a", "b", "c"})
            loader->AddRef("", name, 0);
        // RemoveRef returns nothing, so the comma gives 0 to match the result column of the remove
        // cases.
        const int32_t result = c.op == 0   ? loader->MoveRefUp(c.position)
                               : c.op == 1 ? loader->MoveRefDown(c.position)
                                           : (loader->RemoveRef(c.position), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Names(), c.names);
    }
    // Inserting goes after the position, never before the first record.
    loader->InsertRef("", "i", 0);
    loader->InsertRef("", "j", -5);
    loader->InsertRef("", "k", 99);
    EXPECT_EQ(Names(), "a,j,i,b,c,k");
}

TEST_F(LoaderRefTest, SelectingAnOutputCanPassOverPassThroughSavers) {
    const std::string mixed = Comp("m.comp", LoaderRefComp("0, 1", {"S1*", "S2", "S3*", "S4"}));
    const std::string plain = Comp("p.comp", LoaderRefComp("0, 1", {"P1", "P2"}));
    // Every Saver here is passed through, so skipping finds no candidate and the selection has to
    // stay at 0.
    const std::string passing = Comp("q.comp", LoaderRefComp("0, 1", {"Q1*", "Q2*"}));
    testing::internal::CaptureStdout();
    loader->AddRef(mixed.c_str(), "m", 0);
    // This record and the next start on output 1, so the zeros expected below show that selecting
    // resets the records after the first.
    loader->AddRef(plain.c_str(), "p", 1);
    loader->AddRef(passing.c_str(), "q", 1);
    struct Case {
        int32_t index;
        bool skip;
        int32_t first, second, third;
    };
    // With skip set, the index counts the active Savers alone. In S1*, S2, S3*, S4 those are
    // outputs 1 and 3, so 0 gives 1 and 1 gives 3. Index 7 is clamped to the last active one and
    // -2 to the first.
    const Case cases[] = {
        {0, false, 0, 0, 0}, {2, false, 2, 0, 0}, {0, true, 1, 0, 0},
        {1, true, 3, 0, 0},  {7, true, 3, 0, 0},  {-2, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        loader->SelectRefOutput(c.index, c.skip);
        EXPECT_EQ(loader->refs[0]->output, c.first) << c.index << " " << c.skip;
        EXPECT_EQ(loader->refs[1]->output, c.second);
        EXPECT_EQ(loader->refs[2]->output, c.third);
    }
    loader->refs[1]->output = 1;
    // Reading the comps again must not lose a selection that is still valid.
    loader->RefreshRefs();
    EXPECT_EQ(loader->refs[1]->output, 1);
    testing::internal::GetCapturedStdout();
}

TEST_F(LoaderRefTest, CopiesAndTakingMedia) {
    const std::string two = Comp("two.comp", LoaderRefComp("0, 4", {"A", "B"}));
    testing::internal::CaptureStdout();
    loader->AddRef(two.c_str(), "own", 1);
    loader->AddRef("", "second", 0);
    BaseNode* otherNode = main->CreateNode("Loader", "Loader2");
    auto* other = dynamic_cast<_Loader*>(otherNode->renderNode);
    other->AddRef(two.c_str(), "theirs", 0);
    other->AddRef("", "their second", 0);
    other->AddRef("", "their third", 0);
    testing::internal::GetCapturedStdout();
    // Planted so that the copy can be seen to leave the list of missing frames behind.
    other->refs[0]->missingFrames.push_back({1, 0});

    // Records are overwritten place by place. The loader has two and the other three, so the third
    // is not taken over here.
    loader->CopyRefs(other->refs);
    EXPECT_EQ(Names(), "theirs,their second");
    // It was added with output 1 and the other loader's record is on 0, so the copied record does
    // not bring its selection along.
    EXPECT_EQ(loader->refs[0]->output, 1); // the first keeps its output
    EXPECT_EQ(loader->refs[0]->outputs.size(), 2u);
    EXPECT_TRUE(loader->refs[0]->missingFrames.empty());
    EXPECT_TRUE(loader->refs[0]->chatPath.empty());
    // The file list is held by a smart pointer in each record, so a copy needs a list of its own.
    EXPECT_NE(loader->refs[0]->outputSequence.get(), other->refs[0]->outputSequence.get());

    // Records: copied (the ones without a place appended); the own sequence goes.
    loader->sequence = new FileSequence();
    // Unlike CopyRefs this also appends the third record. The giver keeps all of its own, since
    // records are copied and not moved.
    loader->TakeMedia(other);
    EXPECT_EQ(Names(), "theirs,their second,their third");
    EXPECT_EQ(loader->sequence, nullptr);
    EXPECT_EQ(other->refs.size(), 3u);

    // No records: the sequence moves over and the library's length follows.
    BaseNode* plainNode = main->CreateNode("Loader", "Loader3");
    auto* plain = dynamic_cast<_Loader*>(plainNode->renderNode);
    plain->sequence = new FileSequence();
    for (int32_t i = 1; i <= 7; ++i)
        plain->sequence->AddEntry(("f." + std::to_string(1000 + i) + ".dpx").c_str(), i);
    BaseNode* fresh = main->CreateNode("Loader", "Loader4");
    auto* taker = dynamic_cast<_Loader*>(fresh->renderNode);
    // Kept aside to show that the same object changes hands instead of being copied.
    FileSequence* moved = plain->sequence;
    taker->TakeMedia(plain);
    EXPECT_EQ(taker->sequence, moved);
    // The giver must let go of the pointer, or two loaders would delete one sequence.
    EXPECT_EQ(plain->sequence, nullptr);
    // Seven files were added, so the library the loader sits in now ends at 7.
    EXPECT_EQ(sub->lib->GetEnd(), 7);

    // A clone copies every record deeply.
    auto* clone = new _Loader(loader);
    ASSERT_EQ(clone->refs.size(), 3u);
    EXPECT_NE(clone->refs[0], loader->refs[0]);
    EXPECT_EQ(clone->refs[0]->outputs.size(), 2u);
    // Different addresses show that the outputs were copied too, so deleting the clone leaves the
    // original's outputs alone.
    EXPECT_NE(clone->refs[0]->outputs[0].get(), loader->refs[0]->outputs[0].get());
    clone->DecRef();
}

TEST_F(LoaderRefTest, FileChangedFollowsTheFileTime) {
    const std::string comp = Comp("t.comp", LoaderRefComp("0, 1", {"A"}));
    testing::internal::CaptureStdout();
    LoaderRef* ref = loader->AddRef(comp.c_str(), "t", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ref->FileChanged());
    struct stat info {};
    ASSERT_EQ(stat(comp.c_str(), &info), 0);
    // utimensat takes the access time first and the modification time second. The first is handed
    // back as it was.
    timespec times[2] = {info.st_atim, info.st_mtim};
    // Two whole seconds, so the change shows even where file times are kept in seconds.
    times[1].tv_sec += 2;
    ASSERT_EQ(utimensat(AT_FDCWD, comp.c_str(), times, 0), 0);
    EXPECT_TRUE(ref->FileChanged());
    // A record without a file has nothing to compare and counts as unchanged.
    LoaderRef none;
    EXPECT_FALSE(none.FileChanged());
}

TEST_F(LoaderRefTest, GraphServicesAddAndReadReferences) {
    const std::string comp = Comp("g.comp", LoaderRefComp("5, 9", {"A", "B"}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Graph().AddRef(node, comp.c_str(), "Media:g.comp", 1));
    testing::internal::GetCapturedStdout();
    // A node that isn't a loader is refused with false.
    EXPECT_FALSE(Graph().AddRef(main->CreateNode("ClipV", "v"), comp.c_str(), "x", 0));
    LoaderMedia media;
    ASSERT_TRUE(Graph().ReadLoader(node, &media));
    EXPECT_EQ(media.selectedOutput, 1);
    ASSERT_EQ(media.references.size(), 1u);
    // The name shown to the user and the file on disk are kept apart: the name still has its
    // Media: prefix, while the record's file is the real path.
    EXPECT_EQ(media.references[0].fileName, "Media:g.comp");
    EXPECT_EQ(media.references[0].compIn, 5);
    EXPECT_EQ(media.references[0].compOut, 9);
    // The sequence is lent, not copied. The pointer belongs to the loader's record and must not be
    // used after that record has gone.
    EXPECT_EQ(media.references[0].sequence, loader->refs[0]->outputSequence.get());
    EXPECT_EQ(loader->refs[0]->file, comp);
}

// ---- The script class ----

TEST_F(LoaderRefTest, TheClassHasItsMembersInOrderWithTheirFlagsAndHelp) {
    // The four members with 770 are the ones that later tests assign as well as read.
    const std::vector<std::pair<const char*, uint32_t>> members = {
        {"Name", 258},         {"Length", 258},           {"Filename", 258},     {"GetFilename", 1},
        {"Filename4Proxy", 1}, {"RefFilename", 1},        {"RefGet", 1},         {"RefCount", 1},
        {"KestrunActive", 1},  {"RefAudioFilename", 770}, {"Conversion", 1},     {"Settings", 1},
        {"LUT", 770},          {"StereoMode", 1},         {"CreationTime", 770}, {"CreationUser", 770}};
    // Symbols are linked in front of the class's list, so the list runs from the last registered.
    std::vector<std::string> listed;
    for (ScriptSymbol* symbol = _Loader::s_Info.m_Symbols; symbol; symbol = symbol->m_Next)
        listed.insert(listed.begin(), symbol->m_Name);
    ASSERT_EQ(listed.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& [name, flags] = members[i];
        EXPECT_EQ(listed[i], name);
        ScriptSymbol* symbol = _Loader::s_Info.FindSymbol(name, 0);
        ASSERT_NE(symbol, nullptr) << name;
        // The low 16 bits are compared on their own, because the documented mark is checked
        // separately below.
        EXPECT_EQ(symbol->m_Flags & 0xFFFFu, flags) << name;
        // These two members are the ones registered without help text.
        const bool documented = std::string(name) != "KestrunActive" && std::string(name) != "StereoMode";
        EXPECT_EQ((symbol->m_Flags & SSF_DOCUMENTED) != 0, documented) << name;
    }
    EXPECT_EQ(loader->GetScriptInfo(), &_Loader::s_Info);
    EXPECT_STREQ(_Loader::s_Info.m_Name, "Loader");
}

TEST_F(LoaderRefTest, ReadingMembers) {
    EXPECT_STREQ(Attribute("Name").ToString("?"), "shot010");
    EXPECT_EQ(Attribute("Length").ToNumber(), 0.0);
    // A loader without media answers nil instead of an empty text, so a script can tell the
    // difference.
    EXPECT_TRUE(Attribute("Filename").IsNil()); // no media
    EXPECT_TRUE(Method("GetFilename", {ScriptVal(3.0)}).IsNil());
    EXPECT_TRUE(Method("RefFilename").IsNil()); // no records
    EXPECT_TRUE(Method("RefGet", {ScriptVal(0.0)}).IsNil());
    loader->sequence = new FileSequence();
    loader->sequence->SetFolder("\\media\\", nullptr);
    loader->sequence->SetAffixes("a.", ".dpx");
    for (int32_t i = 1; i <= 3; ++i)
        loader->sequence->AddEntry(("a.000" + std::to_string(i) + ".dpx").c_str(), i);
    EXPECT_EQ(Attribute("Length").ToNumber(), 3.0);
    EXPECT_STREQ(Attribute("Filename").ToString("?"), "full:\\media\\a.0001.dpx");
    // Indexes count from 0, so 2 is the third file. An argument that isn't a number, like "x"
    // below, reads as 0.
    EXPECT_STREQ(Method("GetFilename", {ScriptVal(2.0)}).ToString("?"), "full:\\media\\a.0003.dpx");
    EXPECT_STREQ(Method("GetFilename", {ScriptVal("x")}).ToString("?"), "full:\\media\\a.0001.dpx");
    EXPECT_STREQ(Attribute("LUT").ToString("?"), "film.cube");
    EXPECT_STREQ(Attribute("CreationTime").ToString("?"), "20240102-030405");
    EXPECT_STREQ(Attribute("CreationUser").ToString("?"), "ana");
    EXPECT_TRUE(Attribute("RefAudioFilename").IsNil());
    // Without an item the item's members answer nothing.
    recording.item = nullptr;
    EXPECT_TRUE(Attribute("Name").IsNil());
    EXPECT_TRUE(Attribute("LUT").IsNil());
}

TEST_F(LoaderRefTest, MembersThatReachTheItemOnAnAllowingProject) {
    // An undo record is made first so that the effect of KestrunActive can be seen: it returns
    // true and leaves the undo list empty.
    BeginUndoRecord("edit");
    AddUndoScript("undo()");
    AddRedoScript("redo()");
    EndUndoRecord();
    ASSERT_FALSE(UndoRecords().empty());
    EXPECT_TRUE(Method("KestrunActive").ToBoolean());
    EXPECT_TRUE(UndoRecords().empty());

    // Accepts its arguments but returns nil and adds no record.
    EXPECT_TRUE(Method("Filename4Proxy", {ScriptVal(10.0), ScriptVal(2.0)}).IsNil());
    EXPECT_TRUE(loader->refs.empty());

    const ScriptVal audio("take1.wav"), lut("grade.cube"), stamp("20230405-060708"), user("bo");
    // Two texts are needed for a pair. One text alone, or an empty first text, gives an empty
    // list, so the three calls record (0), (2) and (0).
    Method("StereoMode", {ScriptVal("_L")});
    Method("StereoMode", {ScriptVal("_L"), ScriptVal("_R")});
    Method("StereoMode", {ScriptVal(""), ScriptVal("_R")});
    // Four arguments are one too few, so this call leaves no trace in the list.
    Method("Conversion", {ScriptVal(false), ScriptVal(1.0), ScriptVal(2.0), ScriptVal(3.0)});
    // Five arguments that can't be read as their types fall back to the defaults, recorded as 1 95
    // 685 1 1.
    Method("Conversion", {ScriptVal("a"), ScriptVal("b"), ScriptVal("c"), ScriptVal("d"), ScriptVal("e")});
    // Whole numbers are cut, not rounded: 100.7 becomes 100, and 0.05 turns the bypass off.
    Method("Conversion",
           {ScriptVal(0.05), ScriptVal(100.7), ScriptVal(700.0), ScriptVal(0.6), ScriptVal(1.5)});
    Method("Settings", {ScriptVal("a"), ScriptVal("b"), ScriptVal("c")});
    // One argument short, so nothing is recorded. The call before it has three unusable ones and
    // gives the defaults 1 1 0.
    Method("Settings", {ScriptVal(2.0), ScriptVal(1.0)});
    Attribute("LUT", &lut);
    // The audio name is kept by the loader itself and not by the item, so the project only hears
    // that it needs saving.
    Attribute("RefAudioFilename", &audio);
    Attribute("CreationTime", &stamp);
    Attribute("CreationUser", &user);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{
                                   "stereo (0)", "stereo _L _R (2)", "stereo (0)", "conversion 1 95 685 1 1",
                                   "conversion 0 100 700 0.6 1.5", "settings 1 1 0", "lut grade.cube",
                                   "needsSaving", "time 20230405-060708", "user bo"}));
    EXPECT_STREQ(Attribute("RefAudioFilename").ToString("?"), "take1.wav");
}

TEST_F(LoaderRefTest, ARefusingProjectChangesNothing) {
    recording.allowed = false;
    // The comp is a good one, so the refusal is the one thing that can keep the record from being
    // added.
    const std::string comp = Comp("r.comp", LoaderRefComp("0, 1", {"A"}));
    const ScriptVal audio("take1.wav"), lut("grade.cube"), stamp("20230405-060708"), user("bo");
    EXPECT_TRUE(Method("RefFilename", {ScriptVal(comp.c_str()), ScriptVal(0.0)}).IsNil());
    Method("StereoMode", {ScriptVal("_L"), ScriptVal("_R")});
    Method("Conversion", {ScriptVal(true), ScriptVal(1.0), ScriptVal(2.0), ScriptVal(3.0), ScriptVal(4.0)});
    Method("Settings", {ScriptVal(2.0), ScriptVal(1.0), ScriptVal(0.0)});
    Attribute("LUT", &lut);
    Attribute("RefAudioFilename", &audio);
    Attribute("CreationTime", &stamp);
    Attribute("CreationUser", &user);
    EXPECT_TRUE(loader->refs.empty());
    EXPECT_EQ(loader->refAudioFilename, nullptr);
    // front() is evaluated only when the check fails, and then the list holds at least one call.
    EXPECT_TRUE(recording.calls.empty()) << recording.calls.front();
    // Reading still answers.
    EXPECT_STREQ(Attribute("LUT").ToString("?"), "film.cube");
}

} // namespace
