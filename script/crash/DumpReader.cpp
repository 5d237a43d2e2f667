/*
 * Turns the bytes of a crash dump into a DumpInfo. ReadDumpFile loads the whole file into memory
 * and hands it to ReadDump, which checks the magic and the version and then walks the sections.
 * Each section's body is copied out and read through a cursor of its own, so a wrong length inside
 * one body cannot run into the next section. Read errors are remembered by the cursor and checked
 * once per section.
 */
#include "script/crash/DumpReader.h"
#include "script/crash/DumpFormat.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A bounds-checked reader over bytes it does not own. The first failed read makes the later ones
// fail too, so a caller can read a row of fields and test Ok() once at the end.
class DumpCursor {
public:
    DumpCursor(const uint8_t* bytes, size_t length) : m_Bytes(bytes), m_Length(length) {}
    bool Ok() const { return m_Ok; }
    size_t Left() const { return m_Length - m_At; }
    // A failed read neither moves the position nor touches the target, which is why U32 and U64
    // answer 0 then. A size of 0 skips memcpy because the pointers of an empty vector may be null.
    bool Take(void* into, size_t size) {
        if (!m_Ok || size > Left()) return m_Ok = false;
        if (size) memcpy(into, m_Bytes + m_At, size);
        m_At += size;
        return true;
    }
    uint32_t U32() {
        uint32_t value = 0;
        Take(&value, 4);
        return value;
    }
    uint64_t U64() {
        uint64_t value = 0;
        Take(&value, 8);
        return value;
    }
    // The length is compared with the bytes left before the string is built, so a damaged length
    // cannot cause a huge allocation.
    std::string Text() {
        const uint32_t size = U32();
        if (!m_Ok || size > Left()) {
            m_Ok = false;
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(m_Bytes + m_At), size);
        m_At += size;
        return text;
    }
    std::vector<uint8_t> Bytes(uint64_t size) {
        if (!m_Ok || size > Left()) {
            m_Ok = false;
            return {};
        }
        std::vector<uint8_t> bytes(m_Bytes + m_At, m_Bytes + m_At + size);
        m_At += size_t(size);
        return bytes;
    }
    std::vector<uint64_t> Words(uint64_t count) {
        // Dividing what is left avoids an overflow: a count of 2^61 times 8 would wrap to 0 and
        // pass a check by multiplication.
        if (!m_Ok || count > Left() / 8) {
            m_Ok = false;
            return {};
        }
        std::vector<uint64_t> words(static_cast<size_t>(count));
        Take(words.data(), size_t(count) * 8);
        return words;
    }

private:
    const uint8_t* m_Bytes;
    size_t m_Length;
    // Never exceeds m_Length, so the subtraction in Left() cannot wrap.
    size_t m_At = 0;
    bool m_Ok = true;
};

bool DumpReaderFail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

} // namespace

// On failure dump keeps what was parsed before the error. A file that stops at a section boundary
// without the end section still gives true, with complete left false.
bool ReadDump(const uint8_t* bytes, size_t length, DumpInfo* dump, std::string* error) {
    *dump = DumpInfo();
    DumpCursor file(bytes, length);
    char magic[8];
    if (!file.Take(magic, 8) || memcmp(magic, DumpFormat::kMagic, 8) != 0)
        return DumpReaderFail(error, "not a crash dump");
    dump->version = file.U32();
    if (!file.Ok() || dump->version != DumpFormat::kVersion)
        return DumpReaderFail(error, "unknown dump version");
    while (file.Left() > 0) {
        const uint32_t type = file.U32();
        const uint32_t flags = file.U32();
        const uint64_t size = file.U64();
        // A section header cut short ends here as well: 10 leftover bytes yield type and flags,
        // but the 8-byte length fails.
        if (!file.Ok() || size > file.Left()) return DumpReaderFail(error, "section longer than the file");
        const std::vector<uint8_t> body = file.Bytes(size);
        DumpCursor section(body.data(), body.size());
        switch (type) {
        case DumpFormat::kProcess:
            dump->pid = section.U32();
            dump->dumpType = section.U32();
            dump->time = section.U64();
            dump->programPath = section.Text();
            dump->versionText = section.Text();
            dump->processor = section.Text();
            dump->sysname = section.Text();
            dump->nodename = section.Text();
            dump->release = section.Text();
            dump->systemVersion = section.Text();
            dump->machine = section.Text();
            break;
        case DumpFormat::kSignal:
            dump->hasSignal = true;
            dump->signal = int32_t(section.U32());
            dump->code = int32_t(section.U32());
            dump->faultAddress = section.U64();
            dump->crashingTid = section.U32();
            dump->terminateText = section.Text();
            break;
        case DumpFormat::kThread: {
            DumpThreadInfo thread;
            thread.flags = flags;
            thread.tid = section.U32();
            thread.state = section.U32();
            thread.name = section.Text();
            thread.ip = section.U64();
            thread.sp = section.U64();
            thread.registerLayout = section.U32();
            thread.registers = section.Words(section.U32());
            thread.stackAddress = section.U64();
            thread.stack = section.Bytes(section.U64());
            thread.frames = section.Words(section.U32());
            thread.symbols = section.Text();
            thread.note = section.Text();
            dump->threads.push_back(std::move(thread));
            break;
        }
        case DumpFormat::kMaps:
            dump->maps.assign(body.begin(), body.end());
            break;
        case DumpFormat::kDataSegment:
        case DumpFormat::kMemory: {
            DumpMemoryRange range;
            range.address = section.U64();
            range.bytes = section.Bytes(section.Left());
            (type == DumpFormat::kMemory ? dump->memory : dump->dataSegments).push_back(std::move(range));
            break;
        }
        case DumpFormat::kUserStream: {
            // Read in its own statement because the order in which function arguments are
            // evaluated is unspecified, and the stream type must come off the cursor before the
            // remaining bytes.
            const uint32_t stream = section.U32();
            dump->userStreams.emplace_back(stream, section.Bytes(section.Left()));
            break;
        }
        case DumpFormat::kEnd:
            dump->complete = true;
            break;
        default:
            break;
        }
        // Bytes left over in a section are accepted; just a body that is too short is refused.
        if (!section.Ok()) return DumpReaderFail(error, "section shorter than its contents");
        if (dump->complete) break;
    }
    return true;
}

bool ReadDumpFile(const std::string& path, DumpInfo* dump, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return DumpReaderFail(error, "cannot open the dump");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadDump(bytes.data(), bytes.size(), dump, error);
}
