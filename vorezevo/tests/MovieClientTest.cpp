// The movie-server client against the real movie server, started through a private script server
// as the program starts it: start-up and its failure, recovery after the server died, the movie
// reader on written movies, and the movie writer read back through the reader.
#include "media/metadata/MetaData.h"
#include "media/movies/MOVImport.h"
#include "media/movies/MovieExport.h"
#include "media/movies/MovieMemoryCharge.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/MovieServerClient.h"
#include "media/movies/MovieServerCodecs.h"
#include "media/movies/MovieServerWriter.h"
#include "media/movies/tests/MovieFixtures.h"
#include "platform/ProgramFolders.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"
#include "vorezevo/tests/MovieServerProcess.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;
using movieserver::VORezevoAlive;

// The frame mappings in /dev/shm named after the process.
int MappingsOf(int pid) {
    // The closing dot ends the number, so that process 12 does not also count the mappings of
    // process 123.
    const std::string prefix = std::string(kMapNamePrefix) + std::to_string(pid) + ".";
    int count = 0;
    std::error_code error;
    // If the folder cannot be read, the error overload yields an end iterator instead of throwing,
    // and the count is 0.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    return count;
}

int MovieClientCount(const std::string& text, const std::string& what) {
    int n = 0;
    // The search moves on by one character after each hit, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Adds the client's side to the server process fixture: the program folder is put back after each
// test, and the helpers write fixture movies and read the frame number drawn into a decoded
// picture.
class MovieClient : public movieserver::MovieServerProcess {
public:
    void SetUp() override {
        MovieServerProcess::SetUp();
        // ProgramFolder is a global buffer that one test overwrites, so its text is kept here for
        // TearDown to restore.
        m_SavedProgramFolder = ProgramFolder;
    }
    void TearDown() override {
        const std::string host = MovieServerHostName();
        // The process id is looked up through the host name, so this happens before
        // DropMovieServer and while the script server still runs. It is stored before the base
        // class's TearDown is called.
        if (!host.empty() && ServerRunning()) m_MovieServer = HostPid(host);
        DropMovieServer();
        // The text was read from this same buffer in SetUp, so it fits.
        strcpy(ProgramFolder, m_SavedProgramFolder.c_str());
        MovieServerProcess::TearDown();
    }
    std::string Movie(const char* name, MovieFixture fixture) {
        const std::string path = m_Folder + "/" + name;
        std::string error;
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. After a failed write the path is still
        // returned and the caller's own checks fail later.
        EXPECT_TRUE(WriteMovieFixture(path, fixture, &error)) << error;
        return path;
    }
    static MovieFixture Fixture(FixtureCodec codec, const char* container, int frames = 24) {
        MovieFixture fixture;
        fixture.codec = codec;
        fixture.container = container;
        fixture.frames = frames;
        // Every fixture made here carries a timecode, which the metadata checks look for. A test
        // that writes a single picture has to clear it.
        fixture.timecode = "01:00:00:00";
        return fixture;
    }
    // The number the reader's current frame shows; -2 without pixels.
    static int ShownNumber(MOVImport& reader) {
        int32_t rowBytes = 0;
        uint32_t w = 0, h = 0;
        uint8_t* pixels = reader.GetBuffer(reader.currentFrame, &rowBytes, &w, &h);
        if (!pixels) return -2;
        const int number = ReadFrameNumber(pixels, rowBytes, int(w), int(h), 3, false);
        // GetBuffer lends the pixels, so they are given back once the number has been read. The
        // null case above has borrowed nothing and returns early.
        reader.ReleaseBuffer(pixels);
        return number;
    }

    std::string m_SavedProgramFolder;
};

TEST_F(MovieClient, TheFirstStartStartsTheScriptServerAndThenTheServer) {
    ASSERT_FALSE(ServerRunning());
    // True means that this call brought a server up. False is not in itself a failure: the second
    // call below returns it because a connection already exists.
    EXPECT_TRUE(::StartMovieServer()) << Logs();
    EXPECT_TRUE(ServerRunning());
    EXPECT_TRUE(MovieServerObject().IsRemoteObject());
    EXPECT_GT(HostPid(MovieServerHostName()), 0);
    EXPECT_EQ(MovieServerHostName().rfind("orvelVORezevo-", 0), 0u);
    EXPECT_EQ(MovieServerHostName().size(), strlen("orvelVORezevo-") + 36);
    // With a live connection there is nothing to do (and no start is counted).
    EXPECT_FALSE(::StartMovieServer());
    EXPECT_EQ(MovieServerStartCount(), 1);
}

TEST_F(MovieClient, StartUpReportsOkAndReadsTheCodecList) {
    // The capture starts before the start-up does, since the codec lines and the final verdict are
    // checked as one text.
    testing::internal::CaptureStdout();
    StartMovieServerInit();
    WaitMovieServerInit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Movie server OK\n"), std::string::npos) << out << Logs();
    ASSERT_FALSE(MovieServerInitFailed());

    // One line and one table row per codec of the server's own list.
    ScriptVal server = MovieServerObject();
    // The test asks the server for its list directly, with a state of its own, and holds the
    // client's printed lines and table against that answer.
    ScriptVal state = server.CallMember("NewState");
    ScriptVal list = server.CallMember("GetCodecList", state);
    ASSERT_TRUE(list.IsTable());
    const int count = list.NumKeys();
    ASSERT_GT(count, 0);
    EXPECT_EQ(MovieClientCount(out, " codec '"), count) << out;
    EXPECT_EQ(MovieServerCodecCount(), count);
    EXPECT_NE(out.find(" codec 'H.264' ('avc1')\n"), std::string::npos) << out;
    // Valid indices run from 0 to count - 1, so count is the first one past the end. Both it and
    // -1 must give the fallback name rather than read outside the table.
    EXPECT_STREQ(MovieServerCodecName(count), "None");
    EXPECT_STREQ(MovieServerCodecName(-1), "None");
    const std::vector<std::string> names = MovieServerCodecNames();
    ASSERT_EQ(int(names.size()), count);
    // The client's names count from 0 and the script list from 1, so names[0] belongs to key 1.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(names[size_t(i)], list.FindKeyConst(double(i + 1)).FindKeyConst("Name").ToString(""));
    server.CallMember("DisposeCodecList", state);
    // A second wait prints nothing.
    testing::internal::CaptureStdout();
    WaitMovieServerInit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MovieClient, WithoutTheProgramStartUpFailsAndIsNeverTriedAgain) {
    TempFolder empty;
    // An empty folder stands in for the program folder, in the internal path form and with the
    // trailing backslash appended.
    strcpy(ProgramFolder, (InternalPath(empty.Path().c_str()) + "\\").c_str());
    testing::internal::CaptureStdout();
    WaitMovieServerInit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Movie server FAILED\n"), std::string::npos) << out;
    EXPECT_TRUE(MovieServerInitFailed());
    EXPECT_STREQ(MovieServerCodecName(0), "None");
    // The script server refused each of the ten requests (the program is not in its folder).
    int requests = 0;
    // The log is polled because the requests are recorded by another process and may appear there
    // a little later. The last count is kept in requests by the assignment inside the condition.
    EXPECT_TRUE(WaitFor([&] { return (requests = MovieClientCount(Logs(), "StartHost '")) == 10; }))
        << Logs();
    // The ten requests belong to one start, so the counter stands at 1.
    EXPECT_EQ(MovieServerStartCount(), 1);
    // Once start-up has failed, further calls return at once. The unchanged ten requests in the
    // log below show that neither call reached the script server.
    EXPECT_FALSE(::StartMovieServer());
    EXPECT_FALSE(::StartMovieServer());
    EXPECT_EQ(MovieClientCount(Logs(), "StartHost '"), 10);
    // Readers and writers give up at once.
    MOVImport reader;
    EXPECT_EQ(reader.IsThisFormat("/nowhere.mov"), -1);
    EXPECT_FALSE(reader.Open("/nowhere.mov"));
    EXPECT_FALSE(NewMovieServerWriter()->Open((m_Folder + "/x.mov").c_str()));
}

TEST_F(MovieClient, ProbesMoviesAndStillsButNotOtherBytes) {
    const std::string mov = Movie("a.mov", Fixture(FixtureCodec::Mjpeg, "mov"));
    const std::string mp4 = Movie("a.mp4", Fixture(FixtureCodec::X264Closed, "mp4"));
    MovieFixture png = Fixture(FixtureCodec::Png, "image2pipe", 1);
    // The helper sets a timecode, which this one-picture file is to go without.
    png.timecode = nullptr;
    const std::string still = Movie("still.png", png);
    const std::string noise = m_Folder + "/noise.mov";
    {
        // The fixed seed gives the same 20000 bytes on every run, so a failure can be repeated.
        // The inner block closes the file, which writes out its buffer before the probe reads it.
        std::mt19937 random(135);
        std::ofstream file(noise, std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            file.put(char(random()));
    }
    struct {
        std::string path;
        int32_t expected;
    } cases[] = {{mov, 1}, {mp4, 1}, {still, 1}, {noise, -1}, {m_Folder + "/missing.mov", -1}};
    for (const auto& c : cases) {
        // A new reader for each case, so that no answer can come from the movie probed before it.
        std::unique_ptr<VideoFormat> probe(NewMovieReader(1));
        ASSERT_NE(probe, nullptr);
        // 1 stands for a file the reader accepts; -1 covers both bytes that are no movie and a
        // file that does not exist.
        EXPECT_EQ(probe->IsThisFormat(c.path.c_str()), c.expected) << c.path;
    }
    // A probed reader opens without opening again.
    MOVImport reader;
    ASSERT_EQ(reader.IsThisFormat(mp4.c_str()), 1);
    ASSERT_TRUE(reader.Open(mp4.c_str()));
    EXPECT_EQ(reader.frameCount, 24);
    EXPECT_EQ(reader.width, 128u);
    EXPECT_EQ(reader.height, 96u);
}

TEST_F(MovieClient, ReadsFramesClampsAndChargesItsShareOnce) {
    for (FixtureCodec codec : {FixtureCodec::Mjpeg, FixtureCodec::Ffv1}) {
        SCOPED_TRACE(int(codec));
        const std::string mov = Movie("b.mov", Fixture(codec, "mov"));
        // The charge is shared by the whole process, so the checks compare with the value found
        // here and not with zero.
        const int64_t before = MovieMemoryCharge.Get();
        MOVImport reader;
        ASSERT_TRUE(reader.Open(mov.c_str())) << Logs();
        EXPECT_EQ(MovieMemoryCharge.Get(), before + kMovieMemoryShare);
        EXPECT_EQ(reader.frameCount, 24);
        EXPECT_FALSE(reader.CodecId().empty());

        // A negative request is moved to frame 0 and one past the end to the last frame: with 24
        // frames, 99 becomes 23. SetFrame returns true when the requested frame changes, which is
        // why the second 99 gives false.
        EXPECT_TRUE(reader.SetFrame(-3));
        EXPECT_EQ(reader.RequestedFrame(), 0);
        ASSERT_TRUE(reader.DecodeCurrent());
        EXPECT_EQ(ShownNumber(reader), 0);
        EXPECT_TRUE(reader.SetFrame(99));
        EXPECT_EQ(reader.RequestedFrame(), 23);
        EXPECT_FALSE(reader.SetFrame(99)); // the same frame
        ASSERT_TRUE(reader.DecodeCurrent());
        EXPECT_EQ(ShownNumber(reader), 23);
        // Visits frames 1, 4, 7 and so on up to 22. The last one matters below, where frame 22 is
        // requested again after closing.
        for (int frame = 1; frame < 23; frame += 3) {
            EXPECT_TRUE(reader.SetFrame(frame));
            ASSERT_TRUE(reader.DecodeCurrent());
            EXPECT_EQ(ShownNumber(reader), frame);
        }
        // Closing returns the share once; the same frame must then be fetched again.
        reader.Close();
        // The second Close must not return the share again, or the charge would fall below its
        // starting value.
        reader.Close();
        EXPECT_EQ(MovieMemoryCharge.Get(), before);
        // Frame 22 was the last one requested before Close, so true here shows that closing also
        // forgot the request. The repeated call returns false as usual.
        EXPECT_TRUE(reader.SetFrame(22));
        EXPECT_TRUE(reader.SetFrame(22) == false);
        ASSERT_TRUE(reader.DecodeCurrent());
        EXPECT_EQ(ShownNumber(reader), 22);
        // Decoding after Close has opened the movie again, and with that the reader is charged its
        // share once more.
        EXPECT_EQ(MovieMemoryCharge.Get(), before + kMovieMemoryShare);

        // Frame metadata lands under the caller's key.
        auto* record = new MetaData;
        record->IncRef();
        record->IncRef();
        reader.Metadata(record, "File");
        EXPECT_TRUE(record->GetData("File")->FindKeyConst("TimeCode").IsString());
        EXPECT_FALSE(record->GetData("File")->FindKeyConst("FrameRate").IsNil());
        record->DecRef();

        // A buffer that was freed is fetched again when asked for.
        reader.FreeBuffers();
        // The printed line is the evidence that the pixels were fetched again: ShownNumber alone
        // would give 22 for a buffer that had never been freed as well.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ShownNumber(reader), 22);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Video frame buffer was cleared\n");

        // Freeing while the pixels are lent says so.
        int32_t rowBytes = 0;
        uint32_t w = 0, h = 0;
        // The pixels are deliberately not released before Free below, which has to report this and
        // still return the memory share.
        ASSERT_NE(reader.GetBuffer(22, &rowBytes, &w, &h), nullptr);
        EXPECT_EQ(rowBytes, MovieFrameBuffer::RowBytesFor(w));
        testing::internal::CaptureStdout();
        reader.Free();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "MOVImport Free() called while buffer Locked()\n");
        EXPECT_EQ(MovieMemoryCharge.Get(), before);
    }
}

// Every frame of a movie decoded here and converted once by libswscale into `target` (RGB24, or
// BGRA of which the red, green and blue are kept) as packed RGB rows of rowBytes.
std::vector<std::vector<uint8_t>> MovieClientDirectRgb(const std::string& path, AVPixelFormat target,
                                                       int rowBytes) {
    // Stays empty when the file cannot be opened or decoded; the caller compares the number of
    // frames and stops there.
    std::vector<std::vector<uint8_t>> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return frames;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Each step yields null when the one before it failed, so a single test of decoder covers a
    // missing stream, an unknown codec and a failed allocation. The clean-up at the end accepts
    // null as well.
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        const int bytes = target == AV_PIX_FMT_RGB24 ? 3 : 4;
        // Takes every frame the decoder has ready. One packet may give no frame or several, so the
        // loop runs until avcodec_receive_frame stops returning 0.
        auto take = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                // Returns the same converter as long as size and formats do not change, so it is
                // built for the first frame and reused for the rest.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              AVPixelFormat(frame->format), frame->width, frame->height,
                                              target, SWS_BILINEAR, nullptr, nullptr, nullptr);
                // Room for the converter's groups of pixels past the row's end.
                const int stride = (frame->width * bytes + 63) & ~63;
                std::vector<uint8_t> converted(size_t(stride) * size_t(frame->height) + 256);
                uint8_t* planes[4] = {converted.data(), nullptr, nullptr, nullptr};
                int strides[4] = {stride, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                std::vector<uint8_t> rgb(size_t(rowBytes) * size_t(frame->height));
                // Copies pixel by pixel from the wide rows into rows of rowBytes, leaving the
                // padding at zero. For BGRA the index 2 - c turns the order round: red, c = 0, is
                // read from byte 2 and blue from byte 0, while alpha is dropped.
                for (int y = 0; y < frame->height; ++y)
                    for (int x = 0; x < frame->width; ++x)
                        for (int c = 0; c < 3; ++c)
                            rgb[size_t(y) * size_t(rowBytes) + size_t(x) * 3 + size_t(c)] =
                                converted[size_t(y) * size_t(stride) + size_t(x) * size_t(bytes) +
                                          size_t(bytes == 4 ? 2 - c : c)];
                frames.push_back(std::move(rgb));
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            // The decoder is emptied after each packet, because avcodec_send_packet refuses more
            // input while finished frames are waiting.
            take();
        }
        // A null packet tells the decoder that the input has ended. Frames it still holds back
        // come out in the last take; without this step they would be missing from the result.
        avcodec_send_packet(decoder, nullptr);
        take();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frames;
}

TEST_F(MovieClient, LosslessFramesEqualADirectDecodeByteForByte) {
    // RGB pictures convert exactly into any RGB layout, so they must equal a direct decode into
    // RGB24 and the drawn pictures themselves. libswscale's conversions of YUV pictures into the
    // RGB layouts round apart: 4:2:0 pictures, which the server converts through BGRA, are
    // compared with a direct decode into BGRA, which shows that nothing between the server's
    // conversion and the reader's buffer changes a byte.
    // The width needs RGB rows padded to 4 bytes and ends in a part of the converters' groups of
    // pixels.
    struct {
        FixtureCodec codec;
        AVPixelFormat direct;
        bool drawn; // also equal to the drawn picture
    } cases[] = {{FixtureCodec::Ffv1Rgb, AV_PIX_FMT_RGB24, true},
                 {FixtureCodec::Ffv1, AV_PIX_FMT_BGRA, false}};
    const int width = 134, height = 50, frames = 13;
    const int32_t rowBytes = MovieFrameBuffer::RowBytesFor(width);
    // 134 pixels take 402 bytes, so each row ends in 2 bytes of padding. The comparisons below
    // cover width * 3 bytes and leave the padding out.
    ASSERT_EQ(rowBytes, 404);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.codec));
        MovieFixture fixture = Fixture(c.codec, "mov", frames);
        fixture.width = width;
        fixture.height = height;
        const std::string mov = Movie("lossless.mov", fixture);
        const std::vector<std::vector<uint8_t>> direct = MovieClientDirectRgb(mov, c.direct, rowBytes);
        ASSERT_EQ(direct.size(), size_t(frames));
        MOVImport reader;
        ASSERT_TRUE(reader.Open(mov.c_str())) << Logs();
        ASSERT_EQ(reader.frameCount, frames);
        // The drawn pictures have no padding and are blue-first, unlike the reader's rows, hence
        // the separate indexing and the swapped channels in the comparison.
        std::vector<uint8_t> drawn(size_t(width) * height * 3);
        // Backwards, so that frames are found by seeking as well as by the next decode.
        for (int f = frames - 1; f >= 0; --f) {
            SCOPED_TRACE(f);
            reader.SetFrame(f);
            ASSERT_TRUE(reader.DecodeCurrent());
            int32_t got = 0;
            uint32_t w = 0, h = 0;
            uint8_t* pixels = reader.GetBuffer(f, &got, &w, &h);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(got, rowBytes);
            ASSERT_EQ(w, uint32_t(width));
            ASSERT_EQ(h, uint32_t(height));
            DrawFixtureFrame(drawn.data(), width * 3, width, height, f);
            // Differences are counted and checked once per frame, so a broken conversion reports
            // one number and not a message for each pixel.
            int differing = 0, notDrawn = 0;
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = pixels + size_t(y) * size_t(rowBytes);
                if (memcmp(row, direct[size_t(f)].data() + size_t(y) * size_t(rowBytes), size_t(width) * 3) !=
                    0)
                    ++differing;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* bgr = &drawn[(size_t(y) * width + size_t(x)) * 3];
                    if (row[x * 3] != bgr[2] || row[x * 3 + 1] != bgr[1] || row[x * 3 + 2] != bgr[0])
                        ++notDrawn;
                }
            }
            EXPECT_EQ(differing, 0) << "rows";
            // The 4:2:0 pictures lose colour detail on the way into the movie, so for them the
            // count is made but not required to be 0.
            if (c.drawn) {
                EXPECT_EQ(notDrawn, 0) << "pixels";
            }
            reader.ReleaseBuffer(pixels);
        }
    }
}

TEST_F(MovieClient, TwoThreadsReadOneReader) {
    const std::string mov = Movie("c.mov", Fixture(FixtureCodec::Mjpeg, "mov"));
    MOVImport reader;
    ASSERT_TRUE(reader.Open(mov.c_str()));
    std::atomic<int> bad{0};
    // Both threads move the same reader's current frame, so a thread may be handed a frame the
    // other one asked for, or none. The return values are therefore ignored; what must hold is
    // that any pixels lent out show a whole, valid number from 0 to 23.
    auto work = [&](int start) {
        for (int i = 0; i < 24; ++i) {
            const int frame = (start + i) % 24;
            reader.SetFrame(frame);
            reader.DecodeCurrent();
            int32_t rowBytes = 0;
            uint32_t w = 0, h = 0;
            if (uint8_t* pixels = reader.GetBuffer(frame, &rowBytes, &w, &h)) {
                const int n = ReadFrameNumber(pixels, rowBytes, int(w), int(h), 3, false);
                if (n < 0 || n > 23) ++bad;
                reader.ReleaseBuffer(pixels);
            }
        }
    };
    // Starting 12 frames apart and wrapping at 24, the two threads ask for different frames at
    // every equal step, which keeps them pulling the reader in two directions.
    std::thread a(work, 0), b(work, 12);
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(MovieClient, AKilledServerIsStartedAgainAndTheReaderShowsTheSameFrame) {
    const std::string mov = Movie("d.mov", Fixture(FixtureCodec::Mjpeg, "mov"));
    MOVImport reader;
    ASSERT_TRUE(reader.Open(mov.c_str()));
    ASSERT_TRUE(reader.SetFrame(7));
    ASSERT_TRUE(reader.DecodeCurrent());
    EXPECT_EQ(ShownNumber(reader), 7);
    // A second client state, separate from the reader's, is used to see when the server has gone
    // and to bring it back without touching the reader.
    MovieClientState other;
    EnsureServerState(other);
    ASSERT_TRUE(IsServerStateAlive(other));

    const int pid = HostPid(MovieServerHostName());
    ASSERT_GT(pid, 0);
    // Confirms that there is a mapping to be left behind. Without one, the count of 0 after the
    // restart would prove nothing.
    ASSERT_GT(MappingsOf(pid), 0) << "the frame was delivered through a mapping";
    // SIGKILL cannot be caught, so the server gets no chance to run its own shutdown and unlink
    // its mappings.
    kill(pid, SIGKILL);
    // The loss of the connection is noticed some time after the kill, so it is waited for. Asking
    // for the state earlier could still find the old one alive.
    ASSERT_TRUE(WaitFor([&] { return !IsServerStateAlive(other); }, 30s));

    EXPECT_TRUE(EnsureServerState(other));
    EXPECT_TRUE(IsServerStateAlive(other));
    const int newPid = HostPid(MovieServerHostName());
    // The process whose id was known before is dead, so the fixture is given the new one.
    m_MovieServer = newPid;
    EXPECT_GT(newPid, 0);
    EXPECT_NE(newPid, pid);
    // The new server removed the frame mapping the killed one could not.
    EXPECT_EQ(MappingsOf(pid), 0) << "left in /dev/shm by process " << pid;
    // False means that frame 7 is still the reader's requested frame: losing the server did not
    // reset it, in contrast to Close.
    EXPECT_FALSE(reader.SetFrame(7));
    ASSERT_TRUE(reader.DecodeCurrent());
    EXPECT_EQ(ShownNumber(reader), 7);
}

// The sound of a movie file, by libavformat: the number of sound streams, the first one's codec
// and its length in seconds.
struct MovieClientSound {
    // -1 says that the file could not be opened, 0 that it was opened and has no sound.
    int streams = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    double seconds = 0;
};
MovieClientSound MovieClientSoundOf(const std::string& path) {
    MovieClientSound sound;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return sound;
    avformat_find_stream_info(format, nullptr);
    sound.streams = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // The old value is tested, so the first sound stream goes on to the lines below, while
        // later ones are counted and skipped.
        if (sound.streams++ > 0) continue;
        sound.codec = stream->codecpar->codec_id;
        // The duration is in units of the stream's time base: 46080 units of 1/48000 s are 0.96 s.
        // A stream that states no duration leaves the length at 0.
        if (stream->duration > 0) sound.seconds = double(stream->duration) * av_q2d(stream->time_base);
    }
    avformat_close_input(&format);
    return sound;
}

TEST_F(MovieClient, WrittenMoviesReadBackFrameByFrameWithTheirSound) {
    const int width = 128, height = 96, frames = 24;
    // The server keeps PCM samples in a .mov and encodes them (AAC) in an .mp4, which holds no
    // PCM.
    struct {
        const char* name;
        AVCodecID codec;
    } cases[] = {{"x.mov", AV_CODEC_ID_PCM_S16LE}, {"x.mp4", AV_CODEC_ID_AAC}};
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        const std::string path = m_Folder + "/" + name;
        {
            // The block ends the writer's life before the file is examined, so that the sound
            // check and the reader see a finished movie.
            std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
            ASSERT_TRUE(writer->Open(path.c_str()));
            writer->SetCodec("h.264", 0.9f, 12); // the codec's name in other letters
            writer->SetAudioFormat(16, 2, 48000);
            testing::internal::CaptureStdout();
            writer->SaveHeader(width, height, 25.0);
            // A refused header is reported as a printed line, so empty output is how the test
            // knows that this one was accepted.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            // Bottom-up blue-first rows with alpha, as the renderer hands them over.
            std::vector<uint8_t> bgr(size_t(width) * height * 3);
            std::vector<uint8_t> bgra(size_t(width) * height * 4);
            // The sound for one frame: 48000 / 25 is 1920 samples, each 2 channels of 2 bytes,
            // which makes 7680 bytes of silence.
            std::vector<uint8_t> sound(48000 / 25 * 4, 0);
            for (int f = 0; f < frames; ++f) {
                DrawFixtureFrame(bgr.data(), width * 3, width, height, f);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        // Turns the picture upside down while adding alpha: output row 0 is drawn
                        // row 95. The layout flags set below tell the writer about this order; if
                        // the two disagreed, the numbers would not read back.
                        const uint8_t* in = &bgr[(size_t(height - 1 - y) * width + x) * 3];
                        uint8_t* out = &bgra[(size_t(y) * width + x) * 4];
                        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
                    }
                ImageInfo image;
                image.data = bgra.data();
                image.width = width;
                image.height = height;
                image.depth = 8;
                image.channels = 4;
                image.rowBytes = width * 4;
                image.layout = kLayoutBottomFirst | kLayoutBlueFirst;
                EXPECT_TRUE(writer->SaveFrame(image)) << f;
                writer->SaveAudio(sound.data(), int32_t(sound.size()));
            }
            // The sound is ended before the movie itself, while the file is still open for what
            // remains of it.
            writer->FinishAudio();
            writer->Finish();
        }
        const MovieClientSound sound = MovieClientSoundOf(path);
        EXPECT_EQ(sound.streams, 1);
        EXPECT_EQ(sound.codec, c.codec);
        // 24 frames at 25 per second last 0.96 s. The tolerance is needed because AAC works in
        // blocks of 1024 samples, about 21 ms at 48000 Hz, so the encoded length need not match
        // exactly.
        EXPECT_NEAR(sound.seconds, frames / 25.0, 0.05);
        MOVImport reader;
        ASSERT_TRUE(reader.Open(path.c_str()));
        EXPECT_EQ(reader.frameCount, frames);
        EXPECT_NE(reader.CodecId().find("avc1"), std::string::npos) << reader.CodecId();
        for (int f = 0; f < frames; ++f) {
            reader.SetFrame(f);
            ASSERT_TRUE(reader.DecodeCurrent());
            EXPECT_EQ(ShownNumber(reader), f);
        }
    }
}

// A bottom-up blue-first frame with alpha showing its number, as the renderer hands frames over.
struct MovieClientFrame {
    int width, height;
    std::vector<uint8_t> bgr, bgra;
    MovieClientFrame(int w, int h) : width(w), height(h), bgr(size_t(w) * h * 3), bgra(size_t(w) * h * 4) {}
    // The returned ImageInfo points into bgra and owns nothing. It is good until the next call,
    // which draws over the same bytes, and no longer than this object lives.
    ImageInfo Showing(int number) {
        DrawFixtureFrame(bgr.data(), width * 3, width, height, number);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // With a height of 120, output row 0 is taken from drawn row 119.
                const uint8_t* in = &bgr[(size_t(height - 1 - y) * width + x) * 3];
                uint8_t* out = &bgra[(size_t(y) * width + x) * 4];
                out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
            }
        ImageInfo image;
        image.data = bgra.data();
        image.width = uint32_t(width);
        image.height = uint32_t(height);
        image.depth = 8;
        image.channels = 4;
        image.rowBytes = width * 4;
        image.layout = kLayoutBottomFirst | kLayoutBlueFirst;
        return image;
    }
};

TEST_F(MovieClient, TheMovieExportWritesThroughTheServer) {
    const int width = 160, height = 120, frames = 24;
    struct {
        const char* name;
        AVCodecID sound; // PCM in a .mov, encoded in an .mp4 (see above)
    } cases[] = {{"e.mov", AV_CODEC_ID_PCM_S16LE}, {"e.mp4", AV_CODEC_ID_AAC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Folder + "/" + c.name;
        {
            MovieExport movie;
            movie.SetFormat(width, height, 25.0, "e", 4, 8);
            // The order is rate, channels, bits, the reverse of the writer's SetAudioFormat(16, 2,
            // 48000).
            movie.SetAudio(48000, 2, 16);
            movie.SetCodec("JPEG", 0.9f, 12);
            ASSERT_TRUE(movie.Open(path.c_str()));
            movie.Start();
            // Start returns before the export can take frames, so readiness is polled, for up to
            // 60 seconds, before the first WriteFrame.
            ASSERT_TRUE(WaitFor([&] { return movie.IsReady(); }, 60s));
            ASSERT_TRUE(movie.IsReady());
            MovieClientFrame frame(width, height);
            // Again 1920 samples of 4 bytes, the silence that goes with one frame at 25 per
            // second.
            std::vector<uint8_t> sound(48000 / 25 * 4, 0);
            for (int f = 0; f < frames; ++f) {
                EXPECT_TRUE(movie.WriteFrame(frame.Showing(f), f, nullptr)) << f;
                movie.WriteAudio(sound.data(), int32_t(sound.size()));
            }
            movie.Finish();
            // Finish too leaves work running when it returns. The file is read back after
            // IsFinished has turned true and the export object is gone.
            ASSERT_TRUE(WaitFor([&] { return movie.IsFinished(); }, 60s));
        }
        const MovieClientSound sound = MovieClientSoundOf(path);
        EXPECT_EQ(sound.streams, 1);
        EXPECT_EQ(sound.codec, c.sound);
        EXPECT_NEAR(sound.seconds, frames / 25.0, 0.05);
        MOVImport reader;
        ASSERT_TRUE(reader.Open(path.c_str()));
        EXPECT_EQ(reader.frameCount, frames);
        // An .mp4 takes no JPEG frames: the server picks a codec of its own for it.
        if (c.sound == AV_CODEC_ID_PCM_S16LE) {
            EXPECT_NE(reader.CodecId().find("jpeg"), std::string::npos) << reader.CodecId();
        }
        for (int f = 0; f < frames; ++f) {
            reader.SetFrame(f);
            ASSERT_TRUE(reader.DecodeCurrent());
            EXPECT_EQ(ShownNumber(reader), f);
        }
    }
}

TEST_F(MovieClient, ARefusedHeaderSaysSoAndItsFramesAreRefused) {
    std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
    // Open accepts a path whose folder does not exist; the refusal comes with SaveHeader.
    ASSERT_TRUE(writer->Open((m_Folder + "/no-such-folder/x.mov").c_str()));
    writer->SetCodec("xyz", 1.2f, 25);
    testing::internal::CaptureStdout();
    writer->SaveHeader(64, 48, 29.97);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save movie header\n");
    std::vector<uint8_t> pixels(64 * 48 * 3);
    ImageInfo image;
    image.data = pixels.data();
    image.width = 64;
    image.height = 48;
    image.depth = 8;
    image.channels = 3;
    image.rowBytes = 64 * 3;
    // The image is well formed, with 64 * 3 bytes per row and a buffer of the matching size, so
    // the refusal comes from the failed header and not from the picture.
    EXPECT_FALSE(writer->SaveFrame(image));
}

} // namespace
