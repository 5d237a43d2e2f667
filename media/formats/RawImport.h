#pragma once
// RawImport (image type 8, "RAWI") and MSKImport (image type 10, "MSK2"): readers of memory
// images only; their file operations and CanReadMemory keep the interface's answers. MSKImport
// is also registered in the class registry as "orvel.MSKImport" (group "ImageFormat.Import").
#include "media/formats/ImageFormat.h"
#include "media/formats/RawCodec.h"

class RawImport : public ImageFormat {
public:
    // Stores the image and pre-reads it; true whatever the pre-read found.
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    // False for no usable raw image. A metadata block replaces the record's Data entry under
    // key; a missing or damaged block leaves it and the image still loads.
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    // Into targets of the pixel type's form; others receive nothing.
    void Read(const PixelBuf* target, orvel::TagList* options) override;

private:
    const uint8_t* m_Memory = nullptr;
    uint64_t m_Size = 0;
    RawHeader m_Header;
    bool m_Usable = false;
};

class MSKImport : public ImageFormat {
public:
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    // False for another magic; makes sure the record has a Data entry for key.
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    // Into 8-bit four-channel targets; others receive nothing.
    void Read(const PixelBuf* target, orvel::TagList* options) override;

private:
    const uint8_t* m_Memory = nullptr;
    uint64_t m_Size = 0;
};
