// Reading 2K movies through the movie server process against libavformat and libavcodec used
// directly in this process, in the same run.
//
// Two 2048 x 1080 movies of 96 frames are written first (.mov; MJPEG, and libx264 with B-frames).
// For each movie and decoder thread setting (1, automatic), a movie server is started with that
// setting and two paths run in alternating blocks after a warm-up; each block reads all 96 frames:
//  - ours: LoadHeader, then LoadFrame of frames 0 to 95 through remote calls, each frame copied
//    out of the server's mapping, which the client keeps mapped read-only while "MapName" stays;
//  - the baseline: the same frames decoded here, with one conversion into ARGB per frame.
// Prints milliseconds per frame, the ratio of our frame rate to the baseline's (median and
// quartiles of five blocks), and whether every frame showed its number. For information, two more
// client sequences are timed: reading each frame where it lies in the mapping (the share of the
// copy), and giving back the mapping after every frame (ReleaseMapFile), so that every frame gets
// a fresh one. Last, the movie reader (MOVImport) on the MJPEG movie at 1 thread: SetFrame,
// DecodeCurrent and GetBuffer of every frame, against a decode into packed RGB here. Exits 1 when
// a frame showed another number.
//   movie_server_bench [blocks per side, default 5] [reader: only the movie reader's line]
#include "bench/BenchStats.h"
#include "media/movies/MOVImport.h"
#include "media/movies/ffmpeg/FrameScaler.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 2048, kHeight = 1080, kFrames = 96;
using Clock = std::chrono::steady_clock;

// The client's read-only view of the server's mapping, kept while its name stays the same.
struct ClientView {
    std::string name;
    void* view = nullptr;
    size_t size = 0;
    void Drop() {
        if (view) munmap(view, size);
        view = nullptr;
        name.clear();
    }
    const uint8_t* Map(const std::string& mapName, size_t mapSize) {
        if (view && mapName == name && mapSize == size) return static_cast<const uint8_t*>(view);
        Drop();
        const int fd = shm_open(mapName.c_str(), O_RDONLY, 0);
        if (fd < 0) return nullptr;
        void* mapped = mmap(nullptr, mapSize, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED) return nullptr;
        view = mapped;
        size = mapSize;
        name = mapName;
        return static_cast<const uint8_t*>(view);
    }
};

// One pass through the server: every frame read and copied out. Seconds; *exact is cleared when
// a frame shows another number.
enum class ClientMode {
    Copy,      // the frame copied out of the kept mapping
    InPlace,   // read where it lies (for information: the share of the copy)
    FreshCopy, // the mapping given back after every frame, then copied as above
};
double ThroughServer(ScriptVal& app, const std::string& path, ClientMode mode, bool* exact) {
    const auto start = Clock::now();
    ScriptVal state = app.CallMember("NewState");
    ClientView client;
    std::vector<uint8_t> copy;
    if (!app.CallMember("LoadHeader", state, ScriptVal(path.c_str())).ToBoolean()) *exact = false;
    for (int n = 0; n < kFrames; ++n) {
        ScriptVal reply = app.CallMember("LoadFrame", state, ScriptVal(n));
        const int rowModulo = int(reply.FindKeyConst("RowModulo").ToInteger(0));
        const size_t bytes = size_t(rowModulo) * kHeight;
        const uint8_t* pixels = client.Map(reply.FindKeyConst("MapName").ToString(""),
                                           size_t(reply.FindKeyConst("MapSize").ToNumber(0)));
        if (!pixels || client.size < bytes) {
            *exact = false;
            continue;
        }
        const uint8_t* read = pixels;
        if (mode != ClientMode::InPlace) {
            copy.resize(bytes);
            std::memcpy(copy.data(), pixels, bytes);
            read = copy.data();
        }
        if (ReadFrameNumber(read + 1, rowModulo, kWidth, kHeight, 4, false) != n) *exact = false;
        if (mode == ClientMode::FreshCopy) {
            client.Drop();
            app.CallMember("ReleaseMapFile", state);
        }
    }
    client.Drop();
    app.CallMember("DisposeState", state);
    app.CallMember("ReleaseState", state);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass of the baseline: every frame decoded in order and converted once into ARGB (or, with
// rgb24, into packed RGB as the movie reader delivers it).
double Direct(const std::string& path, int threads, bool* exact, bool rgb24 = false) {
    const AVPixelFormat target = rgb24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_ARGB;
    const int bytesPerPixel = rgb24 ? 3 : 4;
    const auto start = Clock::now();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        *exact = false;
        return 0;
    }
    avformat_find_stream_info(format, nullptr);
    AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->thread_count = threads;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    FrameScaler scaler; // kept from frame to frame, as the server keeps its own
    std::vector<uint8_t> argb(size_t(kWidth) * bytesPerPixel * kHeight);
    int delivered = 0;
    auto take = [&]() {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            SwsContext* context = scaler.Get(frame->width, frame->height, AVPixelFormat(frame->format),
                                             kWidth, kHeight, target, SWS_BILINEAR);
            uint8_t* planes[4] = {argb.data(), nullptr, nullptr, nullptr};
            int strides[4] = {kWidth * bytesPerPixel, 0, 0, 0};
            if (context) sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
            const uint8_t* first = argb.data() + (rgb24 ? 0 : 1);
            if (ReadFrameNumber(first, kWidth * bytesPerPixel, kWidth, kHeight, bytesPerPixel, false) !=
                delivered)
                *exact = false;
            ++delivered;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream->index) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    if (delivered != kFrames) *exact = false;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass of the movie reader: SetFrame, DecodeCurrent and GetBuffer for every frame.
double ThroughReader(MOVImport& reader, bool* exact) {
    const auto start = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
        reader.SetFrame(n);
        if (!reader.DecodeCurrent()) *exact = false;
        int32_t rowBytes = 0;
        uint32_t w = 0, h = 0;
        uint8_t* pixels = reader.GetBuffer(n, &rowBytes, &w, &h);
        if (!pixels || ReadFrameNumber(pixels, rowBytes, int(w), int(h), 3, false) != n) *exact = false;
        if (pixels) reader.ReleaseBuffer(pixels);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A movie server with the decoder thread setting, connected; its pid in *pid.
ScriptVal StartMovieServer(int threads, int* pid) {
    setenv("ORVEL_VOREZEVO_DECODE_THREADS", std::to_string(threads).c_str(), 1);
    const std::string host =
        "orvelVORezevo-bench-" + std::to_string(getpid()) + "-" + std::to_string(threads);
    *pid = SpawnProcess({ProgramPath("VORezevo/orvelVORezevo"), host});
    ScriptVal app;
    WaitFor(
        [&] {
            app = ScriptApp(host.c_str(), nullptr, ScriptVal(), "127.0.0.1", 1.0);
            return app.IsRemoteObject();
        },
        std::chrono::seconds(60));
    if (RemoteObject* remote = app.ToRemoteObject()) remote->GetApp()->SetTimeOut(60);
    return app;
}

void Print(const char* movie, int threads, const char* what, const std::vector<double>& ours,
           const std::vector<double>& base, const std::vector<double>& ratios, bool exact) {
    std::printf(
        "%-6s threads=%-4s %-22s ours %7.2f ms/frame  direct %7.2f ms/frame  ratio %.3f [%.3f..%.3f]  %s\n",
        movie, threads == 0 ? "auto" : "1", what, Median(ours), Median(base), Median(ratios),
        Quantile(ratios, 0.25), Quantile(ratios, 0.75), exact ? "exact" : "WRONG FRAMES");
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool readerOnly = argc > 2 && std::strcmp(argv[2], "reader") == 0;
    TempFolder folder;
    struct {
        const char* name;
        FixtureCodec codec;
    } movies[] = {{"mjpeg", FixtureCodec::Mjpeg}, {"x264", FixtureCodec::X264Closed}};
    std::vector<std::string> paths;
    for (const auto& movie : movies) {
        if (readerOnly && movie.codec != FixtureCodec::Mjpeg) continue; // the reader reads the MJPEG one
        MovieFixture fixture;
        fixture.codec = movie.codec;
        fixture.width = kWidth;
        fixture.height = kHeight;
        fixture.frames = kFrames;
        fixture.container = "mov";
        const std::string path = folder / (std::string(movie.name) + ".mov");
        std::string error;
        if (!WriteMovieFixture(path, fixture, &error)) {
            std::fprintf(stderr, "ERROR: %s: %s\n", movie.name, error.c_str());
            return 1;
        }
        paths.push_back(path);
    }
    servertest::PrivateScripting scripting;
    scripting.Prepare();
    // The movie reader's server is started by the script server, which passes on this setting.
    setenv("ORVEL_VOREZEVO_DECODE_THREADS", "1", 1);
    static ScriptConfig config = TestHostApp::Config("movie-server-bench", 0);
    InitScripting(config);
    StartScripting(nullptr, ScriptVal());
    if (!servertest::PrivateServer::StartServerAndWait()) {
        std::fprintf(stderr, "ERROR: no script server\n");
        return 1;
    }
    bool allExact = true;
    for (size_t m = 0; m < paths.size() && !readerOnly; ++m) {
        const auto& movie = movies[m];
        const std::string& path = paths[m];
        for (int threads : {1, 0}) {
            int pid = 0;
            ScriptVal app = StartMovieServer(threads, &pid);
            if (!app.IsRemoteObject()) {
                std::fprintf(stderr, "ERROR: the movie server did not start\n");
                return 1;
            }
            for (ClientMode mode : {ClientMode::Copy, ClientMode::InPlace, ClientMode::FreshCopy}) {
                bool exactOurs = true, exactBase = true;
                ThroughServer(app, path, mode, &exactOurs); // warm-up: file cache, decoder start-up
                Direct(path, threads, &exactBase);
                std::vector<double> ours, base, ratios;
                for (int block = 0; block < blocks; ++block) {
                    const double o = ThroughServer(app, path, mode, &exactOurs);
                    const double b = Direct(path, threads, &exactBase);
                    ours.push_back(o * 1000 / kFrames);
                    base.push_back(b * 1000 / kFrames);
                    ratios.push_back(o > 0 ? b / o : 0); // our frame rate over the baseline's
                }
                allExact = allExact && exactOurs && exactBase;
                Print(movie.name, threads,
                      mode == ClientMode::Copy      ? "kept mapping"
                      : mode == ClientMode::InPlace ? "kept, read in place"
                                                    : "fresh mapping a frame",
                      ours, base, ratios, exactOurs && exactBase);
                std::fflush(stdout);
            }
            app = ScriptVal();
            KillProcess(pid);
            WaitProcess(pid, true);
        }
    }
    {
        // The movie reader on the MJPEG movie at 1 thread, against a decode to packed RGB.
        MOVImport reader;
        bool exactOurs = reader.Open(paths[0].c_str()), exactBase = true;
        ThroughReader(reader, &exactOurs);
        Direct(paths[0], 1, &exactBase, true);
        std::vector<double> ours, base, ratios;
        for (int block = 0; block < blocks; ++block) {
            const double o = ThroughReader(reader, &exactOurs);
            const double b = Direct(paths[0], 1, &exactBase, true);
            ours.push_back(o * 1000 / kFrames);
            base.push_back(b * 1000 / kFrames);
            ratios.push_back(o > 0 ? b / o : 0);
        }
        allExact = allExact && exactOurs && exactBase;
        Print("mjpeg", 1, "MOVImport vs RGB24", ours, base, ratios, exactOurs && exactBase);
        reader.Free();
        DropMovieServer();
    }
    CleanupScripting();
    return allExact ? 0 : 1; // figures are no verdict, but wrong frames are
}
