/*
 * Connects the DPX and Cineon codec to files, memory images and the metadata record, and writes
 * images as DPX. The init and pre-read methods detect the format and byte order, then give a
 * zero-padded header to Parse, which sets the public dimensions and the fields that decoding
 * needs. Read decodes from the stored memory pointer, which the file methods never set. The writer
 * builds a complete file in one block, which goes to a stream at once or to the caller's pointer
 * at Close.
 */
#include "media/formats/DPXImport.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "media/metadata/MetaData.h"
#include "platform/Log.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

void PrintUnknownMagic() {
    std::printf("Unknonwn CINDPX header\n");
    std::fflush(stdout);
}

// Reads n bytes at offset; what the file does not hold stays as it was (zero).
void ReadAt(FILE* file, long offset, uint8_t* to, size_t n) {
    // Neither a failed seek nor a short read is reported, so callers pass a zeroed buffer and
    // missing fields come out as zero.
    if (std::fseek(file, offset, SEEK_SET) == 0) (void)std::fread(to, 1, n, file);
}

} // namespace

DPXImport::~DPXImport() {
    File_Free();
}

FILE* DPXImport::OpenForReading(const char* fileName) {
    std::string path;
    if (!fileName || !ResolveExistingPath(fileName, path)) return nullptr;
    // The e flag closes the descriptor on exec, so child programs do not inherit it.
    return std::fopen(path.c_str(), "rbe");
}

// A memorySize of 0 switches off the test that the rows fit the image; the file methods pass that.
// formatFlag ends as 1 even when the parser refused the dimensions and set them to 0.
void DPXImport::Parse(const uint8_t* header, DpxFormat format, uint64_t memorySize, MetaData* metaData,
                      const char* key) {
    formatFlag = 0;
    if (metaData && key) {
        // The parser writes straight into the record's data and schema, so the lock has to last
        // until it returns.
        metaData->ObtainLock();
        DpxParseHeader(header, format, swap, memorySize, m_Fields, metaData->GetData(key),
                       metaData->GetSchema(key));
        metaData->ReleaseLock();
    } else {
        DpxParseHeader(header, format, swap, memorySize, m_Fields, nullptr, nullptr);
    }
    width = m_Fields.width;
    height = m_Fields.height;
    depth = m_Fields.depth;
    channels = m_Fields.channels;
    dataOffset = m_Fields.dataOffset;
    kind = kSampleUnsigned;
    formatFlag = 1;
}

bool DPXImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    // The image is not copied: the buffer must stay valid and unchanged until the last Read. A
    // null buffer gets size 0, whatever the caller said.
    m_Memory = static_cast<const uint8_t*>(buffer);
    m_Size = buffer ? size : 0;
    Mem_PreRead(name, metaData, key, options);
    return true;
}

bool DPXImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    if (!m_Memory || m_Size < 4) {
        PrintUnknownMagic();
        return true;
    }
    std::memcpy(&magic, m_Memory, 4);
    const DpxMagic m = DpxReadMagic(m_Memory);
    if (m.format == DpxFormat_None) {
        PrintUnknownMagic();
        return true;
    }
    swap = m.swap;
    // A memory image shorter than its header reads as zeros past its end; the size check of the
    // parse then refuses any rows.
    uint8_t header[kDpxHeaderBytes] = {};
    std::memcpy(header, m_Memory, std::min<uint64_t>(DpxHeaderBytes(m.format), m_Size));
    Parse(header, m.format, m_Size, metaData, key);
    return true;
}

void DPXImport::Read(const PixelBuf* target, orvel::TagList* options) {
    // DpxDecode refuses a null image, so without a memory image the target stays as it was. Its
    // answer is not passed on.
    if (target) DpxDecode(m_Memory, m_Size, m_Fields, swap, *target);
}

bool DPXImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    // Closes the file of an earlier init, whose handle would otherwise be lost.
    File_Free();
    m_File = OpenForReading(fileName);
    if (!m_File) return false;
    uint8_t header[kDpxHeaderBytes] = {};
    ReadAt(m_File, 0, header, 4);
    const DpxMagic m = DpxReadMagic(header);
    if (m.format == DpxFormat_None) {
        PrintUnknownMagic();
        File_Free();
        return false;
    }
    std::memcpy(&magic, header, 4);
    swap = m.swap;
    ReadAt(m_File, 0, header, DpxHeaderBytes(m.format));
    // Leaves the kept stream at the start of the file, not behind the header.
    std::fseek(m_File, 0, SEEK_SET);
    Parse(header, m.format, 0, metaData, key);
    return true;
}

bool DPXImport::File_PreRead(const char* fileName, MetaData* metaData, const char* key,
                             orvel::TagList* options) {
    MetaDataHold hold(metaData);
    FILE* file = OpenForReading(fileName);
    if (!file) return false;
    uint8_t header[kDpxHeaderBytes] = {};
    ReadAt(file, 0, header, 4);
    const DpxMagic m = DpxReadMagic(header);
    if (m.format == DpxFormat_None) {
        PrintUnknownMagic();
        std::fclose(file);
        return false;
    }
    std::memcpy(&magic, header, 4);
    swap = m.swap;
    std::memset(header, 0, sizeof header);
    // The 34 bytes from 770 end with the depth at 803, and the 15 from 193 end with the last byte
    // of the height at 207. Text fields stay zero, which the parser takes as absent; for Cineon
    // the data offset stays zero too.
    if (m.format == DpxFormat_Dpx) {
        ReadAt(file, 4, header + 4, 4);
        ReadAt(file, 770, header + 770, 34);
    } else {
        ReadAt(file, 193, header + 193, 15);
    }
    std::fclose(file);
    Parse(header, m.format, 0, metaData, key);
    return true;
}

void DPXImport::File_Free() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
}

// ---- Writer ----------------------------------------------------------------------------------

namespace {

// Serves both destinations: m_Memory decides whether Open or OpenMemory works, and the other one
// answers false. The pending block belongs to the writer until Close stores it in the caller's
// pointer.
class DpxWriter : public FormatWriter {
public:
    DpxWriter(const FormatWriterSettings& settings, bool memory)
        : m_Name(settings.name ? settings.name : ""), m_Width(settings.width), m_Height(settings.height),
          m_Memory(memory) {}
    // A writer destroyed without Close still stores its result here, so the caller's pointer
    // variable must outlive it.
    ~DpxWriter() override { Close(); }

    bool Open(int* error) override {
        if (m_Memory) return false;
        Close();
        m_File = CreateOutputStream(m_Name);
        if (!m_File && error) *error = errno;
        return m_File != nullptr;
    }

    bool OpenMemory(FileBuffer** result) override {
        if (!m_Memory || !result) return false;
        m_Result = result;
        *m_Result = nullptr;
        return true;
    }

    bool Write(const ImageInfo* image) override {
        if ((!m_File && !m_Result) || !image->data) return false;
        // The image may be larger than the settings say; it is then written at its own full size.
        if (image->width < m_Width || image->height < m_Height) return false;
        const PixelBuf source = ImagePixels(*image);
        if (image->height > uint32_t(INT32_MAX)) return false;
        // An image of 32768 x 32768 needs 4294967296 bytes for its pixels alone, one more than the
        // limit below.
        const uint64_t bytes = DpxFileBytes(image->width, image->height);
        if (bytes > 0xFFFFFFFFu) {
            // Refused before any allocation: the size field of the file has 32 bits.
            LogPrintf(2, "ERROR: DPX image of %u x %u pixels is too large for a DPX file\n", image->width,
                      image->height);
            return false;
        }
        FileBuffer* block = FileBuffer::Alloc(bytes);
        if (!block) {
            LogPrintf(2, "ERROR: no memory for a DPX image of %u x %u pixels\n", image->width, image->height);
            return false;
        }
        uint8_t* data = static_cast<uint8_t*>(block->GetData());
        std::memset(data, 0, bytes);
        bool ok = DpxBuildFile(source, m_Name.c_str(), data);
        if (ok && m_File) {
            ok = std::fwrite(data, 1, bytes, m_File) == bytes;
            if (!ok) {
                // Taken at once, because the calls that follow may change errno.
                const int error = errno;
                NoteError(error);
                LogPrintf(2, "ERROR: writing DPX file '%s': %s\n", m_Name.c_str(), std::strerror(error));
            }
        }
        if (ok && m_Result) {
            // Another Write replaces the block still waiting, so Close hands over the last image
            // that succeeded.
            FileBuffer::Release(m_Pending);
            m_Pending = block; // handed over at Close
            return true;
        }
        FileBuffer::Release(block);
        return ok;
    }

    void Close() override {
        CloseFile(m_File);
        // Both pointers are cleared afterwards, so a second Close neither hands the block over
        // again nor overwrites the caller's pointer.
        if (m_Result)
            *m_Result = m_Pending;
        else
            FileBuffer::Release(m_Pending);
        m_Pending = nullptr;
        m_Result = nullptr;
    }

private:
    std::string m_Name;
    uint32_t m_Width, m_Height;
    bool m_Memory;
    FILE* m_File = nullptr;
    FileBuffer** m_Result = nullptr;
    FileBuffer* m_Pending = nullptr;
};

} // namespace

std::unique_ptr<FormatWriter> MakeDpxFileWriter(const FormatWriterSettings& settings) {
    return std::make_unique<DpxWriter>(settings, false);
}

std::unique_ptr<FormatWriter> MakeDpxMemoryWriter(const FormatWriterSettings& settings) {
    return std::make_unique<DpxWriter>(settings, true);
}
