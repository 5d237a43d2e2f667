// Still-image decode through ImageReader::OpenMemory and Read into the frame cache's targets
// (8-bit images: 8-bit samples, 4 channels, blue first; 16-bit images: 16-bit RGBA; EXR: half
// RGBA), against each library decoding the same bytes by itself in the same run. Fixtures are
// written by the libraries: a 2048 x 1080 JPEG (4:2:0, quality 95), PNGs in 8-bit RGB and RGBA,
// TIFFs in 8-bit RGB with LZW and 16-bit RGB, and half RGBA EXRs at 2048 x 1080 and 4096 x 2160
// with ZIP and PIZ, those read with one OpenEXR thread and then with one per core. Blocks of the
// two paths alternate after a warm-up; the medians of both and of their ratios (library time /
// reader time: 1.0 is as fast as the library alone, the goal is 0.9 or more) are printed. Pin the
// single-threaded cases to one core:
//   taskset -c 2 image_decode_bench [blocks] [frames per block] [case name filter]
#include "bench/BenchStats.h"
#include "media/formats/ExrImport.h"
#include "media/formats/ImageFormat.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The non-EXR library decoders below loop or clamp by kHeight instead of asking the file, so
// fixture size and decoders must change together.
constexpr uint32_t kWidth = 2048, kHeight = 1080;

// A frame with smooth gradients, hard edges and fine grain, so that neither codec meets a
// trivially compressible picture.
uint8_t Sample(uint32_t x, uint32_t y, int c) {
    // The products wrap modulo 2^32 and the shift keeps the top four bits, so the grain lies
    // between 0 and 15 and is the same on every run.
    uint32_t grain = (x * 2654435761u ^ y * 2246822519u) >> 28;
    // A checkerboard of 96-pixel squares: (95, 0) gives 0 + 0, even, no offset; (96, 0) gives 1 +
    // 0, odd, and adds 80.
    uint32_t edge = (x / 96 + y / 96) % 2 ? 0x50 : 0;
    // The sum wraps at 256, and the slope grows with the channel. For c = 2 the x term reaches 768
    // * 3 / 9 = 256 at x = 768 and starts again from 0.
    return uint8_t((x * (c + 1) / 9 + y / 5 + edge + grain) & 0xFF);
}

// Returns interleaved rows without padding, kWidth * channels bytes each, the layout the writers
// step through. Channel 3 is alpha: it falls from 255 at the top left to 255 - 3126 / 16 = 60 at
// the bottom right, so it neither wraps nor stays constant.
std::vector<uint8_t> Pixels(int channels) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * channels);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(size_t(y) * kWidth + x) * channels + c] =
                    c == 3 ? uint8_t(255 - (x + y) / 16) : Sample(x, y, c);
    return pixels;
}

std::vector<uint8_t> WriteJpeg() {
    const std::vector<uint8_t> rgb = Pixels(3);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The standard error manager prints a message and exits the process on a fatal error, which is
    // why the calls below carry no checks.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // A null pointer with size 0 makes jpeg_mem_dest allocate the buffer itself and enlarge it as
    // the output grows.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that has to be set before this call; the
    // quality comes after it, because the defaults install quantization tables of their own.
    jpeg_set_defaults(&cinfo); // 2 x 2 luminance sampling: 4:2:0
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(cinfo.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Both out and outSize are final only once jpeg_finish_compress has flushed the last bytes, so
    // the copy cannot move further up.
    std::vector<uint8_t> file(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor leaves the memory destination's buffer to the caller. It came from
    // malloc, hence free and not delete.
    std::free(out);
    return file;
}

// libpng's write callback. It is called repeatedly with pieces of the stream, and the vector
// handed to png_set_write_fn collects them in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    file->insert(file->end(), data, data + length);
}

std::vector<uint8_t> WritePng(int channels) {
    const std::vector<uint8_t> pixels = Pixels(channels);
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler installed, libpng reports errors by a longjmp to this point. Exiting
    // here means no path continues with a half-written image.
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    png_set_write_fn(png, &file, AppendBytes, nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y)
        png_write_row(png, pixels.data() + size_t(y) * kWidth * channels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// libjpeg alone: the same bytes through jpeg_mem_src into RGB rows.
void LibjpegDecode(const std::vector<uint8_t>& file, uint8_t* target) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    // The source reads directly from the vector without copying it, so file must stay unchanged
    // until the decompressor is destroyed.
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output space and jpeg_start_decompress fixes it, so the
    // choice has to be made between the two.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * 3;
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        // rec_outbuf_height is the number of rows libjpeg delivers most efficiently at a time; the
        // cap keeps it within rows.
        const int n = std::min(cinfo.rec_outbuf_height, 16);
        // Row pointers past the picture's end are aimed at its last row. With n = 4 at scanline
        // 1078 they point to rows 1078, 1079, 1079 and 1079, so none leaves the target.
        for (int i = 0; i < n; ++i)
            rows[i] = target + std::min<size_t>(cinfo.output_scanline + i, kHeight - 1) * rowBytes;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// Read cursor over a PNG held elsewhere. ReadBytes checks before it advances, so position never
// exceeds the file size and the subtraction there cannot wrap.
struct PngSource {
    const std::vector<uint8_t>* file;
    size_t position;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in LibpngDecode, so the copy below runs
    // only when all count bytes are there.
    if (source->file->size() - source->position < count) png_error(png, "Read Error");
    std::memcpy(out, source->file->data() + source->position, count);
    source->position += count;
}

// libpng alone: row reads of the same bytes with the reader's transformations (16 to 8 bits,
// palette to RGB, low depths to 8 bits, tRNS to alpha).
void LibpngDecode(const std::vector<uint8_t>& file, uint8_t* target) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    PngSource source{&file, 0};
    png_set_read_fn(png, &source, ReadBytes);
    png_read_info(png, info);
    // The fixtures are 8-bit RGB or RGBA without tRNS, so none of these four conditions holds for
    // them.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // The row size must be asked for after this call, which applies the requested transformations
    // to info. For the fixtures it is 2048 * 3 = 6144 or 2048 * 4 = 8192 bytes.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (uint32_t y = 0; y < kHeight; ++y)
        png_read_row(png, target + size_t(y) * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// ---- TIFF --------------------------------------------------------------------------------

std::vector<uint8_t> WriteTiff(int bits, bool lzw) {
    const std::vector<uint8_t> rgb = Pixels(3);
    // mkstemp overwrites the X characters with a unique suffix, so this has to be a writable
    // array. The descriptor is closed at once because TIFFOpen opens the file again by path.
    char path[] = "/tmp/image_decode_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::exit(1);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A positive request is returned as it is: 4 rows per strip, which makes 1080 / 4 = 270
    // strips.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 4));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    std::vector<uint8_t> row(size_t(kWidth) * 3 * (bits / 8));
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t* in = rgb.data() + size_t(y) * kWidth * 3;
        if (bits == 8) {
            std::memcpy(row.data(), in, row.size());
        } else {
            for (size_t i = 0; i < size_t(kWidth) * 3; ++i) {
                // Multiplying by 257 repeats the byte in both halves, and the index adds up to 63
                // in the low bits: 0x12 at i = 5 becomes 0x1212 + 5 = 0x1217.
                const uint16_t v = uint16_t(in[i] * 257 + (i & 0x3F));
                std::memcpy(row.data() + 2 * i, &v, 2);
            }
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes out the last strip and the directory, so the file can be read back only after
    // this.
    TIFFClose(tif);
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(path, "rb")) {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof(block), in)) > 0)
            file.insert(file.end(), block, block + n);
        std::fclose(in);
    }
    unlink(path);
    return file;
}

// State behind the libtiff client procedures. Unlike PngSource, position may lie past the end,
// since BlockSeek bounds it only from below.
struct MemoryBlock {
    const std::vector<uint8_t>* file;
    uint64_t position;
};

tmsize_t BlockRead(thandle_t h, void* out, tmsize_t n) {
    auto* block = static_cast<MemoryBlock*>(h);
    // Clamping position first keeps the subtraction from wrapping. For 100 bytes, a read of 20 at
    // position 90 returns 10, and one at position 130 returns 0; libtiff recognises a short read
    // by the returned count.
    const uint64_t left = block->file->size() - std::min<uint64_t>(block->position, block->file->size());
    const uint64_t count = std::min<uint64_t>(left, uint64_t(n));
    std::memcpy(out, block->file->data() + block->position, count);
    block->position += count;
    return tmsize_t(count);
}
// The file is opened for reading only, but TIFFClientOpen refuses a null write procedure, so this
// stub has to exist.
tmsize_t BlockWrite(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t BlockSeek(thandle_t h, toff_t offset, int whence) {
    auto* block = static_cast<MemoryBlock*>(h);
    const int64_t base = whence == SEEK_CUR   ? int64_t(block->position)
                         : whence == SEEK_END ? int64_t(block->file->size())
                                              : 0;
    // toff_t is unsigned, so the signed cast restores backward offsets: -8 from the end of 1000
    // bytes gives 992. Targets before the start become 0.
    block->position = uint64_t(std::max<int64_t>(base + int64_t(offset), 0));
    return block->position;
}
// Nothing to release: the caller owns both the MemoryBlock and the bytes.
int BlockClose(thandle_t) {
    return 0;
}
toff_t BlockSize(thandle_t h) {
    return static_cast<MemoryBlock*>(h)->file->size();
}
int BlockMap(thandle_t, void**, toff_t*) {
    return 0;
}
void BlockUnmap(thandle_t, void*, toff_t) {}

// libtiff alone: scan-line reads of the same bytes through client procedures over memory.
void LibtiffDecode(const std::vector<uint8_t>& file, uint8_t* target) {
    MemoryBlock block{&file, 0};
    // The "m" in the mode turns memory mapping off, so the data comes in through BlockRead.
    TIFF* tif = TIFFClientOpen("memory", "rm", &block, BlockRead, BlockWrite, BlockSeek, BlockClose,
                               BlockSize, BlockMap, BlockUnmap);
    if (!tif) std::exit(1);
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    // Ascending order matters for LZW: a strip is decoded from its start, and going back a row
    // would decode it again.
    for (uint32_t y = 0; y < kHeight; ++y)
        TIFFReadScanline(tif, target + size_t(y) * size_t(rowBytes), y, 0);
    TIFFClose(tif);
}

// ---- EXR ---------------------------------------------------------------------------------

std::vector<uint8_t> WriteExr(uint32_t width, uint32_t height, Imf::Compression compression) {
    std::vector<half> pixels(size_t(width) * height * 4);
    // The modulo repeats the 2048 x 1080 picture, so the larger size is a 2 x 2 tiling of it.
    // Colours run from 0 to 255 / 64, about 3.98, which puts values above 1.0 in the file; alpha
    // is constant.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[(size_t(y) * width + x) * 4 + c] =
                    half(c == 3 ? 1.0f : float(Sample(x % kWidth, y % kHeight, c)) / 64.0f);
    Imf::Header header{int(width), int(height)};
    header.compression() = compression;
    const char* names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    // Each slice starts c halves into the first pixel and steps 8 bytes per pixel, the size of
    // four halves. Slices and channels are matched by name, not by the order of insertion.
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        frame.insert(names[c],
                     Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data() + c), 8, size_t(width) * 8));
    }
    char path[] = "/tmp/image_decode_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::exit(1);
    close(fd);
    {
        // The inner scope matters: the destructor of OutputFile completes the file, and that must
        // happen before it is read back below.
        Imf::OutputFile out(path, header);
        out.setFrameBuffer(frame);
        out.writePixels(int(height));
    }
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(path, "rb")) {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof(block), in)) > 0)
            file.insert(file.end(), block, block + n);
        std::fclose(in);
    }
    unlink(path);
    return file;
}

// A memory stream as the reader's: reads and mapped reads straight from the block.
class BlockStream : public Imf::IStream {
public:
    explicit BlockStream(const std::vector<uint8_t>& file) : Imf::IStream("memory"), m_File(file) {}
    bool read(char c[], int n) override {
        // seekg and both read methods keep m_Position at or below the size, so this difference
        // cannot wrap.
        if (uint64_t(n) > m_File.size() - m_Position) throw std::runtime_error("short read");
        std::memcpy(c, m_File.data() + m_Position, size_t(n));
        m_Position += uint64_t(n);
        return true;
    }
    bool isMemoryMapped() const override { return true; }
    // Hands out a pointer into the vector instead of copying. The cast only satisfies the
    // interface's non-const return type, and the pointer lasts as long as the vector does.
    char* readMemoryMapped(int n) override {
        if (uint64_t(n) > m_File.size() - m_Position) throw std::runtime_error("short read");
        char* at = reinterpret_cast<char*>(const_cast<uint8_t*>(m_File.data())) + m_Position;
        m_Position += uint64_t(n);
        return at;
    }
    uint64_t tellg() override { return m_Position; }
    void seekg(uint64_t position) override { m_Position = std::min<uint64_t>(position, m_File.size()); }

private:
    const std::vector<uint8_t>& m_File;
    uint64_t m_Position = 0;
};

// OpenEXR alone: readPixels of the same bytes into a half RGBA frame buffer.
void OpenExrDecode(const std::vector<uint8_t>& file, uint8_t* target) {
    // Declared before the InputFile so that it is destroyed after it, since the file keeps using
    // the stream.
    BlockStream stream(file);
    Imf::InputFile in(stream, Imf::globalThreadCount());
    const Imath::Box2i window = in.header().dataWindow();
    const size_t width = size_t(window.max.x - window.min.x + 1);
    const char* names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    // Slice::Make shifts the base pointer so that the data window's minimum corner lands on
    // target, even if the window does not start at (0, 0).
    for (int c = 0; c < 4; ++c)
        frame.insert(names[c], Imf::Slice::Make(Imf::HALF, target + 2 * c, window, 8, width * 8));
    in.setFrameBuffer(frame);
    in.readPixels(window.min.y, window.max.y);
}

// One fixture with the library function that decodes it. The brace lists in main fill the first
// six members; size, depth and threads keep their defaults unless set afterwards.
struct Case {
    std::string name;
    int32_t type;
    const char* fileName;
    std::vector<uint8_t> file;
    std::function<void(const std::vector<uint8_t>&, uint8_t*)> library;
    const char* libraryName;
    uint32_t width = kWidth, height = kHeight;
    int32_t depth = 8;   // of the target: 8 (BGRA), 16 (RGBA, half for EXR)
    int32_t threads = 0; // OpenEXR's thread count for the case
};

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 15;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::string filter = argc > 3 ? argv[3] : "";
    // sysconf returns -1 when the count is unavailable; the lower bound then leaves one thread.
    const int cores = int(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));

    std::vector<Case> cases;
    cases.push_back({"JPEG 4:2:0 q95", kImageJpeg, "frame.jpg", WriteJpeg(), LibjpegDecode, "libjpeg"});
    cases.push_back({"PNG 8-bit RGB", kImagePng, "frame.png", WritePng(3), LibpngDecode, "libpng"});
    cases.push_back({"PNG 8-bit RGBA", kImagePng, "frame.png", WritePng(4), LibpngDecode, "libpng"});
    cases.push_back(
        {"TIFF 8-bit RGB LZW", kImageTiff, "frame.tif", WriteTiff(8, true), LibtiffDecode, "libtiff"});
    Case tiff16{"TIFF 16-bit RGB", kImageTiff, "frame.tif", WriteTiff(16, false), LibtiffDecode, "libtiff"};
    tiff16.depth = 16;
    cases.push_back(tiff16);
    // Two sizes, two compressions and two thread counts give eight cases. Each file is encoded
    // once and copied into both of its thread cases, so these decode identical bytes.
    for (uint32_t scale : {1u, 2u})
        for (auto [compression, label] :
             {std::pair{Imf::ZIP_COMPRESSION, "ZIP"}, std::pair{Imf::PIZ_COMPRESSION, "PIZ"}}) {
            const std::vector<uint8_t> file = WriteExr(kWidth * scale, kHeight * scale, compression);
            for (int threads : {1, cores}) {
                Case exr{"EXR " + std::to_string(kWidth * scale) + " " + label + " " +
                             std::to_string(threads) + "t",
                         kImageExr,
                         "frame.exr",
                         file,
                         OpenExrDecode,
                         "OpenEXR"};
                exr.width = kWidth * scale;
                exr.height = kHeight * scale;
                exr.depth = 16;
                exr.threads = threads;
                cases.push_back(exr);
            }
        }

    // The frame cache's targets; the library's own decode gets a buffer of its own.
    const size_t largest = size_t(kWidth) * 2 * kHeight * 2 * 8;
    // Sized for the biggest case, 4096 x 2160 at 8 bytes per pixel, or 70,778,880 bytes, and
    // shared by all cases. Filling the vectors also touches their memory before any timing starts.
    std::vector<uint8_t> texture(largest), rows(largest);

    std::printf("Decodes into the frame cache's targets, %d blocks of %d frames after a warm-up\n", blocks,
                frames);
    for (const Case& c : cases) {
        // A case-sensitive substring match: "EXR 4096" keeps four cases. Fixtures are already
        // encoded by now, so a filter shortens the measuring but not the setup.
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        // OpenExrDecode takes its count from Imf::globalThreadCount, so this must precede the
        // timing. Cases with threads 0 leave the settings alone.
        if (c.threads) {
            SetExrThreadCount(c.threads);
            Imf::setGlobalThreadCount(c.threads);
        }
        PixelBuf target;
        target.data = texture.data();
        target.width = c.width;
        target.height = int32_t(c.height);
        target.channels = 4;
        target.depth = c.depth;
        target.kind = c.type == kImageExr ? kSampleHalf : kSampleUnsigned;
        // Rows without padding: 2048 * 4 * 1 = 8192 bytes for an 8-bit target, 16384 at 16 bits,
        // and 32768 for the 4096-wide EXRs.
        target.rowBytes = c.width * 4 * uint32_t(c.depth / 8);
        target.layout = kLayoutTopFirst | (c.depth == 8 ? kLayoutBlueFirst : kLayoutRedFirst);
        // Each call goes through the whole life of a handle, from opening to closing, because the
        // library functions likewise build and destroy their decoder every time.
        auto reader = [&] {
            ImageReader handle;
            handle.OpenMemory(c.fileName, c.type, c.file.data(), c.file.size(), nullptr);
            handle.Read(&target, nullptr);
            handle.FreeMemory();
            handle.Close();
        };
        // The library writes its own row format, three samples per pixel for JPEG, RGB PNG and
        // TIFF, so its time includes no expansion to four channels.
        auto library = [&] { c.library(c.file, rows.data()); };
        const AlternatedBlocks times = AlternateBlocks(blocks, frames, reader, library);
        // The printed ratio is the median of times.ratios, not the quotient of the two printed
        // medians, so the two can differ slightly.
        std::printf("%-22s %9zu bytes: reader %7.2f ms, %s alone %7.2f ms; ratio %.3f (quartiles %.3f .. "
                    "%.3f)\n",
                    c.name.c_str(), c.file.size(), Median(times.ours), c.libraryName, Median(times.base),
                    Median(times.ratios), Quantile(times.ratios, 0.25), Quantile(times.ratios, 0.75));
    }
    return 0;
}
