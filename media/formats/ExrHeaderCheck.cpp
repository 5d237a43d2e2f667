#include "media/formats/ExrHeaderCheck.h"

#include "media/formats/ImageFormat.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTiledFlag = 0x200, kLongNamesFlag = 0x400, kDeepFlag = 0x800, kMultiPartFlag = 0x1000;

uint32_t LoadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

int32_t LoadI32(const uint8_t* at) {
    return int32_t(LoadU32(at));
}

// Scan lines per chunk of each compression; an unknown one counts as the largest, so that the
// chunk count is never overestimated.
uint32_t LinesPerChunk(uint8_t compression) {
    static const uint32_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    return compression < std::size(kLines) ? kLines[compression] : 256;
}

// The library reads a value of these types whole, whatever size its attribute declares: an
// attribute of another size would leave the library reading the rest of the header from another
// place than the walk, so that the walk's checks would hold for a header the library never sees.
struct FixedType {
    const char* name;
    uint32_t size;
};
constexpr FixedType kFixedTypes[] = {
    {"box2i", 16},
    {"box2f", 16},
    {"chromaticities", 32},
    {"compression", 1},
    {"deepImageState", 1},
    {"double", 8},
    {"envmap", 1},
    {"float", 4},
    {"int", 4},
    {"keycode", 28},
    {"lineOrder", 1},
    {"m33f", 36},
    {"m33d", 72},
    {"m44f", 64},
    {"m44d", 128},
    {"rational", 8},
    {"tiledesc", 9},
    {"timecode", 8},
    {"v2i", 8},
    {"v2f", 8},
    {"v2d", 16},
    {"v3i", 12},
    {"v3f", 12},
    {"v3d", 24},
};

// Bytes of one sample of a channel's pixel type (0 unsigned int, 1 half, 2 float); 0 for any other,
// which the library refuses.
uint32_t SampleBytes(uint32_t pixelType) {
    return pixelType == 1 ? 2 : pixelType <= 2 ? 4 : 0;
}

// What the walk keeps of one header.
struct PartHeader {
    bool hasDataWindow = false;
    int32_t window[4] = {}; // min x, min y, max x, max y
    uint32_t channels = 0, maxBits = 0;
    // Bytes of a pixel in the channels of sampling (1, 1): what each pixel takes at least when
    // nothing is compressed (subsampled channels are left out, so that it stays a lower bound).
    uint64_t fullSampleBytes = 0;
    uint8_t compression = 0;
    bool deep = false;
    bool tiled = false;
    uint32_t tileWidth = 0, tileHeight = 0;
    bool hasChunkCount = false; // the "chunkCount" attribute
    int32_t chunkCount = 0;
};

class HeaderWalk {
public:
    HeaderWalk(const ExrByteSource& read, uint64_t fileSize) : m_Read(read), m_Size(fileSize) {}

    bool Run() {
        uint8_t start[8];
        if (!Get(0, start, 8) || LoadU32(start) != 20000630u) return true; // the library's to refuse
        const uint32_t flags = LoadU32(start + 4);
        uint64_t pixelBytes = 0;
        m_MaxName = flags & kLongNamesFlag ? 255 : 31;
        const bool multiPart = flags & kMultiPartFlag;
        m_At = 8;
        uint64_t chunks = 0;
        for (;;) {
            PartHeader part;
            part.tiled = (flags & kTiledFlag) != 0;
            part.deep = (flags & kDeepFlag) != 0;
            bool empty = false;
            if (!ReadHeader(part, empty)) return false;
            if (empty) break; // the empty header that ends a multi-part file's list
            uint64_t partChunks = 0, partBytes = 0;
            if (!CheckPart(part, partChunks, partBytes)) return false;
            chunks += partChunks;
            // Each part's bytes are below 2^62 (CheckPart): the sum is capped there, so it cannot wrap.
            pixelBytes = std::min(pixelBytes + partBytes, uint64_t(1) << 62);
            if (!multiPart) break;
        }
        // Every chunk has an eight-byte offset behind the headers, and begins with at least eight
        // bytes of its own (its line or tile and its size) wherever it lies.
        const uint64_t rest = m_Size - m_At;
        if (chunks > rest / 16) {
            return Refuse("the headers call for %llu chunks, more than the file holds",
                          (unsigned long long)chunks);
        }
        if (pixelBytes > rest - chunks * 16) {
            return Refuse("the data window calls for %llu bytes of uncompressed pixels, more than the file "
                          "holds",
                          (unsigned long long)pixelBytes);
        }
        return true;
    }

private:
    bool Get(uint64_t at, void* out, size_t n) {
        return n <= m_Size && at <= m_Size - n && m_Read(at, out, n);
    }

    __attribute__((format(printf, 1, 2))) static bool Refuse(const char* format, ...) {
        char text[200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        LogPrintf(2, "ERROR: Exr: %s\n", text);
        return false;
    }

    // A name of at most m_MaxName bytes and its terminator at m_At.
    bool ReadName(std::string& name) {
        char block[257] = {};
        const size_t n = (size_t)std::min<uint64_t>(m_MaxName + 1, m_Size - std::min(m_At, m_Size));
        if (n == 0 || !Get(m_At, block, n))
            return Refuse("the header ends at byte %llu", (unsigned long long)m_At);
        const void* end = std::memchr(block, 0, n);
        if (!end) return Refuse("a name at byte %llu is too long", (unsigned long long)m_At);
        name.assign(block, size_t(static_cast<const char*>(end) - block));
        m_At += name.size() + 1;
        return true;
    }

    bool ReadHeader(PartHeader& part, bool& empty) {
        for (bool first = true;; first = false) {
            std::string name, type;
            if (!ReadName(name)) return false;
            if (name.empty()) {
                empty = first;
                return true;
            }
            uint8_t sizeBytes[4];
            if (!ReadName(type) || !Get(m_At, sizeBytes, 4))
                return Refuse("the header ends at byte %llu", (unsigned long long)m_At);
            m_At += 4;
            const int32_t size = LoadI32(sizeBytes);
            if (size < 0 || uint64_t(size) > m_Size - m_At)
                return Refuse("attribute \"%s\" of %d bytes runs past the end of the file", name.c_str(),
                              size);
            for (const FixedType& fixed : kFixedTypes)
                if (type == fixed.name && uint32_t(size) != fixed.size)
                    return Refuse("attribute \"%s\" of type %s has %d bytes instead of %u", name.c_str(),
                                  type.c_str(), size, fixed.size);
            if (!ReadValue(part, name, type, uint32_t(size))) return false;
            m_At += uint64_t(size);
        }
    }

    bool ReadValue(PartHeader& part, const std::string& name, const std::string& type, uint32_t size) {
        uint8_t value[16];
        if (type == "box2i" && name == "dataWindow" && size == 16 && Get(m_At, value, 16)) {
            part.hasDataWindow = true;
            for (int i = 0; i < 4; ++i)
                part.window[i] = LoadI32(value + 4 * i);
        } else if (type == "compression" && size == 1 && Get(m_At, value, 1)) {
            part.compression = value[0];
        } else if (type == "tiledesc" && size == 9 && Get(m_At, value, 9)) {
            part.tiled = true;
            part.tileWidth = LoadU32(value);
            part.tileHeight = LoadU32(value + 4);
        } else if (type == "int" && name == "chunkCount" && size == 4 && Get(m_At, value, 4)) {
            part.hasChunkCount = true;
            part.chunkCount = LoadI32(value);
        } else if (type == "string" && name == "type" && size < 16 && Get(m_At, value, size)) {
            const std::string kind(reinterpret_cast<char*>(value), size);
            part.tiled = kind == "tiledimage" || kind == "deeptile";
            part.deep = kind == "deepscanline" || kind == "deeptile";
        } else if (type == "preview") {
            // Width and height, then four bytes a pixel: the library allocates what they say.
            if (size < 8 || !Get(m_At, value, 8) ||
                uint64_t(LoadU32(value)) * LoadU32(value + 4) * 4 != uint64_t(size) - 8)
                return Refuse("a preview of %u bytes does not hold the pixels it declares", size);
        } else if (type == "stringvector") {
            // Strings of a four-byte length each: the library allocates each length and reads
            // strings until their lengths add up to the size.
            std::vector<uint8_t> list(size);
            if (size && !Get(m_At, list.data(), size))
                return Refuse("the header ends at byte %llu", (unsigned long long)m_At);
            uint64_t at = 0;
            while (at < size) {
                if (size - at < 4 || LoadU32(list.data() + at) > size - at - 4)
                    return Refuse("a string list of %u bytes holds a string that runs past it", size);
                at += 4 + uint64_t(LoadU32(list.data() + at));
            }
        } else if (type == "chlist") {
            std::vector<uint8_t> list(size);
            if (size && !Get(m_At, list.data(), size))
                return Refuse("the header ends at byte %llu", (unsigned long long)m_At);
            // Entries: a name, its terminator, then pixel type, linear, reserved and two samplings;
            // an empty name ends the list. The library reads entries up to that empty name whatever
            // the size says, so the list must end exactly at its last byte.
            size_t at = 0;
            while (at < list.size() && list[at] != 0) {
                const void* end = std::memchr(list.data() + at, 0, list.size() - at);
                if (!end) break;
                at = size_t(static_cast<const uint8_t*>(end) - list.data()) + 1;
                if (list.size() - at < 16) break;
                const uint32_t pixelType = LoadU32(list.data() + at);
                part.maxBits = std::max(part.maxBits, pixelType == 1 ? 16u : 32u);
                if (LoadI32(list.data() + at + 8) == 1 && LoadI32(list.data() + at + 12) == 1)
                    part.fullSampleBytes += SampleBytes(pixelType);
                ++part.channels;
                at += 16;
            }
            if (at + 1 != list.size() || list[at] != 0)
                return Refuse("the channel list \"%s\" does not end at its %u bytes", name.c_str(), size);
        }
        return true;
    }

    // The image-size rule for the data window, the part's chunk count, and the bytes its pixels
    // take at least when they are not compressed (0 for compressed or deep ones).
    bool CheckPart(const PartHeader& part, uint64_t& chunks, uint64_t& pixelBytes) {
        chunks = 0;
        pixelBytes = 0;
        if (!part.hasDataWindow) return true; // the library refuses a header without one
        const int64_t width = int64_t(part.window[2]) - part.window[0] + 1;
        const int64_t height = int64_t(part.window[3]) - part.window[1] + 1;
        if (width <= 0 || height <= 0) return true; // the library's own error
        if (!ImageSizeAllowed(uint64_t(width), uint64_t(height), std::min<uint32_t>(part.channels, 4),
                              std::max<uint32_t>(part.maxBits, 16)))
            return false;
        if (part.hasChunkCount) {
            if (part.chunkCount < 0) return Refuse("a chunk count of %d", part.chunkCount);
            chunks = uint64_t(part.chunkCount);
        } else if (part.tiled) {
            if (part.tileWidth && part.tileHeight)
                chunks = ((uint64_t)width + part.tileWidth - 1) / part.tileWidth *
                         (((uint64_t)height + part.tileHeight - 1) / part.tileHeight);
        } else {
            const uint32_t lines = LinesPerChunk(part.compression);
            chunks = ((uint64_t)height + lines - 1) / lines;
        }
        // The rule above keeps width x height below 2^31 for any channel at all, and the list's
        // 32-bit size keeps the sample bytes below 2^31: the product fits.
        if (part.compression == 0 && !part.deep)
            pixelBytes = uint64_t(width) * uint64_t(height) * part.fullSampleBytes;
        return true;
    }

    const ExrByteSource& m_Read;
    const uint64_t m_Size;
    uint64_t m_At = 0;
    size_t m_MaxName = 31;
};

} // namespace

bool ExrHeaderFits(const ExrByteSource& read, uint64_t fileSize) {
    return HeaderWalk(read, fileSize).Run();
}
