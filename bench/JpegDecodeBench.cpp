// JPEG decode: a 1920 x 1080 4:2:0 frame through the reader into the texture forms, against
// libjpeg used directly for the same output in the same run. Blocks alternate after a warm-up;
// the ratio is libjpeg's time over the reader's (1.0: the reader adds nothing).
//   jpeg_decode_bench [blocks] [frames per block]
#include "BenchStats.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageWriter.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"

#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Times two ways of decoding one in-memory JPEG and prints the median and quartiles for each pixel
// format. MakeFile synthesizes and compresses the frame once; main then builds a reader lambda and
// a bare lambda around LibjpegDecode for each entry of paths. Both lambdas decode the same file
// bytes into the same target buffer, so neither timing includes allocating the output.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A frame with gradients and edges, written by the program's own JPEG writer (mode 2: 4:2:0).
std::vector<uint8_t> MakeFile() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    // Sums wrap modulo 256, and the XOR flips bits in alternate 64-pixel squares to make hard
    // edges. In row 0, red is 63 at x = 63, but at x = 64 it is 64 ^ 0x60 = 32.
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * kWidth + x) * 3 + c] =
                    uint8_t((x * (c + 1) + y * 2) ^ ((x / 64 + y / 64) % 2 ? 0x60 : 0));
    ImageInfo image;
    image.data = rgb.data();
    image.rowBytes = int32_t(kWidth * 3);
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 8;
    image.channels = 3;
    image.layout = kLayoutTopFirst | kLayoutRedFirst;
    ImageWriter writer;
    FileBuffer* result = nullptr;
    if (!writer.SetupMemory(kWidth, kHeight, 3, 8, 90, ".jpg", 2) || !writer.OpenMemory(&result) ||
        !writer.Write(&image))
        std::exit(1);
    writer.Close();
    const uint8_t* bytes = static_cast<const uint8_t*>(result->GetData());
    // The bytes are copied out while result is still held, because the pointer from GetData is not
    // used after Release.
    std::vector<uint8_t> file(bytes, bytes + result->GetSize());
    FileBuffer::Release(result);
    return file;
}

void LibjpegDecode(const std::vector<uint8_t>& file, J_COLOR_SPACE space, uint8_t* target, size_t rowBytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be set before jpeg_create_decompress, which may already report
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // checked below.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must follow jpeg_read_header, which fills in the default output space, and precede
    // jpeg_start_decompress, which fixes the conversion.
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        // Asks for as many rows as the decoder prefers to emit at once, capped by the size of
        // rows. Near the bottom, row pointers past 1079 are clamped to the last row so they stay
        // inside target.
        int n = std::min(cinfo.rec_outbuf_height, 16);
        for (int i = 0; i < n; ++i)
            rows[i] = target + std::min<size_t>(cinfo.output_scanline + i, kHeight - 1) * rowBytes;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 15;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::vector<uint8_t> file = MakeFile();
    std::printf("JPEG decode, %u x %u 4:2:0, %zu bytes, %d blocks of %d frames\n", kWidth, kHeight,
                file.size(), blocks, frames);
    // The order and space of an entry must name the same byte order, or the two decoders would do
    // different work.
    struct Path {
        const char* name;
        int channels;
        uint32_t order;
        J_COLOR_SPACE space;
    } paths[] = {{"BGRA (texture form)", 4, kLayoutBlueFirst, JCS_EXT_BGRA},
                 {"RGB", 3, kLayoutRedFirst, JCS_EXT_RGB}};
    for (const Path& path : paths) {
        const size_t rowBytes = size_t(kWidth) * path.channels;
        std::vector<uint8_t> target(rowBytes * kHeight);
        PixelBuf t;
        t.data = target.data();
        t.rowBytes = uint32_t(rowBytes);
        t.width = kWidth;
        t.height = kHeight;
        t.channels = path.channels;
        t.layout = kLayoutTopFirst | path.order;
        // Opens and closes on every call, so setup and header parsing are timed here just as
        // LibjpegDecode times its own.
        auto reader = [&] {
            ImageReader handle;
            handle.OpenMemory("frame.jpg", kImageJpeg, file.data(), file.size(), nullptr);
            handle.Read(&t, nullptr);
            handle.FreeMemory();
            handle.Close();
        };
        auto bare = [&] { LibjpegDecode(file, path.space, target.data(), rowBytes); };
        const AlternatedBlocks times = AlternateBlocks(blocks, frames, reader, bare);
        std::printf("%-22s reader %6.2f ms/frame, libjpeg directly %6.2f ms/frame: ratio %.3f "
                    "(quartiles %.3f .. %.3f)\n",
                    path.name, Median(times.ours), Median(times.base), Median(times.ratios),
                    Quantile(times.ratios, 0.25), Quantile(times.ratios, 0.75));
    }
    return 0;
}
