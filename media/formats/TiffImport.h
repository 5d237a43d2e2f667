#pragma once
// TIFFImport2: the reader of image type 2 (".tif", ".tif16", ".tiff") on libtiff, and
// TIFFExport, its writer to a file or into memory (RGB or RGBA scan lines of 8, 16 or 32 bits).
//
// The reader opens every image through libtiff's client procedures over a reader2, whether the
// bytes are a memory block or a file, and reads by scan lines (tiled images are not read).
// Samples are delivered as stored, the first taken as red, except at 32 bits, where a memory
// decode describes the first sample as blue. After opening, the reader steps once to the next
// image directory: a file of several directories is read from its second.
//
// libtiff stays silent through handlers of each handle's own (nothing process-wide changes), and
// no single allocation of libtiff may exceed the framework's image size. One thread at a time.
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileBuffer;
class MemWriter;
class reader2;
struct tiff;

class TIFFImport2 : public ImageFormat {
public:
    TIFFImport2() = default;
    ~TIFFImport2() override;

    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    // Reads scan line row into target row row, as stored (no conversion).
    void ReadLine(ImagePair* image, int32_t row, orvel::TagList* options) override;
    void ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList* options) override;
    void ReadRegionLine(ImagePair* image, int32_t row, const ImageRegion* region,
                        orvel::TagList* options) override;

    // One open image: the libtiff handle, the reader2 under it, one scan line (at least libtiff's
    // own scan-line size) and the rows it serves.
    struct Decoder {
        std::unique_ptr<reader2> source;
        tiff* handle = nullptr;
        std::vector<uint8_t> line;
        uint32_t firstRow = 0, endRow = 0;
        uint32_t nextRow = 0; // the next row a scaled read takes
        uint16_t compression = 1;
        uint16_t planar = 1; // 2: one plane per sample
        uint32_t rowsPerStrip = 1;
        // The row libtiff decodes next without going back to the start of its strip.
        uint32_t libraryRow = UINT32_MAX;
        // Separate planes: the last strip decoded of each plane.
        struct PlaneStrip {
            uint32_t strip = UINT32_MAX;
            std::unique_ptr<uint8_t[]> bytes;
            uint64_t size = 0;
        };
        std::vector<PlaneStrip> planes;
        ~Decoder();
    };

    const uint8_t* memory = nullptr;
    uint64_t memorySize = 0;
    std::string fileName;
    std::vector<std::unique_ptr<Decoder>> decoders;

private:
    // Opens libtiff on the decoder's reader2 under name, steps to the next directory and reads
    // the header fields.
    bool Open(Decoder* decoder, const char* name);
    // Reads scan line row into the decoder's line, interleaving separate planes; false on a
    // library error. Any row may be asked for: compressed strips are decoded from their start.
    bool ReadScanLine(Decoder* decoder, uint32_t row);
    bool ReadPlanes(Decoder* decoder, uint32_t row);
    void CloseDecoders();
};

class TIFFExport : public FormatWriter {
public:
    explicit TIFFExport(const FormatWriterSettings& settings);
    ~TIFFExport() override;

    bool Open(int* error) override;
    bool OpenMemory(FileBuffer** result) override;
    bool Write(const ImageInfo* image) override;
    void Close() override;

    std::string name;
    uint32_t width, height;
    uint16_t samples, bits;
    int32_t compression; // the writer's quality: above 0 asks for LZW at 8 bits
    tiff* handle = nullptr;
    std::vector<uint8_t> row;
    std::unique_ptr<MemWriter> memory;
    FileBuffer** result = nullptr;

private:
    void SetTags();
};

std::unique_ptr<FormatWriter> NewTiffFileWriter(const FormatWriterSettings& settings);
std::unique_ptr<FormatWriter> NewTiffMemoryWriter(const FormatWriterSettings& settings);
