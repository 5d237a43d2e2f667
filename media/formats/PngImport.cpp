/*
 * Decodes PNG images through libpng, either whole from memory or line by line from a file, and
 * encodes 8-bit RGB or RGBA files. Read builds and destroys its decoder within one call, while
 * File_Init leaves the libpng states, a row buffer and the count of lines read in the object, and
 * ReadScaled and ReadRegionLine continue down the file from there. libpng reports errors by
 * longjmp, so its failing calls sit in small functions with their own setjmp, and memory to free
 * afterwards is held by structs outside them. The writer takes one image per Open.
 */
#include "media/formats/PngImport.h"

#include "media/formats/PixelConvert.h"
#include "media/formats/ScanLineReads.h"
#include "platform/Log.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kSignatureBytes = 8;

// libpng's error exit must not return: it prints and jumps back to the operation at hand.
void ReadError(png_structp png, png_const_charp message) {
    std::fprintf(stderr, "libpng error: %s\n", message);
    // Lands in the setjmp last armed for this png, so the function that holds it must still be
    // running. Any new code that calls into libpng needs a live frame of its own.
    png_longjmp(png, 1);
}
// Prints nothing; the failure shows as EncodePng returning false.
void WriteError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
// Installed as the warning handler of both the reader and the writer, so warnings are dropped and
// the work goes on.
void Quiet(png_structp, png_const_charp) {}

// Takes the requested bytes from the stream; fewer left than asked is the library error
// "Read Error", the rest of the request zeroed first.
void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    // The pointer is the one ReadHeader passed to png_set_read_fn, so the stream must stay at the
    // same address for as long as rows are read.
    auto* stream = static_cast<ReadStream*>(png_get_io_ptr(png));
    size_t got = 0;
    if (stream->file) {
        got = std::fread(out, 1, count, stream->file);
    } else if (stream->data && stream->position >= 0 && (uint64_t)stream->position < stream->size) {
        // With 100 bytes asked for and 30 left, 30 are copied, the other 70 are zeroed below and
        // the error exit is taken.
        got = (size_t)std::min<uint64_t>(count, stream->size - (uint64_t)stream->position);
        std::memcpy(out, stream->data + stream->position, got);
        stream->position += (int64_t)got;
    }
    if (got < count) {
        std::memset(out + got, 0, count - got);
        png_error(png, "Read Error");
    }
}

// Checks the first eight bytes and leaves the stream just after them, which ReadHeader relies on.
// Memory is read from its start whatever the position was; a file must be freshly opened. Fewer
// than eight bytes count as no PNG.
bool Signature(ReadStream* stream) {
    png_byte bytes[kSignatureBytes];
    size_t got = 0;
    if (stream->file)
        got = std::fread(bytes, 1, kSignatureBytes, stream->file);
    else if (stream->data && stream->size >= kSignatureBytes) {
        std::memcpy(bytes, stream->data, kSignatureBytes);
        stream->position = kSignatureBytes;
        got = kSignatureBytes;
    }
    return got == kSignatureBytes && png_sig_cmp(bytes, 0, kSignatureBytes) == 0;
}

png_structp CreateReader() {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ReadError, Quiet);
    // A header with a side beyond the limit makes libpng raise its error while reading the header,
    // so ReadHeader returns false before any pixel memory is requested.
    if (png) png_set_user_limits(png, (png_uint_32)kMaxImageSide, (png_uint_32)kMaxImageSide);
    return png;
}

// Brings every kind of PNG to 8-bit samples: 16-bit ones lose their low byte, palettes become RGB,
// small greys are widened, and transparency data becomes an alpha channel. These are requests
// only; they take effect in the sizes libpng reports after png_read_update_info.
void RequestTransformations(png_structp png, png_infop info) {
    png_byte depth = png_get_bit_depth(png, info);
    png_byte colour = png_get_color_type(png, info);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
}

// ---- setjmp frames: plain data only -------------------------------------------------------

struct Decoder {
    // Both states belong to the decoder until CloseDecoder destroys them or File_Init moves them
    // into the reader.
    png_structp png;
    png_infop info;
    // Borrowed, and used again by each later row read.
    ReadStream* stream;
    bool transform; // read the header with the decode's transformations
    bool header;    // the header was read
    bool interlaced;
    uint32_t width, height, channels; // after the transformations when requested
    uint64_t rowBytes;
    const PixelBuf* target; // a decode target that libpng may fill itself, or null
    bool direct;            // libpng writes the target's own form into its rows
};

// For an 8-bit target of 3 or 4 channels and an RGB or RGBA image at least as small, libpng
// delivers the target's bytes itself: blue first through png_set_bgr, a fourth channel of 0xFF
// through png_set_filler. These are the bytes ConvertRow would give, without its pass.
bool AskForTargetForm(png_structp png, png_infop info, const PixelBuf* target) {
    // Interlaced images are refused because their rows are complete only after the last pass;
    // DecodeRows collects those in a buffer of its own.
    if (!target || target->depth != 8 || target->kind != kSampleUnsigned ||
        (target->channels != 3 && target->channels != 4) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    const png_byte colour = png_get_color_type(png, info);
    // Asked before the header is updated, so the colour type is still the file's. Transparency
    // data must be counted here because it is about to become a fourth channel.
    const bool alpha = png_get_valid(png, info, PNG_INFO_tRNS) || colour == PNG_COLOR_TYPE_RGB_ALPHA;
    if (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA &&
        colour != PNG_COLOR_TYPE_PALETTE)
        return false;
    const int channels = alpha ? 4 : 3;
    // Allows 3 to 3, 4 to 4 and 3 to 4. An image with alpha for a 3-channel target goes through
    // ConvertRow, which drops the alpha.
    if (channels != target->channels && !(channels == 3 && target->channels == 4)) return false;
    const uint64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // libpng writes full rows and cannot clip, so the target must hold all of them: an image 100
    // pixels wide needs at least 400 bytes per row in a 4-channel target.
    if (target->width < width || target->height < 0 || (uint64_t)target->height < height ||
        target->rowBytes < width * (uint64_t)target->channels)
        return false;
    // All refusals come before this point, so a false result leaves the transformations as
    // RequestTransformations set them.
    if ((target->layout & kLayoutChannelOrderMask) == kLayoutBlueFirst) png_set_bgr(png);
    if (channels == 3 && target->channels == 4) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    return true;
}

// Creates the read state on a stream whose signature was checked, reads the header and updates
// it with the transformations when asked. The states stay in the decoder (also on failure).
bool ReadHeader(Decoder* d) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_read_fn(d->png, d->stream, ReadBytes);
    // Signature has already consumed these bytes; without this call libpng would look for them in
    // what follows.
    png_set_sig_bytes(d->png, (int)kSignatureBytes);
    png_read_info(d->png, d->info);
    d->interlaced = png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE;
    if (d->transform) {
        RequestTransformations(d->png, d->info);
        // Must run between the requests and the update, since it reads the file's own colour type
        // and may add transformations.
        d->direct = AskForTargetForm(d->png, d->info, d->target);
        // Recomputes the channels and row size read below. A palette image 100 pixels wide with
        // transparency then reports 4 channels and 400 bytes per row instead of 1 channel.
        png_read_update_info(d->png, d->info);
    }
    d->width = png_get_image_width(d->png, d->info);
    d->height = png_get_image_height(d->png, d->info);
    d->channels = png_get_channels(d->png, d->info);
    d->rowBytes = png_get_rowbytes(d->png, d->info);
    // After the transformations every sample is a byte: a row must hold them all.
    d->header = ImageSizeAllowed(d->width, d->height, d->channels, 8) &&
                (!d->transform || d->rowBytes >= (uint64_t)d->width * d->channels);
    return d->header;
}

// Opens a header on a stream: false when it is no PNG or the header does not read. The caller
// destroys the states.
bool OpenDecoder(Decoder* d, ReadStream* stream, bool transform, const PixelBuf* target = nullptr) {
    *d = Decoder{};
    // The decoder was cleared just before, so after any early return below CloseDecoder finds null
    // states and has nothing to destroy.
    d->target = target;
    d->stream = stream;
    d->transform = transform;
    if (!stream->IsOpen() || !Signature(stream)) return false;
    d->png = CreateReader();
    d->info = d->png ? png_create_info_struct(d->png) : nullptr;
    return d->info && ReadHeader(d);
}

// Accepts a decoder at any stage, with no states, with png alone or with both, and may be called
// twice. The stream is left to its owner.
void CloseDecoder(Decoder* d) {
    if (d->png) png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
    d->png = nullptr;
    d->info = nullptr;
}

// The buffers are stored here, in the caller's frame, because locals changed after setjmp have no
// reliable value after the jump. Read frees them whether DecodeRows finished or not.
struct PngDecodeJob {
    Decoder* decoder;
    const PixelBuf* target;
    png_bytep pixels; // the interlaced image whole, or one row
    png_bytepp rows;
};

void DecodeRows(PngDecodeJob* job) {
    Decoder* d = job->decoder;
    if (setjmp(png_jmpbuf(d->png))) return; // rows converted so far stay
    // A rowBytes of 0 makes ConvertRow take source.data itself for each y, so the loops below only
    // have to point data at the current line.
    PixelBuf source{nullptr,        0, d->width, (int32_t)d->height, 8, (int32_t)d->channels, kSampleUnsigned,
                    kLayoutRedFirst};
    if (d->interlaced) {
        // png_malloc does not return null on failure but takes the error exit, so its result needs
        // no test.
        job->pixels = (png_bytep)png_malloc(d->png, (png_alloc_size_t)(d->rowBytes * d->height));
        job->rows = (png_bytepp)png_malloc(d->png, (png_alloc_size_t)(sizeof(png_bytep) * d->height));
        for (uint32_t y = 0; y < d->height; ++y)
            job->rows[y] = job->pixels + (size_t)y * d->rowBytes;
        png_read_image(d->png, job->rows);
        // The end of the file is read before any row is converted, so an interlaced image with a
        // damaged tail leaves the target unchanged, whereas the sequential path below keeps the
        // rows it had finished.
        png_read_end(d->png, nullptr);
        for (uint32_t y = 0; y < d->height; ++y) {
            source.data = job->rows[y];
            ConvertRow(&source, (int32_t)y, job->target);
        }
        return;
    }
    if (d->direct) {
        // The header matched the target's form and size (AskForTargetForm).
        if (d->rowBytes > job->target->rowBytes) return;
        // Steps by the target's row size, so padding at the end of its rows is not written.
        for (uint32_t y = 0; y < d->height; ++y)
            png_read_row(d->png,
                         static_cast<png_bytep>(job->target->data) + (size_t)y * job->target->rowBytes,
                         nullptr);
        png_read_end(d->png, nullptr);
        return;
    }
    job->pixels = (png_bytep)png_malloc(d->png, (png_alloc_size_t)d->rowBytes);
    source.data = job->pixels;
    for (uint32_t y = 0; y < d->height; ++y) {
        // The single buffer is overwritten for each line, so conversion must follow at once.
        png_read_row(d->png, job->pixels, nullptr);
        ConvertRow(&source, (int32_t)y, job->target);
    }
    png_read_end(d->png, nullptr);
}

// Reads the next row of the file path into the reader's row; false once all are read.
bool NextRow(PNGImport* self) {
    // When this returns false, row still holds the last line read; ReadScaledRows depends on that.
    if (self->rowsRead >= self->decodedHeight) return false;
    png_read_row(self->png, self->row, nullptr);
    ++self->rowsRead;
    return true;
}

// After a library failure on the file path: the decoder is gone.
void FileDecodeFailed(PNGImport* self) {
    // The row goes first because png_free needs the png it was allocated with. The nulls set below
    // make later reads return early and keep File_Free from destroying the states twice.
    if (self->row) png_free(self->png, self->row);
    png_destroy_read_struct(&self->png, &self->pngInfo, nullptr);
    self->png = nullptr;
    self->pngInfo = nullptr;
    self->row = nullptr;
}

// sums points into a vector owned by ReadScaled. It lives there so that a longjmp never skips its
// destructor.
struct PngScaledJob {
    ImagePair* image;
    uint32_t level;
    float* sums;
};

void ReadScaledRows(PNGImport* self, PngScaledJob* job) {
    if (setjmp(png_jmpbuf(self->png))) {
        FileDecodeFailed(self);
        return;
    }
    // Level 2 averages blocks of side 4, and an image 1003 pixels wide gives 1003 >> 2 = 250
    // output pixels.
    const uint32_t n = 1u << job->level;
    const uint32_t components = self->decodedChannels;
    const uint32_t outWidth = self->decodedWidth >> job->level;
    const PixelBuf& target = job->image->target;
    // Starts at the first line not yet read, not at the top of the file, since libpng only moves
    // forward.
    for (int32_t y = 0; y < target.height && self->rowsRead < self->decodedHeight; ++y) {
        std::fill(job->sums, job->sums + (size_t)outWidth * components, 0.0f);
        for (uint32_t k = 0; k < n; ++k) {
            NextRow(self); // past the last line, the last one counts again
            AccumulateScaledLine(self->row, n, outWidth, components, job->sums);
        }
        WriteScaledRow(job->sums, n, outWidth, components, target, y);
    }
}

struct PngBandJob {
    ImagePair* image;
    int32_t row;
    const ImageRegion* region;
};

void ReadBandRow(PNGImport* self, PngBandJob* job) {
    if (setjmp(png_jmpbuf(self->png))) {
        FileDecodeFailed(self);
        return;
    }
    while (self->rowsRead < (uint32_t)job->row && NextRow(self)) {
    }
    if (!NextRow(self)) return;
    CopyBandLine(self->row, self->decodedWidth, self->decodedChannels, job->image->target, job->row,
                 *job->region);
}

void TakeHeader(PNGImport* self, const Decoder& d) {
    self->width = d.width;
    self->height = d.height;
    self->channels = (uint16_t)d.channels;
    self->depth = 8;
    self->kind = kSampleUnsigned;
}

bool AllocateRow(PNGImport* self) {
    // png_malloc may jump, so the allocation needs its own frame. On failure row stays null and
    // File_Init cleans up.
    if (setjmp(png_jmpbuf(self->png))) return false;
    self->row = (png_bytep)png_malloc(self->png, (png_alloc_size_t)self->rowBytes);
    return true;
}

} // namespace

PNGImport::~PNGImport() {
    File_Free();
}

bool PNGImport::Mem_Init(const char*, const void* buffer, uint64_t size, MetaData* metaData, const char*,
                         orvel::TagList*) {
    MetaDataHold hold(metaData);
    // The buffer is not copied, so it must stay alive until the last Mem_PreRead or Read. Its
    // content is not examined here.
    memory = static_cast<const uint8_t*>(buffer);
    memorySize = size;
    return true;
}

bool PNGImport::Mem_PreRead(const char*, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    ReadStream stream;
    stream.OpenMemory(memory, memorySize);
    Decoder d;
    // Without the transformations, the channel count is the one stored in the file.
    bool read = OpenDecoder(&d, &stream, false);
    if (read) TakeHeader(this, d);
    CloseDecoder(&d);
    layout = kLayoutTopFirst | kLayoutBlueFirst;
    return read;
}

bool PNGImport::File_PreRead(const char* fileName, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    ReadStream stream;
    stream.OpenFile(fileName);
    Decoder d;
    bool read = OpenDecoder(&d, &stream, true);
    if (read) {
        TakeHeader(this, d);
        // Only logged: the header still counts as read and the call returns true.
        if (d.interlaced) LogPrintf(2, "ERROR: Png is interlaced !\n");
    }
    CloseDecoder(&d);
    stream.Close();
    return read;
}

void PNGImport::Read(const PixelBuf* target, orvel::TagList*) {
    if (!target || !target->data) return;
    ReadStream stream;
    stream.OpenMemory(memory, memorySize);
    Decoder d;
    if (OpenDecoder(&d, &stream, true, target)) {
        // Too small a target is refused outright, not clipped; a larger one is filled from its
        // first row and column.
        if (target->width < d.width || target->height < 0 || (uint32_t)target->height < d.height) {
            std::printf("pngimport error: resolution diff\n");
            std::fflush(stdout);
        } else {
            PngDecodeJob job{&d, target, nullptr, nullptr};
            DecodeRows(&job);
            // Freed before CloseDecoder, because png_free needs the png that allocated the memory.
            if (job.pixels) png_free(d.png, job.pixels);
            if (job.rows) png_free(d.png, job.rows);
        }
    }
    CloseDecoder(&d);
}

bool PNGImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    File_Free();
    // Reads the header through a stream of its own, so the file is opened again below to start
    // from the signature.
    if (!File_PreRead(fileName, metaData, key, options)) return false;
    // The stream has to be a member: libpng keeps its address and reads from it in later calls.
    fileStream.OpenFile(fileName);
    Decoder d;
    if (!OpenDecoder(&d, &fileStream, true)) {
        CloseDecoder(&d);
        fileStream.Close();
        return false;
    }
    // Ownership of both states passes to the reader here, which is why this path does not call
    // CloseDecoder.
    png = d.png;
    pngInfo = d.info;
    rowBytes = d.rowBytes;
    decodedWidth = d.width;
    decodedHeight = d.height;
    decodedChannels = d.channels;
    rowsRead = 0;
    if (!AllocateRow(this)) {
        File_Free();
        return false;
    }
    return true;
}

void PNGImport::ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList*) {
    // Level 0 is not a reduction and is turned away; the upper bound keeps the shifts well inside
    // 32 bits.
    if (!png || !row || !image || !region || !image->target.data || region->level < 1 || region->level > 15)
        return;
    // The extra element keeps the vector from being empty when the width shifts to nothing, as
    // with 100 >> 7 = 0.
    std::vector<float> sums((size_t)(decodedWidth >> region->level) * decodedChannels + 1);
    PngScaledJob job{image, (uint32_t)region->level, sums.data()};
    ReadScaledRows(this, &job);
}

void PNGImport::ReadRegionLine(ImagePair* image, int32_t rowIndex, const ImageRegion* region,
                               orvel::TagList*) {
    if (!image || !region) return;
    if (rowIndex < region->y) {
        LogPrintf(2, "ERROR: reg->y biggert than y !\n");
        return;
    }
    if (!png || !row || !image->target.data) return;
    PngBandJob job{image, rowIndex, region};
    ReadBandRow(this, &job);
}

// Works on a reader in any state and may be repeated. File_Init uses it both to drop an earlier
// file and to undo a failed start, and the destructor calls it last.
void PNGImport::File_Free() {
    if (png) {
        if (row) png_free(png, row);
        png_destroy_read_struct(&png, &pngInfo, nullptr);
    }
    png = nullptr;
    pngInfo = nullptr;
    row = nullptr;
    fileStream.Close();
}

bool PNGImport::CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) {
    // Accepts anything; whether the data is a PNG is decided by the signature check in
    // OpenDecoder.
    return true;
}

// ---- Writer -----------------------------------------------------------------------------------

namespace {

// Also serves as libpng's io pointer, which is how the callbacks reach the file and the error
// field. row and error outlive a longjmp because the struct belongs to Write.
struct PngEncodeJob {
    png_structp png;
    png_infop info;
    FILE* output;
    const ImageInfo* image;
    uint32_t width, height;
    int32_t channels;
    png_bytep row;
    int error; // the system error number of a failed file write
};

void WriteToFile(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<PngEncodeJob*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, job->output) != length) {
        // errno is saved first, because png_error does not return and later calls could change it.
        job->error = errno;
        png_error(png, "Write Error");
    }
}

void FlushFile(png_structp png) {
    std::fflush(static_cast<PngEncodeJob*>(png_get_io_ptr(png))->output);
}

bool EncodePng(PngEncodeJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    png_set_write_fn(png, job, WriteToFile, FlushFile);
    const int colour = job->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    const size_t pixelBytes = job->channels == 4 ? 4 : 3;
    png_set_IHDR(png, job->info, job->width, job->height, 8, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, job->info);
    // Rows are assembled in this buffer so that the caller's pixels are never altered, not even
    // for the channel swap.
    job->row = (png_bytep)png_malloc(png, (png_alloc_size_t)job->width * pixelBytes);
    const ImageInfo* image = job->image;
    const bool redFirst = (image->layout & kLayoutRedFirst) != 0;
    // The source may have more channels than the file: an 8-bit RGBA source written as RGB
    // advances 4 bytes per pixel, copies 3 and skips the alpha.
    const size_t step = (size_t)(image->depth / 8) * image->channels;
    for (uint32_t y = 0; y < job->height; ++y) {
        const uint8_t* pixel = static_cast<const uint8_t*>(image->data) + (size_t)y * (size_t)image->rowBytes;
        png_bytep out = job->row;
        for (uint32_t x = 0; x < job->width; ++x, pixel += step, out += pixelBytes) {
            std::memcpy(out, pixel, pixelBytes);
            if (!redFirst) std::swap(out[0], out[2]);
        }
        png_write_row(png, job->row);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

PNGExport::PNGExport(const FormatWriterSettings& settings)
    : name(settings.name ? settings.name : ""), width(settings.width), height(settings.height),
      channels(settings.channels), bits(settings.bits) {}

PNGExport::~PNGExport() {
    Close();
}

bool PNGExport::Open(int* error) {
    // Releases whatever an earlier Open left behind, so the writer can be opened again.
    Close();
    output = CreateOutputStream(name);
    if (!output) {
        // Set only when the file cannot be created; if libpng fails to start, the result is false
        // and *error keeps its old value.
        if (error) *error = errno;
        return false;
    }
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, Quiet);
    pngInfo = png ? png_create_info_struct(png) : nullptr;
    if (!pngInfo) {
        Close();
        return false;
    }
    return true;
}

bool PNGExport::Write(const ImageInfo* image) {
    if (!output || !png) return false;
    // The source must hold the writer's size with whole pixels of the written form.
    const size_t pixelBytes = channels == 4 ? 4 : 3;
    size_t step = image ? (size_t)(image->depth / 8) * image->channels : 0;
    // The order of the tests matters: the null test guards the fields, and width == 0 must be
    // caught before width - 1 is formed. The last pixel needs only its written bytes, so width 100
    // with step 4 and 3 bytes written requires 99 x 4 + 3 = 399 bytes per row.
    if (!image || !image->data || image->width < width || image->height < height || step < pixelBytes ||
        image->rowBytes < 0 || width == 0 || height == 0 ||
        (uint64_t)image->rowBytes < (uint64_t)(width - 1) * step + pixelBytes) {
        LogPrintf(2, "ERROR: png writer: the source image is smaller than the file\n");
        return false;
    }
    PngEncodeJob job{png, pngInfo, output, image, width, height, channels, nullptr, 0};
    bool written = EncodePng(&job);
    if (job.error) NoteError(job.error);
    // Must come before the states are destroyed, as the row was allocated through png.
    if (job.row) png_free(png, job.row);
    png_destroy_write_struct(&png, &pngInfo);
    // A second Write fails on the null png until Open is called again. The file itself stays open
    // until Close.
    png = nullptr;
    pngInfo = nullptr;
    return written;
}

void PNGExport::Close() {
    // Needed when Open was not followed by a Write that got as far as destroying the states; png
    // may also exist without its info when Open failed halfway.
    if (png) png_destroy_write_struct(&png, pngInfo ? &pngInfo : nullptr);
    png = nullptr;
    pngInfo = nullptr;
    CloseFile(output);
}

std::unique_ptr<FormatWriter> NewPngFileWriter(const FormatWriterSettings& settings) {
    return std::make_unique<PNGExport>(settings);
}
