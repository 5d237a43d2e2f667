#pragma once
// DPX and Cineon on plain byte buffers: recognising a file by its first four bytes, parsing a
// header copy into the image's dimensions and its metadata tables, decoding pixel rows into a
// caller's buffer, and building the header of a 10-bit DPX file. DPXImport and DpxWriter drive
// these; nothing here opens files or keeps state, so any thread may call any function.
#include "media/formats/PixelBuf.h"
#include "script/core/ScriptVal.h"

#include <cstddef>
#include <cstdint>

enum DpxFormat : uint8_t { DpxFormat_None, DpxFormat_Dpx, DpxFormat_Cineon };

// The format and byte order that the first four bytes announce. `swap` is true for big-endian
// files: their header fields, 10-bit words and 16-bit samples are swapped while reading.
struct DpxMagic {
    DpxFormat format = DpxFormat_None;
    bool swap = false;
};
DpxMagic DpxReadMagic(const uint8_t* first4);

constexpr size_t kDpxHeaderBytes = 1920;
constexpr size_t kCineonHeaderBytes = 1024;
// 1920 for DPX, 1024 for Cineon, 0 otherwise.
size_t DpxHeaderBytes(DpxFormat format);

// What a header parse finds. A header that fails the checks (see DpxParseHeader) has width,
// height, depth and channels 0, so nothing is decoded from it.
struct DpxImageFields {
    uint32_t width = 0, height = 0;
    uint16_t depth = 0, channels = 0;
    uint64_t dataOffset = 0;
};

// Parses a header of DpxHeaderBytes(format) bytes, reading its numbers big-endian when `swap`
// is set and little-endian otherwise. For a memory image (memorySize not 0) the pixel rows
// must lie inside the image: data offset + height rows of the file's row size, in 64 bits. That
// check and the image size rule zero the dimensions with "WARNING: Weird .dpx file, dimension
// bigger than filesize\n". With non-null tables the metadata entries go into `data` and the
// format's schema into `schema` (both made tables).
void DpxParseHeader(const uint8_t* header, DpxFormat format, bool swap, uint64_t memorySize,
                    DpxImageFields& fields, ScriptVal* data, ScriptVal* schema);

// The schema tables, built once from their text form; shared and never changed.
const ScriptVal& DpxSchema();
const ScriptVal& CineonSchema();

// Bytes of one file pixel: 3 or 4 at 8 bits, 4 for every 10-bit file, 6 or 8 at 16 bits; 0 for
// forms that are not decoded.
uint32_t DpxSourcePixelBytes(uint32_t depth, uint32_t channels);

// Decodes the image at `image` (the whole memory image, `size` bytes) into the target:
// min(heights) rows of min(widths) pixels. Depth-8 and depth-16 targets must have 4 channels and
// get red, green and blue in the channel order of their layout (one that names none: blue first
// at 8 bits, red first at 16); depth-10 targets receive the file's 32-bit words unchanged; any other target,
// a file form without a decoder, or rows that do not lie inside the image leave the target untouched. Answers
// whether anything was written.
bool DpxDecode(const uint8_t* image, uint64_t size, const DpxImageFields& fields, bool swap,
               const PixelBuf& target);

// Decodes rows [firstRow, endRow) only; DpxDecode checks the arguments and calls this (the
// benchmark and a threaded caller use it for bands).
void DpxDecodeRows(const uint8_t* image, const DpxImageFields& fields, bool swap, const PixelBuf& target,
                   uint32_t pixels, uint32_t firstRow, uint32_t endRow);

// The 1920-byte header of a 10-bit RGB DPX file of width × height pixels, big-endian, with the
// output file name; longer names keep their last 99 bytes. False, with a level-2 line, when
// the file would pass 4 GiB (its size field has 32 bits).
bool DpxBuildHeader(uint8_t* header, uint32_t width, uint32_t height, const char* fileName);
// The size of that file, in 64 bits.
uint64_t DpxFileBytes(uint32_t width, uint32_t height);
// The whole file of `image` (its data and rowBytes set) into `block`, zeroed and of
// DpxFileBytes(image.width, image.height) bytes: the header, then each row converted to packed
// 10-bit RGB words, red, green and blue taken where the image's channel order puts them. Rows that no
// converter serves stay zero. False as DpxBuildHeader.
bool DpxBuildFile(const PixelBuf& image, const char* fileName, uint8_t* block);
