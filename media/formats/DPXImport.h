#pragma once
// DPXImport: the reader of image type 3, DPX and Cineon files of either byte order. It reads
// the header into the header fields and the metadata record, and decodes memory images; the file
// operations read headers only. DpxWriter: the writer of type 3, one 10-bit RGB DPX file or
// memory image per ImageWriter.
#include "media/formats/DpxCodec.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageWriter.h"

#include <cstdio>
#include <memory>

class DPXImport : public ImageFormat {
public:
    ~DPXImport() override;

    // Stores the image and pre-reads it; true whatever the pre-read found.
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    // True in every case: an unknown magic prints "Unknonwn CINDPX header" and leaves the header
    // as it was; rows that do not fit the image zero it.
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    // Into 4-channel targets of depth 8 or 16 and into depth-10 targets; others receive nothing.
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    // Opens the file, keeps it open and parses its whole header; false for a file that does not
    // open or an unknown magic.
    bool File_Init(const char* fileName, MetaData* metaData, const char* key,
                   orvel::TagList* options) override;
    // Reads only the fields that give the dimensions (DPX: offset 4 and 770..803; Cineon: 193..207)
    // into a zeroed header.
    bool File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                      orvel::TagList* options) override;
    void File_Free() override;

    uint32_t magic = 0;
    bool swap = true; // until a header says otherwise
    uint64_t dataOffset = 0;

private:
    void Parse(const uint8_t* header, DpxFormat format, uint64_t memorySize, MetaData* metaData,
               const char* key);
    // Opens a file for reading; null with nothing printed when it does not open.
    static FILE* OpenForReading(const char* fileName);

    const uint8_t* m_Memory = nullptr;
    uint64_t m_Size = 0;
    FILE* m_File = nullptr;
    DpxImageFields m_Fields;
};

// The makers of the file and memory writers of type 3.
std::unique_ptr<FormatWriter> MakeDpxFileWriter(const FormatWriterSettings& settings);
std::unique_ptr<FormatWriter> MakeDpxMemoryWriter(const FormatWriterSettings& settings);
