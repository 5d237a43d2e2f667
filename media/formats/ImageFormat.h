#pragma once
// The still-image reader interface and the records around it.
//
// ImageFormat: one reader object per image (JPEG, TIFF, DPX and Cineon, TGA, PNG, EXR, SGI, raw,
// camera raw, MSK), made by NewImageFormat. It is opened either on a memory image (Mem_Init,
// optionally Mem_PreRead, Read, Mem_Free) or on a file (File_Init, File_PreRead, ReadLine,
// ReadScaled, ReadRegionLine, File_Free), then released. The header fields describe the file
// image; what a reader writes is governed by the target PixelBuf it is handed.
//
// Failures are false answers plus a console line. Every reader header parse calls
// ImageSizeAllowed, so that no crafted header asks for a buffer beyond the size rule.
//
// Threads: a reader is used by one thread at a time; readers of different images run at once.
#include "media/formats/ImageTypes.h"
#include "media/formats/PixelBuf.h"
#include "orvel/base/Object.h"
#include "platform/Locked.h"

#include <cstdint>

class MetaData;

namespace orvel {
class TagList;
}

// The header record that pre-reads fill and that writers take as their source image.
struct ImageInfo {
    void* data = nullptr; // filled by the owner of the pixels, never by a pre-read
    int32_t rowBytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint16_t channels = 0;
    uint32_t kind = 0;
    uint32_t formatFlag = 0;
    uint32_t layout = kLayoutTopFirst | kLayoutRedFirst;
    uint32_t sampling = 0;
};

// The image's pixels as a converter source (the data is not copied).
inline PixelBuf ImagePixels(const ImageInfo& image) {
    PixelBuf pixels;
    pixels.data = image.data;
    pixels.rowBytes = uint32_t(image.rowBytes);
    pixels.width = image.width;
    pixels.height = int32_t(image.height);
    pixels.depth = int32_t(image.depth);
    pixels.channels = image.channels;
    pixels.kind = int32_t(image.kind);
    pixels.layout = image.layout;
    return pixels;
}

// The image record of the file operations: the file image as pre-read (width, height, depth and
// channels are used, not its data) and the target the reader writes into.
struct ImagePair {
    PixelBuf source;
    PixelBuf target;
};

// A region request: first column and row, size (width 0: the whole image) and the reduction
// level (the image read reduced by 2 to the power level). Band readers take the band's width
// from the target, not from width.
struct ImageRegion {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t level = 0;
};

// The size rule of every header parse: at most 65,536 pixels a side and 2 GiB of samples,
// computed in 64 bits. Depth 10 counts as 32 bits per pixel.
constexpr uint64_t kMaxImageSide = 65536;
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;
bool ImageSizeAllowed(uint64_t width, uint64_t height, uint64_t channels, uint64_t depth);

// Holds one counted reference to a metadata record (or none) for a scope. Readers take one for
// each operation that receives a record.
class MetaDataHold {
public:
    explicit MetaDataHold(MetaData* record);
    ~MetaDataHold();
    MetaDataHold(const MetaDataHold&) = delete;
    MetaDataHold& operator=(const MetaDataHold&) = delete;

private:
    MetaData* m_Record;
};

class ImageFormat : public orvel::Object {
public:
    ImageFormat();
    ~ImageFormat() override;

    // Opens an image held in memory (not owned; it must outlive the reader's use of it). name is
    // for messages and metadata. Base: false.
    virtual bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                          const char* key, orvel::TagList* options);
    // Reads the header of the memory image into the header fields and writes its metadata under
    // key. Base: false.
    virtual bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options);
    // Decodes the whole memory image into target. Base: nothing.
    virtual void Read(const PixelBuf* target, orvel::TagList* options);
    // Releases the memory source. Base: nothing.
    virtual void Mem_Free();
    // Opens an image file for ReadLine, ReadScaled and ReadRegionLine. Base: false.
    virtual bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                           orvel::TagList* options);
    // Reads the header of an image file and writes its metadata. Base: false.
    virtual bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                              orvel::TagList* options);
    // Decodes the opened file image into image->target. Base: nothing.
    virtual void ReadLine(ImagePair* image, int32_t row, orvel::TagList* options);
    // Decodes the opened file image reduced by 2 to the power region->level. Base: nothing.
    virtual void ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList* options);
    // Delivers one row of the region into image->target. Base: nothing.
    virtual void ReadRegionLine(ImagePair* image, int32_t row, const ImageRegion* region,
                                orvel::TagList* options);
    // Closes the file source. Base: nothing.
    virtual void File_Free();
    // Whether the frame cache may decode this memory image while other decodes run (true), or
    // only alone (false). Says nothing about whether the reader can decode it. Base: false.
    virtual bool CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options);
    // Answers true in every reader.
    virtual bool IsImageReader();

    // The header of the opened image; a new reader holds 0 x 0, 8 bits, 4 channels, layout 5.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t depth = 8;
    uint16_t channels = 4;
    uint32_t kind = kSampleUnsigned;
    uint32_t formatFlag = 0; // 1 for DPX, Cineon and camera raw after a header read
    uint32_t layout = kLayoutTopFirst | kLayoutRedFirst;
    uint32_t sampling = 0; // JPEG: the largest horizontal sampling factor in both 16-bit halves
};

// A new reader (count 0) for an image type code 1 to 10 whose reader is built; null otherwise.
ImageFormat* NewImageFormat(int32_t type);
// Tests put a maker of their own reader in front of the built-in ones (a null answer falls
// through); answers the previous maker.
using ImageFormatMaker = ImageFormat* (*)(int32_t type);
ImageFormatMaker SetImageFormatMakerForTests(ImageFormatMaker maker);

// The handle through which the frame cache and the render device drive one reader for one
// image. Owns at most one reader (Close, or the end of the handle, releases it).
//   memory: Clear, OpenMemory, Read, FreeMemory, Close
//   file:   Clear, OpenFile, ReadRegion, FreeFile, Close
struct ImageReader {
    ImageReader() = default;
    ~ImageReader() { Close(); }
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Releases a reader still held and zeroes every field.
    void Clear() { Close(); }
    bool OpenMemory(const char* name, int32_t imageType, const void* memory, uint64_t memorySize,
                    orvel::TagList* options);
    // The type comes from the file name. cancel (may be null) stops ReadRegion between rows.
    bool OpenFile(const char* fileName, LockedFlag* cancelFlag, orvel::TagList* options);
    void Read(const PixelBuf* target, orvel::TagList* options);
    // level >= 1: ReadScaled; a region with width and height: ReadRegionLine per row, checking
    // the cancel flag after each; otherwise ReadLine with row 0.
    void ReadRegion(ImagePair* image, const ImageRegion* region, orvel::TagList* options);
    void FreeMemory();
    void FreeFile();
    void Close();

    // Header reads through a temporary reader of their own. They set info's formatFlag to 0 and
    // layout to 5 first; a failure resets the metadata's Data and Schema entries under key to
    // nil. A memory header of width or height 0 still succeeds, with a warning.
    bool PreReadMemory(const char* name, int32_t imageType, const void* memory, uint64_t memorySize,
                       ImageInfo* info, MetaData* metaData, const char* key, orvel::TagList* options);
    bool PreReadFile(const char* fileName, ImageInfo* info, MetaData* metaData, const char* key,
                     orvel::TagList* options);

    int32_t type = 0;
    ImageFormat* reader = nullptr;
    LockedFlag* cancel = nullptr;
    const void* buffer = nullptr;
    uint64_t size = 0;
};

// Sets the handle's type and answers a temporary reader's CanReadMemory; false for a type
// without a reader.
bool CanReadImageMemory(ImageReader* handle, const char* name, int32_t imageType, const void* memory,
                        uint64_t memorySize, orvel::TagList* options);
