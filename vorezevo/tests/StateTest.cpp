// States, frame mappings, attributes and codecs, through the registered request handlers of the
// application object and the process worker (on FFmpeg).
#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Calls a request of the application object as a local call; its reply values.
ScriptArgs CallRequest(const char* name, const ScriptVal& first = ScriptVal(),
                       const ScriptVal& second = ScriptVal()) {
    // A failed EXPECT does not leave the function, so the handler call below still needs its own
    // test for a null symbol.
    ScriptSymbol* symbol = KsVORezevoApp::s_Info.FindSymbol(name, 0);
    EXPECT_NE(symbol, nullptr) << name;
    ScriptArgs args;
    // A nil argument makes no key at all, so the handler sees it as missing rather than as a
    // stored nil.
    if (!first.IsNil()) args.FindKey(1.0) = first;
    if (!second.IsNil()) args.FindKey(2.0) = second;
    if (symbol) symbol->m_Handler(nullptr, args, symbol, false);
    return args;
}
// For requests that read named arguments such as "codecID" beside the numbered ones. The handler
// puts its reply into the caller's own table, and a copy of that is returned.
ScriptArgs CallRequestWith(const char* name, ScriptArgs& args) {
    ScriptSymbol* symbol = KsVORezevoApp::s_Info.FindSymbol(name, 0);
    symbol->m_Handler(nullptr, args, symbol, false);
    return args;
}
// Reply n lies under key -n, so the first one is at -1. The result refers into args: use it within
// the same statement or copy it when args is a temporary.
const ScriptVal& Reply(const ScriptArgs& args, int n = 1) {
    return args.FindKeyConst(double(-n));
}

// POSIX shared memory names begin with a slash, and Linux keeps the objects as files in /dev/shm,
// so joining the two strings gives the path.
bool ShmExists(const std::string& name) {
    return access(("/dev/shm" + name).c_str(), F_OK) == 0;
}

// The state outlives the reply table that brought it, with one reference that now belongs to the
// caller. Each test gives it back with ReleaseState or Release().
QT_Msg* NewTestState() {
    ScriptArgs reply = CallRequest("NewState");
    return QT_Msg::FromValue(Reply(reply));
}

// Shared with FirstTakenThenRandom, which is installed as a plain function pointer and so can
// carry no data of its own.
std::string s_TakenName;
int s_NameCalls = 0;
// Offers the occupied name once and random ones afterwards, which forces exactly one collision.
// s_NameCalls must be 0 when it is installed.
std::string FirstTakenThenRandom() {
    return s_NameCalls++ == 0 ? s_TakenName : RandomMapName();
}
} // namespace

TEST(VORezevoState, RequestTableHasTheTwentyFourMethodsOnTheOwnerThread) {
    int count = 0;
    // The requests form a linked list from m_Symbols through m_Next. A request added to or taken
    // from the class changes the count and has to be matched here.
    for (ScriptSymbol* symbol = KsVORezevoApp::s_Info.m_Symbols; symbol; symbol = symbol->m_Next) {
        ++count;
        EXPECT_EQ(symbol->m_Flags, 0x300001u) << symbol->m_Name;
    }
    EXPECT_EQ(count, 24);
    EXPECT_STREQ(KsVORezevoApp::s_Info.m_Name, "orvelVORezevo");
}

// Three wrong arguments are tried: a live object of another class, a number and nil. None may be
// taken for a state, and the refusals differ by request: false, no reply value at all, or nil.
TEST(VORezevoState, ArgumentsThatAreNoLiveStateAreRefused) {
    KsVORezevoApp* app = new KsVORezevoApp;
    // The test holds its own reference so that the object stays alive while handlers receive it in
    // argument tables; DecRef at the end gives it back.
    app->IncRef();
    for (const ScriptVal& notState :
         {ScriptVal(static_cast<ScriptObject*>(app)), ScriptVal(12), ScriptVal()}) {
        // ToBoolean gets true as its fallback, so a missing reply fails the check and only a real
        // false passes.
        EXPECT_FALSE(Reply(CallRequest("DisposeState", notState)).ToBoolean(true));
        EXPECT_EQ(CallRequest("ReleaseState", notState).GetReturnCount(), 0u);
        EXPECT_EQ(CallRequest("ReleaseMapFile", notState).GetReturnCount(), 0u);
        EXPECT_EQ(CallRequest("GetStateAttrs", notState).GetReturnCount(), 0u);
        EXPECT_TRUE(Reply(CallRequest("GetCodecList", notState)).IsNil());
        EXPECT_FALSE(Reply(CallRequest("DisposeCodecList", notState)).ToBoolean(true));
        EXPECT_FALSE(Reply(CallRequest("GetCodecInfo", notState)).ToBoolean(true));
    }
    app->DecRef();
}

TEST(VORezevoState, NewStatesAreIndependentAndDisposeTwiceAnswersTrue) {
    QT_Msg* a = NewTestState();
    QT_Msg* b = NewTestState();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // The reply table is gone by now, so the single reference left is the one the client owns.
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(a->codecType, FourCC("cvid"));
    EXPECT_EQ(a->quality, 75);
    EXPECT_EQ(a->frameTime, -1);
    // Disposing does not destroy the object: the client's reference still holds it, so the second
    // call finds a live state and answers true again.
    EXPECT_TRUE(Reply(CallRequest("DisposeState", ScriptVal(static_cast<ScriptObject*>(a)))).ToBoolean());
    EXPECT_TRUE(Reply(CallRequest("DisposeState", ScriptVal(static_cast<ScriptObject*>(a)))).ToBoolean());
    // Taken while both states exist, which is why the last check expects two fewer.
    const int live = QT_Msg::LiveCount();
    // A reference the scripting library holds survives a client that gives the state back twice.
    b->Use();
    // Use() raised the count from 1 to 2. The first ReleaseState takes the client's reference,
    // leaving 1, and the second must take nothing, or the state would die under its remaining
    // holder.
    CallRequest("ReleaseState", ScriptVal(static_cast<ScriptObject*>(b)));
    CallRequest("ReleaseState", ScriptVal(static_cast<ScriptObject*>(b)));
    EXPECT_EQ(b->RefCount(), 1);
    CallRequest("ReleaseState", ScriptVal(static_cast<ScriptObject*>(a)));
    // Gives back the reference taken with Use(), the last one, so b is destroyed here.
    b->Release();
    EXPECT_EQ(QT_Msg::LiveCount(), live - 2);
}

// A server killed or crashed leaves its mappings: the next one to start removes this user's whose
// process is gone, and only those.
TEST(VORezevoState, MappingsOfServersThatAreGoneAreRemovedAtStart) {
    // The child exits at once and is then reaped by waitpid, so its process id belongs to nobody.
    // Without the wait it would remain as a zombie and its id would still count as existing.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string tag = ".stale-test-" + std::to_string(getpid());
    // The process id is read from the part after the first dot. Removal needs a plain number there
    // whose process is gone: this process and its parent are alive, one name has no number at all,
    // and in ".x" plus the id a letter comes first.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"/orvelVORezevo." + std::to_string(child) + tag, true},
        {"/orvelVORezevo." + std::to_string(getpid()) + tag, false},
        {"/orvelVORezevo." + std::to_string(getppid()) + tag, false},
        {"/orvelVORezevo" + tag, false},
        {"/orvelVORezevo.x" + std::to_string(child) + tag, false},
    };
    for (const auto& c : cases) {
        // O_EXCL makes the test stop if an object of that name already exists, so the outcome
        // below concerns objects made here.
        const int fd = shm_open(c.name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << c.name;
        close(fd);
    }
    // At least one, not exactly one: mappings left behind by real servers of this user may be
    // removed in the same call.
    EXPECT_GE(RemoveStaleFrameMappings(), 1);
    for (const auto& c : cases) {
        // Opening without O_CREAT fails once the name is gone, which is the test for removal. The
        // survivors are unlinked here so that the test leaves nothing behind.
        const int fd = shm_open(c.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
        EXPECT_EQ(fd < 0, c.removed) << c.name;
        if (fd >= 0) {
            close(fd);
            shm_unlink(c.name.c_str());
        }
    }
}

TEST(VORezevoState, MappingsHaveRandomPrivateNamesAndLeaveNothingInDevShm) {
    QT_Msg* a = NewTestState();
    QT_Msg* b = NewTestState();
    ASSERT_TRUE(a && b);
    CreateFrameMapping(*a, 4096);
    CreateFrameMapping(*b, 4096);
    ASSERT_GE(a->mapHandle, 0);
    ASSERT_NE(a->mapView, nullptr);
    EXPECT_NE(a->mapName, b->mapName);
    // A name is a fixed prefix, the process id, a dot and 32 lower-case hexadecimal digits. With
    // process id 1234 the owner part has 20 characters and the name 52. The id is what
    // RemoveStaleFrameMappings goes by.
    const std::string owner = "/orvelVORezevo." + std::to_string(getpid()) + ".";
    for (const std::string& name : {a->mapName, b->mapName}) {
        ASSERT_EQ(name.size(), owner.size() + 32u);
        EXPECT_EQ(name.rfind(owner, 0), 0u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", owner.size()), std::string::npos);
    }
    struct stat info {};
    // The permission bits and the owner together keep other ordinary users from opening the
    // frames, even if they learn the name.
    ASSERT_EQ(fstat(a->mapHandle, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    ScriptVal attrs = GetStateAttrTable(*a);
    EXPECT_STREQ(attrs.FindKeyConst("MapName").ToString(""), a->mapName.c_str());
    EXPECT_EQ(attrs.FindKeyConst("MapSize").ToInteger(0), 4096);

    // Released by ReleaseMapFile, by DisposeState and by the destruction of a state.
    const std::string nameA = a->mapName, nameB = b->mapName;
    // The names were copied beforehand because the state's own mapName changes with its mapping.
    // ReleaseMapFile drops the mapping and leaves the state usable.
    CallRequest("ReleaseMapFile", ScriptVal(static_cast<ScriptObject*>(a)));
    EXPECT_FALSE(ShmExists(nameA));
    EXPECT_TRUE(GetStateAttrTable(*a).FindKeyConst("MapName").IsNil());
    // The counter moves by one for the new mapping, and the name is a fresh one: a released name
    // is not taken up again.
    const uint32_t before = g_QTMapCount.load();
    CreateFrameMapping(*a, 4096);
    EXPECT_EQ(g_QTMapCount.load(), before + 1) << "a new mapping after the release";
    EXPECT_NE(a->mapName, nameA);
    const std::string again = a->mapName;
    // DisposeState removes the mapping although the object itself lives on until a->Release() at
    // the end. The mapping of b must not be touched by it.
    EXPECT_TRUE(Reply(CallRequest("DisposeState", ScriptVal(static_cast<ScriptObject*>(a)))).ToBoolean());
    EXPECT_FALSE(ShmExists(again));
    EXPECT_TRUE(ShmExists(nameB));
    // The last reference goes, and the destruction of the state removes its mapping without any
    // request.
    b->Release();
    EXPECT_FALSE(ShmExists(nameB));
    a->Release();
}

TEST(VORezevoState, MappingSkipsATakenNameAndGrowsForALargerFrame) {
    QT_Msg state;
    s_TakenName = RandomMapName();
    // The test itself occupies the name, so the first attempt of CreateFrameMapping finds it in
    // use.
    int fd = shm_open(s_TakenName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    s_NameCalls = 0;
    SetMapNameSource(&FirstTakenThenRandom);
    const uint32_t before = g_QTMapCount.load();
    CreateFrameMapping(state, 100);
    // The name source is shared by the whole process; null brings back the standard one before any
    // later mapping is made.
    SetMapNameSource(nullptr);
    // Two steps: one for the attempt with the taken name and one for the attempt that succeeded.
    // From 5 the counter would go to 7.
    EXPECT_EQ(g_QTMapCount.load(), before + 2);
    EXPECT_NE(state.mapName, s_TakenName);
    EXPECT_GE(state.mapHandle, 0);
    close(fd);
    shm_unlink(s_TakenName.c_str());

    const std::string small = state.mapName;
    // 50 bytes fit into the mapping made for 100, so nothing changes. The next call asks for 1 <<
    // 20 = 1048576 bytes and has to replace it, which also removes the smaller one from /dev/shm.
    CreateFrameMapping(state, 50);
    EXPECT_EQ(state.mapName, small) << "a mapping as large is kept";
    CreateFrameMapping(state, 1 << 20);
    EXPECT_NE(state.mapName, small);
    EXPECT_FALSE(ShmExists(small));
    EXPECT_EQ(state.mapSize, 1u << 20);
    static_cast<char*>(state.mapView)[(1 << 20) - 1] = 1; // the whole frame fits
    const std::string large = state.mapName;
    // Works on states that still exist: the state here is a local object whose destructor has not
    // run yet.
    ReleaseAllFrameMappings();
    EXPECT_FALSE(ShmExists(large));
}

TEST(VORezevoState, AttributeTableCases) {
    QT_Msg* state = NewTestState();
    ASSERT_NE(state, nullptr);
    const ScriptVal stateValue(static_cast<ScriptObject*>(state));
    // The tables are applied one after another to the same state, so each case builds on what the
    // earlier ones left behind.
    auto apply = [&](const ScriptVal& table) { CallRequest("SetStateAttrs", stateValue, table); };

    // A fresh state.
    ScriptVal fresh = Reply(CallRequest("GetStateAttrs", stateValue));
    // A fresh state has no mapping and no chosen codec, and those attributes are left out rather
    // than given as empty values.
    EXPECT_TRUE(fresh.FindKeyConst("MapName").IsNil());
    EXPECT_TRUE(fresh.FindKeyConst("MapSize").IsNil());
    EXPECT_TRUE(fresh.FindKeyConst("CodecID").IsNil());
    EXPECT_EQ(fresh.FindKeyConst("use_vidtrack_num").ToInteger(0), 1);
    EXPECT_EQ(fresh.FindKeyConst("XScale").ToNumber(0), 1.0);

    ScriptVal table(SVT_Table);
    // A name beginning with "qt" stands for the four-character code that follows, here 'v210'.
    table.FindKey("PixelFormat") = "qtv210";
    // The fraction is cut off, not rounded: 80.7 becomes 80. The boolean below likewise turns into
    // track number 1.
    table.FindKey("Quality") = 80.7;
    table.FindKey("use_vidtrack_num") = true;
    const uint32_t lookups = CodecLookupCount();
    apply(table);
    EXPECT_EQ(CodecLookupCount(), lookups) << "no CodecID: the worker is not asked";
    EXPECT_EQ(state->pixelFormat, FourCC("v210"));
    EXPECT_EQ(state->quality, 80);
    EXPECT_EQ(state->videoTrackNum, 1);
    ScriptVal attrs = Reply(CallRequest("GetStateAttrs", stateValue));
    // Four-character codes travel as the script's function type, so they are read with ToFunction
    // and not with ToInteger.
    EXPECT_EQ(attrs.FindKeyConst("PixelFormat").ToFunction(0), FourCC("v210"));
    EXPECT_TRUE(attrs.FindKeyConst("PixMapPixelFormat").IsFunction());

    // An empty table derives the format again from the kept name.
    state->pixelFormat = 0;
    // The field was cleared directly, behind the state's back. The table brings no "PixelFormat",
    // so 'v210' can only come from the name stored by the earlier call.
    apply(ScriptVal(SVT_Table));
    EXPECT_EQ(state->pixelFormat, FourCC("v210"));
    apply(ScriptVal(5)); // not a table: nothing
    EXPECT_EQ(state->quality, 80);

    // Names match by exact case, so "BIT32" gives 0, and that 0 replaces the format of the case
    // before. The "bit" names are looked up, as "bit48" to 'b48r' shows, while "qt2vuy" just loses
    // its prefix.
    struct {
        const char* name;
        uint32_t format;
    } formats[] = {
        {"bit32", 32}, {"BIT32", 0}, {"bit24", 24}, {"qt2vuy", FourCC("2vuy")}, {"bit48", FourCC("b48r")}};
    for (const auto& c : formats) {
        ScriptVal t(SVT_Table);
        t.FindKey("PixelFormat") = c.name;
        apply(t);
        EXPECT_EQ(state->pixelFormat, c.format) << c.name;
    }

    // Codec identifiers: exact case; the settings block under the given id is kept regardless.
    const bool haveH264 = [] {
        // Which encoders exist depends on the FFmpeg in use, so the checks of a successful
        // selection run only if this one is offered.
        for (const CodecRow* row : AvailableCodecs())
            if (CodecIdentifier(*row) == "H.264_avc1") return true;
        return false;
    }();
    ScriptVal lower(SVT_Table);
    lower.FindKey("CodecID") = "h.264_avc1";
    // The worker is asked, hence one more look-up, but no identifier matches in this case, so the
    // state keeps its empty id and the 'cvid' it started with.
    apply(lower);
    EXPECT_EQ(CodecLookupCount(), lookups + 1);
    EXPECT_TRUE(state->codecId.IsEmpty());
    EXPECT_EQ(state->codecType, FourCC("cvid"));
    ScriptVal exact(SVT_Table);
    exact.FindKey("CodecID") = "H.264_avc1";
    apply(exact);
    if (haveH264) {
        EXPECT_TRUE(state->codecId == "H.264_avc1");
        EXPECT_EQ(state->codecType, FourCC("avc1"));
        EXPECT_STREQ(Reply(CallRequest("GetStateAttrs", stateValue)).FindKeyConst("CodecID").ToString(""),
                     "H.264_avc1");
    }
    EXPECT_EQ(state->codecList, nullptr) << "the look-up releases its list";
    std::string bytes(200, 'x');
    ScriptVal withSettings(SVT_Table);
    withSettings.FindKey("CodecID") = "Nothing_none";
    ScriptVal blocks(SVT_Table);
    // The block lies under the same identifier as "CodecID". Although no such codec exists, its
    // 200 bytes are kept.
    blocks.FindKey("Nothing_none") = MemBlock{bytes.data(), 200};
    withSettings.FindKey("CodecSettings") = blocks;
    apply(withSettings);
    // Stops the test if there is no block, because the next line reads through the optional.
    ASSERT_TRUE(state->codecSettings.has_value());
    EXPECT_EQ(state->codecSettings->size(), 200u);
    CallRequest("ReleaseState", stateValue);
}

TEST(VORezevoState, CodecListInfoAndSettings) {
    QT_Msg* state = NewTestState();
    ASSERT_NE(state, nullptr);
    const ScriptVal stateValue(static_cast<ScriptObject*>(state));
    // The same rows the server builds its reply from serve as the expected values, so the test
    // holds for whatever encoders are present.
    const std::vector<const CodecRow*> rows = AvailableCodecs();
    ScriptVal list = Reply(CallRequest("GetCodecList", stateValue));
    ASSERT_TRUE(list.IsTable());
    EXPECT_EQ(list.NumKeys(), int(rows.size()));
    bool sawH264 = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Script tables count from 1, so row i is entry i + 1.
        const ScriptVal& entry = list.FindKeyConst(double(i + 1));
        ASSERT_TRUE(entry.IsTable()) << i;
        std::vector<std::string> keys;
        TableEntry* cursor = nullptr;
        // A null cursor starts the walk and NextKey moves it on. The expected order is that of the
        // character codes, with capitals before small letters.
        while (entry.NextKey(cursor))
            keys.push_back(cursor->GetKey().ToString(""));
        EXPECT_EQ(keys, (std::vector<std::string>{"Compressor", "Name", "compressFlags", "formatFlags",
                                                  "hasCodecSettings", "pixelFormats"}));
        // Name and compressor joined by an underscore give the identifier that "CodecID" takes:
        // "H.264" and "avc1" give "H.264_avc1".
        EXPECT_EQ(std::string(entry.FindKeyConst("Name").ToString("")) + "_" +
                      entry.FindKeyConst("Compressor").ToString(""),
                  CodecIdentifier(*rows[i]));
        EXPECT_FALSE(entry.FindKeyConst("hasCodecSettings").ToBoolean(true));
        const MemBlock formats = entry.FindKeyConst("pixelFormats").ToMemBlock();
        // The formats come as one packed block of four bytes each, so three formats make 12 bytes.
        EXPECT_EQ(formats.size, rows[i]->pixelFormats.size() * 4);
        if (CodecIdentifier(*rows[i]) == "H.264_avc1") {
            sawH264 = true;
            EXPECT_EQ(entry.FindKeyConst("compressFlags").ToInteger(0), 0x800400);
        }
    }
    EXPECT_TRUE(sawH264) << "the client falls back to H.264_avc1";
    EXPECT_TRUE(Reply(CallRequest("DisposeCodecList", stateValue)).ToBoolean());
    // The list went with the first call, so there is nothing left to dispose of. The fallback of
    // true makes sure that a real false was answered.
    EXPECT_FALSE(Reply(CallRequest("DisposeCodecList", stateValue)).ToBoolean(true));

    // An unknown identifier on a fresh state: true (the list's release) and nothing selected.
    QT_Msg* fresh = NewTestState();
    // The codec is a named argument here, not a second numbered one, hence CallRequestWith instead
    // of CallRequest.
    ScriptArgs info;
    info.FindKey(1.0) = static_cast<ScriptObject*>(fresh);
    info.FindKey("codecID") = "Nothing_none";
    EXPECT_TRUE(Reply(CallRequestWith("GetCodecInfo", info)).ToBoolean());
    EXPECT_TRUE(fresh->codecId.IsEmpty());
    // A new table, so that the reply to the unknown codec cannot be mistaken for the reply to this
    // one.
    ScriptArgs known;
    known.FindKey(1.0) = static_cast<ScriptObject*>(fresh);
    known.FindKey("codecID") = "H.264_avc1";
    EXPECT_TRUE(Reply(CallRequestWith("GetCodecInfo", known)).ToBoolean());
    EXPECT_EQ(fresh->codecInfo.compressFlags, 0x800400u);
    fresh->Release();

    // Settings: the table comes back unchanged (a local call has no reply to defer).
    ScriptVal request(SVT_Table);
    request.FindKey("CodecID") = "H.264_avc1";
    ScriptVal blocks(SVT_Table);
    blocks.FindKey("H.264_avc1") = "crf=18";
    request.FindKey("CodecSettings") = blocks;
    ScriptArgs settings = CallRequest("GetCodecSettings", request);
    // The result refers into settings, which is why the reply table is kept in a variable of its
    // own.
    EXPECT_STREQ(Reply(settings).FindKeyConst("H.264_avc1").ToString(""), "crf=18");
    EXPECT_EQ(CallRequest("ShowCodecSettings").GetReturnCount(), 0u);
    state->Release();
}

namespace {
// Written on the worker thread and read on the test's thread, hence atomic.
std::atomic<bool> s_ClosedOnWorker{false};
// Takes the place of closing a movie and records the calling thread. The state's movie pointer is
// not looked at, so a made-up one is enough.
void CloseFakeMovie(QT_Msg&) {
    s_ClosedOnWorker = QTWorker::OnWorkerThread();
}
} // namespace

TEST(VORezevoState, AStateDroppedWithItsMovieOpenIsDisposedOnTheWorker) {
    ASSERT_TRUE(StartQTWorker());
    g_CloseMovieHook = &CloseFakeMovie;
    QT_Msg* state = NewTestState();
    ASSERT_NE(state, nullptr);
    static int fakeMovie;
    // Any address that is not null makes the state count as having its movie open; the hook keeps
    // it from being used as a real movie.
    state->movie = reinterpret_cast<QTMovie*>(&fakeMovie);
    // This drops the last reference. The hook is taken away and the flag read straight afterwards,
    // so the test relies on the release waiting until the worker has closed the movie.
    state->Release();
    g_CloseMovieHook = nullptr;
    EXPECT_TRUE(s_ClosedOnWorker.load());
}
