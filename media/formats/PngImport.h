#pragma once
// PNGImport: the reader of image type 5 (".png") on libpng, and PNGExport, its file writer
// (8-bit RGB or RGBA). Memory images decode whole through Read; the file path (File_Init, then
// ReadScaled or ReadRegionLine) reads a file once from top to bottom. Every decode delivers 8-bit
// samples: 16-bit samples keep their high byte, palettes and low depths expand, a transparency
// chunk becomes alpha. One thread at a time.
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageWriter.h"
#include "RenderDevices/LowLevel2/Streams.h"

#include <png.h>

#include <cstdint>
#include <memory>
#include <string>

class PNGImport : public ImageFormat {
public:
    PNGImport() = default;
    ~PNGImport() override;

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

    const uint8_t* memory = nullptr;
    uint64_t memorySize = 0;
    // The file path's decoder: the stream, libpng's states and one transformed row.
    ReadStream fileStream;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    png_bytep row = nullptr;
    uint64_t rowBytes = 0;
    uint32_t decodedWidth = 0, decodedHeight = 0, decodedChannels = 0;
    uint32_t rowsRead = 0;
};

class PNGExport : public FormatWriter {
public:
    explicit PNGExport(const FormatWriterSettings& settings);
    ~PNGExport() override;

    bool Open(int* error) override;
    bool Write(const ImageInfo* image) override;
    void Close() override;

    std::string name;
    uint32_t width, height;
    int32_t channels, bits;
    FILE* output = nullptr;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
};

std::unique_ptr<FormatWriter> NewPngFileWriter(const FormatWriterSettings& settings);
