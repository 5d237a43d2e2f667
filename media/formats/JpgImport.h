#pragma once
// JPGImport: the reader of image type 1 (".jpg", ".jpeg") on libjpeg. Memory images decode whole
// through Read; the file path (File_Init, then ReadScaled or ReadRegionLine) reads a file once
// from top to bottom. One thread at a time.
#include "media/formats/ImageFormat.h"
#include "media/formats/JpgLibrary.h"
#include "RenderDevices/LowLevel2/Streams.h"

#include <cstdint>

class JPGImport : public ImageFormat {
public:
    JPGImport();
    ~JPGImport() override;

    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    void ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList* options) override;
    void ReadRegionLine(ImagePair* image, int32_t row, const ImageRegion* region,
                        orvel::TagList* options) override;
    void File_Free() override;
    bool CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) override;

    // The reader's own decompression record, for the file path.
    jpeg_decompress_struct info;
    JpgErrorManager errors;
    jpeg_progress_mgr progress;
    bool created = false;   // info holds a live decompressor
    bool errorFlag = false; // a decode failed
    const uint8_t* memory = nullptr;
    uint64_t memorySize = 0;
    ReadStream fileStream;
    JSAMPARRAY scanLine = nullptr; // one line of the file path's output, in info's pool
    uint32_t rowsRead = 0;
};

// Installs the reader's data source over stream (which must outlive the decompressor): 4096
// bytes at a time, and a fake end-of-image marker with libjpeg's warning once the data ends, so
// that no byte past the data is ever read.
void JpgStreamSource(j_decompress_ptr cinfo, ReadStream* stream);
