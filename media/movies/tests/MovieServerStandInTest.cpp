// The movie reader and the movie writer against a stand-in for the movie server in this process,
// reached over a real connection (a socket pair) as the real server is: replies that lie about the
// shared frame or the memory block, a shared object that shrinks behind a kept mapping, refused
// frames, and what the header and the sound carry.
#include "media/movies/MOVImport.h"
#include "media/movies/MovieServerClient.h"
#include "media/movies/MovieServerWriter.h"
#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A shared-memory object as the server makes one for a frame; unlinked at the end.
class StandInShm {
public:
    explicit StandInShm(size_t size) : m_Size(size) {
        static int counter = 0;
        m_Name = "/plx-standin-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        const int fd = shm_open(m_Name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (ftruncate(fd, off_t(size)) == 0) {
            void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) m_View = static_cast<uint8_t*>(view);
        }
        close(fd);
    }
    ~StandInShm() {
        if (m_View) munmap(m_View, m_Size);
        shm_unlink(m_Name.c_str());
    }
    // Changes the object's length (its view here stays as long as it was made).
    void Resize(size_t size) {
        const int fd = shm_open(m_Name.c_str(), O_RDWR | O_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
        close(fd);
    }
    const std::string& Name() const { return m_Name; }
    uint8_t* View() const { return m_View; }
    size_t Size() const { return m_Size; }

private:
    std::string m_Name;
    size_t m_Size;
    uint8_t* m_View = nullptr;
};

class StandInState : public ScriptObject {
public:
    StandInState() { _SetScriptInfo(this, s_Info); }
    ~StandInState() override { RemoteApp::ClearObjectReferences(this); }
    void IncRef() override {}
    void DecRef() override {}
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<StandInState> s_Info;
};
ScriptInfoT<StandInState> StandInState::s_Info(1, "StandInState", "", "");

// The server's application object: answers what the test sets and records what it is sent. Its
// requests run on the connection's thread; the test reads the records after its call returned.
class StandInServer : public ScriptObject {
public:
    StandInServer() { _SetScriptInfo(this, s_Info); }
    ~StandInServer() override { RemoteApp::ClearObjectReferences(this); }
    void IncRef() override {}
    void DecRef() override {}
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<StandInServer> s_Info;

    std::mutex lock;
    StandInState state;
    ScriptVal headerAttrs;           // "GetStateAttrs" of a movie being read
    ScriptVal frameReply;            // "LoadFrame"
    ScriptVal writerAttrs;           // "GetStateAttrs" of a movie being written
    bool writing = false;            // set by "SaveHeader"
    bool acceptHeader = true;        // "SaveHeader" answers this
    std::vector<int> refuse;         // frame indices that "SaveFrame" refuses
    const StandInShm* shm = nullptr; // read back at "SaveFrame"
    // Records.
    ScriptVal savedHeader;
    std::vector<int> savedFrames;
    std::vector<std::vector<uint8_t>> savedPixels; // the mapping's or "RawDataIn" bytes at "SaveFrame"
    std::vector<int> soundSamples;
    int releaseMapFile = 0;
    std::string pixelFormat; // the last "PixelFormat" asked for with "SetStateAttrs"
};
ScriptInfoT<StandInServer> StandInServer::s_Info(1, "StandInServer", "", "");

// The movie's own pixel format: 10-bit 4:2:2 packed, which the reader does not convert.
const uint64_t kStandInNativeFormat = MovieFourCC("v210");

StandInServer& StandIn(void* object) {
    return *static_cast<StandInServer*>(object);
}
void StandInNewState(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(&StandIn(object).state);
}
void StandInTrue(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(true);
}
void StandInCodecList(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal list(SVT_Table);
    const char* codecs[][2] = {{"H.264", "avc1"}, {"Photo - JPEG", "jpeg"}};
    for (int i = 0; i < 2; ++i) {
        ScriptVal& entry = list.FindKey(double(i + 1));
        entry = ScriptVal(SVT_Table);
        entry.FindKey("Name") = codecs[i][0];
        entry.FindKey("Compressor") = codecs[i][1];
    }
    args.Return(list);
}
void StandInGetStateAttrs(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    args.Return(server.writing ? server.writerAttrs : server.headerAttrs);
}
void StandInSetStateAttrs(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    const char* format = args.FindKeyConst(2.0).FindKeyConst("PixelFormat").ToString(nullptr);
    if (format) server.pixelFormat = format;
    args.ReturnBoolean(true);
}
// As the server does for a 10-bit movie: the frame comes as 8-bit ARGB only when the state asked
// for it, else in the movie's own packed format.
void StandInLoadFrame(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    ScriptVal reply = server.frameReply;
    if (server.pixelFormat != "bit32" && reply.IsTable())
        reply.FindKey("PixMapPixelFormat") = ScriptVal(SVT_Function, &kStandInNativeFormat);
    args.Return(reply);
}
void StandInReleaseMapFile(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    ++server.releaseMapFile;
    args.ReturnBoolean(true);
}
void StandInSaveHeader(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    server.savedHeader = args.FindKeyConst(3.0);
    server.writing = server.acceptHeader;
    args.ReturnBoolean(server.acceptHeader);
}
void StandInSaveFrame(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    const int n = int(args.FindKeyConst(2.0).ToNumber(-1));
    server.savedFrames.push_back(n);
    const ScriptVal& raw = args.FindKeyConst(3.0).FindKeyConst("RawDataIn");
    if (raw.IsMemBlock()) {
        const MemBlock block = raw.ToMemBlock();
        const auto* bytes = static_cast<const uint8_t*>(block.data);
        server.savedPixels.emplace_back(bytes, bytes + block.size);
    } else if (server.shm) {
        server.savedPixels.emplace_back(server.shm->View(), server.shm->View() + server.shm->Size());
    }
    bool refused = false;
    for (int r : server.refuse)
        refused = refused || r == n;
    args.ReturnBoolean(!refused);
}
void StandInSaveAudio(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StandInServer& server = StandIn(object);
    std::scoped_lock lock(server.lock);
    server.soundSamples.push_back(int(args.FindKeyConst(2.0).FindKeyConst("NumSamples").ToNumber(-1)));
    args.ReturnBoolean(true);
}

ScriptSymbol s_StandInNewState(1, "NewState", SSF_METHOD, &StandInNewState, StandInServer::s_Info);
ScriptSymbol s_StandInReleaseState(2, "ReleaseState", SSF_METHOD, &StandInTrue, StandInServer::s_Info);
ScriptSymbol s_StandInSetStateAttrs(3, "SetStateAttrs", SSF_METHOD, &StandInSetStateAttrs,
                                    StandInServer::s_Info);
ScriptSymbol s_StandInGetCodecList(4, "GetCodecList", SSF_METHOD, &StandInCodecList, StandInServer::s_Info);
ScriptSymbol s_StandInDisposeCodecList(5, "DisposeCodecList", SSF_METHOD, &StandInTrue,
                                       StandInServer::s_Info);
ScriptSymbol s_StandInLoadHeader(6, "LoadHeader", SSF_METHOD, &StandInTrue, StandInServer::s_Info);
ScriptSymbol s_StandInIsThisFormat(7, "IsThisFormat", SSF_METHOD, &StandInTrue, StandInServer::s_Info);
ScriptSymbol s_StandInGetStateAttrs(8, "GetStateAttrs", SSF_METHOD, &StandInGetStateAttrs,
                                    StandInServer::s_Info);
ScriptSymbol s_StandInLoadFrame(9, "LoadFrame", SSF_METHOD, &StandInLoadFrame, StandInServer::s_Info);
ScriptSymbol s_StandInReleaseMapFile(10, "ReleaseMapFile", SSF_METHOD, &StandInReleaseMapFile,
                                     StandInServer::s_Info);
ScriptSymbol s_StandInDisposeState(11, "DisposeState", SSF_METHOD, &StandInTrue, StandInServer::s_Info);
ScriptSymbol s_StandInSaveHeader(12, "SaveHeader", SSF_METHOD, &StandInSaveHeader, StandInServer::s_Info);
ScriptSymbol s_StandInSaveFrame(13, "SaveFrame", SSF_METHOD, &StandInSaveFrame, StandInServer::s_Info);
ScriptSymbol s_StandInSaveAudio(14, "SaveAudio", SSF_METHOD, &StandInSaveAudio, StandInServer::s_Info);

// The stand-in, served on one end of a connected pair and installed as the movie server through
// the other. Its connection goes before the stand-in does.
class MovieServerStandIn : public ::testing::Test {
public:
    void SetUp() override {
        SetMovieServerWriterFactoryForTest({});
        m_Pair = std::make_unique<AppPair>();
        // Requests may wait for frames of several megabytes under the sanitizers.
        m_Pair->a->SetTimeOut(0);
        m_Pair->b->SetTimeOut(0);
        const uint32_t id = m_Pair->a->IncLocalRef(&m_Server)->m_ID;
        RemoteObject* proxy = m_Pair->b->IncRemoteRef(id);
        ScriptVal server;
        server.Set(SVT_RemoteObject, &proxy); // takes its own count
        m_Pair->b->DecRemoteRef(id);
        testing::internal::CaptureStdout();
        UseMovieServerForTest(server);
        m_CodecLines = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(MovieServerObject().IsRemoteObject());
    }
    void TearDown() override {
        DropMovieServer();
        m_Pair.reset();
    }

    StandInServer m_Server;
    std::unique_ptr<AppPair> m_Pair;
    std::string m_CodecLines;
    TempFolder m_Folder;
};

// A pixel format as the server sends it: a function value carrying the code.
ScriptVal StandInFormat(uint32_t code) {
    const uint64_t payload = code;
    return ScriptVal(SVT_Function, &payload);
}

constexpr uint32_t kStandInWidth = 50, kStandInHeight = 8;
constexpr uint32_t kStandInRow = 208; // 50 × 4 rounded up to 16, as the server pads its rows

// The ARGB pixel the stand-in delivers at (x, y), and what the reader makes of it.
void StandInArgb(uint8_t* pixel, uint32_t x, uint32_t y) {
    pixel[0] = 0x80;
    pixel[1] = uint8_t(x);
    pixel[2] = uint8_t(100 + y);
    pixel[3] = uint8_t(x ^ (y * 16));
}
void FillStandInFrame(uint8_t* bytes) {
    for (uint32_t y = 0; y < kStandInHeight; ++y)
        for (uint32_t x = 0; x < kStandInWidth; ++x)
            StandInArgb(bytes + y * kStandInRow + x * 4, x, y);
}
// A movie of ten stand-in frames: its header, and truthful replies that deliver every frame from a
// new shared object filled with the stand-in's frame (null View when it could not be made).
std::unique_ptr<StandInShm> ServeStandInMovie(StandInServer& server) {
    auto shm = std::make_unique<StandInShm>(size_t(kStandInRow) * kStandInHeight);
    server.headerAttrs = ScriptVal(SVT_Table);
    server.headerAttrs.FindKey("Width") = double(kStandInWidth);
    server.headerAttrs.FindKey("Height") = double(kStandInHeight);
    server.headerAttrs.FindKey("NumFrames") = 10.0;
    if (!shm->View()) return shm;
    FillStandInFrame(shm->View());
    server.frameReply = ScriptVal(SVT_Table);
    server.frameReply.FindKey("MapName") = shm->Name().c_str();
    server.frameReply.FindKey("MapSize") = double(shm->Size());
    server.frameReply.FindKey("RowModulo") = double(kStandInRow);
    server.frameReply.FindKey("PixMapPixelFormat") = StandInFormat(32);
    return shm;
}
// Rows of the reader's buffer that differ from the delivered frame.
int StandInWrongRows(const uint8_t* rgb, int32_t rowBytes) {
    int wrong = 0;
    for (uint32_t y = 0; y < kStandInHeight; ++y) {
        bool same = true;
        for (uint32_t x = 0; x < kStandInWidth; ++x) {
            uint8_t argb[4];
            StandInArgb(argb, x, y);
            const uint8_t* out = rgb + size_t(y) * size_t(rowBytes) + x * 3;
            same = same && out[0] == argb[1] && out[1] == argb[2] && out[2] == argb[3];
        }
        wrong += same ? 0 : 1;
    }
    return wrong;
}

TEST_F(MovieServerStandIn, TheReaderRefusesLyingFrameRepliesWithoutReadingPastTheEnd) {
    EXPECT_NE(m_CodecLines.find(" codec 'Photo - JPEG' ('jpeg')\n"), std::string::npos) << m_CodecLines;
    m_Server.headerAttrs = ScriptVal(SVT_Table);
    m_Server.headerAttrs.FindKey("Width") = double(kStandInWidth);
    m_Server.headerAttrs.FindKey("Height") = double(kStandInHeight);
    m_Server.headerAttrs.FindKey("NumFrames") = 10.0;
    m_Server.headerAttrs.FindKey("CodecID") = "Stand-in_sti1";
    const size_t frameBytes = size_t(kStandInRow) * kStandInHeight;
    std::vector<uint8_t> frame(frameBytes);
    FillStandInFrame(frame.data());

    // A memory block larger than the frame, for a row step that claims to fit it.
    std::vector<uint8_t> large(4096);
    struct Case {
        const char* name;
        std::function<void(ScriptVal& reply, const StandInShm& shm)> lie; // on a truthful mapped reply
        bool decodes;
        const char* console = nullptr; // what decoding prints, when it matters
    } cases[] = {
        {"the truth, mapped", [](ScriptVal&, const StandInShm&) {}, true},
        {"the truth, in a memory block",
         [&](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("MapName") = ScriptVal();
             reply.FindKey("MapSize") = ScriptVal();
             reply.FindKey("RawDataOut") = ScriptVal(MemBlock{frame.data(), uint32_t(frameBytes)});
         },
         true},
        {"no pixel format: ARGB",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("PixMapPixelFormat") = ScriptVal(); }, true},
        {"RowModulo below width × 4",
         [](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("RowModulo") = double(kStandInWidth * 4 - 1);
         },
         false},
        {"MapSize short of the last row's padding",
         [&](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("MapSize") = double(kStandInRow * (kStandInHeight - 1) + kStandInWidth * 4);
         },
         true},
        {"MapSize one row short",
         [&](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("MapSize") = double(frameBytes - kStandInRow);
         },
         false},
        {"MapSize beyond the shared object",
         [&](ScriptVal& reply, const StandInShm&) { reply.FindKey("MapSize") = double(frameBytes + 65536); },
         false},
        {"RawDataOut one byte short of the last row's pixels",
         [&](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("MapName") = ScriptVal();
             const uint32_t needed = kStandInRow * (kStandInHeight - 1) + kStandInWidth * 4;
             reply.FindKey("RawDataOut") = ScriptVal(MemBlock{frame.data(), needed - 1});
         },
         false},
        {"an unknown PixMapPixelFormat",
         [](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("PixMapPixelFormat") = StandInFormat(MovieFourCC("xyzw"));
         },
         false},
        {"16-bit 'b64a' rows",
         [](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("PixMapPixelFormat") = StandInFormat(MovieFourCC("b64a"));
         },
         false},
        {"a MapName that does not exist",
         [](ScriptVal& reply, const StandInShm& shm) {
             reply.FindKey("MapName") = (shm.Name() + "-gone").c_str();
         },
         false},
        {"a MapName with a folder in it",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("MapName") = "/../../etc/passwd"; }, false},
        {"neither MapName nor RawDataOut",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("MapName") = ScriptVal(); }, false},
        {"a negative RowModulo",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("RowModulo") = -208.0; }, false},
        {"a RowModulo beyond any size",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("RowModulo") = 1.0e300; }, false},
        {"a MapSize that is text",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("MapSize") = "4096"; }, false},
        {"a MapSize that is no number",
         [](ScriptVal& reply, const StandInShm&) { reply.FindKey("MapSize") = std::nan(""); }, false},
        // 7 rows of this step are 2^64 + 2560 bytes: in 64 bits the product wraps to 2560.
        {"a RowModulo whose product with the rows wraps",
         [&](ScriptVal& reply, const StandInShm&) {
             reply.FindKey("MapName") = ScriptVal();
             reply.FindKey("RawDataOut") = ScriptVal(MemBlock{large.data(), uint32_t(large.size())});
             reply.FindKey("RowModulo") = 2635249153387079168.0;
         },
         false,
         "ERROR: movie frame refused: the server's reply (format 0x20, row step 2635249153387079168, 50x8) "
         "does "
         "not fit its 4096 bytes of pixels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInShm shm(frameBytes);
        ASSERT_NE(shm.View(), nullptr);
        FillStandInFrame(shm.View());
        ScriptVal reply(SVT_Table);
        reply.FindKey("MapName") = shm.Name().c_str();
        reply.FindKey("MapSize") = double(frameBytes);
        reply.FindKey("RowModulo") = double(kStandInRow);
        reply.FindKey("PixMapPixelFormat") = StandInFormat(32);
        c.lie(reply, shm);
        m_Server.frameReply = reply;

        MOVImport reader;
        ASSERT_TRUE(reader.Open("/stand-in.mov"));
        ASSERT_EQ(reader.width, kStandInWidth);
        ASSERT_EQ(reader.frameCount, 10);
        EXPECT_EQ(reader.CodecId(), "Stand-in_sti1");
        reader.SetFrame(3);
        if (c.console) testing::internal::CaptureStdout();
        EXPECT_EQ(reader.DecodeCurrent(), c.decodes);
        if (c.console) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        }
        if (c.decodes) {
            int32_t rowBytes = 0;
            uint32_t w = 0, h = 0;
            uint8_t* pixels = reader.GetBuffer(3, &rowBytes, &w, &h);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(rowBytes, 152);
            EXPECT_EQ(StandInWrongRows(pixels, rowBytes), 0);
            reader.ReleaseBuffer(pixels);
        }
        reader.Free();
    }
}

// A reader that answered IsThisFormat keeps the movie open for Open, and still asks for the 8-bit
// ARGB frames it converts.
TEST_F(MovieServerStandIn, OpenAfterIsThisFormatAsksForArgbFrames) {
    const std::unique_ptr<StandInShm> shm = ServeStandInMovie(m_Server);
    ASSERT_NE(shm->View(), nullptr);

    MOVImport reader;
    ASSERT_EQ(reader.IsThisFormat("/stand-in.mov"), 1);
    ASSERT_TRUE(reader.Open("/stand-in.mov"));
    ASSERT_EQ(reader.width, kStandInWidth);
    reader.SetFrame(2);
    ASSERT_TRUE(reader.DecodeCurrent());
    int32_t rowBytes = 0;
    uint32_t w = 0, h = 0;
    uint8_t* pixels = reader.GetBuffer(2, &rowBytes, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(StandInWrongRows(pixels, rowBytes), 0);
    reader.ReleaseBuffer(pixels);
    reader.Free();
}

TEST_F(MovieServerStandIn, TheReaderKeepsItsMappingButNotPastTheObjectsEnd) {
    const std::unique_ptr<StandInShm> shm = ServeStandInMovie(m_Server);
    ASSERT_NE(shm->View(), nullptr);

    MOVImport reader;
    ASSERT_TRUE(reader.Open("/stand-in.mov"));
    for (int f = 0; f < 3; ++f) {
        reader.SetFrame(f);
        EXPECT_TRUE(reader.DecodeCurrent());
    }
    // One mapping for all frames: nothing given back on the way.
    EXPECT_EQ(m_Server.releaseMapFile, 0);
    // The object shrinks under the same name and stated size: the kept view would fault on the
    // rows past the object's new end.
    shm->Resize(kStandInRow);
    reader.SetFrame(3);
    EXPECT_FALSE(reader.DecodeCurrent());
    shm->Resize(size_t(kStandInRow) * kStandInHeight);
    FillStandInFrame(shm->View());
    reader.SetFrame(4);
    EXPECT_TRUE(reader.DecodeCurrent());
    reader.Close();
    EXPECT_EQ(m_Server.releaseMapFile, 1);
    reader.Close();
    EXPECT_EQ(m_Server.releaseMapFile, 1);
}

TEST_F(MovieServerStandIn, LentPixelsStayAsTheyWereWhileTheNextFrameIsDecoded) {
    const std::unique_ptr<StandInShm> shm = ServeStandInMovie(m_Server);
    ASSERT_NE(shm->View(), nullptr);

    MOVImport reader;
    ASSERT_TRUE(reader.Open("/stand-in.mov"));
    reader.SetFrame(0);
    ASSERT_TRUE(reader.DecodeCurrent());
    int32_t rowBytes = 0;
    uint32_t w = 0, h = 0;
    uint8_t* lent = reader.GetBuffer(0, &rowBytes, &w, &h);
    ASSERT_NE(lent, nullptr);
    // The next frame, decoded while the first one is still being read (the frame cache's loader
    // and decoder share a reader), goes into pixels of its own.
    std::memset(shm->View(), 0x11, shm->Size());
    reader.SetFrame(1);
    ASSERT_TRUE(reader.DecodeCurrent());
    EXPECT_EQ(StandInWrongRows(lent, rowBytes), 0);
    uint8_t* next = reader.GetBuffer(1, &rowBytes, &w, &h);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, lent);
    EXPECT_EQ(next[0], 0x11);
    reader.ReleaseBuffer(lent);
    EXPECT_EQ(next[0], 0x11); // still lent
    reader.ReleaseBuffer(next);
    // Nothing lent: the next frame is decoded in place.
    FillStandInFrame(shm->View());
    reader.SetFrame(2);
    ASSERT_TRUE(reader.DecodeCurrent());
    uint8_t* again = reader.GetBuffer(2, &rowBytes, &w, &h);
    EXPECT_EQ(again, next);
    EXPECT_EQ(StandInWrongRows(again, rowBytes), 0);
    reader.ReleaseBuffer(again);
}

// A bottom-up blue-first frame with alpha, as the renderer hands frames over: pixel (x, y) of the
// picture (top row 0) has blue x, green 100 + y, red 200 - x and alpha 10 + y.
struct StandInImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kStandInWidth) * kStandInHeight * 4);
    ImageInfo Info() {
        for (uint32_t y = 0; y < kStandInHeight; ++y)
            for (uint32_t x = 0; x < kStandInWidth; ++x) {
                uint8_t* p = &bytes[(size_t(kStandInHeight - 1 - y) * kStandInWidth + x) * 4];
                p[0] = uint8_t(x), p[1] = uint8_t(100 + y), p[2] = uint8_t(200 - x), p[3] = uint8_t(10 + y);
            }
        ImageInfo image;
        image.data = bytes.data();
        image.width = kStandInWidth;
        image.height = kStandInHeight;
        image.depth = 8;
        image.channels = 4;
        image.rowBytes = int32_t(kStandInWidth * 4);
        image.layout = kLayoutBottomFirst | kLayoutBlueFirst;
        return image;
    }
};
// Rows of a server frame (A, R, G, B) that differ from StandInImage's picture, top row first.
int StandInWrongServerRows(const std::vector<uint8_t>& frame, uint32_t rowModulo) {
    if (frame.size() < size_t(rowModulo) * (kStandInHeight - 1) + kStandInWidth * 4)
        return int(kStandInHeight);
    int wrong = 0;
    for (uint32_t y = 0; y < kStandInHeight; ++y) {
        bool same = true;
        for (uint32_t x = 0; x < kStandInWidth; ++x) {
            const uint8_t* p = &frame[size_t(y) * rowModulo + x * 4];
            same = same && p[0] == uint8_t(10 + y) && p[1] == uint8_t(200 - x) && p[2] == uint8_t(100 + y) &&
                   p[3] == uint8_t(x);
        }
        wrong += same ? 0 : 1;
    }
    return wrong;
}

TEST_F(MovieServerStandIn, TheWriterRefusesLyingStateAttributesWithoutWritingPastTheEnd) {
    const size_t frameBytes = size_t(kStandInRow) * kStandInHeight;
    StandInImage image;
    struct Case {
        const char* name;
        std::function<void(ScriptVal& attrs, const StandInShm& shm)> lie; // on truthful mapped attributes
        bool saved;
        bool mapped; // the pixels arrive in the mapping, else in "RawDataIn"
    } cases[] = {
        {"the truth, mapped", [](ScriptVal&, const StandInShm&) {}, true, true},
        {"the truth, without a mapping",
         [](ScriptVal& attrs, const StandInShm&) {
             attrs.FindKey("MapName") = ScriptVal();
             attrs.FindKey("MapSize") = ScriptVal();
         },
         true, false},
        {"RowModulo below width × 4",
         [](ScriptVal& attrs, const StandInShm&) {
             attrs.FindKey("RowModulo") = double(kStandInWidth * 4 - 1);
         },
         false, true},
        {"MapSize one row short",
         [&](ScriptVal& attrs, const StandInShm&) {
             attrs.FindKey("MapSize") = double(frameBytes - kStandInRow);
         },
         false, true},
        {"MapSize beyond the shared object",
         [&](ScriptVal& attrs, const StandInShm&) { attrs.FindKey("MapSize") = double(frameBytes + 65536); },
         false, true},
        {"an unknown PixMapPixelFormat",
         [](ScriptVal& attrs, const StandInShm&) {
             attrs.FindKey("PixMapPixelFormat") = StandInFormat(MovieFourCC("xyzw"));
         },
         false, true},
        {"a MapName that does not exist",
         [](ScriptVal& attrs, const StandInShm& shm) {
             attrs.FindKey("MapName") = (shm.Name() + "-gone").c_str();
         },
         false, true},
        {"a negative RowModulo",
         [](ScriptVal& attrs, const StandInShm&) { attrs.FindKey("RowModulo") = -208.0; }, false, true},
        {"a block beyond 4 GB",
         [](ScriptVal& attrs, const StandInShm&) {
             attrs.FindKey("MapName") = ScriptVal();
             attrs.FindKey("RowModulo") = 1.0e9;
         },
         false, false},
        {"a MapSize that is no number",
         [](ScriptVal& attrs, const StandInShm&) { attrs.FindKey("MapSize") = std::nan(""); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInShm shm(frameBytes);
        ASSERT_NE(shm.View(), nullptr);
        ScriptVal attrs(SVT_Table);
        attrs.FindKey("MapName") = shm.Name().c_str();
        attrs.FindKey("MapSize") = double(frameBytes);
        attrs.FindKey("RowModulo") = double(kStandInRow);
        attrs.FindKey("PixMapPixelFormat") = StandInFormat(32);
        attrs.FindKey("Depth") = 24.0;
        c.lie(attrs, shm);
        {
            std::scoped_lock lock(m_Server.lock);
            m_Server.writing = false;
            m_Server.writerAttrs = attrs;
            m_Server.shm = &shm;
            m_Server.savedFrames.clear();
            m_Server.savedPixels.clear();
        }
        std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
        ASSERT_TRUE(writer->Open((m_Folder.Path() + "/x.mov").c_str()));
        writer->SetCodec("H.264", 0.9f, 12);
        testing::internal::CaptureStdout();
        writer->SaveHeader(int32_t(kStandInWidth), int32_t(kStandInHeight), 25.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(writer->SaveFrame(image.Info()), c.saved);
        writer->Finish();
        std::scoped_lock lock(m_Server.lock);
        m_Server.shm = nullptr;
        // A frame that could not be filled is not sent.
        ASSERT_EQ(m_Server.savedFrames.size(), c.saved ? 1u : 0u);
        if (!c.saved) continue;
        ASSERT_EQ(m_Server.savedPixels.size(), 1u);
        if (!c.mapped) {
            EXPECT_EQ(m_Server.savedPixels[0].size(), frameBytes);
        }
        EXPECT_EQ(StandInWrongServerRows(m_Server.savedPixels[0], kStandInRow), 0);
    }
}

TEST_F(MovieServerStandIn, TheWriterCountsRefusedFramesAndSendsItsHeaderAndSound) {
    const size_t frameBytes = size_t(kStandInRow) * kStandInHeight;
    StandInShm shm(frameBytes);
    ASSERT_NE(shm.View(), nullptr);
    m_Server.writerAttrs = ScriptVal(SVT_Table);
    m_Server.writerAttrs.FindKey("MapName") = shm.Name().c_str();
    m_Server.writerAttrs.FindKey("MapSize") = double(frameBytes);
    m_Server.writerAttrs.FindKey("RowModulo") = double(kStandInRow);
    m_Server.writerAttrs.FindKey("PixMapPixelFormat") = StandInFormat(32);
    m_Server.refuse = {1, 3};

    // The codec by its name in any letter case; names of no codec, and compressor codes, ask for
    // H.264.
    struct {
        const char* name;
        const char* id;
    } codecs[] = {{"photo - jpeg", "Photo - JPEG_jpeg"},
                  {"xyz", "H.264_avc1"},
                  {"jpeg", "H.264_avc1"},
                  {"h.264", "H.264_avc1"}};
    for (const auto& codec : codecs) {
        std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
        ASSERT_TRUE(writer->Open((m_Folder.Path() + "/codec.mov").c_str()));
        writer->SetCodec(codec.name, 1.2f, 12);
        writer->SaveHeader(int32_t(kStandInWidth), int32_t(kStandInHeight), 29.97);
        std::scoped_lock lock(m_Server.lock);
        EXPECT_STREQ(m_Server.savedHeader.FindKeyConst("CodecID").ToString(""), codec.id) << codec.name;
    }

    std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
    ASSERT_TRUE(writer->Open((m_Folder.Path() + "/x.mov").c_str()));
    writer->SetCodec("Photo - JPEG", 1.2f, 12);
    writer->SetAudioFormat(16, 2, 48000);
    writer->SaveHeader(int32_t(kStandInWidth), int32_t(kStandInHeight), 29.97);
    {
        std::scoped_lock lock(m_Server.lock);
        const ScriptVal& header = m_Server.savedHeader;
        EXPECT_EQ(header.FindKeyConst("Quality").ToNumber(0), 100);
        EXPECT_EQ(header.FindKeyConst("FrameRate").ToNumber(0), 29970);
        EXPECT_STREQ(header.FindKeyConst("PixelFormat").ToString(""), "bit32");
        EXPECT_EQ(header.FindKeyConst("NumChannels").ToNumber(0), 2);
        EXPECT_EQ(header.FindKeyConst("SampleBits").ToNumber(0), 16);
        EXPECT_EQ(header.FindKeyConst("SampleRate").ToNumber(0), 48000);
    }
    StandInImage image;
    // A refused frame answers false, and the counter still moves on: the next frame is the next
    // index. A frame that could not be filled was never sent and takes no index.
    const bool expected[] = {true, false, true, false, true};
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(writer->SaveFrame(image.Info()), expected[f]) << f;
    {
        std::scoped_lock lock(m_Server.lock);
        m_Server.writerAttrs.FindKey("RowModulo") = 3.0;
    }
    EXPECT_FALSE(writer->SaveFrame(image.Info()));
    {
        std::scoped_lock lock(m_Server.lock);
        m_Server.writerAttrs.FindKey("RowModulo") = double(kStandInRow);
    }
    EXPECT_TRUE(writer->SaveFrame(image.Info()));
    std::vector<uint8_t> sound(4000);
    writer->SaveAudio(sound.data(), int32_t(sound.size()));
    writer->FinishAudio();
    writer->Finish();
    std::scoped_lock lock(m_Server.lock);
    EXPECT_EQ(m_Server.savedFrames, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_Server.soundSamples, (std::vector<int>{1000}));
}

TEST_F(MovieServerStandIn, ARefusedHeaderRefusesEveryFrame) {
    m_Server.acceptHeader = false;
    std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
    ASSERT_TRUE(writer->Open((m_Folder.Path() + "/x.mov").c_str()));
    testing::internal::CaptureStdout();
    writer->SaveHeader(int32_t(kStandInWidth), int32_t(kStandInHeight), 25.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save movie header\n");
    StandInImage image;
    EXPECT_FALSE(writer->SaveFrame(image.Info()));
    writer->Finish();
    EXPECT_TRUE(m_Server.savedFrames.empty());
}

} // namespace
