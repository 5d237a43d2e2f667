#pragma once
// EXRImport: the reader of image type 6 (".exr") on OpenEXR. It reads from memory (through
// FileIStream) or from a file, writes the header's attributes into the metadata's Data table and
// decodes the four channels that the current channel group names (ExrChannelGroups) into half
// (kind 1) or float (kind 2) samples, red, green, blue and alpha in that order whatever the
// target's layout says. Stereo files are read one eye at a time (options 0x10000006 and
// 0x10000007).
//
// OpenEXR's errors are exceptions; every operation catches them and answers false or reads
// nothing. The library decodes with its own thread pool of SetExrThreadCount threads.
// One thread at a time per reader; readers of different images run at once.
#include "media/formats/ImageFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Option tags of Read: 1 asks for one view of a stereo file; the eye, 0 left, else right.
constexpr uint32_t kExrStereoTag = 0x10000006;
constexpr uint32_t kExrEyeTag = 0x10000007;

// The OpenEXR thread pool's size: the render system's thread count, handed over at its start.
// Applies at once when the library is already set up.
void SetExrThreadCount(int32_t count);

// One channel of the file.
struct ExrChannel {
    std::string name;
    uint32_t bits = 0; // 16 half, 32 float and unsigned int, else the library's type number
    uint32_t kind = 0; // 0 unsigned int, 1 half, 2 float
};

// What a reader knows of its file.
struct ExrLayout {
    ExrLayout();
    ~ExrLayout();
    int64_t width = 0, height = 0; // of the display window
    uint16_t channelCount = 0;
    uint32_t maxBits = 0, maxKind = 0;
    std::vector<ExrChannel> list; // front: the last channel of the file's list
    // The library's objects: the open input file, the frame buffer of the last read, and for a
    // memory image the stream and the memory reader under it.
    struct Files;
    std::unique_ptr<Files> files;
};

class EXRImport : public ImageFormat {
public:
    EXRImport();
    ~EXRImport() override;

    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    // Decodes the whole image into image->target, as Read does.
    void ReadLine(ImagePair* image, int32_t row, orvel::TagList* options) override;
    void File_Free() override;
    bool CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) override;

    const void* memory = nullptr;
    uint64_t memorySize = 0;
    ExrLayout exr;

private:
    void TakeHeader();
};
