/*
 * Writes a movie by passing its header, frames and sound to the movie server, and picks which
 * writer a caller gets. Open makes the state, the setters only store values, and SaveHeader sends
 * them and marks the movie opened. SaveFrame refuses until that has happened, then asks the server
 * for the frame layout and delivers the pixels through shared memory or inside the call. Finish
 * and the destructor both end the movie through the state's Dispose. A mutex guards the
 * replaceable factory, since writers may be created on several threads.
 */
#include "media/movies/MovieServerWriter.h"

#include "media/movies/MovieServerClient.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "script/core/MemBlock.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_WriterFactoryLock;
MovieServerWriterFactory g_WriterFactory; // under g_WriterFactoryLock

// A byte count or row step of a reply: a finite, non-negative whole number below 2^62; -1 when not.
int64_t WriterSize(const ScriptVal& value) {
    if (!value.IsNumber()) return -1;
    const double number = value.ToNumber(-1);
    // The range is checked before the cast, because converting a double that int64_t cannot hold
    // is undefined; NaN and infinity are turned away for the same reason.
    if (!std::isfinite(number) || number < 0 || number >= 4.0e18) return -1;
    return int64_t(number);
}

// The writer that works through the movie server.
class ServerMovieWriter final : public MovieServerWriter {
public:
    // The codec table must be filled before SaveHeader looks up the codec's identifier in it, so
    // construction can block while start-up runs.
    ServerMovieWriter() { WaitMovieServerInit(); }
    ~ServerMovieWriter() override {
        // Covers a writer dropped without Finish; after Finish, opened is already clear and there
        // is no open movie left to close.
        if (m_State) m_State->Dispose();
    }

    bool Open(const char* fileName) override {
        if (MovieServerInitFailed() || !fileName) return false;
        // Removes an older file of that name; the result is ignored, so a file that does not exist
        // yet is no error.
        unlink(fileName);
        m_State = std::make_unique<MovieClientState>();
        m_FileName = fileName;
        m_Open = true;
        return true;
    }
    void SetCodec(const char* codecName, float quality, int32_t keyFrameRate) override {
        m_CodecName = codecName ? codecName : "";
        m_Quality = quality > 1.0f ? 1.0f : quality;
        m_KeyFrameRate = keyFrameRate;
    }
    void SetAudioFormat(int32_t sampleBits, int32_t channels, int32_t sampleRate) override {
        m_SampleBits = sampleBits;
        // For example, 16 bits with 0 channels stores rate 0, and MovieHeaderAttributes then
        // leaves out all the sound keys.
        m_Channels = channels;
        // A format without samples or channels has no sound (its chunks would have no sample frames).
        m_SampleRate = sampleBits > 0 && channels > 0 ? sampleRate : 0;
    }
    // Call this after SetCodec and SetAudioFormat, since their values are read here and later
    // changes do not reach the header. Failure is only printed; the caller notices it when
    // SaveFrame returns false.
    void SaveHeader(int32_t width, int32_t height, double frameRate) override {
        m_Width = width;
        m_Height = height;
        m_FrameRate = frameRate;
        bool saved = false;
        if (m_State) {
            // The result is not needed: it tells whether a lost state was replaced, while the
            // check below decides whether the server can be used.
            EnsureServerState(*m_State);
            if (IsServerStateAlive(*m_State)) {
                ScriptVal attrs =
                    MovieHeaderAttributes(m_CodecName.c_str(), m_Quality, m_KeyFrameRate, width, height,
                                          frameRate, m_SampleBits, m_Channels, m_SampleRate);
                saved =
                    MovieServerObject()
                        .CallMember("SaveHeader", m_State->serverState, ScriptVal(m_FileName.c_str()), attrs)
                        .ToBoolean(false);
                if (saved) m_State->opened = true;
            } else {
                printf("No connection to movie server\n");
            }
        }
        if (!saved) printf("Failed to save movie header\n");
        fflush(stdout);
    }
    bool SaveFrame(const ImageInfo& frame) override {
        if (!m_State || !IsServerStateAlive(*m_State) || !m_State->opened) return false;
        ScriptVal server = MovieServerObject();
        // The attributes are asked for again with every frame, so format, row step and mapping are
        // the server's current ones.
        ScriptVal attrs = server.CallMember("GetStateAttrs", m_State->serverState);
        if (!attrs.IsTable()) return false;
        const ScriptVal& formatValue = attrs.FindKeyConst("PixMapPixelFormat");
        const uint64_t format = formatValue.IsNil() ? 32 : formatValue.ToFunction(0);
        const int64_t rowModulo = WriterSize(attrs.FindKeyConst("RowModulo"));
        const int32_t depth = int32_t(attrs.FindKeyConst("Depth").ToInteger(0));
        const ScriptVal& mapName = attrs.FindKeyConst("MapName");
        // The format is held in 64 bits until here so that an oversized value is refused instead
        // of being cut to 32 bits.
        if (format > UINT32_MAX || rowModulo < 0) return false;

        ScriptVal frameTable(SVT_Table);
        bool filled = false;
        // A map name means the server reads the pixels from shared memory; without one they travel
        // in the call as "RawDataIn".
        if (mapName.IsString()) {
            const int64_t mapSize = WriterSize(attrs.FindKeyConst("MapSize"));
            if (mapSize <= 0) return false;
            const int fd = shm_open(mapName.ToString(""), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) return false;
            struct stat info {};
            void* view = MAP_FAILED;
            // The object must be at least as large as the mapping, because touching pages past its
            // end would raise SIGBUS.
            if (fstat(fd, &info) == 0 && uint64_t(info.st_size) >= uint64_t(mapSize))
                view = mmap(nullptr, size_t(mapSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            // The mapping stays valid after the descriptor is closed, so every path below has only
            // the view to release.
            close(fd);
            if (view == MAP_FAILED) return false;
            filled = FillServerFrame(frame, uint32_t(format), depth, rowModulo, static_cast<uint8_t*>(view),
                                     uint64_t(mapSize));
            munmap(view, size_t(mapSize));
        } else {
            // A row step of 7680 and 1080 rows give 8294400 bytes; the upper limit is there
            // because MemBlock's size is passed as 32 bits.
            const uint64_t size = uint64_t(rowModulo) * frame.height;
            if (size == 0 || size > UINT32_MAX) return false;
            std::vector<uint8_t> block(size);
            filled = FillServerFrame(frame, uint32_t(format), depth, rowModulo, block.data(), size);
            if (filled) frameTable.FindKey("RawDataIn") = ScriptVal(MemBlock{block.data(), uint32_t(size)});
        }
        if (!filled) return false;
        const bool saved =
            server
                .CallMember("SaveFrame", m_State->serverState, ScriptVal(double(m_FrameCounter)), frameTable)
                .ToBoolean(false);
        // Counts frames the server refused too, so the next one gets a new number; the early
        // returns above leave the number unused.
        ++m_FrameCounter;
        return saved;
    }
    void SaveAudio(const void* bytes, int32_t count) override {
        if (!m_State || !bytes || count <= 0) return;
        // The server is told sample frames, not bytes, and a chunk shorter than one sample frame
        // is dropped.
        const int32_t samples = MovieSoundSampleFrames(count, m_SampleBits, m_Channels);
        if (samples <= 0) return;
        ScriptVal audio(SVT_Table);
        audio.FindKey("NumSamples") = samples;
        audio.FindKey("RawAudioIn") = ScriptVal(MemBlock{const_cast<void*>(bytes), uint32_t(count)});
        if (!MovieServerObject().CallMember("SaveAudio", m_State->serverState, audio).ToBoolean(false))
            LogPrintf(2, "ERROR: addAudioSample\n");
    }
    // Nothing is held back for this call, as SaveAudio sends each chunk at once.
    void FinishAudio() override {}
    void Finish() override {
        if (m_State) m_State->Dispose();
    }

private:
    bool m_Open = false;
    std::unique_ptr<MovieClientState> m_State;
    double m_FrameRate = 25.0;
    int32_t m_Width = 0, m_Height = 0;
    int32_t m_FrameCounter = 0;
    std::string m_CodecName;
    float m_Quality = 0.95f;
    int32_t m_KeyFrameRate = 25;
    int32_t m_Channels = 2, m_SampleBits = 16, m_SampleRate = 0;
    std::string m_FileName;
};

} // namespace

bool MovieServerWriter::Open(const char*) {
    LogPrintf(1, "WARNING: movie server not available\n");
    return false;
}

ScriptVal MovieHeaderAttributes(const char* codecName, float quality, int32_t keyFrameRate, int32_t width,
                                int32_t height, double frameRate, int32_t sampleBits, int32_t channels,
                                int32_t sampleRate) {
    // Stays in use when the name is null or matches no entry of the table; otherwise the first
    // match wins, ignoring case.
    std::string codecId = "H.264_avc1";
    const int32_t codecs = MovieServerCodecCount();
    for (int32_t i = 0; codecName && i < codecs; ++i) {
        if (EqualsNoCase(MovieServerCodecName(i), codecName)) {
            codecId = MovieServerCodecId(i);
            break;
        }
    }
    ScriptVal attrs(SVT_Table);
    attrs.FindKey("Width") = width;
    attrs.FindKey("Height") = height;
    attrs.FindKey("CodecID") = codecId.c_str();
    attrs.FindKey("KeyRate") = keyFrameRate;
    attrs.FindKey("DoDataRate") = false;
    // Sent as a whole percentage: 0.95f times 100 is slightly below 95, so rounding gives 95 where
    // truncation would give 94.
    attrs.FindKey("Quality") = double(std::lround(double(quality > 1.0f ? 1.0f : quality) * 100.0));
    // A rate that is no rate at all is sent as the writer's start value, 25 per second.
    const bool rateOk = std::isfinite(frameRate) && frameRate > 0 && frameRate < 1.0e6;
    // Sent in thousandths of a frame per second, so 29.97 becomes 29970.
    attrs.FindKey("FrameRate") = rateOk ? double(std::llround(frameRate * 1000.0)) : 25000.0;
    attrs.FindKey("PixelFormat") = "bit32";
    if (sampleRate > 0) {
        attrs.FindKey("NumChannels") = channels;
        attrs.FindKey("SampleBits") = sampleBits;
        attrs.FindKey("SampleRate") = sampleRate;
    }
    return attrs;
}

int32_t MovieSoundSampleFrames(int32_t byteCount, int32_t sampleBits, int32_t channels) {
    // Fewer than 8 bits give 0 here, and the next line returns before that could become a divisor.
    // With 4096 bytes, 16 bits and 2 channels the result is 4096 / 2 / 2 = 1024; leftover bytes
    // are not counted.
    const int32_t bytesPerSample = sampleBits / 8;
    if (byteCount <= 0 || bytesPerSample <= 0 || channels <= 0) return 0;
    return byteCount / bytesPerSample / channels;
}

std::unique_ptr<MovieServerWriter> NewMovieServerWriter() {
    MovieServerWriterFactory factory;
    {
        std::scoped_lock lock(g_WriterFactoryLock);
        // Copied under the lock but called after its release, so a factory that itself sets the
        // factory does not deadlock.
        factory = g_WriterFactory;
    }
    if (factory) return factory();
    return std::make_unique<ServerMovieWriter>();
}

void SetMovieServerWriterFactoryForTest(MovieServerWriterFactory factory) {
    std::scoped_lock lock(g_WriterFactoryLock);
    // An empty factory brings back the built-in writer.
    g_WriterFactory = std::move(factory);
}
