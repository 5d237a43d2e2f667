// Decoding a 2K movie in order through the AVI reader against libavformat and libavcodec used
// directly, with one conversion into packed 24-bit BGR per frame, in the same run.
//
// Two 2048 x 1080 movies of 96 frames are written first (MJPEG, and libx264 with B-frames). For
// each movie and decoder thread setting (1, automatic), the two paths run in alternating blocks
// after a warm-up; each block decodes all 96 frames: through the AVI reader against a conversion
// into packed BGR, and through the open-movie cache into 4-channel pixels against a conversion
// straight into BGRA. Prints milliseconds per frame, the ratio of our frame rate to the
// baseline's (median and quartiles), and whether every frame showed its number.
//   movie_decode_bench [blocks per side, default 5]
#include "bench/BenchStats.h"
#include "media/movies/AVIImport.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048, kHeight = 1080, kFrames = 96;

using Clock = std::chrono::steady_clock;

// One pass of the baseline: every frame decoded in order and converted once into packed BGR (3
// bytes a pixel) or BGRA (4). Returns seconds; *exact is cleared when a frame shows another number.
double Baseline(const std::string& path, int threads, bool* exact, int bytesPerPixel = 3) {
    const auto start = Clock::now();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        *exact = false;
        return 0;
    }
    AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->thread_count = threads;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const AVPixelFormat target = bytesPerPixel == 4 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    std::vector<uint8_t> bgr(size_t(kWidth) * size_t(bytesPerPixel) * kHeight);
    int delivered = 0;
    auto take = [&]() {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          kWidth, kHeight, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
            int strides[4] = {kWidth * bytesPerPixel, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            if (ReadFrameNumber(bgr.data(), kWidth * bytesPerPixel, kWidth, kHeight, bytesPerPixel, false) !=
                delivered)
                *exact = false;
            ++delivered;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    if (delivered != kFrames) *exact = false;
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass through the AVI reader: SetFrame, DecodeCurrent and GetBuffer for frames 0 to 95.
double Ours(const std::string& path, int threads, bool* exact) {
    const auto start = Clock::now();
    SetAviDecodeThreads(threads);
    AVIImport reader;
    if (!reader.Open(path.c_str())) {
        *exact = false;
        return 0;
    }
    for (int n = 0; n < kFrames; ++n) {
        reader.SetFrame(n);
        reader.DecodeCurrent();
        int32_t rowBytes = 0;
        uint32_t width = 0, height = 0;
        const uint8_t* pixels = reader.GetBuffer(n, &rowBytes, &width, &height);
        if (ReadFrameNumber(pixels, rowBytes, int(width), int(height), reader.bytesPerPixel, true) != n)
            *exact = false;
        reader.ReleaseBuffer(const_cast<uint8_t*>(pixels));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass through the open-movie cache: DecodeMovieFrame of frames 0 to 95 into a 4-channel
// 8-bit picture, top row first.
double OpenMovieCache(const std::string& path, int threads, bool* exact) {
    const auto start = Clock::now();
    SetAviDecodeThreads(threads);
    OpenMovie(path.c_str(), 0, 0);
    std::vector<uint8_t> bgra(size_t(kWidth) * 4 * kHeight);
    PixelBuf destination{bgra.data(), kWidth * 4, kWidth, kHeight,
                         8,           4,          0,      kLayoutTopFirst | kLayoutBlueFirst};
    for (int n = 0; n < kFrames; ++n) {
        const std::string name = path + "_###" + std::to_string(n);
        if (!DecodeMovieFrame(name.c_str(), 0, 0, &destination) ||
            ReadFrameNumber(bgra.data(), kWidth * 4, kWidth, kHeight, 4, false) != n)
            *exact = false;
    }
    CloseAllOpenMovies();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Alternating blocks of two paths after a warm-up; prints one line.
template <class Base, class Ours>
void Compare(const char* movie, const char* path, int threads, int blocks, Base base, Ours ours) {
    bool exactBase = true, exactOurs = true;
    base(&exactBase); // warm-up: file cache, decoder start-up
    ours(&exactOurs);
    std::vector<double> baseTimes, ourTimes, ratios;
    for (int block = 0; block < blocks; ++block) {
        const double b = base(&exactBase);
        const double o = ours(&exactOurs);
        baseTimes.push_back(b * 1000 / kFrames);
        ourTimes.push_back(o * 1000 / kFrames);
        ratios.push_back(o > 0 ? b / o : 0); // our frame rate over the baseline's
    }
    printf("%-18s %-16s %-7s %12.2f %12.2f %8.2f (%.2f .. %.2f) %s\n", movie, path, threads ? "1" : "auto",
           Median(baseTimes), Median(ourTimes), Median(ratios), Quantile(ratios, 0.25),
           Quantile(ratios, 0.75),
           exactBase && exactOurs ? "yes" : (exactOurs ? "ours yes, baseline NO" : "NO"));
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    TempFolder folder;
    struct Movie {
        const char* name;
        FixtureCodec codec;
        std::string path;
    } movies[] = {{"MJPEG", FixtureCodec::Mjpeg, ""}, {"libx264 B-frames", FixtureCodec::X264Closed, ""}};
    for (Movie& movie : movies) {
        MovieFixture fixture;
        fixture.codec = movie.codec;
        fixture.width = kWidth;
        fixture.height = kHeight;
        fixture.frames = kFrames;
        fixture.gop = 24;
        movie.path = folder / (std::string(movie.name[0] == 'M' ? "mjpeg" : "x264") + ".avi");
        std::string error;
        if (!WriteMovieFixture(movie.path, fixture, &error)) {
            fprintf(stderr, "ERROR: cannot write the %s movie: %s\n", movie.name, error.c_str());
            return 1;
        }
    }
    printf("%d x %d, %d frames; %d blocks per side after a warm-up\n", kWidth, kHeight, kFrames, blocks);
    printf("%-18s %-16s %-7s %12s %12s %22s %s\n", "movie", "path", "threads", "base ms/fr", "ours ms/fr",
           "ratio (q1 .. q3)", "exact");
    for (const Movie& movie : movies) {
        for (int threads : {1, 0}) {
            Compare(
                movie.name, "AVIImport, BGR", threads, blocks,
                [&](bool* exact) { return Baseline(movie.path, threads, exact); },
                [&](bool* exact) { return Ours(movie.path, threads, exact); });
            // Printed, not a goal: the reader's bitmap is converted a second time.
            Compare(
                movie.name, "cache, BGRA", threads, blocks,
                [&](bool* exact) { return Baseline(movie.path, threads, exact, 4); },
                [&](bool* exact) { return OpenMovieCache(movie.path, threads, exact); });
        }
    }
    SetAviDecodeThreads(0);
    return 0;
}
