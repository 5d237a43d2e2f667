/*
 * Writes still images through a format-specific writer chosen from a table by the type of the file
 * name. Setup comes first, for a file or for memory, then the matching open, Write and Close; each
 * call is passed on to the writer made at setup. The base FormatWriter part creates output files
 * and keeps the error that Close and Error report. A later setup or Free drops the writer.
 */
#include "media/formats/ImageWriter.h"

#include "media/formats/DPXImport.h"
#include "media/formats/JpgWriter.h"
#include "media/formats/PngImport.h"
#include "media/formats/TiffImport.h"

#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Each format adds its makers here as its writer is built.
constexpr FormatWriterMakers kWriters[] = {
    {kImageJpeg, NewJpgFileWriter, NewJpgMemoryWriter},
    {kImagePng, NewPngFileWriter, nullptr},
    {kImageDpx, MakeDpxFileWriter, MakeDpxMemoryWriter},
    {kImageTiff, NewTiffFileWriter, NewTiffMemoryWriter},
};

} // namespace

const FormatWriterMakers* FindFormatWriterMakers(int32_t type) {
    // Type 0, a name of no known image type, finds nothing. The answer points into the static
    // table, so the caller does not own it.
    for (const FormatWriterMakers& makers : kWriters)
        if (makers.type == type && type != 0) return &makers;
    return nullptr;
}

void ImageWriter::Start(uint32_t imageWidth, uint32_t imageHeight, int32_t imageChannels, int32_t imageBits,
                        int32_t imageQuality, const char* typeName) {
    // Drops the writer and name of the previous image before the new settings are stored.
    Free();
    width = imageWidth;
    height = imageHeight;
    channels = imageChannels;
    bits = imageBits;
    quality = imageQuality;
    type = ImageTypeFromName(typeName);
}

bool ImageWriter::SetupFile(const char* fileName, uint32_t imageWidth, uint32_t imageHeight,
                            int32_t imageChannels, int32_t imageBits, int32_t imageQuality) {
    Start(imageWidth, imageHeight, imageChannels, imageBits, imageQuality, fileName);
    // Must follow Start, whose Free clears the name. The settings below point into this string,
    // not at the caller's text.
    name = fileName ? fileName : "";
    const FormatWriterMakers* makers = FindFormatWriterMakers(type);
    if (makers && makers->file) {
        FormatWriterSettings settings{name.c_str(), width, height, channels, bits, quality, 1};
        writer = makers->file(settings);
    }
    // True even when the type has no file writer; the absence shows at Open, which then answers
    // false.
    return true;
}

bool ImageWriter::SetupMemory(uint32_t imageWidth, uint32_t imageHeight, int32_t imageChannels,
                              int32_t imageBits, int32_t imageQuality, const char* typeName,
                              int32_t subsamplingMode) {
    Start(imageWidth, imageHeight, imageChannels, imageBits, imageQuality, typeName);
    mode = subsamplingMode;
    const FormatWriterMakers* makers = FindFormatWriterMakers(type);
    if (makers && makers->memory) {
        FormatWriterSettings settings{nullptr, width, height, channels, bits, quality, mode};
        writer = makers->memory(settings);
    }
    // Covers both a format without a memory maker and a maker that answered null.
    if (!writer) {
        std::printf("NO MEMORY WRITER FOR '%s'\n", typeName ? typeName : "");
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool ImageWriter::Open(int* error) {
    return writer && writer->Open(error);
}

bool ImageWriter::OpenMemory(FileBuffer** result) {
    return writer && writer->OpenMemory(result);
}

bool ImageWriter::Write(const ImageInfo* image) {
    return writer && image && writer->Write(image);
}

bool ImageWriter::Close() {
    if (writer) writer->Close();
    // The writer stays after Close so that its error can still be asked for. With no writer the
    // error is 0 and Close answers true.
    return Error() == 0;
}

int ImageWriter::Error() const {
    return writer ? writer->Error() : 0;
}

void FormatWriter::NoteError(int error) {
    // The first error wins, since later ones often only follow from it: ENOSPC and then EIO stays
    // ENOSPC. An error of 0 is stored as EIO, so a noted failure never reads as success.
    if (m_Error == 0) m_Error = error ? error : EIO;
}

int FormatWriter::CreateOutputFile(const std::string& name) {
    std::string path;
    if (!ResolveCreatePath(name.c_str(), path)) {
        // Empty, or a path-map prefix left unexpanded: never made into a file of that name.
        errno = ENOENT;
        return -1;
    }
    // O_TRUNC empties an existing file as soon as it is opened, before any image data is written.
    return OpenNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
}

FILE* FormatWriter::CreateOutputStream(const std::string& name) {
    const int fd = CreateOutputFile(name);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file) {
        // When fdopen fails the descriptor is still ours to close. errno is saved around close,
        // which may overwrite the cause the caller needs.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

void FormatWriter::CloseFile(FILE*& file) {
    if (!file) return;
    // Buffered bytes reach the disk only here: a full disk shows at the flush.
    if (std::fflush(file) != 0) NoteError(errno);
    // Catches a write that failed earlier, which the flush need not report again.
    if (std::ferror(file)) NoteError(EIO);
    // Runs even after a failed flush, because the stream and its descriptor must be released
    // either way. The pointer is then nulled, so a second call does nothing.
    if (std::fclose(file) != 0) NoteError(errno);
    file = nullptr;
}

// The size, quality and type fields keep their values until the next Start.
void ImageWriter::Free() {
    name.clear();
    writer.reset();
}
