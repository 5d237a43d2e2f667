/*
 * Connects the TGA and SGI decoders to the image reader interface. Mem_Init only notes the
 * caller's buffer, which is not copied and must therefore live until the last Read; Mem_PreRead
 * parses the header into the public fields, and Read parses it again before decoding. The file
 * operations decode no pixels: they check a header or keep a file open until File_Free or the
 * destructor.
 */
#include "media/formats/TgaSgiImport.h"

#include "script/util/NativePath.h"

#include <string>

#include <sys/stat.h>

namespace {

FILE* OpenForReading(const char* fileName) {
    std::string path;
    if (!fileName || !ResolveExistingPath(fileName, path)) return nullptr;
    // The e flag asks for close-on-exec, so child programs do not inherit the file.
    return std::fopen(path.c_str(), "rbe");
}

} // namespace

// ---- TGA -----------------------------------------------------------------------------------------

TGAImport::~TGAImport() {
    File_Free();
}

// fileSize is separate from size because File_PreRead hands over 18 bytes at most, while the
// pixels are checked against the whole file. An image refused is left as 0 x 0.
bool TGAImport::TakeHeader(const uint8_t* block, uint64_t size, uint64_t fileSize) {
    const bool allowed = TgaParseHeader(block, size, m_Header) && TgaDataHolds(m_Header, fileSize);
    width = allowed ? m_Header.width : 0;
    height = allowed ? m_Header.height : 0;
    channels = uint16_t(m_Header.channels);
    depth = 8;
    kind = kSampleUnsigned;
    return allowed;
}

bool TGAImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    m_Memory = static_cast<const uint8_t*>(buffer);
    m_Size = buffer ? size : 0;
    return true;
}

bool TGAImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    return TakeHeader(m_Memory, m_Size, m_Size);
}

void TGAImport::Read(const PixelBuf* target, orvel::TagList* options) {
    // Refuses the same images as Mem_PreRead, so a block too short for its pixels leaves the
    // target untouched.
    if (!target || !TakeHeader(m_Memory, m_Size, m_Size)) return;
    TgaDecode(m_Memory, m_Size, m_Header, *target, palette);
}

bool TGAImport::File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                             orvel::TagList* options) {
    MetaDataHold hold(metaData);
    FILE* file = OpenForReading(fileName);
    if (!file) return true;
    uint8_t header[18] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    struct stat status;
    // Without a size from fstat, the file counts as no longer than the bytes just read.
    const uint64_t fileSize = fstat(fileno(file), &status) == 0 ? uint64_t(status.st_size) : got;
    std::fclose(file);
    return TakeHeader(header, got, fileSize);
}

bool TGAImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    if (!File_PreRead(fileName, metaData, key, options)) return false;
    File_Free();
    m_File = OpenForReading(fileName);
    return true;
}

void TGAImport::File_Free() {
    if (m_File) std::fclose(m_File);
    // Null lets File_Free run again, as File_Init and the destructor do, without closing twice.
    m_File = nullptr;
}

bool TGAImport::CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) {
    if (buffer) {
        Mem_Init(name, buffer, size, nullptr, nullptr, options);
        // The parse result is ignored: even a header beyond the size rule has its run-length flag
        // set for the answer below.
        TgaParseHeader(m_Memory, m_Size, m_Header);
        Mem_Free();
    }
    return m_Header.runLength;
}

// ---- SGI -----------------------------------------------------------------------------------------

SGIImport::~SGIImport() {
    File_Free();
}

bool SGIImport::TakeHeader(const uint8_t* block, uint64_t size) {
    // The public fields change only once the header has passed.
    if (!SgiParseHeader(block, size, m_Header)) return false;
    width = m_Header.width;
    height = m_Header.height;
    channels = uint16_t(m_Header.channels);
    depth = uint16_t(m_Header.depth);
    kind = kSampleUnsigned;
    return true;
}

bool SGIImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    m_Memory = static_cast<const uint8_t*>(buffer);
    m_Size = buffer ? size : 0;
    return true;
}

bool SGIImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    return TakeHeader(m_Memory, m_Size);
}

void SGIImport::Read(const PixelBuf* target, orvel::TagList* options) {
    if (!target) return;
    // A header that no longer parses keeps the fields of the pre-read.
    SgiHeader parsed = m_Header;
    // SgiParseHeader fills fields before the size rule can refuse them, so it works on a copy; the
    // copy starts from m_Header to carry over a storage value the header may not set.
    if (SgiParseHeader(m_Memory, m_Size, parsed)) m_Header = parsed;
    SgiDecode(m_Memory, m_Size, m_Header, *target);
}

bool SGIImport::File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                             orvel::TagList* options) {
    MetaDataHold hold(metaData);
    return true;
}

bool SGIImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    File_Free();
    // m_File stays null when the file cannot be opened, and the result is still true.
    m_File = OpenForReading(fileName);
    return true;
}

void SGIImport::File_Free() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
}

bool SGIImport::CanReadMemory(const char* name, const void* buffer, uint64_t size, orvel::TagList* options) {
    if (buffer) {
        Mem_Init(name, buffer, size, nullptr, nullptr, options);
        SgiParseHeader(m_Memory, m_Size, m_Header);
        Mem_Free();
    }
    return m_Header.storage == 1;
}
