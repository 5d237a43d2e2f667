// Writing movies through the registered request handlers of the application object and the
// process worker; every written file is read back with libavformat or the server's own reader.
#include "media/movies/tests/MovieFixtures.h"
#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "vorezevo/MovieWriter.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"
#include "vorezevo/tests/ServerCalls.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace {
// MemBlock holds a pointer to writable bytes, so the const of the vector has to be cast away.
ScriptVal WritingBlock(const std::vector<uint8_t>& bytes) {
    return ScriptVal(MemBlock{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())});
}

// Attributes of a small writer: 64 × 48 at 25 fps.
ScriptVal WriterAttrs(const char* codec, int frameRate = 25000) {
    // The frame rate is given in thousandths of a frame per second: 25000 is 25 fps and 23976 is
    // 23.976 fps.
    ScriptVal attrs(SVT_Table);
    attrs.FindKey("CodecID") = codec;
    attrs.FindKey("Width") = 64;
    attrs.FindKey("Height") = 48;
    attrs.FindKey("FrameRate") = frameRate;
    return attrs;
}
ScriptVal TimeCodeTable(const char* text, double frameRate = -1) {
    ScriptVal table(SVT_Table);
    table.FindKey("TimeCode") = text;
    // A negative rate leaves the key out, which is how a time code without a rate of its own is
    // made.
    if (frameRate >= 0) table.FindKey("FrameRate") = frameRate;
    return table;
}

// A state of its own, disposed (once) and released at the end.
struct WritingState {
    // Holds the reference handed out by NewState until the destructor gives it back. It is null if
    // the request failed, and the destructor then does nothing.
    QT_Msg* state = nullptr;
    bool disposed = false;
    WritingState() { state = QT_Msg::FromValue(ServerReply(ServerCall("NewState", {}))); }
    ~WritingState() {
        if (!state) return;
        // Disposing comes before releasing because it closes the file. A test that has already
        // called Dispose() to check its answer does not cause a second call here.
        if (!disposed) Dispose();
        ServerCall("ReleaseState", {Value()});
    }
    ScriptVal Value() const { return ScriptVal(static_cast<ScriptObject*>(state)); }
    bool Header(const std::string& path, const ScriptVal& attrs) {
        return ServerReply(ServerCall("SaveHeader", {Value(), path.c_str(), attrs})).ToBoolean(false);
    }
    bool Dispose() {
        // Set before the request, so that a disposal that answers false is not repeated by the
        // destructor. The answer tells whether the movie was finished properly.
        disposed = true;
        return ServerReply(ServerCall("DisposeState", {Value()})).ToBoolean(false);
    }
    // A frame from bytes: into the mapping when there is one, else as "RawDataIn".
    bool Frame(int number, const std::vector<uint8_t>& bytes, ScriptVal table = ScriptVal(SVT_Table)) {
        // The state itself decides the route, just as a client would find it: with a mapping the
        // pixels do not travel in the request at all. The smaller of both sizes is copied so that
        // a longer vector cannot run past the mapping.
        if (state->mapView) {
            std::memcpy(state->mapView, bytes.data(), std::min<size_t>(bytes.size(), state->mapSize));
        } else {
            table.FindKey("RawDataIn") = WritingBlock(bytes);
        }
        return ServerReply(ServerCall("SaveFrame", {Value(), double(number), table})).ToBoolean(false);
    }
    std::vector<uint8_t> Blank() const {
        // A whole frame of zero bytes, valid once the header has set the row length. At 64 × 48
        // with four bytes per pixel that is 256 * 48 = 12288 bytes.
        return std::vector<uint8_t>(size_t(state->rowModulo) * state->height);
    }
};

// One ARGB frame showing its number.
std::vector<uint8_t> NumberFrame(const QT_Msg& state, int number) {
    // The fixture draws tightly packed B, G, R rows, 192 bytes each for 64 pixels, which are then
    // rearranged into the layout the writer takes.
    std::vector<uint8_t> bgr(size_t(state.width) * state.height * 3);
    DrawFixtureFrame(bgr.data(), state.width * 3, state.width, state.height, number);
    std::vector<uint8_t> argb(size_t(state.rowModulo) * state.height);
    for (int y = 0; y < state.height; ++y)
        for (int x = 0; x < state.width; ++x) {
            // Target rows are rowModulo bytes apart, which may be more than four bytes per pixel
            // need, while source rows follow each other without a gap.
            uint8_t* pixel = &argb[size_t(y) * state.rowModulo + size_t(x) * 4];
            const uint8_t* from = &bgr[(size_t(y) * state.width + x) * 3];
            pixel[0] = 255, pixel[1] = from[2], pixel[2] = from[1], pixel[3] = from[0];
        }
    return argb;
}

// What libavformat sees in a written file.
struct WrittenStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational timeBase{0, 1};
    std::string timecode;
    int primaries = 0, transfer = 0, matrix = 0;
    int32_t displayScale[2] = {0, 0}; // a and d of the display matrix, 16.16; 0 without one
    // One entry per packet in all three lists, in the order in which the packets are read from the
    // file.
    std::vector<int64_t> pts, durations;
    std::vector<bool> keys;
};
struct WrittenFile {
    bool opened = false;
    std::vector<WrittenStream> streams;
    // Returns the first stream of that type. The pointer leads into streams, so it is valid as
    // long as this WrittenFile is kept unchanged.
    const WrittenStream* Find(AVMediaType type) const {
        for (const WrittenStream& stream : streams)
            if (stream.type == type) return &stream;
        return nullptr;
    }
};
WrittenFile ReadWritten(const std::string& path) {
    WrittenFile file;
    AVFormatContext* format = nullptr;
    // On failure libavformat has already freed the context, so there is nothing to close, and the
    // result says opened = false.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return file;
    file.opened = avformat_find_stream_info(format, nullptr) >= 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        WrittenStream written;
        written.type = stream->codecpar->codec_type;
        written.codec = stream->codecpar->codec_id;
        written.timeBase = stream->time_base;
        if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "timecode", nullptr, 0))
            written.timecode = tag->value;
        written.primaries = stream->codecpar->color_primaries;
        written.transfer = stream->codecpar->color_trc;
        written.matrix = stream->codecpar->color_space;
        if (const auto* display = reinterpret_cast<const int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            // The display matrix has three rows of three 32-bit values, so the horizontal scale is
            // element 0 and the vertical one element 4.
            written.displayScale[0] = display[0];
            written.displayScale[1] = display[4];
        }
        file.streams.push_back(written);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // The streams were collected in file order above, so the packet's stream index fits this
        // vector directly.
        WrittenStream& stream = file.streams[size_t(packet->stream_index)];
        stream.pts.push_back(packet->pts);
        stream.durations.push_back(packet->duration);
        stream.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return file;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hook is a plain function pointer, so what it records has to be kept outside the fixture.
std::vector<WriterSessionOptions> s_WritingOptions;
void RecordWritingOptions(const WriterSessionOptions& options) {
    s_WritingOptions.push_back(options);
}
// Installed with SetMapNameSource, this leaves a state without a mapping: mapView stays null and
// the pixels travel as "RawDataIn" and "RawDataOut".
std::string WritingNoMapping() {
    return "";
}
} // namespace

// Gives each test an empty folder and a record of the options with which encoder sessions are
// opened. The hook and the name source are shared by the whole process, so they are put back after
// each test.
class VORezevoWriting : public ::testing::Test {
protected:
    TempFolder m_Folder;
    void SetUp() override {
        // The list outlives the fixture, so entries of an earlier test are thrown away before the
        // hook is installed.
        s_WritingOptions.clear();
        g_WriterOptionsHook = &RecordWritingOptions;
    }
    // Runs also after a failed ASSERT, so a test that stops early does not leave its name source
    // to the next one.
    void TearDown() override {
        g_WriterOptionsHook = nullptr;
        SetMapNameSource(nullptr);
    }
    // Writes frames of a codec and reads each back through the server; the frames' bytes and the
    // read-back bytes of each.
    void RoundTrip(const char* codec, const char* pixelFormat, bool exact) {
        SCOPED_TRACE(codec);
        // The counter keeps the files apart when one test writes several movies, even two with the
        // same codec.
        const std::string path = m_Folder / (std::string("rt-") + std::to_string(m_Files++) + ".mov");
        std::vector<std::vector<uint8_t>> sent;
        {
            WritingState writer;
            ScriptVal attrs = WriterAttrs(codec);
            attrs.FindKey("PixelFormat") = pixelFormat;
            // v210 packs 48 pixels into 128 bytes. 96 pixels fill a row of 256 bytes completely,
            // so the comparison of whole rows below meets no unused bytes.
            if (std::strcmp(pixelFormat, "qtv210") == 0) attrs.FindKey("Width") = 96;
            ASSERT_TRUE(writer.Header(path, attrs));
            // A fixed seed makes the same pixels in each run, so a failure can be repeated.
            std::mt19937 random(7);
            for (int n = 0; n < 5; ++n) {
                std::vector<uint8_t> bytes = writer.Blank();
                if (!exact) {
                    // A lossy codec does not return the same bytes, but the number drawn into the
                    // picture can still be read afterwards.
                    bytes = NumberFrame(*writer.state, n);
                } else if (writer.state->pixMapPixelFormat == FourCC("v210")) {
                    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                        // A v210 word holds three 10-bit samples in its lower 30 bits. The mask
                        // clears the two unused bits, which could otherwise come back different.
                        const uint32_t word = random() & 0x3FFFFFFF;
                        std::memcpy(&bytes[i], &word, 4);
                    }
                } else {
                    // Byte 0 of each pixel is the alpha and stays at 255, while the three colour
                    // bytes are random.
                    for (size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = i % 4 == 0 ? 255 : uint8_t(random());
                }
                ASSERT_TRUE(writer.Frame(n, bytes));
                sent.push_back(bytes);
            }
            // The movie has to be finished before it is opened for reading, because the mov muxer
            // writes its index at the end.
            ASSERT_TRUE(writer.Dispose());
        }
        WritingState reader;
        ScriptVal attrs(SVT_Table);
        attrs.FindKey("PixelFormat") = pixelFormat;
        // The wanted pixel format is set before LoadHeader so that the frames come back in the
        // layout in which they were sent.
        ServerCall("SetStateAttrs", {reader.Value(), attrs});
        ASSERT_TRUE(ServerReply(ServerCall("LoadHeader", {reader.Value(), path.c_str()})).ToBoolean(false));
        for (int n = 0; n < 5; ++n) {
            const ScriptVal reply = ServerReply(ServerCall("LoadFrame", {reader.Value(), double(n)}));
            const uint32_t modulo = uint32_t(reply.FindKeyConst("RowModulo").ToInteger(0));
            // Through the reader's mapping, or its memory block when it has none.
            const ScriptVal& raw = reply.FindKeyConst("RawDataOut");
            const auto* got =
                static_cast<const uint8_t*>(raw.IsMemBlock() ? raw.ToMemBlock().data : reader.state->mapView);
            ASSERT_TRUE(got);
            if (exact) {
                // The writer's rows are compared as one block, so the reply has to describe the
                // rows as the state holds them.
                ASSERT_EQ(modulo, reader.state->rowModulo);
                EXPECT_EQ(std::memcmp(got, sent[size_t(n)].data(), sent[size_t(n)].size()), 0)
                    << "frame " << n;
            } else {
                // One byte further on skips the alpha and points at the first colour byte. The row
                // length comes from the reply, and a pixel takes four bytes.
                EXPECT_EQ(ReadFrameNumber(got + 1, int(modulo), 64, 48, 4, false), n);
            }
            // The next frame then needs a mapping of its own and cannot pass by finding the pixels
            // of this one.
            ServerCall("ReleaseMapFile", {reader.Value()});
        }
    }
    int m_Files = 0;
};

TEST_F(VORezevoWriting, HeaderTimeScalesAndTheTimeCodeRate) {
    struct Case {
        // The duration of a frame in units of the time scale: 2997 / 125 = 23.976, 25000 / 1000 =
        // 25, 30000 / 1001 = 29.97 and 2400 / 100 = 24 frames per second.
        int frameRate, timeScale, duration;
        // Counted at the whole rate nearest to the real one. Frame 29 is 24 + 5 at 23.98 and 24
        // fps, giving 01:05, 25 + 4 at 25 fps, giving 01:04, and still 00:29 at 30.
        const char* lastTimeCode; // of frame 29 from 01:00:00:00
    } cases[] = {{23980, 2997, 125, "01:00:01:05"},
                 {25000, 25000, 1000, "01:00:01:04"},
                 {29970, 30000, 1001, "01:00:00:29"},
                 {24000, 2400, 100, "01:00:01:05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        const std::string path = m_Folder / ("rate" + std::to_string(c.frameRate) + ".mov");
        {
            WritingState writer;
            ScriptVal attrs = WriterAttrs("Uncompressed_raw ", c.frameRate);
            attrs.FindKey("Metadata") = TimeCodeTable("01:00:00:00");
            ASSERT_TRUE(writer.Header(path, attrs));
            EXPECT_EQ(writer.state->timeScale, c.timeScale);
            for (int n = 0; n < 30; ++n) {
                ScriptVal frame(SVT_Table);
                // Every frame brings its own time code; the movie keeps the first one's.
                frame.FindKey("Metadata") =
                    TimeCodeTable(n == 0 ? "01:00:00:00" : "02:00:00:00", c.frameRate / 1000.0);
                ASSERT_TRUE(writer.Frame(n, writer.Blank(), frame));
            }
            ASSERT_TRUE(writer.Dispose());
        }
        const WrittenFile file = ReadWritten(path);
        const WrittenStream* video = file.Find(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->timeBase.den, c.timeScale);
        ASSERT_EQ(video->pts.size(), 30u);
        // Frame 1 starts one duration after frame 0, for example 125 units of 1/2997 s at 23.98
        // fps.
        EXPECT_EQ(video->pts[1], c.duration);
        EXPECT_EQ(video->durations[0], c.duration);
        const WrittenStream* timecode = file.Find(AVMEDIA_TYPE_DATA);
        // The time code is a track of its own, which libavformat lists as a data stream. It also
        // gives the starting text to the video stream as a tag.
        ASSERT_TRUE(timecode);
        EXPECT_EQ(video->timecode, "01:00:00:00");

        WritingState reader;
        ASSERT_TRUE(ServerReply(ServerCall("LoadHeader", {reader.Value(), path.c_str()})).ToBoolean(false));
        // The server's own reader has to derive this time code from the stored start and the frame
        // number, since frame 29 itself was sent with another one.
        const ScriptVal reply = ServerReply(ServerCall("LoadFrame", {reader.Value(), 29.0}));
        EXPECT_STREQ(reply.FindKeyConst("Metadata").FindKeyConst("TimeCode").ToString(""), c.lastTimeCode);
    }
}

TEST_F(VORezevoWriting, SessionOptionsAndCodecCorrections) {
    struct Case {
        const char* codec;
        int quality, keyRate;
        bool doDataRate;
        // Percent become 1024ths: 75 * 1024 / 100 = 768 and 50 gives 512. Quality 0 would give 0
        // and is raised to 1.
        uint32_t wantQuality;
        // The key rate becomes the distance between key frames, and a key rate of 0 is passed on
        // as -1.
        int wantGop;
        // The attributes name no data rate, so the expected value is the default of 300 KiB per
        // second in bits: 300 * 1024 * 8 = 2457600. Without the data-rate flag it is 0.
        int64_t wantBitRate;
        uint32_t wantPixelFormat;
    } cases[] = {
        {"MPEG-4_mp4v", 0, 15, false, 1, 15, 0, 32},
        {"MPEG-4_mp4v", 75, 0, true, 768, -1, 300 * 1024 * 8, 32},
        {"H.264_avc1", 100, 30, false, 1024, 30, 0, 32},
        // No temporal compression: a key frame every frame; no data-rate flag: no bit rate.
        {"JPEG_jpeg", 50, 15, true, 512, 1, 0, 32},
        {"YUV 422 10-bit_v210", 75, 15, false, 768, 1, 0, FourCC("v210")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        // The hook appends to the list, so it is emptied for each codec to make the count of one
        // below meaningful.
        s_WritingOptions.clear();
        WritingState writer;
        ScriptVal attrs = WriterAttrs(c.codec);
        attrs.FindKey("Width") = 96;
        attrs.FindKey("Quality") = c.quality;
        attrs.FindKey("KeyRate") = c.keyRate;
        attrs.FindKey("DoDataRate") = c.doDataRate;
        ASSERT_TRUE(writer.Header(m_Folder / "options.mov", attrs));
        // One header opens one encoder session. The checks below index the first entry, so the
        // test stops if there is none.
        ASSERT_EQ(s_WritingOptions.size(), 1u);
        EXPECT_EQ(s_WritingOptions[0].quality, c.wantQuality);
        EXPECT_EQ(s_WritingOptions[0].gopSize, c.wantGop);
        EXPECT_EQ(s_WritingOptions[0].bitRate, c.wantBitRate);
        EXPECT_EQ(s_WritingOptions[0].pixelFormat, c.wantPixelFormat);
        // The mapping has the format the session expects. For the v210 codec that is 'v210',
        // although no pixel format was asked for.
        EXPECT_EQ(writer.state->pixMapPixelFormat, c.wantPixelFormat);
        EXPECT_EQ(writer.state->rowModulo % 16, 0u);
        // The mapping has to hold all 48 rows at their full length, because a client writes whole
        // rows into it.
        EXPECT_GE(writer.state->mapSize, writer.state->rowModulo * 48);
    }
    // mjpeg's key frames, read back; an unknown codec keeps the one chosen before.
    const std::string path = m_Folder / "jpeg.mov";
    {
        WritingState writer;
        // The codec is chosen by this earlier request; the header then names one that does not
        // exist and must not undo that choice.
        ServerCall("SetStateAttrs", {writer.Value(), WriterAttrs("JPEG_jpeg")});
        ASSERT_TRUE(writer.Header(path, WriterAttrs("No such codec_none")));
        for (int n = 0; n < 4; ++n)
            ASSERT_TRUE(writer.Frame(n, NumberFrame(*writer.state, n)));
        ASSERT_TRUE(writer.Dispose());
    }
    const WrittenFile file = ReadWritten(path);
    ASSERT_TRUE(file.Find(AVMEDIA_TYPE_VIDEO));
    EXPECT_EQ(file.Find(AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_MJPEG);
    // JPEG codes each picture on its own, so all four packets carry the key flag.
    EXPECT_EQ(file.Find(AVMEDIA_TYPE_VIDEO)->keys, std::vector<bool>(4, true));
}

TEST_F(VORezevoWriting, FilesStreamsAndRefusedHeaders) {
    // An existing file is replaced; no "NumChannels" makes no sound, an empty time code no track.
    const std::string path = m_Folder / "replaced.mov";
    // Leaves a file with foreign contents at the path; if it were kept, the file could not be
    // opened as a movie afterwards.
    std::ofstream(path) << "not a movie at all";
    {
        WritingState writer;
        ScriptVal attrs = WriterAttrs("Uncompressed_raw ");
        attrs.FindKey("Metadata") = TimeCodeTable("");
        // The scales end up in the display matrix as 16.16 fixed point: 2.0 is 2 << 16 = 131072
        // and 0.5 is 1 << 15 = 32768.
        attrs.FindKey("XScale") = 2.0;
        attrs.FindKey("YScale") = 0.5;
        ASSERT_TRUE(writer.Header(path, attrs));
        // A second header on a writer is refused.
        EXPECT_FALSE(writer.Header(m_Folder / "second.mov", attrs));
        // The refused second header must leave the first movie intact: it still takes a frame and
        // can be closed.
        ASSERT_TRUE(writer.Frame(0, writer.Blank()));
        ASSERT_TRUE(writer.Dispose());
    }
    WrittenFile file = ReadWritten(path);
    ASSERT_TRUE(file.opened);
    // Video alone: neither a sound track nor a time code track was made.
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_EQ(file.streams[0].displayScale[0], 2 << 16);
    EXPECT_EQ(file.streams[0].displayScale[1], 1 << 15);
    // The second path was refused before a file was created under it.
    EXPECT_FALSE(std::ifstream(m_Folder / "second.mov").good());

    // Refused before anything is made: no positive frame rate, a size out of range, no path.
    struct Refused {
        const char* name;
        const char* key;
        int value;
    } refused[] = {{"rate0.mov", "FrameRate", 0}, {"wide.mov", "Width", 32768}, {"high.mov", "Height", 0}};
    // Each case spoils one attribute of an otherwise valid header, so the refusal can only come
    // from that value.
    for (const Refused& r : refused) {
        WritingState writer;
        ScriptVal attrs = WriterAttrs("Uncompressed_raw ");
        attrs.FindKey(r.key) = r.value;
        EXPECT_FALSE(writer.Header(m_Folder / r.name, attrs)) << r.name;
        // 64 * 48 * 4 = 12288 bytes would be a complete frame, so it is refused for want of a
        // header and not for its size.
        EXPECT_FALSE(writer.Frame(0, std::vector<uint8_t>(64 * 48 * 4))) << r.name;
        // With no movie begun there is nothing that could fail to be written, so disposing still
        // answers true.
        EXPECT_TRUE(writer.Dispose());
        EXPECT_FALSE(std::ifstream(m_Folder / r.name).good()) << r.name;
    }
    {
        WritingState writer;
        EXPECT_FALSE(writer.Header(m_Folder / "missing/folder/x.mov", WriterAttrs("Uncompressed_raw ")));
    }
    // A header that fails after the file was made: the file is still closed as a movie (the mov
    // muxer stores no track without samples), and nothing of the refused sound is in it.
    const std::string partial = m_Folder / "partial.mov";
    {
        WritingState writer;
        ScriptVal attrs = WriterAttrs("Uncompressed_raw ");
        attrs.FindKey("NumChannels") = 2;
        // The 12 bits are what gets refused; the channel count and the rate are the ones that
        // other tests write with.
        attrs.FindKey("SampleBits") = 12;
        attrs.FindKey("SampleRate") = 48000;
        EXPECT_FALSE(writer.Header(partial, attrs));
        EXPECT_FALSE(writer.Frame(0, std::vector<uint8_t>(64 * 48 * 4)));
        EXPECT_TRUE(writer.Dispose());
    }
    // The file can be opened, so closing it after the failed header did leave a complete movie
    // structure.
    file = ReadWritten(partial);
    EXPECT_TRUE(file.opened);
    EXPECT_FALSE(file.Find(AVMEDIA_TYPE_AUDIO));
}

TEST_F(VORezevoWriting, SoundTimeCodeAndColourRoundTrip) {
    // The same movie is written over both routes for the pixels, and the checks on the file are
    // the same for both.
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapping" : "RawDataIn");
        if (!mapped) SetMapNameSource(&WritingNoMapping);
        const std::string path = m_Folder / (mapped ? "sound-mapped.mov" : "sound-raw.mov");
        {
            WritingState writer;
            ScriptVal attrs = WriterAttrs("H.264_avc1", 23976);
            attrs.FindKey("NumChannels") = 2;
            attrs.FindKey("SampleBits") = 16;
            attrs.FindKey("SampleRate") = 48000;
            attrs.FindKey("Primaries") = 1;
            attrs.FindKey("Transfer") = 1;
            attrs.FindKey("Matrix") = 1;
            attrs.FindKey("Metadata") = TimeCodeTable("01:00:00:00");
            ASSERT_TRUE(writer.Header(path, attrs));
            // Makes sure that the intended route is really in use; Frame() would otherwise take
            // the other one without a word.
            EXPECT_EQ(writer.state->mapView != nullptr, mapped);
            // 48 frames of 1/23.976 s: 2002 sample frames each.
            const std::vector<uint8_t> audio(2002 * 4, 0);
            for (int n = 0; n < 48; ++n) {
                ScriptVal frame(SVT_Table);
                frame.FindKey("NumSamples") = 2002;
                frame.FindKey("RawAudioIn") = WritingBlock(audio);
                frame.FindKey("Metadata") = TimeCodeTable("01:00:00:00", 23.976);
                // The frame numbers run backwards from 1000 while the pictures count upwards. The
                // frames are stored in the order of the calls, as the read-back below shows: the
                // first frame carries number 0.
                ASSERT_TRUE(writer.Frame(1000 - n, NumberFrame(*writer.state, n), frame)) << n;
            }
            EXPECT_EQ(writer.state->framesWritten, 48u);
            ASSERT_TRUE(writer.Dispose());
        }
        // Reset before the reader is made, so that reading goes through a mapping in both rounds,
        // as the check of mapView demands.
        SetMapNameSource(nullptr);
        const WrittenFile file = ReadWritten(path);
        const WrittenStream* video = file.Find(AVMEDIA_TYPE_VIDEO);
        const WrittenStream* sound = file.Find(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && sound);
        EXPECT_EQ(video->pts.size(), 48u);
        EXPECT_EQ(video->primaries, 1);
        EXPECT_EQ(video->transfer, 1);
        EXPECT_EQ(video->matrix, 1);
        int64_t samples = 0;
        for (int64_t d : sound->durations)
            samples += d;
        // 48 * 2002 = 96096 samples last 2.002 s, the same as the 48 frames. One frame's length is
        // allowed as the difference.
        EXPECT_NEAR(double(samples) / 48000.0, 48 / 23.976, 1 / 23.976);

        WritingState reader;
        ASSERT_TRUE(ServerReply(ServerCall("LoadHeader", {reader.Value(), path.c_str()})).ToBoolean(false));
        EXPECT_EQ(reader.state->numFrames, 48u);
        EXPECT_NEAR(reader.state->rate, 23.976, 0.001);
        for (int n : {0, 47}) {
            const ScriptVal reply = ServerReply(ServerCall("LoadFrame", {reader.Value(), double(n)}));
            // Frame 47 is 24 + 23, so it is one second and 23 frames after the start.
            EXPECT_STREQ(reply.FindKeyConst("Metadata").FindKeyConst("TimeCode").ToString(""),
                         n == 0 ? "01:00:00:00" : "01:00:01:23");
            ASSERT_TRUE(reader.state->mapView);
            EXPECT_EQ(ReadFrameNumber(static_cast<const uint8_t*>(reader.state->mapView) + 1,
                                      int(reader.state->rowModulo), 64, 48, 4, false),
                      n);
            // Drops the mapping so that frame 47 cannot be judged by what frame 0 left there.
            ServerCall("ReleaseMapFile", {reader.Value()});
        }
    }
}

// The root mean square of the first sound stream's samples (every channel), decoded; -1 when
// there is none or it does not decode.
double WritingSoundRms(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(format, nullptr);
    // Negative if the file has no sound. The codec and the decoder then stay null, the decoding is
    // skipped and the count of 0 leads to -1.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    double sum = 0;
    int64_t count = 0;
    if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Takes out all frames the decoder has ready. One packet may give none or several, so this
        // runs after each packet and once more at the end.
        auto take = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                const int channels = frame->ch_layout.nb_channels;
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        double v = 0;
                        switch (frame->format) {
                        case AV_SAMPLE_FMT_FLTP:
                            // Planar samples have one plane for each channel. The packed formats
                            // below keep all channels in plane 0, where sample i of channel c is
                            // at i * channels + c.
                            v = reinterpret_cast<const float*>(frame->data[c])[i];
                            break;
                        case AV_SAMPLE_FMT_S16:
                            // Division by 2^15 brings 16-bit samples to the range from -1 to 1,
                            // where the floating-point formats already are.
                            v = reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c] / 32768.0;
                            break;
                        case AV_SAMPLE_FMT_S32:
                            // The 24-bit PCM of a .mov also arrives here: libavcodec delivers it
                            // as 32-bit samples with the value in the upper bits, so 2^31 is the
                            // right divisor for it too.
                            v = reinterpret_cast<const int32_t*>(frame->data[0])[i * channels + c] /
                                2147483648.0;
                            break;
                        case AV_SAMPLE_FMT_FLT:
                            v = reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                            break;
                        default:
                            break;
                        }
                        sum += v * v;
                        ++count;
                    }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            take();
        }
        // An empty packet tells the decoder that no more input follows, so that it hands out the
        // frames it still holds back.
        avcodec_send_packet(decoder, nullptr);
        take();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    // Both calls accept what may be left at this point; in particular the decoder may be null if
    // no codec was found.
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return count > 0 ? std::sqrt(sum / double(count)) : -1;
}

// Interleaved stereo samples of a 440 Hz sine at half the full scale, from sample `first` on.
std::vector<uint8_t> WritingSine(int bits, int64_t first, int samples) {
    const int bytes = bits / 8;
    // Two channels per sample: 1920 samples of 24 bits take 1920 * 2 * 3 = 11520 bytes.
    std::vector<uint8_t> out(size_t(samples) * 2 * size_t(bytes));
    for (int i = 0; i < samples; ++i) {
        // The phase depends on the position in the whole sound, first + i, so consecutive blocks
        // join without a jump.
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * double(first + i) / 48000.0);
        for (int c = 0; c < 2; ++c) {
            uint8_t* at = &out[(size_t(i) * 2 + size_t(c)) * size_t(bytes)];
            // 32 bits means floating point here, not whole numbers, so the value is stored without
            // scaling.
            if (bits == 32) {
                const float f = float(v);
                std::memcpy(at, &f, 4);
                continue;
            }
            // The full scale is 2^(bits - 1). At 16 bits the peak of 0.5 becomes 0.5 * 32768 =
            // 16384, at 24 bits 4194304.
            const int64_t scaled = std::llround(v * double(int64_t(1) << (bits - 1)));
            // The lowest byte goes first: 16384 = 0x4000 is stored as 00 40. The cast to unsigned
            // gives negative values their two's complement bytes.
            for (int b = 0; b < bytes; ++b)
                at[b] = uint8_t(uint64_t(scaled) >> (8 * b));
        }
    }
    return out;
}

TEST_F(VORezevoWriting, SoundOfAnMpeg4FileIsEncodedAsAac) {
    // An MPEG-4 file holds no PCM samples: its sound is encoded (AAC); a .mov keeps the samples.
    struct {
        const char* name;
        int bits;
        AVCodecID codec;
    } cases[] = {{"sound16.mp4", 16, AV_CODEC_ID_AAC},
                 {"sound24.mp4", 24, AV_CODEC_ID_AAC},
                 {"float.mp4", 32, AV_CODEC_ID_AAC},
                 {"sound16.mov", 16, AV_CODEC_ID_PCM_S16LE},
                 {"sound24.mov", 24, AV_CODEC_ID_PCM_S24LE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Folder / c.name;
        {
            WritingState writer;
            ScriptVal attrs = WriterAttrs("H.264_avc1");
            attrs.FindKey("NumChannels") = 2;
            attrs.FindKey("SampleBits") = c.bits;
            attrs.FindKey("SampleRate") = 48000;
            ASSERT_TRUE(writer.Header(path, attrs));
            // 24 frames of 1/25 s: 1920 sample frames each, with the frames and on their own.
            for (int n = 0; n < 24; ++n) {
                ScriptVal frame(SVT_Table);
                // 48000 / 25 = 1920 sample frames belong to one picture, and block n starts at
                // sample n * 1920.
                const std::vector<uint8_t> sound = WritingSine(c.bits, int64_t(n) * 1920, 1920);
                ScriptVal audio(SVT_Table);
                audio.FindKey("NumSamples") = 1920;
                audio.FindKey("RawAudioIn") = WritingBlock(sound);
                // Even pictures bring their sound along in SaveFrame, odd ones send it afterwards
                // with SaveAudio. Both ways have to add to the same track in order, or the sine
                // would break and the total would be off.
                if (n % 2 == 0) {
                    frame.FindKey("NumSamples") = 1920;
                    frame.FindKey("RawAudioIn") = WritingBlock(sound);
                }
                // For odd n the table is empty, so this call writes a picture without sound.
                ASSERT_TRUE(writer.Frame(n, NumberFrame(*writer.state, n), frame)) << n;
                if (n % 2 == 1) {
                    ASSERT_TRUE(
                        ServerReply(ServerCall("SaveAudio", {writer.Value(), audio})).ToBoolean(false))
                        << n;
                }
            }
            ASSERT_TRUE(writer.Dispose());
        }
        const WrittenFile file = ReadWritten(path);
        const WrittenStream* video = file.Find(AVMEDIA_TYPE_VIDEO);
        const WrittenStream* sound = file.Find(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && sound);
        EXPECT_EQ(video->pts.size(), 24u);
        EXPECT_EQ(sound->codec, c.codec);
        int64_t samples = 0;
        // Adds up the packet durations. They are taken as samples, since the sound track's time
        // base is the sample rate.
        for (int64_t d : sound->durations)
            samples += d;
        // The encoder's last frame is a whole one: at most one frame of 1024 more.
        EXPECT_GE(samples, 24 * 1920);
        // 24 * 1920 = 46080 samples were sent, so the sum has to lie between 46080 and 48128.
        EXPECT_LE(samples, 24 * 1920 + 2048);
        // A sine of half the full scale: 0.354.
        EXPECT_NEAR(WritingSoundRms(path), 0.5 / std::sqrt(2.0), 0.02);
    }
    // Rates the encoder does not take refuse the header of an MPEG-4 file; PCM takes any.
    for (const char* name : {"odd.mp4", "odd.mov"}) {
        WritingState writer;
        ScriptVal attrs = WriterAttrs("H.264_avc1");
        attrs.FindKey("NumChannels") = 2;
        attrs.FindKey("SampleBits") = 16;
        // AAC knows a fixed list of sample rates, and 12345 is not among them.
        attrs.FindKey("SampleRate") = 12345;
        // The expected answer depends on the name: true for the .mov, whose samples are stored as
        // they are, and false for the .mp4.
        EXPECT_EQ(writer.Header(m_Folder / name, attrs), std::string(name) == "odd.mov") << name;
    }
}

TEST_F(VORezevoWriting, ExactAndNumberedPixelsReadBack) {
    // The codecs marked true are lossless and are compared byte for byte; for the two marked false
    // the number in the picture has to be readable.
    RoundTrip("Uncompressed_raw ", "bit32", true);
    RoundTrip("FFV1_FFV1", "bit32", true);
    RoundTrip("YUV 422 10-bit_v210", "qtv210", true);
    RoundTrip("H.264_avc1", "bit32", false);
    RoundTrip("JPEG_jpeg", "bit32", false);
    // Repeats the first case with both directions going through memory blocks. TearDown puts the
    // name source back.
    SetMapNameSource(&WritingNoMapping);
    RoundTrip("Uncompressed_raw ", "bit32", true);
}

TEST_F(VORezevoWriting, FramesTimesSourcesAndRefusals) {
    // Before a header: false.
    WritingState early;
    // A state that has had no header is no writer yet, so neither pictures nor sound are taken.
    EXPECT_FALSE(early.Frame(0, std::vector<uint8_t>(16)));
    EXPECT_FALSE(ServerReply(ServerCall("SaveAudio", {early.Value(), ScriptVal(SVT_Table)})).ToBoolean(true));

    const std::string path = m_Folder / "times.mov";
    {
        WritingState writer;
        ScriptVal attrs = WriterAttrs("FFV1_FFV1", 29970);
        attrs.FindKey("NumChannels") = 1;
        attrs.FindKey("SampleBits") = 32;
        attrs.FindKey("SampleRate") = 48000;
        attrs.FindKey("Transfer") = 2;
        // The gamma is stored as 16.16 fixed point, and the bytes are searched for in the finished
        // file further down.
        attrs.FindKey("Gamma") = 2.2;
        ASSERT_TRUE(writer.Header(path, attrs));
        // One channel of 32-bit samples: 1601 * 4 = 6404 bytes.
        const std::vector<uint8_t> audio(1601 * 4, 0);
        ScriptVal silent(SVT_Table);
        silent.FindKey("NumSamples") = 0; // no sound, even with a block
        silent.FindKey("RawAudioIn") = WritingBlock(audio);
        // The frame numbers 7 and 3 have no influence on the times: the frames are stored at 0 and
        // 1001, in the order in which they arrive.
        ASSERT_TRUE(writer.Frame(7, writer.Blank(), silent));
        ASSERT_TRUE(writer.Frame(3, writer.Blank()));
        // Short sources are refused and the frame count stays.
        ScriptVal shortAudio(SVT_Table);
        // 1602 samples need 6408 bytes and the block has 6404, so the whole call is refused rather
        // than shortened.
        shortAudio.FindKey("NumSamples") = 1602;
        shortAudio.FindKey("RawAudioIn") = WritingBlock(audio);
        EXPECT_FALSE(ServerReply(ServerCall("SaveAudio", {writer.Value(), shortAudio})).ToBoolean(true));
        // Neither a sample count nor a block; unlike a picture without sound, a sound request
        // without sound is an error.
        ScriptVal none(SVT_Table);
        EXPECT_FALSE(ServerReply(ServerCall("SaveAudio", {writer.Value(), none})).ToBoolean(true));
        ScriptVal fits(SVT_Table);
        fits.FindKey("NumSamples") = 1601;
        fits.FindKey("RawAudioIn") = WritingBlock(audio);
        EXPECT_TRUE(ServerReply(ServerCall("SaveAudio", {writer.Value(), fits})).ToBoolean(false));
        ASSERT_TRUE(writer.Dispose());
    }
    WrittenFile file = ReadWritten(path);
    ASSERT_TRUE(file.Find(AVMEDIA_TYPE_VIDEO) && file.Find(AVMEDIA_TYPE_AUDIO));
    EXPECT_EQ(file.Find(AVMEDIA_TYPE_VIDEO)->pts, (std::vector<int64_t>{0, 1001}));
    int64_t samples = 0;
    for (int64_t d : file.Find(AVMEDIA_TYPE_AUDIO)->durations)
        samples += d;
    // Of the four attempts to bring sound, only the last one adds any: the zero count is ignored
    // and the two others are refused.
    EXPECT_EQ(samples, 1601);
    const std::vector<uint8_t> bytes = FileBytes(path);
    // The name of the atom followed by its value in big-endian order: 2.2 * 65536 = 144179 =
    // 0x00023333.
    const char gama[] = {'g', 'a', 'm', 'a', 0x00, 0x02, 0x33, 0x33};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), gama, gama + 8), bytes.end());

    // A short "RawDataIn", or none at all, without a mapping.
    SetMapNameSource(&WritingNoMapping);
    {
        WritingState writer;
        ASSERT_TRUE(writer.Header(m_Folder / "short.mov", WriterAttrs("Uncompressed_raw ")));
        // Without this the frame would go into a mapping, and its missing byte would not be
        // noticed.
        ASSERT_FALSE(writer.state->mapView);
        std::vector<uint8_t> frame = writer.Blank();
        // One byte less than rows times height is already too little. The count stays at 0, and
        // the same vector is accepted once the byte is back.
        frame.pop_back();
        EXPECT_FALSE(writer.Frame(0, frame));
        EXPECT_FALSE(ServerReply(ServerCall("SaveFrame", {writer.Value(), 0.0, ScriptVal(SVT_Table)}))
                         .ToBoolean(true));
        EXPECT_EQ(writer.state->framesWritten, 0u);
        frame.push_back(0);
        EXPECT_TRUE(writer.Frame(0, frame));
        EXPECT_EQ(writer.state->framesWritten, 1u);
    }
    SetMapNameSource(nullptr);

    // Source formats the client cannot name: a 'v408' source is encoded, an unknown one refused.
    for (uint32_t format : {FourCC("v408"), FourCC("r408"), FourCC("xxxx")}) {
        // Sets up the state by hand and runs the header on the worker directly. SaveHeader would
        // derive the pixel format from the attribute names, and none of these codes can be reached
        // that way.
        WritingState writer;
        ServerCall("SetStateAttrs", {writer.Value(), WriterAttrs("FFV1_FFV1")});
        writer.state->isWriter = true;
        writer.state->pixelFormat = format;
        writer.state->fileName = KsID((m_Folder / "v408.mov").c_str(), true);
        // The header succeeds even for 'xxxx'; the unknown source format is only noticed when a
        // frame has to be converted.
        ASSERT_TRUE(ProcessQTWorker().RunSync(*writer.state, QTCode("QTSH")));
        EXPECT_EQ(writer.Frame(0, writer.Blank()), format != FourCC("xxxx"));
        // A refused frame must not be counted, since the count says how much of the movie exists.
        EXPECT_EQ(writer.state->framesWritten, format != FourCC("xxxx") ? 1u : 0u);
    }
}

// A movie whose file cannot take all its bytes is never reported as written; a FIFO or a device
// is no movie file.
TEST_F(VORezevoWriting, WritesThatFailAnswerFalse) {
    // Nobody reads from this FIFO. An ordinary open for writing would wait for a reader, so the
    // refusal also has to come without blocking.
    const std::string fifo = m_Folder / "pipe.mov";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        WritingState writer;
        EXPECT_FALSE(writer.Header(path, WriterAttrs("Uncompressed_raw "))) << path;
    }
    // A link planted at a movie's name (movies go to shared folders) is never written through.
    const std::string sentinel = m_Folder.Write("sentinel", "kept");
    const std::string linked = m_Folder / "linked.mov";
    ASSERT_EQ(symlink(sentinel.c_str(), linked.c_str()), 0);
    {
        WritingState writer;
        // The reason for the refusal goes to stderr and is checked along with the answer. The
        // capture runs until GetCapturedStderr fetches the text.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writer.Header(linked, WriterAttrs("Uncompressed_raw ")));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("is a symbolic link"), std::string::npos);
    }
    // The target of the link still has its old text, so nothing was emptied or written through the
    // link.
    EXPECT_EQ(ReadText(sentinel), "kept");

    // Files of this process may grow to 20000 bytes; the file's buffer (256 KiB) goes out during
    // the 30 frames of 12 KiB.
    rlimit saved{};
    // The limit holds for the whole process, not just for this test, so the old one is saved first
    // and the test stops if that fails.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the server can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The hard limit stays as it was, since an ordinary process could not raise it again
    // afterwards.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Starts as true, so the last check also fails if the header is refused and nothing was
    // tested.
    bool disposed = true;
    int accepted = 0;
    {
        WritingState writer;
        if (writer.Header(m_Folder / "full.mov", WriterAttrs("Uncompressed_raw "))) {
            // 21 frames of 12288 bytes still fit into the 256 KiB buffer and the 22nd does not, so
            // the failed write shows up before the 30 frames are through. The results are added up
            // as a count of the accepted frames.
            for (int n = 0; n < 30; ++n)
                accepted += writer.Frame(n, writer.Blank());
            disposed = writer.Dispose();
        }
    }
    // Put back once the writer is destroyed and before the checks, so that later output and later
    // tests are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_LT(accepted, 30);
    // Some frames were accepted, so it is this answer that tells the client the movie is
    // incomplete.
    EXPECT_FALSE(disposed);
}

TEST(VORezevoTimeCode, TextIsReadFromTheEnd) {
    // At 24 fps one hour is 24 * 3600 = 86400 frames; 23.976 counts as 24, and so does a missing
    // rate. A semicolon separates like a colon and drops no frames: 10 * 30 + 12 = 312. With
    // "12:34" the fields run out, so 34 is the frames and 12 serves as seconds, minutes and hours.
    // Spaces separate as well, and one at the end is skipped: 25 * 3610 + 5.
    struct Case {
        const char* text;
        double frameRate; // < 0: none
        uint32_t value;
    } cases[] = {
        {"01:00:00:00", 24, 86400},
        {"01:00:00:00", 23.976, 86400},
        {"01:00:00:00", -1, 86400},
        {"00:00:10;12", 30, 312},
        {"12:34", 30, 34 + 30 * (12 * 3600 + 12 * 60 + 12)},
        {"x", 24, 0},
        {"", 24, 0},
        {"01 00 10 05 ", 25, 25 * 3610 + 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeCodeValue(TimeCodeTable(c.text, c.frameRate)), c.value) << c.text;
    // Without a table there is no time code to read, and the count starts at 0.
    EXPECT_EQ(TimeCodeValue(ScriptVal()), 0u);
    // The reverse direction: 86400 frames are one hour, 24 * 61 are one minute and one second, and
    // 5 frames remain.
    EXPECT_EQ(TimeCodeText(86400 + 24 * 61 + 5, 24), "01:01:01:05");
}

TEST(VORezevoTimeCode, SettingsBlocksDropFileOptions) {
    const std::string text = "crf=20:stats=/tmp/x:x264-params=pass=1:preset=fast";
    std::string dropped;
    // The dictionary is passed as a plain pointer and belongs to the caller afterwards, hence
    // av_dict_free at the end.
    void* dictionary = nullptr;
    ASSERT_TRUE(ParseCodecSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &dropped,
                                   &dictionary));
    auto* options = static_cast<AVDictionary*>(dictionary);
    // Colons separate the options, and the first equals sign ends a name, so "x264-params" takes
    // "pass=1" as its value. "crf" and "preset" stay; the two dropped names are reported in their
    // order, joined by a comma.
    EXPECT_EQ(av_dict_count(options), 2);
    EXPECT_TRUE(av_dict_get(options, "preset", nullptr, 0));
    EXPECT_EQ(dropped, "stats,x264-params");
    av_dict_free(&options);
}

// The time-code text and the codec settings block come from peers, as tables.
TEST_F(VORezevoWriting, MutatedTimeCodesAndSettingsBlocks) {
    // The starting points are an ordinary time code and a run of 13 nines, a number far beyond 32
    // bits.
    const std::vector<MutationBytes> texts = {
        {'0', '1', ':', '0', '0', ':', '1', '0', ';', '1', '2'},
        {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}};
    MutationLoopOptions options;
    options.name = "time-code text";
    RunMutationLoop(options, texts, [](const MutationBytes& mutant) {
        // A mutant may contain a zero byte. The table takes the text as a C string, so what
        // follows that byte is not read.
        const std::string text(mutant.begin(), mutant.end());
        // The value does not matter here; the loop is about the parser coming to an end with any
        // text, with a rate and without one.
        TimeCodeValue(TimeCodeTable(text.c_str(), 29.97));
        TimeCodeValue(TimeCodeTable(text.c_str()));
    });
    const std::string settings = "g=5:bf=2:qmin=3:mbd=rd:trellis=1";
    options.name = "codec settings block";
    options.count = 200;
    const std::string path = m_Folder / "settings.mov";
    RunMutationLoop(options, {MutationBytes(settings.begin(), settings.end())},
                    [&](const MutationBytes& mutant) {
                        ScriptVal attrs = WriterAttrs("MPEG-4_mp4v");
                        ScriptVal blocks(SVT_Table);
                        // The block lies under the same identifier as the codec, so the header
                        // really uses it.
                        blocks.FindKey("MPEG-4_mp4v") = WritingBlock(mutant);
                        attrs.FindKey("CodecSettings") = blocks;
                        WritingState writer;
                        // A mutant may be refused or accepted. If the header accepts it, a frame
                        // has to work too, and the disposal has to succeed in both cases.
                        if (writer.Header(path, attrs)) {
                            EXPECT_TRUE(writer.Frame(0, writer.Blank()));
                        }
                        EXPECT_TRUE(writer.Dispose());
                    });
}

namespace {
// These requests take the attribute table itself as argument 1; there is no state, so nothing has
// to be released afterwards.
ScriptVal CompressionCall(const char* name, const ScriptVal& attrs) {
    return ServerReply(ServerCall(name, {attrs}));
}
// Copies the bytes so that they stay available after the reply is gone. A value that is no memory
// block gives an empty vector, which the callers notice by its size.
std::vector<uint8_t> CompressionBytes(const ScriptVal& value) {
    if (!value.IsMemBlock()) return {};
    const MemBlock block = value.ToMemBlock();
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    return {bytes, bytes + block.size};
}
// A picture of smooth gradients in 4-byte pixels whose colour bytes are at offsets 1 to 3 (alpha at alpha).
std::vector<uint8_t> CompressionPicture(int width, int height, int alpha) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &pixels[(size_t(y) * width + x) * 4];
            pixel[alpha] = 255;
            // At 64 × 48 the first colour runs from 30 to 207 and the last from 60 to 177. The
            // values stay away from 0 and 255, and neighbouring pixels differ little, so lossy
            // codecs come close to them.
            const uint8_t colour[3] = {uint8_t(30 + x * 180 / width), uint8_t(30 + y * 180 / height),
                                       uint8_t(60 + (x + y) * 120 / (width + height))};
            // The three colours go in order to the places the alpha leaves free: offsets 1 to 3
            // for alpha 0, and 0 to 2 for alpha 3.
            for (int c = 0, i = 0; c < 4; ++c)
                if (c != alpha) pixel[c] = colour[i++];
        }
    return pixels;
}
// Both vectors need the same size and at least one byte; the caller checks the sizes first.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}
} // namespace

TEST(VORezevoCompression, PreviewsComeBackInTheirOwnLayout) {
    struct Case {
        const char* codec;
        double tolerance; // mean difference per byte
    } cases[] = {{"Uncompressed_raw ", 0}, {"JPEG_jpeg", 4}, {"H.264_avc1", 4}, {"PNG_png ", 0}};
    const std::vector<uint8_t> picture = CompressionPicture(64, 48, 3); // B, G, R, A
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        ScriptVal attrs = WriterAttrs(c.codec);
        attrs.FindKey("RawDataIn") = WritingBlock(picture);
        // One request compresses the picture and decodes it again, so the reply has both the
        // compressed size and the picture as the codec would show it.
        const ScriptVal reply = CompressionCall("PrefsPreview", attrs);
        EXPECT_GT(reply.FindKeyConst("compressedSize").ToInteger(0), 0);
        const std::vector<uint8_t> out = CompressionBytes(reply.FindKeyConst("RawDataOut"));
        ASSERT_EQ(out.size(), picture.size());
        // A tolerance of 0 marks the lossless codecs, which have to return the very same bytes,
        // alpha included.
        if (c.tolerance == 0)
            EXPECT_EQ(out, picture);
        else
            EXPECT_LT(MeanDifference(out, picture), c.tolerance);
    }
    // Refused: no frame rate, an unknown codec, a short picture.
    ScriptVal noRate = WriterAttrs("JPEG_jpeg", 0);
    // The picture itself is complete here, so the frame rate of 0 is the reason for the refusal;
    // the two other cases likewise have one fault each.
    noRate.FindKey("RawDataIn") = WritingBlock(picture);
    ScriptVal unknown = WriterAttrs("None_none");
    unknown.FindKey("RawDataIn") = WritingBlock(picture);
    ScriptVal shortInput = WriterAttrs("JPEG_jpeg");
    shortInput.FindKey("RawDataIn") = WritingBlock(std::vector<uint8_t>(picture.size() - 1));
    for (const ScriptVal& attrs : {noRate, unknown, shortInput}) {
        const ScriptVal reply = CompressionCall("PrefsPreview", attrs);
        EXPECT_TRUE(reply.IsTable());
        EXPECT_TRUE(reply.FindKeyConst("RawDataOut").IsNil());
        // A refusal still answers with a table holding a size of 0. The fallback of -1 tells that
        // from a missing entry.
        EXPECT_EQ(reply.FindKeyConst("compressedSize").ToInteger(-1), 0);
    }
}

TEST(VORezevoCompression, DVFramesAndTheirFieldOrder) {
    std::vector<uint8_t> palFrame;
    for (int height : {576, 480}) {
        SCOPED_TRACE(height);
        const std::vector<uint8_t> picture = CompressionPicture(720, height, 0); // A, R, G, B
        ScriptVal attrs(SVT_Table);
        attrs.FindKey("Width") = 720;
        attrs.FindKey("Height") = height;
        attrs.FindKey("RawDataIn") = WritingBlock(picture);
        const ScriptVal compressed = CompressionCall("AvidDVCompress", attrs);
        const uint32_t size = uint32_t(compressed.FindKeyConst("compressedSize").ToInteger(0));
        // The height decides the system: 480 lines give an NTSC frame of 120000 bytes, 576 lines a
        // PAL frame of 144000.
        EXPECT_EQ(size, height == 480 ? 120000u : 144000u);
        std::vector<uint8_t> frame = CompressionBytes(compressed.FindKeyConst("RawDataOut"));
        // The block has the PAL size in both cases, and "compressedSize" says how much of it is
        // the frame. It is cut to that before it is sent back.
        ASSERT_EQ(frame.size(), 144000u);
        frame.resize(size);
        // Kept for the odd height below, which needs a valid PAL frame.
        if (height == 576) palFrame = frame;

        // The same table is used for the way back: width and height stay, and the compressed frame
        // replaces the picture.
        attrs.FindKey("RawDataIn") = WritingBlock(frame);
        const std::vector<uint8_t> out =
            CompressionBytes(CompressionCall("AvidDVDecompress", attrs).FindKeyConst("RawDataOut"));
        ASSERT_EQ(out.size(), picture.size());
        // Offset 0 is the alpha, which DV does not store, so the three colours are compared one by
        // one. Each mean is taken over the number of pixels, a quarter of the bytes.
        for (int c = 1; c < 4; ++c) {
            double sum = 0;
            for (size_t i = size_t(c); i < out.size(); i += 4)
                sum += std::abs(int(out[i]) - int(picture[i]));
            EXPECT_LT(sum / double(out.size() / 4), 6) << "channel " << c;
        }
        // In field order: NTSC's upper half holds rows 1, 3, 5, PAL's rows 0, 2, 4.
        attrs.FindKey("separateFields") = 1;
        const std::vector<uint8_t> fields =
            CompressionBytes(CompressionCall("AvidDVDecompress", attrs).FindKeyConst("RawDataOut"));
        ASSERT_EQ(fields.size(), out.size());
        const size_t row = 720 * 4;
        const int first = height == 480 ? 1 : 0;
        // Row i of the upper half is row first + 2 * i of the normal picture. For 480 lines i =
        // 239 leads to row 479, for 576 lines i = 287 leads to row 574.
        for (int i : {0, 1, 2, height / 2 - 1})
            EXPECT_EQ(std::memcmp(&fields[row * size_t(i)], &out[row * size_t(first + 2 * i)], row), 0) << i;
        // The lower half begins with the other field, so its first row is row 0 for NTSC and row 1
        // for PAL.
        EXPECT_EQ(std::memcmp(&fields[row * size_t(height / 2)], &out[row * size_t(1 - first)], row), 0);
    }
    // An odd height: no field fills the last row.
    ScriptVal attrs(SVT_Table);
    attrs.FindKey("Width") = 720;
    // 575 / 2 = 287 rows in each half make 574, so row 574 gets nothing and has to be zero rather
    // than left-over memory.
    attrs.FindKey("Height") = 575;
    attrs.FindKey("separateFields") = 1;
    attrs.FindKey("RawDataIn") = WritingBlock(palFrame);
    const std::vector<uint8_t> odd =
        CompressionBytes(CompressionCall("AvidDVDecompress", attrs).FindKeyConst("RawDataOut"));
    ASSERT_EQ(odd.size(), 720u * 575 * 4);
    EXPECT_EQ(std::vector<uint8_t>(odd.end() - 720 * 4, odd.end()), std::vector<uint8_t>(720 * 4, 0));
    // This is the last byte of row 573, the last row that a field does fill; it shows that no more
    // than one row is empty.
    EXPECT_NE(odd[4 * 720 * 574 - 1], 0);
    // Bytes that are no DV frame, and short ones.
    attrs.FindKey("Height") = 576;
    // The first size is that of a real PAL frame, so the contents have to be examined; the second
    // is refused for its length alone.
    for (size_t size : {size_t(144000), size_t(1000)}) {
        attrs.FindKey("RawDataIn") = WritingBlock(std::vector<uint8_t>(size, 0x5A));
        const ScriptVal reply = CompressionCall("AvidDVDecompress", attrs);
        EXPECT_TRUE(reply.FindKeyConst("RawDataOut").IsNil());
        EXPECT_TRUE(reply.FindKeyConst("compressedSize").IsNil());
    }
    // One byte less than a 720 × 576 picture of four-byte pixels, which has 1658880.
    attrs.FindKey("RawDataIn") = WritingBlock(std::vector<uint8_t>(720 * 576 * 4 - 1));
    EXPECT_TRUE(CompressionCall("AvidDVCompress", attrs).FindKeyConst("RawDataOut").IsNil());
    // The output devices answer nothing.
    for (const char* name : {"GetOutDevList", "OutDevConfig", "OutDevView", "OutDevCleanup"})
        EXPECT_TRUE(ServerReply(ServerCall(name, {ScriptVal(SVT_Table), 1.0})).IsNil()) << name;
}
