#pragma once
// The JPEG format writer behind ImageWriter: 8-bit RGB files, or a memory output handed over as
// a FileBuffer at Close. File writers use 1 x 1 sampling with optimised Huffman tables; memory
// writers of mode above 1 the library's default sampling.
#include "media/formats/ImageWriter.h"
#include "RenderDevices/LowLevel2/Streams.h"

#include <cstdio>
#include <memory>
#include <string>

class JpgWriter : public FormatWriter {
public:
    explicit JpgWriter(const FormatWriterSettings& settings);
    ~JpgWriter() override;

    bool Open(int* error) override;
    bool OpenMemory(FileBuffer** result) override;
    bool Write(const ImageInfo* image) override;
    void Close() override;

    std::string name;
    uint32_t width, height;
    int32_t quality, mode;
    FILE* output = nullptr;
    FileBuffer** result = nullptr;
    std::unique_ptr<MemWriter> memory;
};

std::unique_ptr<FormatWriter> NewJpgFileWriter(const FormatWriterSettings& settings);
std::unique_ptr<FormatWriter> NewJpgMemoryWriter(const FormatWriterSettings& settings);
