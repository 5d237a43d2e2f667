// Reading movies through the movie server process against libavformat and libavcodec used
// directly in this process, in the same run.
//
// Three movies of 96 frames are written first (.mov): 2048 x 1080 MJPEG and libx264 with B-frames,
// delivered as 8-bit ARGB, and 1920 x 1080 10-bit 4:2:2 ProRes, delivered in the server's choice
// for deep pictures, 16-bit ARGB ('b64a'). For each movie and decoder thread setting (1,
// automatic), a movie server is started with that setting and two paths run in alternating blocks
// after a warm-up; each block reads all 96 frames:
//  - ours: LoadHeader, then LoadFrame of frames 0 to 95 through remote calls, each frame copied
//    out of the server's mapping, which the client keeps mapped read-only while "MapName" stays;
//  - the baseline: the same frames decoded here, with one conversion per frame into the same
//    samples (ARGB; 16-bit RGBA for the 10-bit movie, libswscale having no 16-bit ARGB).
// Prints milliseconds per frame, the ratio of our frame rate to the baseline's (median and
// quartiles of five blocks), the CPU time a frame over the blocks (ours: client and server, user
// and system), and whether every frame showed its number. For information, two more
// client sequences are timed: reading each frame where it lies in the mapping (the share of the
// copy), and giving back the mapping after every frame (ReleaseMapFile), so that every frame gets
// a fresh one. Last, the movie reader (MOVImport) on the MJPEG movie at 1 thread: SetFrame,
// DecodeCurrent and GetBuffer of every frame, against a decode into packed RGB here. Exits 1 when
// a frame showed another number.
//   movie_server_bench [blocks per side, default 5] [reader | mjpeg | x264 | prores10: that line only]
//                      [kept: only the kept mapping's lines]
// Pin it and note the load, e.g. taskset -c 2,3 movie_server_bench 5 prores10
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 96;
using Clock = std::chrono::steady_clock;

struct BenchMovie {
    const char* name;
    FixtureCodec codec;
    int width, height;
    bool deep; // delivered as 16-bit ARGB ('b64a'), else as 8-bit ARGB
};
constexpr BenchMovie kMovies[] = {{"mjpeg", FixtureCodec::Mjpeg, 2048, 1080, false},
                                  {"x264", FixtureCodec::X264Closed, 2048, 1080, false},
                                  {"prores10", FixtureCodec::ProRes10, 1920, 1080, true}};

// The number a frame shows: 8-bit pixels with red at byte `red` of 4, or 16-bit big-endian
// samples with red at byte `red` of 8 (their high bytes read).
int ShownNumber(const uint8_t* pixels, int rowBytes, const BenchMovie& movie, int red) {
    if (!movie.deep) return ReadFrameNumber(pixels + red, rowBytes, movie.width, movie.height, 4, false);
    const int side = 4 * FixtureBlockSize(movie.width, movie.height);
    std::vector<uint8_t> bgr(size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t* in = pixels + size_t(rowBytes) * size_t(y) + size_t(x) * 8 + size_t(red);
            uint8_t* out = &bgr[(size_t(y) * size_t(side) + size_t(x)) * 3];
            out[0] = in[4];
            out[1] = in[2];
            out[2] = in[0];
        }
    return ReadFrameNumber(bgr.data(), side * 3, movie.width, movie.height, 3, false);
}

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
double ThroughServer(ScriptVal& app, const std::string& path, const BenchMovie& movie, ClientMode mode,
                     bool* exact) {
    const auto start = Clock::now();
    ScriptVal state = app.CallMember("NewState");
    ClientView client;
    std::vector<uint8_t> copy;
    if (!app.CallMember("LoadHeader", state, ScriptVal(path.c_str())).ToBoolean()) *exact = false;
    for (int n = 0; n < kFrames; ++n) {
        ScriptVal reply = app.CallMember("LoadFrame", state, ScriptVal(n));
        const int rowModulo = int(reply.FindKeyConst("RowModulo").ToInteger(0));
        const size_t bytes = size_t(rowModulo) * size_t(movie.height);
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
        if (ShownNumber(read, rowModulo, movie, movie.deep ? 2 : 1) != n) *exact = false;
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

// One pass of the baseline: every frame decoded in order and converted once into ARGB, 16-bit
// RGBA for a deep movie (or, with rgb24, into packed RGB as the movie reader delivers it).
double Direct(const std::string& path, const BenchMovie& movie, int threads, bool* exact,
              bool rgb24 = false) {
    const AVPixelFormat target = rgb24        ? AV_PIX_FMT_RGB24
                                 : movie.deep ? AV_PIX_FMT_RGBA64BE
                                              : AV_PIX_FMT_ARGB;
    const int bytesPerPixel = rgb24 ? 3 : movie.deep ? 8 : 4;
    const int width = movie.width, height = movie.height;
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
    std::vector<uint8_t> argb(size_t(width) * bytesPerPixel * height);
    int delivered = 0;
    auto take = [&]() {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            SwsContext* context = scaler.Get(frame->width, frame->height, AVPixelFormat(frame->format), width,
                                             height, target, SWS_BILINEAR);
            uint8_t* planes[4] = {argb.data(), nullptr, nullptr, nullptr};
            int strides[4] = {width * bytesPerPixel, 0, 0, 0};
            if (context) sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
            const int number =
                rgb24 ? ReadFrameNumber(argb.data(), width * 3, width, height, 3, false)
                      : ShownNumber(argb.data(), width * bytesPerPixel, movie, movie.deep ? 0 : 1);
            if (number != delivered) *exact = false;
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

// CPU seconds used so far, user and system, by every thread of this process.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used so far by every thread of process pid, ended ones included (clock ticks of
// /proc/pid/stat); 0 when it cannot be read.
double ProcessCpuSeconds(int pid) {
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) return 0;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = 0;
    // The fields after the command name, which is in parentheses and may hold spaces.
    const char* rest = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (!rest ||
        std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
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

// CPU milliseconds a frame over all timed blocks, user and system: ours counts this process (the
// client) and the movie server.
struct CpuPerFrame {
    double ours = 0, base = 0;
};

void Print(const char* movie, int threads, const char* what, const std::vector<double>& ours,
           const std::vector<double>& base, const std::vector<double>& ratios, bool exact,
           const CpuPerFrame* cpu = nullptr) {
    std::printf(
        "%-6s threads=%-4s %-22s ours %7.2f ms/frame  direct %7.2f ms/frame  ratio %.3f [%.3f..%.3f]  ",
        movie, threads == 0 ? "auto" : "1", what, Median(ours), Median(base), Median(ratios),
        Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    if (cpu) std::printf("cpu ours %.2f direct %.2f ms/frame  ", cpu->ours, cpu->base);
    std::printf("%s\n", exact ? "exact" : "WRONG FRAMES");
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool readerOnly = only == "reader";
    const bool keptOnly = argc > 3 && std::strcmp(argv[3], "kept") == 0;
    TempFolder folder;
    // The movies to write: the reader's line reads the MJPEG one.
    std::vector<const BenchMovie*> movies;
    for (const BenchMovie& movie : kMovies)
        if (only.empty() || only == movie.name || (readerOnly && movie.codec == FixtureCodec::Mjpeg))
            movies.push_back(&movie);
    if (movies.empty()) {
        std::fprintf(stderr, "ERROR: no movie named %s\n", only.c_str());
        return 1;
    }
    std::vector<std::string> paths;
    for (const BenchMovie* movie : movies) {
        MovieFixture fixture;
        fixture.codec = movie->codec;
        fixture.width = movie->width;
        fixture.height = movie->height;
        fixture.frames = kFrames;
        fixture.container = "mov";
        const std::string path = folder / (std::string(movie->name) + ".mov");
        std::string error;
        if (!WriteMovieFixture(path, fixture, &error)) {
            std::fprintf(stderr, "ERROR: %s: %s\n", movie->name, error.c_str());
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
        const BenchMovie& movie = *movies[m];
        const std::string& path = paths[m];
        for (int threads : {1, 0}) {
            int pid = 0;
            ScriptVal app = StartMovieServer(threads, &pid);
            if (!app.IsRemoteObject()) {
                std::fprintf(stderr, "ERROR: the movie server did not start\n");
                return 1;
            }
            for (ClientMode mode : {ClientMode::Copy, ClientMode::InPlace, ClientMode::FreshCopy}) {
                if (keptOnly && mode != ClientMode::Copy) continue;
                bool exactOurs = true, exactBase = true;
                ThroughServer(app, path, movie, mode, &exactOurs); // warm-up: file cache, decoder start-up
                Direct(path, movie, threads, &exactBase);
                std::vector<double> ours, base, ratios;
                CpuPerFrame cpu;
                for (int block = 0; block < blocks; ++block) {
                    const double ownBefore = OwnCpuSeconds(), serverBefore = ProcessCpuSeconds(pid);
                    const double o = ThroughServer(app, path, movie, mode, &exactOurs);
                    const double ownBetween = OwnCpuSeconds();
                    cpu.ours += ownBetween - ownBefore + ProcessCpuSeconds(pid) - serverBefore;
                    const double b = Direct(path, movie, threads, &exactBase);
                    cpu.base += OwnCpuSeconds() - ownBetween;
                    ours.push_back(o * 1000 / kFrames);
                    base.push_back(b * 1000 / kFrames);
                    ratios.push_back(o > 0 ? b / o : 0); // our frame rate over the baseline's
                }
                allExact = allExact && exactOurs && exactBase;
                cpu.ours *= 1000.0 / (blocks * kFrames);
                cpu.base *= 1000.0 / (blocks * kFrames);
                Print(movie.name, threads,
                      mode == ClientMode::Copy      ? "kept mapping"
                      : mode == ClientMode::InPlace ? "kept, read in place"
                                                    : "fresh mapping a frame",
                      ours, base, ratios, exactOurs && exactBase, &cpu);
                std::fflush(stdout);
            }
            app = ScriptVal();
            KillProcess(pid);
            WaitProcess(pid, true);
        }
    }
    for (size_t m = 0; m < paths.size(); ++m) {
        if (movies[m]->codec != FixtureCodec::Mjpeg || (!only.empty() && !readerOnly)) continue;
        // The movie reader on the MJPEG movie at 1 thread, against a decode to packed RGB.
        MOVImport reader;
        bool exactOurs = reader.Open(paths[m].c_str()), exactBase = true;
        ThroughReader(reader, &exactOurs);
        Direct(paths[m], *movies[m], 1, &exactBase, true);
        std::vector<double> ours, base, ratios;
        for (int block = 0; block < blocks; ++block) {
            const double o = ThroughReader(reader, &exactOurs);
            const double b = Direct(paths[m], *movies[m], 1, &exactBase, true);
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
