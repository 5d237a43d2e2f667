// Prints how fast a 4096 × 2160 10-bit big-endian DPX decodes into a 16-bit four-channel target
// (the frame cache's texture form) through ImageReader::OpenMemory and Read, against a bare unpack loop over
// the same bytes in the same run (swap, three shifts, v << 6 | v >> 4, four 16-bit stores). The two run in
// alternating blocks after a warm-up; the medians of both and of their ratios (bare time / reader time: 1.0
// is as fast as the bare loop) are printed. The 10-to-8 and 10-to-10 paths follow for information. Pin it to
// one core: taskset -c 2 dpx_decode_bench [blocks] [frames]
#include "bench/BenchStats.h"
#include "media/formats/DpxCodec.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/PixelConvert.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kWidth = 4096, kHeight = 2160;

// The fixture, written as the program writes DPX files: a half RGBA image with a gradient.
std::vector<uint8_t> MakeFile() {
    std::vector<float> floats(size_t(kWidth) * 4);
    std::vector<uint16_t> halves(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            floats[4 * x + 0] = float(x) / kWidth;
            floats[4 * x + 1] = float(y) / kHeight;
            floats[4 * x + 2] = float((x + y) % 1024) / 1024.0f;
            floats[4 * x + 3] = 1.0f;
        }
        FloatsToHalves(floats.data(), halves.data() + size_t(y) * kWidth * 4, kWidth * 4);
    }
    PixelBuf image;
    image.data = halves.data();
    image.rowBytes = kWidth * 8;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 16;
    image.channels = 4;
    image.kind = kSampleHalf;
    image.layout = kLayoutTopFirst | kLayoutBlueFirst;
    std::vector<uint8_t> file(DpxFileBytes(kWidth, kHeight));
    DpxBuildFile(image, "bench.dpx", file.data());
    return file;
}

// The bare loop: what the decode cannot beat.
__attribute__((noinline)) void BareUnpack(const uint8_t* source, uint16_t* target, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t w;
        std::memcpy(&w, source + 4 * i, 4);
        w = __builtin_bswap32(w);
        const uint32_t r = w >> 22, g = w >> 12 & 0x3FF, b = w >> 2 & 0x3FF;
        target[4 * i + 0] = uint16_t(r << 6 | r >> 4);
        target[4 * i + 1] = uint16_t(g << 6 | g >> 4);
        target[4 * i + 2] = uint16_t(b << 6 | b >> 4);
        target[4 * i + 3] = 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 15;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::vector<uint8_t> file = MakeFile();
    std::vector<uint8_t> target(size_t(kWidth) * kHeight * 8);

    // The frame cache's path: a handle opened on the memory image, then Read.
    auto reader = [&](int depth) {
        return [&, depth] {
            PixelBuf t;
            t.data = target.data();
            t.rowBytes = kWidth * (depth == 16 ? 8 : 4);
            t.width = kWidth;
            t.height = kHeight;
            t.depth = depth;
            t.channels = 4;
            ImageReader handle;
            if (handle.OpenMemory("bench.dpx", kImageDpx, file.data(), file.size(), nullptr))
                handle.Read(&t, nullptr);
            handle.FreeMemory();
            handle.Close();
        };
    };
    auto bare = [&] {
        BareUnpack(file.data() + kDpxHeaderBytes, reinterpret_cast<uint16_t*>(target.data()),
                   size_t(kWidth) * kHeight);
    };

    std::printf("DPX decode, %u x %u 10-bit big-endian, %d blocks of %d frames\n", kWidth, kHeight, blocks,
                frames);
    struct Path {
        const char* name;
        int depth;
    } paths[] = {{"10 to 16 bits (texture form)", 16}, {"10 to 8 bits", 8}, {"10 to 10 bits (copy)", 10}};
    for (const Path& path : paths) {
        const auto decode = reader(path.depth);
        const AlternatedBlocks t = AlternateBlocks(blocks, frames, decode, bare);
        std::printf("%-30s reader %6.2f ms/frame, bare 10-to-16 loop %6.2f ms/frame: ratio %.2f "
                    "(quartiles %.2f .. %.2f)\n",
                    path.name, Median(t.ours), Median(t.base), Median(t.ratios), Quantile(t.ratios, 0.25),
                    Quantile(t.ratios, 0.75));
    }
    return 0;
}
