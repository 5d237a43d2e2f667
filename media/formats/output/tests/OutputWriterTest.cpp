// The output writer: sequences and their frame names, movies in the render queue's order, the
// WAV sidecar, failures of frame writes, and one movie written end to end with FFmpeg.
#include "media/formats/output/OutputWriter.h"
#include "media/formats/tests/ImageFixtures.h"
#include "media/movies/AVIImport.h"
#include "media/movies/tests/FakeMovieServer.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <Imath/half.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Reads the whole file unchanged. A file that cannot be opened gives an empty vector, so a missing
// output shows up as a failed size or content check in the calling test.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Builds the value from the highest byte down, since WAV fields are little-endian: the bytes 24 04
// 00 00 (hex) give 0x424, or 1060, on any host. A file that is too short makes at() throw, which
// fails the test instead of reading past the end.
uint32_t U32At(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes.at(offset + i);
    return value;
}

// An RGB (or RGBA) picture, top row first, smooth enough for JPEG; `seed` makes each frame differ.
struct Picture {
    uint32_t width, height, channels;
    Bytes pixels;
    // Rows follow each other without padding, so pixel (x, y) starts at (y * w + x) * c. Info()
    // relies on this for its rowBytes.
    Picture(uint32_t w, uint32_t h, uint32_t c, int seed = 0) : width(w), height(h), channels(c) {
        pixels.resize(size_t(w) * h * c);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * w + x) * c];
                // The casts wrap modulo 256: with seed 0, red at x = 54 is 40 + 216 = 256 and is
                // stored as 0. Tests that compare exact bytes do not mind the jump. The JPEG
                // comparison uses 24 by 10 pixels, where red ends at 40 + 92 = 132 and nothing
                // wraps.
                p[0] = uint8_t(40 + x * 4 + seed * 7);
                p[1] = uint8_t(30 + y * 5);
                p[2] = uint8_t(200 - x * 2 - seed * 3);
                if (c == 4) p[3] = 255;
            }
    }
    // The returned ImageInfo points into pixels and owns nothing, so the Picture must outlive it
    // and must not be resized meanwhile.
    ImageInfo Info() {
        ImageInfo info;
        info.data = pixels.data();
        info.rowBytes = int32_t(width * channels);
        info.width = width;
        info.height = height;
        info.depth = 8;
        info.channels = uint16_t(channels);
        info.layout = kLayoutTopFirst | kLayoutRedFirst;
        return info;
    }
};

// The picture as the render delivers it: half floats, four a pixel.
struct HalfPicture {
    uint32_t width, height;
    std::vector<Imath::half> samples;
    // Scales each byte by 1/255, so 255 becomes 1.0. The source is stepped by its own channel
    // count, so RGB and RGBA pictures both work; a source alpha is dropped and 1.0 is stored in
    // its place.
    explicit HalfPicture(const Picture& picture) : width(picture.width), height(picture.height) {
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            for (uint32_t c = 0; c < 3; ++c)
                samples.push_back(Imath::half(picture.pixels[i * picture.channels + c] / 255.0f));
            samples.push_back(Imath::half(1.0f));
        }
    }
    ImageInfo Info() {
        ImageInfo info;
        info.data = samples.data();
        // Four samples of two bytes make 8 bytes a pixel: a 24-pixel row takes 192 bytes.
        info.rowBytes = int32_t(width * 8);
        info.width = width;
        info.height = height;
        info.depth = 16;
        info.channels = 4;
        info.kind = kSampleHalf;
        info.layout = kLayoutTopFirst | kLayoutRedFirst;
        return info;
    }
};

// Drives a writer in the render queue's order; frames and sound are optional.
void RenderQueueStart(OutputWriter& output, int32_t width, int32_t height, const std::string& wav = "",
                      int32_t audioChannels = 2, int32_t audioBits = 16) {
    output.SetFormat(width, height, 25.0, "tempoutname", 4, 8);
    output.quality = 95;
    output.memoryMode = 0;
    output.SetDefaultCodec(0.8f, 10);
    // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
    // with a writer that was never started, and later failures follow from this one.
    ASSERT_TRUE(output.OpenOutput());
    // Without a wav name neither audio call is made, so the writer keeps its default sound format
    // and has no sidecar.
    if (!wav.empty()) {
        output.SetAudioFormat(44100, audioChannels, audioBits);
        output.SetAudioFileName(wav.c_str());
    }
    output.Start();
}

void RenderQueueEnd(OutputWriter& output) {
    output.Finish();
    // The end of a movie is queued for the export worker, so it has to be polled for. EXPECT
    // rather than ASSERT lets Close run even when the wait times out.
    EXPECT_TRUE(WaitFor([&] { return output.IsDone(); }));
    output.Close();
}

TEST(OutputWriter, ThePathDecidesBetweenSequenceAndMovie) {
    FakeMovieServer server;
    TempFolder folder;
    // The cases also show that a plain name without a frame pattern (a.jpg) still makes a
    // sequence, and that an extension in capitals (take.AVI) is accepted.
    struct {
        const char* name;
        int32_t type;
    } cases[] = {{"shot.#.dpx", 3}, {"a.jpg", 1}, {"take.mov", 0}, {"take.AVI", 0}};
    for (const auto& c : cases) {
        OutputWriter output((folder / c.name).c_str());
        EXPECT_EQ(output.type, c.type) << c.name;
        EXPECT_EQ(output.movie != nullptr, c.type == 0) << c.name;
        EXPECT_EQ(output.pattern != nullptr, c.type != 0) << c.name;
        // A sequence is ready at once and done at any time.
        if (c.type) {
            EXPECT_TRUE(output.IsReady() && output.IsDone()) << c.name;
        }
    }
}

TEST(OutputWriter, SequenceFramesHaveAtLeastFourDigits) {
    TempFolder folder;
    // The list asks for frames 1 to 20 with two digits; the folder does not exist yet.
    OutputWriter output((folder / "new/shot.1-20@@.dpx").c_str());
    // The two digits of "@@" are widened to the minimum of four.
    EXPECT_EQ(output.pattern->width, 4);
    output.SetFormat(8, 4, 25, "tempoutname", 3, 8);
    ASSERT_TRUE(output.OpenOutput());
    Picture picture(8, 4, 3);
    HalfPicture half(picture);
    // Starts at a value that WriteFrame has to replace, so the later comparison with 0 proves that
    // success sets it.
    int error = -1;
    // With a frame list in the path, the frame argument counts from 0 into that list: 0 picks the
    // first number, 1, and 11 picks 12. Hence the files shot.0001.dpx and shot.0012.dpx.
    for (int32_t frame : {0, 11}) {
        ASSERT_TRUE(output.WriteFrame(half.Info(), frame, &error)) << frame;
        EXPECT_EQ(error, 0);
    }
    EXPECT_EQ(output.frameName, folder / "new/shot.0012.dpx");
    EXPECT_TRUE(std::filesystem::exists(folder / "new/shot.0001.dpx"));
    EXPECT_TRUE(std::filesystem::exists(folder / "new/shot.0012.dpx"));
}

TEST(OutputWriter, FramesReadBackThroughTheReaders) {
    TempFolder folder;
    struct {
        const char* name;
        int tolerance;
        bool half; // the DPX writer takes the render's own frames: four half-float samples a pixel
    } cases[] = {{"f.#.dpx", 1, true}, {"f.#.png", 0, false}, {"f.#.jpg", 12, false}, {"f.#.tif", 0, false}};
    const uint32_t width = 24, height = 10;
    Picture picture(width, height, 3);
    for (const auto& c : cases) {
        OutputWriter output((folder / c.name).c_str());
        output.SetFormat(width, height, 25, "tempoutname", 3, 8);
        int error = -1;
        HalfPicture half(picture);
        ASSERT_TRUE(output.WriteFrame(c.half ? half.Info() : picture.Info(), 3, &error)) << c.name;
        // frameName gives the name that was really written, so the test need not work out the
        // pattern itself.
        const Bytes file = ReadFile(output.frameName);
        ImageInfo info;
        // The frame cache's form: four 8-bit channels.
        TestTarget target(width, height, 4, kLayoutTopFirst | kLayoutRedFirst);
        ASSERT_TRUE(ReadMemoryImage(file, output.type, c.name, &info, &target.buf)) << c.name;
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        int worst = 0;
        // The decoded target has four channels and the picture three, hence the two strides. Only
        // the colours are compared, and the largest difference of any sample is kept.
        for (size_t i = 0; i < size_t(width) * height; ++i)
            for (int channel = 0; channel < 3; ++channel)
                worst = std::max(worst, std::abs(int(target.bytes[i * 4 + size_t(channel)]) -
                                                 int(picture.pixels[i * 3 + channel])));
        // PNG and TIFF must come back byte for byte. The DPX frame starts out as half floats and
        // may be off by one step, while JPEG is lossy and gets 12.
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(OutputWriter, AFrameThatCannotBeWrittenIsAFailure) {
    TempFolder folder;
    // An ordinary file. The ENOTDIR case uses it as if it were a folder, so no frame can be
    // created below it.
    const std::string plain = folder.Write("plain");
    const std::string kept = "the victim's own bytes";
    const std::string sentinel = folder.Write("sentinel", kept);
    // A full disk: the frame's name is a device node like /dev/full (making one needs root, as
    // CI has; a link to /dev/full would be refused like any other link).
    const bool full = geteuid() == 0;
    // These patterns hold no frame list, so frame 0 is written as 0000. The planted names must
    // match that exactly, or the writer would create a fresh file beside them and succeed.
    struct {
        std::string pattern;
        std::string planted; // made a device like /dev/full (ENOSPC) or a link to the sentinel
        int error;
    } cases[] = {
        {folder / "full.#.dpx", folder / "full.0000.dpx", ENOSPC},
        {folder / "full.#.png", folder / "full.0000.png", ENOSPC},
        {folder / "full.#.jpg", folder / "full.0000.jpg", ENOSPC},
        {folder / "full.#.tif", folder / "full.0000.tif", ENOSPC},
        {plain + "/f.#.dpx", "", ENOTDIR},
        // A link at an output's name (anyone may plant one in a shared output folder) is refused,
        // never written through.
        {folder / "link.#.dpx", folder / "link.0000.dpx", ELOOP},
        {folder / "link.#.png", folder / "link.0000.png", ELOOP},
        {folder / "link.#.jpg", folder / "link.0000.jpg", ELOOP},
        {folder / "link.#.tif", folder / "link.0000.tif", ELOOP},
    };
    Picture picture(64, 48, 3);
    HalfPicture half(picture); // the DPX writer takes the render's half-float frames only
    for (const auto& c : cases) {
        if (c.error == ENOSPC && !full) continue;
        if (c.error == ENOSPC) {
            // Device 1:7 is /dev/full on Linux: opening it works and writing to it fails with
            // ENOSPC. These cases therefore test errors that come up after the open, while the
            // link and ENOTDIR cases fail at the open.
            ASSERT_EQ(mknod(c.planted.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        }
        if (c.error == ELOOP) std::filesystem::create_symlink(sentinel, c.planted);
        OutputWriter output(c.pattern.c_str());
        output.SetFormat(64, 48, 25, "tempoutname", 3, 8);
        int error = 0;
        const bool dpx = c.pattern.ends_with(".dpx");
        // Both captures have to be ended before the next round, because GoogleTest allows one
        // capture of each stream at a time. That is why both texts are fetched before anything is
        // checked.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(output.WriteFrame(dpx ? half.Info() : picture.Info(), 0, &error)) << c.pattern;
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.error) << c.pattern << ": " << std::strerror(error);
        // The log says why, not only which file: a full disk reads differently from a bad path.
        if (dpx && c.error == ENOSPC) {
            EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
        }
        if (c.error == ELOOP) {
            EXPECT_NE(said.find("ERROR: '" + c.planted + "' is a symbolic link"), std::string::npos) << said;
            // The link must still be there: the writer may neither follow it nor replace it with a
            // file of its own.
            EXPECT_TRUE(std::filesystem::is_symlink(c.planted));
        }
        EXPECT_EQ(ReadText(sentinel), kept) << c.pattern;
    }
}

TEST(OutputWriter, FramesToMemory) {
    TempFolder folder;
    Picture picture(16, 8, 3);
    struct {
        const char* output;
        const char* type;
        uint32_t width; // the writer's width; the picture has 16
        bool written;
    } cases[] = {
        {"a.#.jpg", ".jpg", 16, true},
        {"a.#.jpg", ".png", 16, false}, // no memory writer
        {"a.#.jpg", ".jpg", 32, false}, // the source is too small: the encoding fails
        {"a.avi", ".jpg", 16, false},   // movies have no frames in memory
    };
    for (const auto& c : cases) {
        OutputWriter output((folder / c.output).c_str());
        // In the case with width 32 the writer expects rows of 32 * 3 = 96 bytes, but the
        // picture's rows have only 48.
        output.SetFormat(int32_t(c.width), 8, 25, "tempoutname", 3, 8);
        // A failed encoding has to overwrite this with null; a pointer left untouched would be
        // noticed below.
        FileBuffer* result = reinterpret_cast<FileBuffer*>(&output); // anything but null
        const bool written = output.WriteFrameToMemory(picture.Info(), c.type, &result);
        EXPECT_EQ(written, c.written) << c.output << " " << c.type << " " << c.width;
        if (c.written) {
            ASSERT_TRUE(result);
            EXPECT_GT(result->GetSize(), 100u);
            FileBuffer::Release(result);
        } else if (output.type != 0) {
            EXPECT_FALSE(result) << c.output << " " << c.type << " " << c.width;
        }
    }
}

TEST(OutputWriter, MovieCallsComeInTheRenderQueuesOrder) {
    FakeMovieServer server;
    TempFolder folder;
    const std::string path = folder / "take.mov";
    OutputWriter output(path.c_str());
    RenderQueueStart(output, 64, 48);
    // Start hands its work to the export worker, so the first frame has to wait as well.
    ASSERT_TRUE(WaitFor([&] { return output.IsReady(); }));
    Picture picture(64, 48, 4);
    int error = 0;
    EXPECT_TRUE(output.WriteFrame(picture.Info(), 0, &error));
    // The pixels serve as any block of bytes here: 64 * 48 * 4 = 12288 are there, and 4000 of them
    // are sent. The server notes only the count.
    EXPECT_TRUE(output.WriteMovieAudio(picture.pixels.data(), 4000));
    RenderQueueEnd(output);
    // Close finishes once more, as the render queue's Finish already did.
    EXPECT_EQ(server.Calls(path), (Strings{"Open", "SetCodec avc1 0.8 10", "SaveHeader 64 48 25",
                                           "SaveFrame 64x48", "SaveAudio 4000", "Finish", "Finish"}));
}

TEST(OutputWriter, SequencesKeepTheDefaultSoundFormat) {
    OutputWriter output("a.#.png");
    // Each value differs from its default, so a single one taken over by the sequence would fail a
    // check below.
    output.SetAudioFormat(48000, 1, 24);
    EXPECT_EQ(output.audioRate, 44100);
    EXPECT_EQ(output.audioChannels, 2);
    EXPECT_EQ(output.audioBits, 16);
}

TEST(OutputWriter, TheSidecarIsAWavFileOfWhatItWasFed) {
    FakeMovieServer server;
    TempFolder folder;
    // The expected frames are bytes / blockAlign, and blockAlign is channels * bits / 8: for
    // stereo at 16 bits that is 4, and 1000 / 4 = 250.
    struct {
        int32_t channels, bits;
        uint32_t bytes;
        uint16_t blockAlign;
        sf_count_t frames;
    } cases[] = {
        {2, 16, 1000, 4, 250},
        {1, 16, 1000, 2, 500},
        {1, 24, 999, 3, 333},
        {2, 16, 0, 4, 0}, // never fed: still a valid, empty file
    };
    for (const auto& c : cases) {
        // All cases reuse this name, so the smaller later ones also show that an existing file is
        // truncated: after 999 bytes of sound, the empty case must leave just the header.
        const std::string wav = folder / "sound.wav";
        {
            OutputWriter output((folder / "take.mov").c_str());
            RenderQueueStart(output, 64, 48, wav, c.channels, c.bits);
            const Bytes pcm(c.bytes, 0x11);
            if (c.bytes) {
                // The split ignores sample frames on purpose: 1000 bytes go out as 333 and 667,
                // though a stereo frame has 4. The blocks must simply be joined.
                output.WriteAudio(pcm.data(), c.bytes / 3);
                output.WriteAudio(pcm.data(), c.bytes - c.bytes / 3);
            }
            RenderQueueEnd(output);
        }
        const Bytes file = ReadFile(wav);
        ASSERT_EQ(file.size(), 44 + c.bytes) << c.channels << "x" << c.bits;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        // The RIFF size counts everything after its own 8-byte start: 44 + 1000 - 8 = 1036, which
        // is the sound plus 36.
        EXPECT_EQ(U32At(file, 4), c.bytes + 36);
        EXPECT_EQ(U32At(file, 28), 44100u * c.channels * (c.bits / 8));
        EXPECT_EQ(file[32] | file[33] << 8, c.blockAlign);
        EXPECT_EQ(U32At(file, 40), c.bytes);

        // libsndfile reads the file as an independent check of the header. The struct must be
        // zeroed before a file is opened for reading.
        SF_INFO info{};
        SNDFILE* sound = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sound) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.samplerate, 44100);
        sf_close(sound);
    }
}

// A sidecar on a full disk: the block that does not reach the file is a failure, reported once,
// and the writer says so after the end instead of passing the file off as written.
TEST(OutputWriter, ASidecarThatCannotBeWrittenIsAFailure) {
    FakeMovieServer server;
    TempFolder folder;
    const std::string wav = "/dev/full"; // a full disk
    OutputWriter output((folder / "take.mov").c_str());
    RenderQueueStart(output, 64, 48, wav);
    const Bytes pcm(1000, 0x33);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(output.WriteAudio(pcm.data(), 1000));
    // A failed sidecar stays failed: this call must return false again without a second log line.
    EXPECT_FALSE(output.WriteAudio(pcm.data(), 1000));
    RenderQueueEnd(output);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(output.AudioFailed());
    const std::string error =
        "ERROR: audio file '" + wav + "' could not be written: " + std::strerror(ENOSPC) + "\n";
    // rfind from position 0 matches only at the very start of the log. The search from position 1
    // then skips this message's own ERROR and finds any further one.
    EXPECT_EQ(log.rfind(error, 0), 0u) << log;
    EXPECT_EQ(log.find("ERROR", 1), std::string::npos) << log; // reported once

    // A sidecar that is written whole is no failure.
    const std::string good = folder / "good.wav";
    OutputWriter fine((folder / "take2.mov").c_str());
    RenderQueueStart(fine, 64, 48, good);
    EXPECT_TRUE(fine.WriteAudio(pcm.data(), 1000));
    RenderQueueEnd(fine);
    EXPECT_FALSE(fine.AudioFailed());
    EXPECT_EQ(ReadFile(good).size(), 1044u);

    // A link at the sidecar's name is refused, never written through.
    const std::string sentinel = folder.Write("sentinel", "kept");
    const std::string linked = folder / "linked.wav";
    std::filesystem::create_symlink(sentinel, linked);
    OutputWriter refused((folder / "take3.mov").c_str());
    // The capture begins before the start sequence, because the sidecar is created, and here
    // refused, in Start.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RenderQueueStart(refused, 64, 48, linked);
    refused.WriteAudio(pcm.data(), 1000);
    RenderQueueEnd(refused);
    const std::string refusedLog = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(
        refusedLog.find("ERROR: audio file '" + linked + "' could not be created: " + std::strerror(ELOOP)),
        std::string::npos)
        << refusedLog;
    EXPECT_EQ(ReadText(sentinel), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
}

TEST(OutputWriter, TheSidecarStopsBeforeItsSizesOverflow) {
    FakeMovieServer server;
    TempFolder folder;
    const std::string wav = folder / "long.wav";
    OutputWriter output((folder / "take.mov").c_str());
    RenderQueueStart(output, 64, 48, wav);
    const Bytes pcm(400, 0x22);
    // This real block comes first so that the header is written and audioBytes holds a count
    // instead of kNoAudioYet before the test overwrites it.
    output.WriteAudio(pcm.data(), 400);
    // As if nearly 4 GB had been written: 100 bytes more fit, 104 do not.
    output.audioBytes = 0xFFFFFFFFu - 36 - 100;
    testing::internal::CaptureStdout();
    output.WriteAudio(pcm.data(), 104);
    // These 4 bytes would still fit, but the sidecar is already marked full. Accepting them would
    // leave a gap in the sound where the 104 bytes were dropped.
    output.WriteAudio(pcm.data(), 4);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "WARNING: audio file '" + wav + "' is full, further sound is left out\n");
    EXPECT_EQ(output.audioBytes, 0xFFFFFFFFu - 136);
    RenderQueueEnd(output);
    const Bytes file = ReadFile(wav);
    // Only the first block is really on disk: 44 + 400 bytes. The RIFF size comes from the faked
    // count instead: 0xFFFFFFFF - 136 + 36 = 0xFFFFFFFF - 100.
    EXPECT_EQ(file.size(), 444u);
    EXPECT_EQ(U32At(file, 4), 0xFFFFFFFFu - 100);
}

TEST(OutputWriter, AviMovieWithSidecarEndToEnd) {
    TempFolder folder;
    const std::string path = folder / "out.avi", wav = folder / "out.wav";
    const int32_t width = 64, height = 48, frames = 10;
    std::vector<Picture> pictures;
    {
        // The inner scope destroys the writer before the files are opened for reading.
        OutputWriter output(path.c_str());
        RenderQueueStart(output, width, height, wav);
        const Bytes pcm(1000, 0x33);
        for (int n = 0; n < frames; ++n) {
            ASSERT_TRUE(WaitFor([&] { return output.IsReady(); }, std::chrono::seconds(30)));
            // The pictures are kept for the comparison after the movie is closed. When the vector
            // grows, the pictures are moved and their pixel buffers stay where they are.
            pictures.emplace_back(width, height, 4, n);
            int error = -1;
            ASSERT_TRUE(output.WriteFrame(pictures.back().Info(), n, &error)) << n;
            output.WriteMovieAudio(pcm.data(), 1000);
            output.WriteAudio(pcm.data(), 1000);
        }
        RenderQueueEnd(output);
    }

    AVIImport reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    ASSERT_EQ(reader.frameCount, frames);
    for (int n = 0; n < frames; ++n) {
        reader.SetFrame(n);
        ASSERT_TRUE(reader.DecodeCurrent());
        int32_t rowBytes = 0;
        const uint8_t* pixels = reader.GetBuffer(n, &rowBytes, nullptr, nullptr);
        ASSERT_TRUE(pixels);
        ASSERT_EQ(reader.layoutCode, 10); // blue first, bottom-up
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* rgba = &pictures[n].pixels[(size_t(y) * width + x) * 4];
                // The decoded rows run bottom-up, so picture row 0 is buffer row 47. Blue comes
                // first, so red is at index 2. The comparison is exact: the AVI has to keep every
                // colour byte.
                const uint8_t* bgr = pixels + size_t(rowBytes) * (height - 1 - y) + 3 * x;
                ASSERT_EQ(bgr[2], rgba[0]) << n << ": " << x << "," << y;
                ASSERT_EQ(bgr[1], rgba[1]);
                ASSERT_EQ(bgr[0], rgba[2]);
            }
    }

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    // av_cmp_q compares the values of the fractions, so 50/2 would pass as well as 25/1.
    EXPECT_EQ(av_cmp_q(format->streams[0]->avg_frame_rate, AVRational{25, 1}), 0);
    avformat_close_input(&format);

    SF_INFO info{};
    SNDFILE* sound = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_TRUE(sound);
    // Ten blocks of 1000 bytes at 4 bytes a stereo frame: 10000 / 4 = 2500.
    EXPECT_EQ(info.frames, 2500);
    EXPECT_EQ(info.channels, 2);
    sf_close(sound);
}

} // namespace
