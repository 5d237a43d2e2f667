/*
 * Reads and writes TIFF images through libtiff, on memory blocks and on files. Open builds up a
 * Decoder, copies the image's tags into the reader's fields and resets the row counters;
 * ReadScanLine then brings one row at a time into the decoder's line buffer, from which the read
 * methods convert, copy or average. Mem_Init must come before the memory reads, and File_Init
 * before ReadLine, ReadScaled and ReadRegionLine, which share the open decoder and its nextRow.
 * The writer is used as Open or OpenMemory, Write, then Close, which finishes the file or hands
 * over the finished buffer.
 */
#include "media/formats/TiffImport.h"

#include "media/formats/PixelConvert.h"
#include "platform/Log.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Streams.h"
#include "script/util/NativePath.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Names retried memory opens: each Read takes the next value.
std::atomic<int32_t> g_DecoderCounter{0};

int Silent(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // handled: libtiff prints nothing
}

// Per-handle settings of every open: silent handlers and the largest single allocation.
struct OpenOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    OpenOptions() {
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
        // Bounds what libtiff allocates at once for counts and sizes found in a damaged file.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)kMaxImageBytes);
    }
    // libtiff takes the settings over during the open, so they can be freed while the handle lives
    // on.
    ~OpenOptions() {
        if (options) TIFFOpenOptionsFree(options);
    }
};

// The offset libtiff uses for "no offset", in either width.
bool NoOffset(toff_t offset) {
    return offset == (toff_t)-1 || offset == 0xFFFFFFFFu;
}

// ---- client procedures over a reader2 -------------------------------------------------------

tmsize_t ReaderRead(thandle_t h, void* buffer, tmsize_t n) {
    if (n <= 0) return 0;
    return (tmsize_t) static_cast<reader2*>(h)->Read(buffer, (uint64_t)n);
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t ReaderSeek(thandle_t h, toff_t offset, int whence) {
    if (NoOffset(offset)) return (toff_t)-1;
    auto* reader = static_cast<reader2*>(h);
    // toff_t is unsigned, so a backward move arrives as a huge number and is read as negative
    // again here.
    const int64_t signedOffset = (int64_t)offset;
    switch (whence) {
    case SEEK_CUR: {
        // Seek(1, 0) gives the present position. From 100, an offset of -30 becomes an absolute
        // seek to 70; a target before the start is an error.
        int64_t target = (int64_t)reader->Seek(1, 0) + signedOffset;
        if (target < 0) return (toff_t)-1;
        return reader->Seek(0, (uint64_t)target);
    }
    case SEEK_END:
        // reader2 counts back from the end; nothing lies past it.
        return reader->Seek(2, signedOffset < 0 ? (uint64_t)-signedOffset : 0);
    default:
        return reader->Seek(0, offset);
    }
}

// TIFFClose calls this, but the reader or writer belongs to its Decoder or TIFFExport, which frees
// it.
int NoClose(thandle_t) {
    return 0;
}

toff_t ReaderSize(thandle_t h) {
    auto* reader = static_cast<reader2*>(h);
    // libtiff may ask in the middle of reading, so the position is put back after the end is
    // measured.
    uint64_t at = reader->Seek(1, 0);
    uint64_t end = reader->Seek(2, 0);
    reader->Seek(0, at);
    return end;
}

// Zero tells libtiff that nothing is mapped, so it goes through the read procedure.
int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

// ---- client procedures over a MemWriter ------------------------------------------------------

tmsize_t NoRead(thandle_t, void*, tmsize_t) {
    return 0;
}

tmsize_t WriterWrite(thandle_t h, void* bytes, tmsize_t n) {
    if (n <= 0) return 0;
    auto* writer = static_cast<MemWriter*>(h);
    // libtiff seeks past the end to align what it writes next: the gap reads as zeros, as it
    // does in a file, never as the block's old contents.
    if (writer->position > writer->size) {
        const uint64_t at = writer->position;
        writer->Seek(0, (int64_t)writer->size);
        static const uint8_t zeros[64] = {};
        // A gap of 100 bytes is written as 64 and then 36; each Write moves position on until it
        // meets at. A write that takes nothing ends the loop and is reported as 0 bytes written.
        while (writer->position < at)
            if (writer->Write(zeros, std::min<uint64_t>(sizeof(zeros), at - writer->position)) == 0) return 0;
    }
    return (tmsize_t)writer->Write(bytes, (uint64_t)n);
}

toff_t WriterSeek(thandle_t h, toff_t offset, int whence) {
    if (NoOffset(offset)) return (toff_t)-1;
    auto* writer = static_cast<MemWriter*>(h);
    const int64_t signedOffset = (int64_t)offset;
    if (whence == SEEK_END) return writer->Seek(2, -signedOffset); // MemWriter counts back
    return writer->Seek(whence == SEEK_CUR ? 1 : 0, signedOffset);
}

toff_t WriterSize(thandle_t h) {
    return static_cast<MemWriter*>(h)->size;
}

// Samples of one pixel's scan line at depth bits.
uint64_t LineBytes(uint64_t width, uint64_t channels, uint64_t depth) {
    // Whole bytes only: 100 pixels of 3 channels at 16 bits take 600, while depths below 8 give 0
    // and 12 bits count as one byte, so Open also asks libtiff for its line size.
    return width * channels * (depth / 8);
}

// Where each row of an uncompressed, interleaved, native-order image lies in the memory block:
// such rows are converted straight from the block, without libtiff copying them first. Empty
// when the image is of another kind or a strip points outside the block; libtiff reads it then.
std::vector<const uint8_t*> StoredRows(TIFF* tif, const uint8_t* memory, uint64_t memorySize, uint32_t height,
                                       uint32_t rowsPerStrip, uint16_t compression, uint16_t planar,
                                       uint16_t channels, uint64_t lineBytes) {
    std::vector<const uint8_t*> rows;
    // Each of these needs work from libtiff: unpacking, joining planes, gathering tiles or
    // swapping bytes. A planar file of one channel is laid out like an interleaved one and may
    // pass.
    if (!memory || compression != COMPRESSION_NONE || (planar == PLANARCONFIG_SEPARATE && channels > 1) ||
        TIFFIsTiled(tif) || TIFFIsByteSwapped(tif))
        return rows;
    const uint64_t stride = (uint64_t)TIFFScanlineSize64(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    // The two arrays belong to the handle and must not be freed here; a stride shorter than a line
    // could not feed a whole row.
    if (stride < lineBytes || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return rows;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) {
        // With 8 rows per strip, row 19 is row 3 of strip 2 and starts 3 strides into it.
        const uint32_t strip = y / rowsPerStrip;
        const uint64_t within = (uint64_t)(y % rowsPerStrip) * stride;
        // The strip's offset is compared with memorySize first, so the subtraction cannot wrap.
        // One row that does not fit gives up the whole list, so Read never mixes the two ways of
        // fetching rows.
        if (strip >= strips || within + stride > counts[strip] || offsets[strip] > memorySize ||
            within + stride > memorySize - offsets[strip]) {
            rows.clear();
            break;
        }
        rows[y] = memory + offsets[strip] + within;
    }
    return rows;
}

} // namespace

TIFFImport2::Decoder::~Decoder() {
    // Runs before the members are destroyed, so libtiff still has its source while closing.
    if (handle) TIFFClose(handle);
}

TIFFImport2::~TIFFImport2() {
    CloseDecoders();
}

void TIFFImport2::CloseDecoders() {
    decoders.clear();
}

// Sets up decoder for the named source and fills width, height, depth, channels and kind from its
// tags. A tag that is missing leaves its field of the reader as it was. On failure the decoder
// holds no handle, so it can simply be dropped.
bool TIFFImport2::Open(Decoder* decoder, const char* name) {
    if (!decoder->source->Open()) return false;
    OpenOptions options;
    // The m in the mode turns memory mapping off. The source must outlive the handle, which calls
    // back into it.
    decoder->handle = TIFFClientOpenExt(name, "rum", decoder->source.get(), ReaderRead, NoWrite, ReaderSeek,
                                        NoClose, ReaderSize, NoMap, NoUnmap, options.options);
    if (!decoder->handle) return false;
    TIFF* tif = decoder->handle;
    // A file of one directory stays on it; one of several is read from its second.
    TIFFReadDirectory(tif);

    // TIFFGetField writes 32 bits for some tags and 16 for others, so the variable passed must
    // match the tag.
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &value32)) width = value32;
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &value32)) height = value32;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &value16)) depth = value16;
    if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &value16)) channels = value16;
    if (TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &value16)) {
        switch (value16) {
        case SAMPLEFORMAT_UINT:
            kind = kSampleUnsigned;
            break;
        case SAMPLEFORMAT_INT:
            kind = kSampleSigned;
            break;
        case SAMPLEFORMAT_IEEEFP:
            kind = kSampleFloat;
            break;
        case SAMPLEFORMAT_VOID:
            std::printf("Format not set\n");
            std::fflush(stdout);
            kind = kSampleUnsigned;
            break;
        default:
            break;
        }
    }
    TIFFGetField(tif, TIFFTAG_FILLORDER, &value16); // read and ignored
    // 1 is COMPRESSION_NONE, the value for a file without the tag.
    decoder->compression = 1;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &value16)) decoder->compression = value16;
    if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &value16)) decoder->planar = value16;
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    // A file without the tag gives the largest 32-bit value, which is cut to the height: one strip
    // holds all rows. The lower bound of 1 matters because rows are divided by rowsPerStrip later.
    decoder->rowsPerStrip = std::clamp<uint32_t>(rows, 1, std::max<uint32_t>(height, 1));
    if (!ImageSizeAllowed(width, height, channels, depth)) {
        TIFFClose(tif);
        decoder->handle = nullptr;
        return false;
    }
    // libtiff writes its own scan-line size, which exceeds depth / 8 x channels x width for
    // depths below 8, 12-bit and subsampled files.
    uint64_t bytes = std::max<uint64_t>(LineBytes(width, channels, depth), TIFFScanlineSize64(tif));
    decoder->line.assign((size_t)bytes + 8, 0);
    decoder->firstRow = 0;
    decoder->endRow = height;
    decoder->nextRow = 0;
    // The row libtiff will decode next; UINT32_MAX stands for unknown after a failed read.
    decoder->libraryRow = 0;
    return true;
}

// Puts row into decoder->line, in whatever order rows are asked for; going down the image in order
// is cheapest, as no row is decoded twice.
bool TIFFImport2::ReadScanLine(Decoder* decoder, uint32_t row) {
    if (!decoder->handle || row >= decoder->endRow) return false;
    if (decoder->planar == PLANARCONFIG_SEPARATE && channels > 1) return ReadPlanes(decoder, row);
    // libtiff cannot seek within a compressed strip: rows before the one asked for are decoded
    // from the strip's first row, or from the row libtiff holds when that lies on the way.
    if (decoder->compression != COMPRESSION_NONE && row != decoder->libraryRow) {
        // With 16 rows per strip, row 37 lies in the strip that starts at 32. If libtiff stands at
        // 35, rows 35 and 36 are decoded on the way; if it stands at 40 or at 10, decoding starts
        // at 32.
        const uint32_t stripStart = row - row % decoder->rowsPerStrip;
        uint32_t from = stripStart;
        if (decoder->libraryRow != UINT32_MAX && decoder->libraryRow > stripStart &&
            decoder->libraryRow < row)
            from = decoder->libraryRow;
        for (uint32_t r = from; r < row; ++r)
            if (TIFFReadScanline(decoder->handle, decoder->line.data(), r, 0) < 0) {
                // Where libtiff stands after an error is not known, so the next call starts from
                // the strip's first row.
                decoder->libraryRow = UINT32_MAX;
                return false;
            }
    }
    if (TIFFReadScanline(decoder->handle, decoder->line.data(), row, 0) < 0) {
        decoder->libraryRow = UINT32_MAX;
        return false;
    }
    decoder->libraryRow = row + 1;
    return true;
}

bool TIFFImport2::ReadPlanes(Decoder* decoder, uint32_t row) {
    // One plane per sample, each in strips of its own: the strip that holds the row is decoded
    // whole once, then rows are taken from it and interleaved.
    TIFF* tif = decoder->handle;
    const uint64_t planeBytes = (uint64_t)TIFFScanlineSize64(tif);
    const uint32_t sampleBytes = depth / 8;
    const uint64_t stripBytes = (uint64_t)TIFFStripSize64(tif);
    // Depths below 8 bits are refused here, which also keeps the division below from dividing by
    // zero.
    if (sampleBytes == 0 || planeBytes == 0 || stripBytes == 0) return false;
    decoder->planes.resize(channels);
    const uint64_t offset = (uint64_t)(row % decoder->rowsPerStrip) * planeBytes;
    const uint64_t pixels = std::min<uint64_t>(width, planeBytes / sampleBytes);
    for (uint16_t s = 0; s < channels; ++s) {
        Decoder::PlaneStrip& plane = decoder->planes[s];
        const uint32_t strip = TIFFComputeStrip(tif, row, s);
        // Rows of one strip share its decoded bytes, which are kept for each sample until a row
        // from another strip is wanted.
        if (plane.strip != strip) {
            // Marked as empty before the buffer is overwritten, so that a failed read is not taken
            // for a decoded strip later.
            plane.strip = UINT32_MAX;
            if (!plane.bytes || plane.size < stripBytes) {
                plane.bytes.reset(new (std::nothrow) uint8_t[(size_t)stripBytes]);
                plane.size = plane.bytes ? stripBytes : 0;
                if (!plane.bytes) return false;
            }
            const tmsize_t got = TIFFReadEncodedStrip(tif, strip, plane.bytes.get(), (tmsize_t)stripBytes);
            if (got < 0 || (uint64_t)got < offset + planeBytes) return false;
            plane.strip = strip;
        }
        const uint8_t* in = plane.bytes.get() + offset;
        // With 3 channels of 8 bits, sample 1 fills bytes 1, 4, 7 and so on of the line.
        uint8_t* out = decoder->line.data() + (size_t)s * sampleBytes;
        for (uint64_t x = 0; x < pixels; ++x)
            std::memcpy(out + x * channels * sampleBytes, in + x * sampleBytes, sampleBytes);
    }
    return true;
}

bool TIFFImport2::Mem_Init(const char*, const void* buffer, uint64_t size, MetaData* metaData, const char*,
                           orvel::TagList*) {
    MetaDataHold hold(metaData);
    // The block is not copied and must stay valid until the last Read.
    memory = static_cast<const uint8_t*>(buffer);
    memorySize = size;
    return true;
}

bool TIFFImport2::Mem_PreRead(const char*, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    Decoder decoder;
    decoder.source = std::make_unique<reader2>(memory, memorySize, "memoryreader");
    bool opened = memory && Open(&decoder, "memoryreader");
    layout = kLayoutTopFirst | kLayoutBlueFirst;
    return opened;
}

void TIFFImport2::Read(const PixelBuf* target, orvel::TagList*) {
    CloseDecoders();
    if (!memory) return;
    auto decoder = std::make_unique<Decoder>();
    decoder->source = std::make_unique<reader2>(memory, memorySize, "memoryreader");
    bool opened = Open(decoder.get(), "memoryreader");
    const int32_t number = g_DecoderCounter.fetch_add(1);
    if (!opened) {
        char name[64];
        std::snprintf(name, sizeof(name), "tiffmemoryreader%d", number);
        // The first decoder's source has been used, so the retry starts with a fresh one under a
        // name of its own.
        decoder = std::make_unique<Decoder>();
        decoder->source = std::make_unique<reader2>(memory, memorySize, name);
        opened = Open(decoder.get(), name);
    }
    if (!opened) return;
    decoder->source->Seek(0, 0);
    Decoder* d = decoder.get();
    decoders.push_back(std::move(decoder));

    if (target && target->data) {
        // The target may be larger than the image but not smaller; a negative height is ruled out
        // before the cast.
        if (target->width < width || target->height < 0 || (uint32_t)target->height < height) {
            std::printf("tiffimport error: resolution diff\n");
            std::fflush(stdout);
        } else {
            PixelBuf source;
            source.data = d->line.data();
            // The line buffer holds one row, so with a row size of 0 each row index leads to the
            // same bytes.
            source.rowBytes = 0;
            source.width = width;
            source.height = (int32_t)height;
            source.depth = depth;
            source.channels = channels;
            source.kind = (int32_t)kind;
            source.layout = depth == 32 ? kLayoutBlueFirst : kLayoutRedFirst;
            const std::vector<const uint8_t*> stored =
                StoredRows(d->handle, memory, memorySize, height, d->rowsPerStrip, d->compression, d->planar,
                           channels, LineBytes(width, channels, depth));
            for (uint32_t y = 0; y < height; ++y) {
                if (!stored.empty())
                    source.data = const_cast<uint8_t*>(stored[y]);
                else if (!ReadScanLine(d, y))
                    break; // rows decoded so far stay
                ConvertRow(&source, (int32_t)y, target);
            }
        }
    }
    CloseDecoders();
}

bool TIFFImport2::File_PreRead(const char* name, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    if (!name) return false;
    fileName = name;
    Decoder decoder;
    decoder.source = std::make_unique<reader2>(name);
    return Open(&decoder, name);
}

bool TIFFImport2::File_Init(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    CloseDecoders();
    if (!File_PreRead(name, metaData, key, options)) return false;
    auto decoder = std::make_unique<Decoder>();
    decoder->source = std::make_unique<reader2>(name);
    if (!Open(decoder.get(), name)) return false;
    decoders.push_back(std::move(decoder));
    return true;
}

void TIFFImport2::ReadLine(ImagePair* image, int32_t row, orvel::TagList*) {
    if (!image || decoders.empty()) return;
    const PixelBuf& target = image->target;
    // The bytes are copied without conversion, so both sides must agree on the channels.
    if (target.channels != image->source.channels) {
        LogPrintf(2, "ERROR: TIFF: channels not equal\n");
        return;
    }
    Decoder* d = decoders.front().get();
    if (!target.data || row < 0 || row >= target.height || !ReadScanLine(d, (uint32_t)row)) return;
    const uint64_t bytes = std::min<uint64_t>(LineBytes(width, channels, depth), target.rowBytes);
    std::memcpy(static_cast<uint8_t*>(target.data) + (size_t)row * target.rowBytes, d->line.data(),
                (size_t)bytes);
    d->nextRow = (uint32_t)row + 1;
}

// Shrinks the image by 2 to the power of level, making each output sample the mean of an n x n
// square. Source rows are taken in order from nextRow, not from the region. Integer samples become
// floats from 0 to 1 on the way, which lets source and target depths differ.
void TIFFImport2::ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList*) {
    if (!image || !region || decoders.empty() || region->level < 1 || region->level > 16) return;
    if (depth != 8 && depth != 16 && depth != 32) return;
    const PixelBuf& target = image->target;
    if (!target.data || (target.depth != 8 && target.depth != 16 && target.depth != 32)) return;
    Decoder* d = decoders.front().get();
    // Level 2 gives n = 4: a width of 1001 becomes 250 and the last source column is left out.
    const uint32_t n = 1u << region->level;
    const uint32_t outWidth = width >> region->level;
    const uint32_t components = channels;
    std::vector<float> sums((size_t)outWidth * components + 1);
    const uint32_t targetChannels = (uint32_t)std::max(target.channels, 0);
    const uint32_t stored = std::min(targetChannels, components);
    const uint32_t columns = std::min(outWidth, target.width);
    const uint32_t targetSample = (uint32_t)target.depth / 8;
    // At level 16, n x n is 2 to the 32, which would wrap to 0 in 32 bits.
    const float scale = 1.0f / (float)((uint64_t)n * n);
    for (int32_t y = 0; y < target.height && (uint64_t)y * n < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (uint32_t k = 0; k < n; ++k) {
            // Past the last row, the last line read counts again.
            if (d->nextRow < height) {
                if (!ReadScanLine(d, d->nextRow)) return;
                ++d->nextRow;
            }
            const uint8_t* line = d->line.data();
            for (uint32_t x = 0; x < outWidth; ++x)
                for (uint32_t c = 0; c < components; ++c) {
                    float sum = 0.0f;
                    for (uint32_t i = 0; i < n; ++i) {
                        const size_t at = ((size_t)n * x + i) * components + c;
                        if (depth == 8) {
                            sum += line[at] / 255.0f;
                        } else if (depth == 16) {
                            uint16_t v;
                            std::memcpy(&v, line + at * 2, 2);
                            sum += v / 65535.0f;
                        } else {
                            float v;
                            std::memcpy(&v, line + at * 4, 4);
                            sum += v;
                        }
                    }
                    sums[(size_t)x * components + c] += sum;
                }
        }
        uint8_t* out = static_cast<uint8_t*>(target.data) + (size_t)y * target.rowBytes;
        for (uint32_t x = 0; x < columns; ++x)
            for (uint32_t m = 0; m < stored; ++m) {
                const size_t at = ((size_t)x * targetChannels + m) * targetSample;
                if (at + targetSample > target.rowBytes) continue;
                const float value = sums[(size_t)x * components + m] * scale;
                if (targetSample == 1) {
                    // The fraction is cut off: 0.5 x 255 = 127.5 is stored as 127.
                    out[at] = (uint8_t)(int)(value * 255.0f);
                } else if (targetSample == 2) {
                    uint16_t v = (uint16_t)(int)(value * 65535.0f);
                    std::memcpy(out + at, &v, 2);
                } else {
                    std::memcpy(out + at, &value, 4);
                }
            }
    }
}

void TIFFImport2::ReadRegionLine(ImagePair* image, int32_t row, const ImageRegion* region, orvel::TagList*) {
    if (!image || !region || decoders.empty()) return;
    const PixelBuf& target = image->target;
    if (target.channels != image->source.channels) {
        LogPrintf(2, "ERROR: TIFF: channels not equal\n");
        return;
    }
    // A region at y = 100 puts image row 130 into target row 30. In 64 bits the difference cannot
    // overflow.
    const int64_t targetRow = (int64_t)row - region->y;
    if (!target.data || row < 0 || targetRow < 0 || targetRow >= target.height) return;
    Decoder* d = decoders.front().get();
    if (!ReadScanLine(d, (uint32_t)row)) return;
    d->nextRow = (uint32_t)row + 1;
    const uint64_t lineBytes = LineBytes(width, channels, depth);
    // With x = 10, 3 channels of 16 bits skip 60 bytes; a negative x counts as 0.
    const uint64_t from = (uint64_t)std::max(region->x, 0) * (depth / 8) * channels;
    if (from >= lineBytes) return;
    const uint64_t bytes = std::min<uint64_t>(target.rowBytes, lineBytes - from);
    std::memcpy(static_cast<uint8_t*>(target.data) + (size_t)targetRow * target.rowBytes,
                d->line.data() + from, (size_t)bytes);
}

// ---- Writer -----------------------------------------------------------------------------------

TIFFExport::TIFFExport(const FormatWriterSettings& settings)
    : name(settings.name ? settings.name : ""), width(settings.width), height(settings.height),
      samples((uint16_t)settings.channels), bits((uint16_t)settings.bits), compression(settings.quality) {}

// Close may still deliver the memory result here, so the pointer given to OpenMemory must stay
// valid until then.
TIFFExport::~TIFFExport() {
    Close();
}

void TIFFExport::SetTags() {
    TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(handle, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, bits);
    // Without this tag samples count as unsigned integers, so 32-bit floats must be declared.
    if (bits == 32) TIFFSetField(handle, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(handle, 4));
    // Of the quality setting only being above 0 matters, and only at 8 bits; 16-bit and 32-bit
    // files are stored uncompressed.
    TIFFSetField(handle, TIFFTAG_COMPRESSION,
                 bits == 8 && compression > 0 ? COMPRESSION_LZW : COMPRESSION_NONE);
}

bool TIFFExport::Open(int* error) {
    Close();
    OpenOptions options;
    const int fd = CreateOutputFile(name);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    // Cleared so that a code left by an earlier call is not reported as this failure.
    errno = 0;
    // The handle owns the descriptor from here: TIFFClose closes it.
    handle = TIFFFdOpenExt(fd, name.c_str(), "w", options.options);
    if (!handle) {
        // Saved first, as close can change errno. The descriptor still belongs to this method when
        // the open fails.
        const int failed = errno;
        close(fd);
        if (error) *error = failed;
        return false;
    }
    SetTags();
    return true;
}

bool TIFFExport::OpenMemory(FileBuffer** where) {
    Close();
    memory = std::make_unique<MemWriter>();
    if (!memory->data) {
        memory.reset();
        return false;
    }
    OpenOptions options;
    handle = TIFFClientOpenExt("memoryreader", "wm", memory.get(), NoRead, WriterWrite, WriterSeek, NoClose,
                               WriterSize, NoMap, NoUnmap, options.options);
    if (!handle) {
        memory.reset();
        return false;
    }
    result = where;
    SetTags();
    return true;
}

bool TIFFExport::Write(const ImageInfo* image) {
    if (!handle || !image) return false;
    if (image->width < width) {
        LogPrintf(2, "ERROR: TIFFExport writer Width bigger than read buffer !\n");
        return false;
    }
    const uint32_t sampleBytes = bits / 8;
    const uint32_t sourceChannels = image->channels;
    // From 4 channels to 3, the fourth is dropped: at 16 bits a source pixel of 8 bytes becomes 6.
    const bool fourToThree = samples == 3 && sourceChannels == 4;
    // Samples are moved whole, so the source must hold samples of the written size; a pair of
    // channel counts other than 4 to 3 or equal has no rule to fill a row.
    if (!fourToThree && sourceChannels != samples) {
        LogPrintf(2, "ERROR: TIFFExport writer: %u source channels cannot be written as %u\n", sourceChannels,
                  (unsigned)samples);
        return false;
    }
    const uint64_t pixelBytes = (uint64_t)sourceChannels * sampleBytes;
    if (sampleBytes == 0 || image->depth != bits || !image->data || image->height < height ||
        image->rowBytes < 0 || (uint64_t)image->rowBytes < (uint64_t)width * pixelBytes) {
        LogPrintf(2, "ERROR: TIFFExport writer: the source image does not hold %u x %u samples of %u bits\n",
                  width, height, (unsigned)bits);
        return false;
    }
    const size_t outPixel = (size_t)samples * sampleBytes;
    row.assign((size_t)width * outPixel, 0);
    const bool redFirst = (image->layout & kLayoutRedFirst) != 0;
    const bool exchange = !redFirst && samples >= 3; // blue first: samples 0 and 2 change places
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* pixel = static_cast<const uint8_t*>(image->data) + (size_t)y * (size_t)image->rowBytes;
        if (!fourToThree && !exchange) {
            std::memcpy(row.data(), pixel, row.size());
        } else {
            uint8_t* out = row.data();
            for (uint32_t x = 0; x < width; ++x, pixel += pixelBytes, out += outPixel) {
                // Copies the samples in order first; the exchange then takes 0 and 2 from the
                // source again, so it needs no temporary, and samples 1 and 3 are already right.
                std::memcpy(out, pixel, outPixel);
                if (exchange) {
                    std::memcpy(out, pixel + 2 * sampleBytes, sampleBytes);
                    std::memcpy(out + 2 * sampleBytes, pixel, sampleBytes);
                }
            }
        }
        if (TIFFWriteScanline(handle, row.data(), y, 0) < 0) return false;
    }
    return true;
}

// Finishes the output; does nothing when none is open. TIFFClose must come first, since it still
// writes through the memory writer, and the size is final only afterwards.
void TIFFExport::Close() {
    if (!handle) return;
    TIFFClose(handle);
    handle = nullptr;
    if (memory) {
        FileBuffer* buffer = FileBuffer::Alloc(memory->size);
        if (buffer && memory->size) std::memcpy(buffer->GetData(), memory->data, (size_t)memory->size);
        // From here the caller owns the buffer; without a place to put it, it is released.
        if (result)
            *result = buffer;
        else if (buffer)
            FileBuffer::Release(buffer);
        memory.reset();
        result = nullptr;
    }
}

// Both factories make the same object; calling Open or OpenMemory decides where it writes.
std::unique_ptr<FormatWriter> NewTiffFileWriter(const FormatWriterSettings& settings) {
    return std::make_unique<TIFFExport>(settings);
}

std::unique_ptr<FormatWriter> NewTiffMemoryWriter(const FormatWriterSettings& settings) {
    return std::make_unique<TIFFExport>(settings);
}
