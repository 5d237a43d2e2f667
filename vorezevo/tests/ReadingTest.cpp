// Opening movies for reading and delivering their frames, through the registered request handlers
// of the application object and the process worker, over movies the tests write themselves.
#include "media/movies/tests/MovieFixtures.h"
#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "script/core/TableEntry.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "vorezevo/MovieReader.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"
#include "vorezevo/tests/ServerCalls.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// QT_Msg is handed to the handlers as the ScriptObject it derives from. The wrapping happens at
// each call, so a ReadingState needs to hold just the plain pointer.
ScriptVal StateValue(QT_Msg* state) {
    return ScriptVal(static_cast<ScriptObject*>(state));
}
// The small depths 32 and 24 and the four-character codes come back through the same conversion,
// so a test can compare either kind with a plain uint32_t. A value that is missing reads as 0,
// which matches no format in the tables below.
uint32_t Code(const ScriptVal& value) {
    return uint32_t(value.ToFunction(0));
}

// A state of its own, disposed and released at the end.
struct ReadingState {
    // Owned by this object. A ReadingState must not be copied, because the destructor of each copy
    // would dispose and release the same state.
    QT_Msg* state = nullptr;
    ReadingState() { state = QT_Msg::FromValue(ServerReply(ServerCall("NewState", {}))); }
    ~ReadingState() {
        // Without a state there is nothing to give back. Otherwise the order matters: the state is
        // disposed while it is still held, and the pointer must not be used after ReleaseState.
        if (!state) return;
        ServerCall("DisposeState", {StateValue(state)});
        ServerCall("ReleaseState", {StateValue(state)});
    }
    ScriptVal Value() const { return StateValue(state); }
    // SetStateAttrs takes a table, so the single key is wrapped in one. The tests set
    // "PixelFormat" and "use_vidtrack_num" before Load, and load again after changing the format
    // of an opened state.
    void Set(const char* key, const ScriptVal& value) {
        ScriptVal attrs(SVT_Table);
        attrs.FindKey(key) = value;
        ServerCall("SetStateAttrs", {Value(), attrs});
    }
    // The fallback is false, so a handler that gives no reply counts as a failed opening.
    bool Load(const std::string& path) {
        return ServerReply(ServerCall("LoadHeader", {Value(), path.c_str()})).ToBoolean(false);
    }
    ScriptVal Attrs() { return ServerReply(ServerCall("GetStateAttrs", {Value()})); }
    ScriptVal Frame(int n) { return ServerReply(ServerCall("LoadFrame", {Value(), double(n)})); }
    // The frame number slot is filled with nil and the time goes into the argument after it. With
    // a number in that slot the request would be one by frame, as in Frame.
    ScriptVal FrameAt(double seconds) {
        return ServerReply(ServerCall("LoadFrame", {Value(), ScriptVal(), seconds}));
    }
};

// The delivered bytes of a reply: the mapping's or the memory block's.
std::vector<uint8_t> Delivered(const QT_Msg& state, const ScriptVal& reply) {
    // The size of the rows including their padding. A 64 by 48 picture in format 32 has a
    // RowModulo of 256, which gives 256 * 48 = 12288 bytes.
    const uint32_t size =
        uint32_t(reply.FindKeyConst("RowModulo").ToNumber(0) * reply.FindKeyConst("Height").ToNumber(0));
    const ScriptVal& raw = reply.FindKeyConst("RawDataOut");
    if (raw.IsMemBlock()) {
        // The block is copied at its own size, not at the computed one, so a test comparing sizes
        // notices a block that is too short or too long.
        const MemBlock block = raw.ToMemBlock();
        const auto* bytes = static_cast<const uint8_t*>(block.data);
        return {bytes, bytes + block.size};
    }
    // The mapping may be larger than the picture, so just the first size bytes belong to the
    // frame. A reply without a name, or a view smaller than the rows, gives an empty vector. The
    // result is a copy and stays valid when the next frame overwrites the mapping.
    if (!reply.FindKeyConst("MapName").IsString() || !state.mapView || state.mapSize < size) return {};
    const auto* bytes = static_cast<const uint8_t*>(state.mapView);
    return {bytes, bytes + size};
}

// Decodes one picture of a libavcodec codec into top-down BGR24 rows.
std::vector<uint8_t> DecodePicture(AVCodecID id, AVPixelFormat format, const std::vector<uint8_t>& bytes,
                                   int width, int height) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Raw v210 and v410 pictures carry no header, so the decoder learns the dimensions from the
    // context, and they must be there before it is opened.
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // av_new_packet allocates the padding that libavcodec decoders may read past the end of the
    // data. The vector has no such padding, so its bytes are copied into the packet instead of
    // being pointed to.
    bool ok = avcodec_open2(context, codec, nullptr) >= 0 && av_new_packet(packet, int(bytes.size())) >= 0;
    if (ok) {
        std::memcpy(packet->data, bytes.data(), bytes.size());
        ok = avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0;
    }
    if (ok) {
        // The source layout is taken from the decoded frame, not from the format argument. Width
        // and height stay the same, so this converts colours and resamples chroma without scaling
        // the picture.
        SwsContext* scaler = sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                                            AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
        // Rows are packed without padding, which ShownNumber relies on when it passes width * 3 as
        // the row length.
        int strides[4] = {width * 3, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        sws_freeContext(scaler);
    } else {
        // An empty result tells ShownNumber that decoding failed, and it answers -3.
        bgr.clear();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return bgr;
}

// The number a delivered frame shows, whatever its layout; -2 when nothing was delivered.
int ShownNumber(const QT_Msg& state, const ScriptVal& reply) {
    const std::vector<uint8_t> bytes = Delivered(state, reply);
    // -2 and -3 tell two failures apart: nothing was delivered, or bytes came in a format that is
    // not handled here or could not be decoded.
    if (bytes.empty()) return -2;
    const int width = int(reply.FindKeyConst("Width").ToInteger(0)),
              height = int(reply.FindKeyConst("Height").ToInteger(0));
    const int rowModulo = int(reply.FindKeyConst("RowModulo").ToInteger(0));
    const uint32_t format = Code(reply.FindKeyConst("PixMapPixelFormat"));
    struct Layout {
        uint32_t code;
        // Layouts that begin with alpha skip it: one byte in format 32 and 'ABGR', two bytes in
        // 'b64a'. The 16-bit formats are big-endian, so the offset lands on the high byte of the
        // first colour sample and the number can be read as if from 8-bit samples. Whether red or
        // blue comes first is not distinguished.
        int bytes, offset; // bytes per pixel; offset of the first colour sample
    } layouts[] = {{32, 4, 1},
                   {24, 3, 0},
                   {FourCC("24BG"), 3, 0},
                   {FourCC("BGRA"), 4, 0},
                   {FourCC("ABGR"), 4, 1},
                   {FourCC("RGBA"), 4, 0},
                   {FourCC("b48r"), 6, 0},
                   {FourCC("b64a"), 8, 2}};
    for (const Layout& layout : layouts)
        if (layout.code == format)
            return ReadFrameNumber(bytes.data() + layout.offset, rowModulo, width, height, layout.bytes,
                                   false);
    std::vector<uint8_t> bgr;
    if (format == FourCC("2vuy")) {
        bgr.resize(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The bytes run U Y V Y, so the luma of pixel x is at x * 2 + 1. Chroma is
                // ignored, and the same grey goes into all three samples.
                const uint8_t luma = bytes[size_t(rowModulo) * y + size_t(x) * 2 + 1];
                // Expands video range luma to 0..255: 16 gives 0, 235 gives 255, and 126 gives 110
                // * 255 / 219 = 128. Values outside 16..235 are clamped before the narrowing, as a
                // luma of 10 would otherwise wrap round from -6.
                const uint8_t level = uint8_t(std::clamp((luma - 16) * 255 / 219, 0, 255));
                std::memset(&bgr[(size_t(y) * width + x) * 3], level, 3);
            }
    } else if (format == FourCC("v210")) {
        // Samples of 10 bits are packed across byte borders, so no byte offset picks one out as in
        // the table above. The delivered bytes go to libavcodec's decoder whole, row padding
        // included.
        bgr = DecodePicture(AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, bytes, width, height);
    } else if (format == FourCC("v410")) {
        bgr = DecodePicture(AV_CODEC_ID_V410, AV_PIX_FMT_YUV444P10LE, bytes, width, height);
    }
    if (bgr.empty()) return -3;
    return ReadFrameNumber(bgr.data(), width * 3, width, height, 3, false);
}
} // namespace

class VORezevoReading : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the tests do not share a folder and
    // may reuse file names such as "ffv1.mov".
    TempFolder m_Folder;
    std::string Fixture(const std::string& name, MovieFixture fixture) {
        const std::string path = m_Folder / name;
        std::string error;
        // An EXPECT and not an ASSERT, as GoogleTest's fatal assertions cannot be used in a
        // function that returns a value. After a failed write the path is still returned, and the
        // opening that follows fails as well.
        EXPECT_TRUE(WriteMovieFixture(path, fixture, &error)) << name << ": " << error;
        return path;
    }
    // The small picture keeps the tests quick. With a gop of 4 the ten frames have key frames at
    // 0, 4 and 8, which the seeking tests count on; a test that needs other values changes the
    // returned copy.
    static MovieFixture Small(FixtureCodec codec, const char* container = "mov", int frames = 10) {
        MovieFixture fixture;
        fixture.codec = codec;
        fixture.width = 64;
        fixture.height = 48;
        fixture.frames = frames;
        fixture.container = container;
        fixture.gop = 4;
        return fixture;
    }
};

TEST_F(VORezevoReading, OpeningReportsTheHeader) {
    MovieFixture ntsc = Small(FixtureCodec::Ffv1);
    // 30000 / 1001 is 29.97002..., while the table expects exactly 29.97, so the reported rate is
    // a rounded one.
    ntsc.fpsNum = 30000, ntsc.fpsDen = 1001;
    MovieFixture aspect = Small(FixtureCodec::Ffv1);
    // The pixel aspect goes wholly into the vertical scale: XScale stays 1 and YScale becomes 33 /
    // 40 = 0.825.
    aspect.aspectNum = 40, aspect.aspectDen = 33;
    MovieFixture twoTracks = Small(FixtureCodec::Ffv1);
    twoTracks.videoTracks = 2;
    // The sound track must not be counted as a video track: the movie still reports 2 as its
    // highest track number.
    twoTracks.sound = true;
    MovieFixture withSound = Small(FixtureCodec::Ffv1);
    withSound.sound = true;
    MovieFixture big2vuy = Small(FixtureCodec::RawUyvy, "mov", 2);
    MovieFixture tenBit = Small(FixtureCodec::Ffv1Yuv422p10);
    struct {
        const char* name;
        MovieFixture fixture;
        const char* pixelFormat; // attribute set before opening, or null
        // Track numbers start at 1. Asking for track 3 of a movie with two falls back to track 1,
        // as "two.mov" expects, while 2 is kept for "second.mov".
        int useTrack;            // "use_vidtrack_num" set before opening, 0: none
        double rate, xScale, yScale;
        int tracks, trackUsed;
        // The identifier is compared just for the rows that give one.
        const char* codecId; // null: no identifier
        uint32_t format, pixMapFormat;
    } cases[] = {
        {"plain.mov", Small(FixtureCodec::Ffv1), nullptr, 0, 25, 1, 1, 1, 1, nullptr, 32, 32},
        {"ntsc.mov", ntsc, nullptr, 0, 29.97, 1, 1, 1, 1, nullptr, 32, 32},
        {"aspect.mov", aspect, nullptr, 0, 25, 1, 0.825, 1, 1, nullptr, 32, 32},
        {"two.mov", twoTracks, nullptr, 3, 25, 1, 1, 2, 1, nullptr, 32, 32},
        {"second.mov", twoTracks, nullptr, 2, 25, 1, 1, 2, 2, nullptr, 32, 32},
        {"sound.mov", withSound, nullptr, 0, 25, 1, 1, 1, 1, nullptr, 32, 32},
        {"x264.mp4", Small(FixtureCodec::X264Closed, "mp4"), nullptr, 0, 25, 1, 1, 1, 1, "H.264_avc1", 32,
         32},
        {"yuv.mov", big2vuy, nullptr, 0, 25, 1, 1, 1, 1, "YUV 422 8-bit_2vuy", FourCC("2vuy"),
         FourCC("2vuy")},
        {"tenbit.mov", tenBit, nullptr, 0, 25, 1, 1, 1, 1, nullptr, FourCC("b64a"), FourCC("b64a")},
        {"tenbit32.mov", tenBit, "bit32", 0, 25, 1, 1, 1, 1, nullptr, 32, 32},
        {"rgb24.mov", Small(FixtureCodec::Ffv1), "bit24", 0, 25, 1, 1, 1, 1, nullptr, 24, 24},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Fixture(c.name, c.fixture);
        ReadingState reading;
        ASSERT_NE(reading.state, nullptr);
        // Both settings must be made before Load, because the header read there already reports
        // the format and the track that were chosen.
        if (c.pixelFormat) reading.Set("PixelFormat", c.pixelFormat);
        if (c.useTrack) reading.Set("use_vidtrack_num", c.useTrack);
        EXPECT_TRUE(reading.Load(path));
        const ScriptVal attrs = reading.Attrs();
        EXPECT_EQ(attrs.FindKeyConst("Width").ToInteger(0), c.fixture.width);
        EXPECT_EQ(attrs.FindKeyConst("Height").ToInteger(0), c.fixture.height);
        EXPECT_EQ(attrs.FindKeyConst("NumFrames").ToInteger(0), c.fixture.frames);
        EXPECT_DOUBLE_EQ(attrs.FindKeyConst("Rate").ToNumber(0), c.rate);
        EXPECT_DOUBLE_EQ(attrs.FindKeyConst("XScale").ToNumber(0), c.xScale);
        EXPECT_DOUBLE_EQ(attrs.FindKeyConst("YScale").ToNumber(0), c.yScale);
        EXPECT_EQ(attrs.FindKeyConst("max_vidtrack_num").ToInteger(0), c.tracks);
        EXPECT_EQ(attrs.FindKeyConst("use_vidtrack_num").ToInteger(0), c.trackUsed);
        if (c.codecId) {
            EXPECT_STREQ(attrs.FindKeyConst("CodecID").ToString(""), c.codecId);
        }
        EXPECT_EQ(Code(attrs.FindKeyConst("PixelFormat")), c.format);
        EXPECT_EQ(Code(attrs.FindKeyConst("PixMapPixelFormat")), c.pixMapFormat);
        // The chosen track shows the frames; the second track of the two-track movie the same.
        EXPECT_EQ(ShownNumber(*reading.state, reading.Frame(c.fixture.frames - 1)), c.fixture.frames - 1);
    }
}

TEST_F(VORezevoReading, KindsOfIsThisFormatAndTheMoviesOpenedCounter) {
    MovieFixture png = Small(FixtureCodec::Png, "image2pipe", 1);
    const std::string still = Fixture("still.png", png);
    const std::string single = Fixture("single.mov", Small(FixtureCodec::Ffv1, "mov", 1));
    const std::string movie = Fixture("movie.mov", Small(FixtureCodec::Ffv1));
    struct {
        // A reference, so the three path strings must be declared before the table and outlive it.
        const std::string& path;
        ScriptVal kind;
        bool answer;
    } cases[] = {
        {single, "QuickTimeMovies", false},
        {single, "QuickDrawPictures", true},
        {single, "Other", true},
        {single, ScriptVal(), true},
        {still, "QuickTimeMovies", false},
        {still, "QuickDrawPictures", true},
        {still, "Other", true},
        {movie, "QuickTimeMovies", true},
        {movie, "QuickDrawPictures", false},
        {movie, 7.0, true}, // not a text: taken as "QuickTimeMovies"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.kind.ToString("(none)"));
        ReadingState reading;
        const uint32_t opened = g_QTMovieCount.load();
        // The fallback is the opposite of the expected answer, so a missing reply fails the check
        // whichever answer the row wants.
        EXPECT_EQ(ServerReply(ServerCall("IsThisFormat", {reading.Value(), c.path.c_str(), c.kind}))
                      .ToBoolean(!c.answer),
                  c.answer);
        // The opening serves the frames without LoadHeader, which alone counts a movie.
        EXPECT_EQ(ShownNumber(*reading.state, reading.Frame(0)), 0);
        EXPECT_EQ(g_QTMovieCount.load(), opened);
    }
    ReadingState reading;
    const uint32_t opened = g_QTMovieCount.load();
    EXPECT_TRUE(reading.Load(movie));
    EXPECT_EQ(g_QTMovieCount.load(), opened + 1);
    // Not a state: no answer, false, nil.
    EXPECT_EQ(ServerCall("IsThisFormat", {7.0, movie.c_str()}).GetReturnCount(), 0u);
    // The fallback is true here, so the check passes just when the handler really replies false.
    EXPECT_FALSE(ServerReply(ServerCall("LoadHeader", {7.0, movie.c_str()})).ToBoolean(true));
    EXPECT_TRUE(ServerReply(ServerCall("LoadFrame", {7.0, 0.0})).IsNil());
    ReadingState empty;
    // A valid state without a movie gives nil, unlike a frame outside an opened movie, which gives
    // a table with the header keys.
    EXPECT_TRUE(empty.Frame(0).IsNil()); // no movie
}

TEST_F(VORezevoReading, WhatIsNoMovieAnswersFalse) {
    // The fixed seed makes the same 4096 bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    const std::string bytes = m_Folder.Write("noise.mov", noise);
    // The playlist is named like a movie and points to a real one. A reader that goes by the
    // content and follows the entry would open part.mov, so a false answer shows that such
    // indirection is refused.
    const std::string playlist =
        m_Folder.Write("list.mov", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" +
                                       Fixture("part.mov", Small(FixtureCodec::Ffv1)) + "\n#EXT-X-ENDLIST\n");
    const std::string fifo = m_Folder / "fifo.mov";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); // nobody writes it: reading would wait for ever
    // The "concat:" and "file:" paths below are relative. Working inside the folder makes part.mov
    // exist for them, so they are refused for their form and not just because the file is absent.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(m_Folder.Path());
    for (const std::string& path :
         {m_Folder / "missing.mov", bytes, playlist, std::string("concat:part.mov|part.mov"),
          std::string("file:part.mov"), std::string(""), fifo, m_Folder.Path()}) {
        SCOPED_TRACE(path);
        ReadingState reading;
        // True is the fallback, so a missing answer fails too. These checks are EXPECTs and not
        // ASSERTs, which lets the loop run to its end and reach the line that restores the working
        // directory.
        EXPECT_FALSE(
            ServerReply(ServerCall("IsThisFormat", {reading.Value(), path.c_str()})).ToBoolean(true));
        EXPECT_FALSE(reading.Load(path));
    }
    // The working directory belongs to the whole process, and the folder is removed after the
    // test, so the old one must be put back first.
    std::filesystem::current_path(cwd);
}

TEST_F(VORezevoReading, EveryFrameShowsItsNumberInAnyOrder) {
    MovieFixture x264 = Small(FixtureCodec::X264OpenGop, "mov", 30);
    // Key frames fall at 0, 12 and 24. In an open group, frames shown just before a key frame may
    // need the group before it, so a seek to that key frame alone would not be enough for them.
    x264.gop = 12;
    struct {
        const char* name;
        MovieFixture fixture;
    } cases[] = {
        {"ffv1.mov", Small(FixtureCodec::Ffv1)},
        {"raw.mov", Small(FixtureCodec::RawBgr24)},
        {"mjpeg.mp4", Small(FixtureCodec::Mjpeg, "mp4")},
        {"x264.mov", x264},
        {"x264.mp4", Small(FixtureCodec::X264Closed, "mp4", 30)},
        {"2vuy.mov", Small(FixtureCodec::RawUyvy)},
        {"v210.mov", Small(FixtureCodec::V210)},
        {"v410.mov", Small(FixtureCodec::V410)},
        {"ffv1-10.mov", Small(FixtureCodec::Ffv1Yuv422p10)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Fixture(c.name, c.fixture);
        ReadingState reading;
        ASSERT_TRUE(reading.Load(path));
        const int n = c.fixture.frames;
        // Three passes over the movie: forwards, backwards and shuffled, so 30 requests for ten
        // frames and 90 for thirty. Forwards uses decoding on, backwards makes the reader go back
        // again and again, and the last frame is asked for twice in a row at the turn.
        std::vector<int> order;
        for (int i = 0; i < n; ++i)
            order.push_back(i);
        for (int i = n - 1; i >= 0; --i)
            order.push_back(i);
        // The first n entries are the forward pass, so the shuffled part holds each frame once.
        // The seed is fixed to repeat the order.
        std::vector<int> shuffled(order.begin(), order.begin() + n);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        order.insert(order.end(), shuffled.begin(), shuffled.end());
        for (int frame : order)
            ASSERT_EQ(ShownNumber(*reading.state, reading.Frame(frame)), frame) << frame;
    }
}

namespace {
// Frame k of a movie decoded by libavformat and libavcodec directly, converted by libswscale into
// rows of rowModulo bytes; 'b64a' moves alpha first. ARGB from 8-bit planar 4:2:0 and 4:2:2
// pictures is made as the server makes it: libswscale's fast conversion into BGRA, reordered (its
// conversion straight into ARGB rounds a level or two apart).
std::vector<uint8_t> DirectFrame(const std::string& path, int k, AVPixelFormat target, bool alphaFirst,
                                 int rowModulo) {
    // The movie is decoded from its start and frames are simply counted, without seeking, so the
    // expectation does not depend on the reader's way of finding a frame.
    AVFormatContext* format = nullptr;
    std::vector<uint8_t> out;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    // One thread whatever the reader is set to, so the same reference serves all the thread counts
    // under test.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The number of the last frame received, -1 before the first. If the movie ends before frame k
    // the function returns an empty vector, and the caller's size check fails.
    int delivered = -1;
    bool ended = false;
    while (delivered < k) {
        // The decoder is emptied before it gets another packet. libavcodec may refuse a packet
        // while frames are waiting, and a refused packet would be lost here and shift the count.
        if (avcodec_receive_frame(context, frame) == 0) {
            if (++delivered == k) break;
            continue;
        }
        if (ended) break;
        if (av_read_frame(format, packet) < 0) {
            // The null packet starts draining. Codecs that reorder or delay frames still hold some
            // at the end of the file, and without this the last frames would not come out. The
            // next failed receive then ends the loop.
            avcodec_send_packet(context, nullptr);
            ended = true;
            continue;
        }
        // Packets of other tracks, such as sound, are not decoded, but they are released on the
        // next line like the rest.
        if (packet->stream_index == index) avcodec_send_packet(context, packet);
        av_packet_unref(packet);
    }
    if (delivered == k) {
        const int width = frame->width, height = frame->height;
        // ARGB from 8-bit 4:2:0 and 4:2:2 carries the numbers of libswscale's fast RGBA converter,
        // which has no ARGB twin.
        const bool throughRgba =
            target == AV_PIX_FMT_ARGB &&
            (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P ||
             frame->format == AV_PIX_FMT_YUV422P || frame->format == AV_PIX_FMT_YUVJ422P);
        SwsContext* scaler =
            sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                           throughRgba ? AV_PIX_FMT_RGBA : target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // Rows with room for the converter's groups of pixels, whatever the width: converters that
        // leave pixels of a narrow row unwritten do not shape the expectation.
        const int stride = (rowModulo + 63) / 64 * 64 + 64;
        std::vector<uint8_t> converted(size_t(stride) * height + 4096, 0);
        uint8_t* planes[4] = {converted.data(), nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        sws_freeContext(scaler);
        out.assign(size_t(rowModulo) * height + 4096, 0);
        // Brings the rows to the delivered spacing. The stride is larger than rowModulo, so
        // reading rowModulo bytes stays within the source row.
        for (int y = 0; y < height; ++y)
            std::memcpy(&out[size_t(rowModulo) * y], &converted[size_t(stride) * y], size_t(rowModulo));
        if (throughRgba)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* pixel = &out[size_t(rowModulo) * y + size_t(x) * 4];
                    // Moves the last byte to the front, R G B A to A R G B: 10 20 30 255 becomes
                    // 255 10 20 30.
                    std::rotate(pixel, pixel + 3, pixel + 4);
                }
        if (alphaFirst)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* pixel = &out[size_t(rowModulo) * y + size_t(x) * 8];
                    // The same for 16-bit samples: the two alpha bytes move in front of the six
                    // colour bytes. They move as a pair, so the big-endian order within each
                    // sample is kept.
                    std::rotate(pixel, pixel + 6, pixel + 8);
                }
        // Drops the spare bytes at the end, so that the size equals that of the delivered rows.
        out.resize(size_t(rowModulo) * height);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}
} // namespace

TEST_F(VORezevoReading, LosslessFramesEqualADirectDecodeInEveryFormat) {
    struct {
        const char* name;
        uint32_t code;
        AVPixelFormat format;
        int bytes;
    } formats[] = {
        {"bit32", 32, AV_PIX_FMT_ARGB, 4},
        {"bit24", 24, AV_PIX_FMT_RGB24, 3},
        {nullptr, FourCC("24BG"), AV_PIX_FMT_BGR24, 3},
        {nullptr, FourCC("BGRA"), AV_PIX_FMT_BGRA, 4},
        {nullptr, FourCC("ABGR"), AV_PIX_FMT_ABGR, 4},
        {nullptr, FourCC("RGBA"), AV_PIX_FMT_RGBA, 4},
        {"bit48", FourCC("b48r"), AV_PIX_FMT_RGB48BE, 6},
        {"bit64", FourCC("b64a"), AV_PIX_FMT_RGBA64BE, 8},
        {"qt2vuy", FourCC("2vuy"), AV_PIX_FMT_UYVY422, 2},
    };
    MovieFixture odd = Small(FixtureCodec::Ffv1);
    // 50 pixels fill six groups of eight and two pixels of a seventh, so each row ends in a partly
    // used group.
    odd.width = 50; // rows that are no whole group of the converter's pixels
    MovieFixture oddRows = odd;
    oddRows.height = 37; // libswscale's fast converters take no odd number of rows
    // Lossy, but decoded here as the server decodes it: full-range 4:2:0 pictures.
    MovieFixture jpeg = Small(FixtureCodec::Mjpeg);
    jpeg.width = 52;
    // 10-bit 4:2:2 pictures, whose 16-bit ARGB is written as RGBA64BE rows one sample on: rows of
    // no whole group, and a lossy codec decoded here as the server decodes it.
    MovieFixture tenBit = Small(FixtureCodec::Ffv1Yuv422p10);
    tenBit.width = 50;
    const std::string movies[] = {Fixture("ffv1.mov", Small(FixtureCodec::Ffv1)),
                                  Fixture("raw.mov", Small(FixtureCodec::RawBgr24)),
                                  Fixture("odd.mov", odd),
                                  Fixture("oddrows.mov", oddRows),
                                  Fixture("jpeg.mov", jpeg),
                                  Fixture("ffv1-10.mov", tenBit),
                                  Fixture("prores.mov", Small(FixtureCodec::ProRes10))};
    // Decoded and converted on one thread, on several, and on the automatic counts (libavcodec's
    // own for the decoder): the pixels are the same.
    struct ThreadSetting {
        explicit ThreadSetting(int threads) { SetReaderDecodeThreads(threads); }
        // A destructor, because a failed ASSERT leaves the test at once. The count goes back to 1
        // and does not carry over into the tests that follow.
        ~ThreadSetting() { SetReaderDecodeThreads(1); }
    };
    for (int threads : {1, 3, 0})
        for (const std::string& path : movies)
            for (const auto& f : formats) {
                SCOPED_TRACE(path + " " + FourCCText(f.code) + " " +
                             (threads ? std::to_string(threads) : std::string("automatic")) + " threads");
                // Must come before the state that loads the movie. Locals are destroyed in reverse
                // order, so the state is disposed while this setting still holds.
                ThreadSetting setting(threads);
                ReadingState reading;
                // Formats without a name are set on the state directly, as the names give only some.
                if (f.name) reading.Set("PixelFormat", f.name);
                if (!f.name) {
                    reading.state->pixelFormat = f.code;
                    // The name is emptied along with setting the code, so that no earlier name is
                    // left contradicting it.
                    reading.state->pixelFormatName = KsID();
                }
                ASSERT_TRUE(
                    ServerReply(ServerCall("LoadHeader", {reading.Value(), path.c_str()})).ToBoolean(false));
                // The first frame, the last one before the key frame at 4, and the last of the
                // movie: a fresh start, decoding on, and a jump over a key frame.
                for (int k : {0, 3, 9}) {
                    const ScriptVal reply = reading.Frame(k);
                    ASSERT_EQ(Code(reply.FindKeyConst("PixMapPixelFormat")), f.code);
                    const int width = int(reply.FindKeyConst("Width").ToInteger(0)),
                              height = int(reply.FindKeyConst("Height").ToInteger(0));
                    const int rowModulo = int(reply.FindKeyConst("RowModulo").ToInteger(0));
                    // Whole groups of 8 pixels, rounded up to 16 bytes.
                    EXPECT_EQ(rowModulo, ((width + 7) / 8 * 8 * f.bytes + 15) / 16 * 16);
                    const std::vector<uint8_t> got = Delivered(*reading.state, reply);
                    const std::vector<uint8_t> want =
                        DirectFrame(path, k, f.format, f.code == FourCC("b64a"), rowModulo);
                    // Also catches a missing delivery or a failed reference decode, as either of
                    // them gives an empty vector.
                    ASSERT_EQ(got.size(), want.size());
                    // Just the width * bytes at the start of each row are compared, 150 of 176 for
                    // 50 pixels at 3 bytes. The padding after them is not part of the picture and
                    // may differ.
                    for (int y = 0; y < height; ++y)
                        ASSERT_EQ(std::memcmp(&got[size_t(rowModulo) * y], &want[size_t(rowModulo) * y],
                                              size_t(width) * f.bytes),
                                  0)
                            << "frame " << k << " row " << y;
                }
            }
}

TEST_F(VORezevoReading, TheCursorDecodesOnAndNeverTwice) {
    const std::string path = Fixture("ffv1.mov", Small(FixtureCodec::Ffv1));
    ReadingState reading;
    ASSERT_TRUE(reading.Load(path));
    struct {
        int frame;
        uint64_t decodes; // frames the decoder delivers for it
    } steps[] = {{0, 1}, {0, 0}, {1, 1}, {2, 1}, {3, 1}, {5, 2}, {5, 0}, {1, 2}, {2, 1}};
    // Key frames every 4: frame 5 after 3 seeks to 4, frame 1 after 5 to 0.
    for (const auto& step : steps) {
        // The counter runs on across requests and states, so the difference over one request is
        // what is compared.
        const uint64_t before = ReaderFramesDecoded();
        EXPECT_EQ(ShownNumber(*reading.state, reading.Frame(step.frame)), step.frame);
        EXPECT_EQ(ReaderFramesDecoded() - before, step.decodes) << step.frame;
    }
    // By time, in seconds: the first frame whose end reaches it (25 frames a second).
    struct {
        double seconds;
        int frame;
    } times[] = {{0.0, 0}, {0.1, 2}, {0.119, 2}, {0.121, 3}, {0.08, 1}, {0.3, 7}, {0.39, 9}};
    // Frame n lasts from n / 25 to (n + 1) / 25. For 0.121, frame 2 ends at 0.12, too early, so
    // frame 3 is shown. A time right on a border belongs to the earlier frame: 0.08 is the end of
    // frame 1. The movie ends at 0.4, so 0.39 still gives frame 9 and 0.41 below is outside.
    for (const auto& t : times) {
        EXPECT_EQ(ShownNumber(*reading.state, reading.FrameAt(t.seconds)), t.frame) << t.seconds;
        // The state keeps the number found for the time, counted from 0, just as if it had been
        // asked for by number.
        EXPECT_EQ(reading.state->frameNumber, uint32_t(t.frame));
    }
    // Outside the movie: false, with the header keys and no pixels.
    for (const ScriptVal& reply : {reading.Frame(10), reading.Frame(-1), reading.FrameAt(0.41)}) {
        EXPECT_TRUE(reply.FindKeyConst("RawDataOut").IsNil());
        EXPECT_TRUE(reply.FindKeyConst("MapName").IsNil());
        EXPECT_EQ(reply.FindKeyConst("Width").ToInteger(0), 64);
        EXPECT_EQ(reply.FindKeyConst("NumFrames").ToInteger(0), 10);
        EXPECT_FALSE(reading.state->result);
    }
    // The reply's keys, in order.
    const ScriptVal reply = reading.Frame(4);
    std::vector<std::string> keys;
    TableEntry* entry = nullptr;
    // The null entry starts the walk, and each call moves it on to the next key in the table's own
    // order, so this checks the order as well as the names.
    while (reply.NextKey(entry))
        keys.push_back(entry->GetKey().ToString(""));
    // RawDataOut is absent because the pixels went through the mapping, and Metadata because the
    // movie has no time code.
    const std::vector<std::string> expected = {"MapName",
                                               "MapSize",
                                               "Width",
                                               "Height",
                                               "XScale",
                                               "YScale",
                                               "NumFrames",
                                               "use_vidtrack_num",
                                               "max_vidtrack_num",
                                               "Rate",
                                               "CodecID",
                                               "PixelFormat",
                                               "PixMapPixelFormat",
                                               "Depth",
                                               "RowModulo"};
    EXPECT_EQ(keys, expected);
}

TEST(VORezevoDecodeThreads, AnAutomaticCountIsTheAllowedCores) {
    EXPECT_EQ(ReaderDecodeThreads(1), 1);
    EXPECT_EQ(ReaderDecodeThreads(6), 6);
    // The cores this thread may run on count, not the machine's: a pinned server on a big machine
    // must not start a thread for every core it cannot use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Allowed cores need not be numbered without gaps, so their numbers are collected here.
    // Choosing 0, 1, 2 outright could name a core this process may not use, which would not count.
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    // Gives the thread its old cores back on any way out, including a failed ASSERT; otherwise the
    // tests after this one would stay pinned.
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{allowed};
    for (size_t count : {size_t(1), size_t(2), size_t(3), size_t(5)}) {
        // The counts rise, so the first one that is too large ends the loop. With two allowed
        // cores, 1 and 2 are tested and 3 stops it.
        if (count > cores.size()) break;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < count; ++i)
            CPU_SET(cores[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        // Asked on the thread that was just pinned, since sched_setaffinity with 0 changes the
        // calling thread alone.
        EXPECT_EQ(ReaderDecodeThreads(0), int(count)) << count << " cores";
    }
}

TEST_F(VORezevoReading, FramesReadAheadInOrderStayExact) {
    // Each step waits until the worker has read ahead when the frame followed the one before;
    // then the next frame comes from the decoder's hand, the same frame from the kept reference.
    // Every MJPEG frame is a key frame: a frame further on is sought, not decoded on to.
    for (const auto& [name, fixture] : {std::pair{"mjpeg.mov", Small(FixtureCodec::Mjpeg)},
                                        std::pair{"x264.mov", Small(FixtureCodec::X264OpenGop)}}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name, fixture);
        ReadingState reading;
        ASSERT_TRUE(reading.Load(path));
        struct {
            int frame;
            // True for frame 0 at the start and for a frame that directly follows the last one
            // asked for. A repeated frame or a jump gives false, and so does frame 9 after 8, as
            // no frame is left to read.
            bool ahead;  // the worker reads the next frame ahead after it
            // Frame 4 after 2 costs two: frame 3, which was read ahead after 2, and frame 4
            // itself. Frame 3 after 9 costs one, because nothing had been read ahead after 9.
            int decodes; // MJPEG: frames decoded for the request, those read ahead for it included
        } steps[] = {{0, true, 1},  {1, true, 1},  {1, false, 0}, {1, false, 0}, {2, true, 1},
                     {4, false, 2}, {5, true, 1},  {4, false, 2}, {5, true, 1},  {6, true, 1},
                     {9, false, 2}, {3, false, 1}, {4, true, 1},  {8, false, 2}, {9, false, 1}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.frame);
            // Both counters are read before the request, as the worker may start reading ahead as
            // soon as the reply is out.
            const uint64_t decodedBefore = ReaderFramesDecoded(), aheadBefore = ReaderFramesReadAhead();
            EXPECT_EQ(ShownNumber(*reading.state, reading.Frame(step.frame)), step.frame);
            if (step.ahead) {
                // Waits for exactly one more frame. A fixed pause would be either slow or
                // unreliable, as the work happens on the worker after the reply.
                ASSERT_TRUE(WaitFor([&] { return ReaderFramesReadAhead() == aheadBefore + 1; }));
            } else {
                // Idle work runs as soon as a reply is out: a request served after it shows none.
                ProcessQTWorker().RunSync(*reading.state, QTCode("QTXX"));
                EXPECT_EQ(ReaderFramesReadAhead(), aheadBefore);
            }
            // Just MJPEG has fixed counts here. In H.264 a frame may need others decoded first, so
            // the cost of a jump depends on the groups of the stream.
            if (fixture.codec == FixtureCodec::Mjpeg) {
                EXPECT_EQ(ReaderFramesDecoded() - decodedBefore, uint64_t(step.decodes));
            }
        }
    }
}

TEST_F(VORezevoReading, RawSamplesAndTheTimeCode) {
    MovieFixture hd = Small(FixtureCodec::RawUyvy, "mov", 2);
    hd.width = 1920, hd.height = 1080;
    ReadingState raw;
    ASSERT_TRUE(raw.Load(Fixture("hd.mov", hd)));
    const ScriptVal reply = raw.Frame(1);
    // 1920 pixels at 2 bytes are 3840 bytes, already whole groups of 8 pixels and a multiple of
    // 16, so the rows have no padding.
    EXPECT_EQ(reply.FindKeyConst("RowModulo").ToInteger(0), 3840);
    EXPECT_EQ(Code(reply.FindKeyConst("PixMapPixelFormat")), FourCC("2vuy"));
    EXPECT_EQ(ShownNumber(*raw.state, reply), 1);

    MovieFixture coded = Small(FixtureCodec::Ffv1, "mov", 50);
    coded.fpsNum = 24;
    coded.timecode = "01:00:00:00";
    ReadingState reading;
    ASSERT_TRUE(reading.Load(Fixture("tc.mov", coded)));
    const ScriptVal frame = reading.Frame(48);
    // At 24 frames a second, frame 48 is two seconds after the start, so 01:00:00:00 becomes
    // 01:00:02:00.
    EXPECT_STREQ(frame.FindKeyConst("Metadata").FindKeyConst("TimeCode").ToString(""), "01:00:02:00");
    EXPECT_DOUBLE_EQ(frame.FindKeyConst("Metadata").FindKeyConst("FrameRate").ToNumber(0), 24);
    // A start text that cannot be read gives no time code.
    coded.timecode = "not a time code";
    ReadingState refused;
    ASSERT_TRUE(refused.Load(Fixture("bad-tc.mov", coded)));
    // The movie still opens and is read. The whole Metadata table is left out, not just the
    // TimeCode in it.
    EXPECT_TRUE(refused.Frame(3).FindKeyConst("Metadata").IsNil());
}

namespace {
std::string NoMappingName() {
    return "";
}
} // namespace

TEST_F(VORezevoReading, FramesTravelThroughTheMappingOrTheMemoryBlock) {
    const std::string small = Fixture("small.mov", Small(FixtureCodec::Ffv1));
    MovieFixture larger = Small(FixtureCodec::Ffv1);
    larger.width = 160, larger.height = 120;
    const std::string big = Fixture("big.mov", larger);
    ReadingState reading;
    ASSERT_TRUE(reading.Load(small));
    ScriptVal reply = reading.Frame(2);
    // Copied out of the reply, because reply is assigned again below and this name is compared
    // with the new one.
    const std::string name = reply.FindKeyConst("MapName").ToString("");
    const uint64_t rowsBytes = uint64_t(reply.FindKeyConst("RowModulo").ToInteger(0)) * 48;
    ASSERT_FALSE(name.empty());
    // The mapping may be larger than the rows, 256 * 48 = 12288 bytes here, so a client takes the
    // picture's size from RowModulo and Height and not from MapSize.
    EXPECT_GE(uint64_t(reply.FindKeyConst("MapSize").ToInteger(0)), rowsBytes);
    // The client's view: read-only, by name.
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat info {};
    fstat(fd, &info);
    EXPECT_GE(uint64_t(info.st_size), rowsBytes);
    void* view = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    // The one byte skipped is the alpha in front of each pixel of the default format 32.
    EXPECT_EQ(ReadFrameNumber(static_cast<uint8_t*>(view) + 1,
                              int(reply.FindKeyConst("RowModulo").ToInteger(0)), 64, 48, 4, false),
              2);
    munmap(view, size_t(info.st_size));
    close(fd);

    // A larger movie in the same state: the old one is closed, the mapping made anew.
    ASSERT_TRUE(reading.Load(big));
    reply = reading.Frame(3);
    // The larger picture needs 640 * 120 = 76800 bytes, more than the 12288 before. As the name
    // changes with the new mapping, a client must take it from the reply and not keep the one it
    // opened earlier.
    EXPECT_NE(reply.FindKeyConst("MapName").ToString(""), name);
    EXPECT_GE(uint64_t(reply.FindKeyConst("MapSize").ToInteger(0)),
              uint64_t(reply.FindKeyConst("RowModulo").ToInteger(0)) * 120);
    EXPECT_EQ(ShownNumber(*reading.state, reply), 3);

    // No mapping can be made: the pixels come in the reply.
    SetMapNameSource(&NoMappingName);
    ReadingState fallback;
    ASSERT_TRUE(fallback.Load(small));
    // One format with whole bytes per sample and one with packed 10-bit samples, so the block is
    // checked through both ways ShownNumber reads a picture.
    for (const char* format : {"bit32", "qtv210"}) {
        fallback.Set("PixelFormat", format);
        // The movie is loaded again after each change of format, so the frame is delivered in the
        // format just set.
        ASSERT_TRUE(fallback.Load(small));
        reply = fallback.Frame(5);
        EXPECT_TRUE(reply.FindKeyConst("MapName").IsNil());
        ASSERT_TRUE(reply.FindKeyConst("RawDataOut").IsMemBlock());
        // Unlike the mapping, the block must have exactly the size of the rows, as no separate
        // size comes with it.
        EXPECT_EQ(reply.FindKeyConst("RawDataOut").ToMemBlock().size,
                  uint32_t(reply.FindKeyConst("RowModulo").ToInteger(0) * 48));
        EXPECT_EQ(ShownNumber(*fallback.state, reply), 5) << format;
    }
    SetMapNameSource(nullptr);
}
