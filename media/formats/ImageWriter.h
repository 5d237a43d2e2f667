#pragma once
// ImageWriter: writes one image in a still-image format to a file or into memory. The format
// comes from the name's type code; each format that can be written supplies a FormatWriter
// through the dispatch table in ImageWriter.cpp.
//   ImageWriter, SetupFile or SetupMemory, Open or OpenMemory, Write, Close, Free
// Failures are false answers plus a console line. One thread at a time.
#include "media/formats/ImageFormat.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class FileBuffer;

// What a writer was set up with.
struct FormatWriterSettings {
    const char* name = nullptr; // file name (file writers only)
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t channels = 3;
    int32_t bits = 8;
    int32_t quality = 95;
    int32_t mode = 0; // JPEG subsampling mode; file writers get 1
};

// One format's writer of one image.
class FormatWriter {
public:
    virtual ~FormatWriter() = default;
    // Opens the output file; a system error number goes through error when it is not null.
    virtual bool Open(int* error) = 0;
    // Starts a memory output; the bytes are handed over as a new FileBuffer through result at
    // Close (formats that have no such hand-over answer false here).
    virtual bool OpenMemory(FileBuffer** result) { return false; }
    // Writes the image (its data and rowBytes filled); a source smaller than the writer's size
    // is refused.
    virtual bool Write(const ImageInfo* image) = 0;
    virtual void Close() = 0;

    // The system error number of the first write or close of the output file that failed (ENOSPC
    // on a full disk); 0 while none did.
    int Error() const { return m_Error; }

    // Creates (or empties) the file of a new image for writing (internal or native path, its
    // folders resolved case-insensitively), never through a link at its name: outputs go to
    // shared folders, where anyone could plant one. -1 with errno set (ELOOP for a link); the
    // stream form answers null.
    static int CreateOutputFile(const std::string& name);
    static FILE* CreateOutputStream(const std::string& name);

protected:
    // Keeps error (EIO for 0) unless an earlier one is kept.
    void NoteError(int error);
    // Flushes and closes a written file, noting what failed; the file becomes null.
    void CloseFile(FILE*& file);

private:
    int m_Error = 0;
};

// Makers of one format's writers; null makers for what the format cannot write.
struct FormatWriterMakers {
    int32_t type;
    std::unique_ptr<FormatWriter> (*file)(const FormatWriterSettings& settings);
    std::unique_ptr<FormatWriter> (*memory)(const FormatWriterSettings& settings);
};
// The makers for an image type code, or null.
const FormatWriterMakers* FindFormatWriterMakers(int32_t type);

class ImageWriter {
public:
    ImageWriter() = default;
    ~ImageWriter() { Free(); }
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Stores the values, the type of the name and the type's file writer. True also for a type
    // without a writer (Open and Write then fail).
    bool SetupFile(const char* fileName, uint32_t imageWidth, uint32_t imageHeight, int32_t imageChannels,
                   int32_t imageBits, int32_t imageQuality);
    // typeName only selects the format (".jpg"). Without a memory writer for it: the
    // "NO MEMORY WRITER FOR '%s'" line and false.
    bool SetupMemory(uint32_t imageWidth, uint32_t imageHeight, int32_t imageChannels, int32_t imageBits,
                     int32_t imageQuality, const char* typeName, int32_t subsamplingMode);
    bool Open(int* error);
    bool OpenMemory(FileBuffer** result);
    bool Write(const ImageInfo* image);
    // False when the file could not be written out completely (see Error).
    bool Close();
    // The format writer's Error: the system error number of a failed write or close, else 0.
    int Error() const;
    // Frees the name and the format writer.
    void Free();

    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t channels = 3;
    int32_t bits = 8;
    int32_t quality = 95;
    int32_t mode = 0;
    int32_t type = 0;
    std::unique_ptr<FormatWriter> writer;

private:
    // Frees what a former set-up left and stores the values and the type of the name.
    void Start(uint32_t imageWidth, uint32_t imageHeight, int32_t imageChannels, int32_t imageBits,
               int32_t imageQuality, const char* typeName);
};
