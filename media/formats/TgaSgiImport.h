#pragma once
// TGAImport (image type 4) and SGIImport (image type 7): readers that decode memory images
// through the row converters; their file operations read headers only.
#include "media/formats/ImageFormat.h"
#include "media/formats/TgaSgiCodec.h"

#include <cstdio>

class TGAImport : public ImageFormat {
public:
    ~TGAImport() override;
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    // True unless the header is beyond the image size rule or the block cannot hold the pixels
    // it claims; header problems are reported.
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    // The same refusals for a file; true for one that cannot be opened.
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    void File_Free() override;
    // The run-length flag: of the given buffer's header, else of the header held.
    bool CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) override;

    uint32_t palette[256] = {};

private:
    // The header of block (size bytes) and whether a file of fileSize bytes holds its pixels.
    bool TakeHeader(const uint8_t* block, uint64_t size, uint64_t fileSize);

    const uint8_t* m_Memory = nullptr;
    uint64_t m_Size = 0;
    TgaHeader m_Header;
    FILE* m_File = nullptr;
};

class SGIImport : public ImageFormat {
public:
    ~SGIImport() override;
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    // False for a block that is no SGI image or is beyond the size rule.
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    void File_Free() override;
    // The storage flag: of the given buffer's header, else of the header held.
    bool CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) override;

private:
    bool TakeHeader(const uint8_t* block, uint64_t size);

    const uint8_t* m_Memory = nullptr;
    uint64_t m_Size = 0;
    SgiHeader m_Header;
    FILE* m_File = nullptr;
};
