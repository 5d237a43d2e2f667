/*
 * Writes, reads back and decodes the synthetic clips the RED tests run on. A shape is serialised
 * field by field into a byte block and saved to disk; Load walks the same fields in the same
 * order, so the writer and Load must change together. Pixels are never in the file: decoding
 * computes them from the frame number, plane and position. The decode counter and failure switch
 * are shared by all clips, so their values carry over from one clip to the next.
 */
#include "media/movies/tests/RedClipTest.h"

#include "script/util/NativePath.h"

#include <cstring>
#include <fstream>
#include <iterator>

std::atomic<int64_t> RedTestClip::decodeCount{0};
std::atomic<bool> RedTestClip::failDecodes{false};

namespace {

constexpr char g_RedTestMagic[8] = {'P', 'L', 'X', 'R', '3', 'D', 'T', '1'};

// Little-endian fields of a byte block, every read checked against its end.
class RedTestFields {
public:
    // Keeps a reference only, so the byte vector must outlive this object.
    RedTestFields(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
    bool Take(void* out, size_t size) {
        // m_At never passes the end, so the subtraction cannot wrap, whereas m_At + size could
        // overflow for a huge size.
        if (size > m_Bytes.size() - m_At) return false;
        std::memcpy(out, m_Bytes.data() + m_At, size);
        m_At += size;
        return true;
    }
    // T may be at most 8 bytes wide, the size of the accumulator. On failure neither out nor the
    // position changes.
    template <class T> bool Value(T& out) {
        uint8_t raw[sizeof(T)];
        if (!Take(raw, sizeof raw)) return false;
        uint64_t bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            bits |= uint64_t(raw[i]) << (8 * i);
        std::memcpy(&out, &bits, sizeof(T)); // little-endian host
        return true;
    }
    bool Text(std::string& out) {
        uint16_t length;
        if (!Value(length) || length > m_Bytes.size() - m_At) return false;
        out.assign(reinterpret_cast<const char*>(m_Bytes.data() + m_At), length);
        m_At += length;
        return true;
    }

private:
    const std::vector<uint8_t>& m_Bytes;
    size_t m_At = 0;
};

// Emits the low byte first: 64 in 4 bytes becomes 40 00 00 00 in hex. The size must not exceed 8,
// or the shift would go past the 64 bits.
void RedTestPut(std::vector<uint8_t>& out, uint64_t bits, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

// The length prefix has 16 bits, so text must stay within 65535 bytes to be readable again.
void RedTestPutText(std::vector<uint8_t>& out, const std::string& text) {
    RedTestPut(out, text.size(), 2);
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::vector<uint8_t> RedTestClipBytes(const RedTestClipShape& shape) {
    std::vector<uint8_t> out(std::begin(g_RedTestMagic), std::end(g_RedTestMagic));
    RedTestPut(out, shape.width, 4);
    RedTestPut(out, shape.height, 4);
    RedTestPut(out, shape.frames, 4);
    uint32_t bits;
    // Copies the bit pattern, since passing the float itself would convert 23.976 to the integer
    // 23.
    std::memcpy(&bits, &shape.videoRate, 4);
    RedTestPut(out, bits, 4);
    std::memcpy(&bits, &shape.timecodeRate, 4);
    RedTestPut(out, bits, 4);
    RedTestPutText(out, shape.startTimecode);
    RedTestPut(out, shape.items.size(), 2);
    for (const RedTestItem& item : shape.items) {
        out.push_back(item.type);
        RedTestPutText(out, item.key);
        if (item.type == kRedItemInteger) {
            RedTestPut(out, uint64_t(item.integer), 8);
        } else if (item.type == kRedItemFloat) {
            uint64_t number;
            std::memcpy(&number, &item.number, 8);
            RedTestPut(out, number, 8);
        } else {
            RedTestPutText(out, item.text);
        }
    }
    return out;
}

bool WriteRedTestClip(const std::string& path, const RedTestClipShape& shape) {
    const std::vector<uint8_t> bytes = RedTestClipBytes(shape);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

void RedTestClip::Load(const char* path) {
    *this = RedTestClip();
    std::string resolved;
    // The reset above has left the status at kRedTestNoFile, which is what a null, unresolved or
    // unopenable path reports.
    if (!path || !ResolveExistingPath(path, resolved)) return;
    std::ifstream file(resolved, std::ios::binary);
    if (!file) return;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    RedTestFields fields(bytes);
    char magic[8];
    if (!fields.Take(magic, 8) || std::memcmp(magic, g_RedTestMagic, 8) != 0) {
        m_Status = kRedTestNoMagic;
        return;
    }
    // Assume truncation until the last item is read, so each bare return below reports it. Fields
    // and items read before the cut stay in place.
    m_Status = kRedTestShort;
    if (!fields.Value(m_Width) || !fields.Value(m_Height) || !fields.Value(m_Frames) ||
        !fields.Value(m_VideoRate) || !fields.Value(m_TimecodeRate))
        return;
    // Zero frames is accepted: such a clip loads, but every decode gives kRedTestBadFrame.
    if (m_Width == 0 || m_Height == 0 || m_Width > 16384 || m_Height > 16384 || m_Frames > 10000000) {
        m_Status = kRedTestSizeRefused;
        return;
    }
    uint16_t count;
    if (!fields.Text(m_Start) || !fields.Value(count)) return;
    for (uint16_t i = 0; i < count; ++i) {
        RedTestItem item;
        if (!fields.Value(item.type) || !fields.Text(item.key)) return;
        // Any type other than integer or float is read as text, mirroring the writer.
        const bool read = item.type == kRedItemInteger ? fields.Value(item.integer)
                          : item.type == kRedItemFloat ? fields.Value(item.number)
                                                       : fields.Text(item.text);
        if (!read) return;
        m_Items.push_back(std::move(item));
    }
    m_Status = kRedClipLoaded;
}

std::string RedTestClip::MetadataKey(size_t item) const {
    return item < m_Items.size() ? m_Items[item].key : std::string();
}
int32_t RedTestClip::MetadataType(size_t item) const {
    return item < m_Items.size() ? m_Items[item].type : 0;
}
// The type is not checked: asking a text item for its integer gives the default 0, as does an
// index past the end.
int64_t RedTestClip::MetadataInteger(size_t item) const {
    return item < m_Items.size() ? m_Items[item].integer : 0;
}
double RedTestClip::MetadataFloat(size_t item) const {
    return item < m_Items.size() ? m_Items[item].number : 0;
}
std::string RedTestClip::MetadataText(size_t item) const {
    return item < m_Items.size() ? m_Items[item].text : std::string();
}

// The checks run in a fixed order: forced failure, then clip and frame, then job. The buffer is
// written only once all have passed.
int32_t RedTestClip::DecodeVideoFrame(uint32_t frame, RedDecodeJob& job) {
    ++decodeCount;
    if (failDecodes) return kRedTestFailedDecode;
    if (m_Status != kRedClipLoaded || frame >= m_Frames) return kRedTestBadFrame;
    const int32_t scale = RedScaleOfDecodeMode(job.mode);
    if (scale < 0 || job.pixelType != kRedPixelRgb16Planar || !job.buffer) return kRedTestBadJob;
    const size_t width = m_Width >> scale, height = m_Height >> scale;
    // A 64 by 32 clip at scale 1 gives 32 by 16 planes: rows need 64 bytes, and three planes 64 *
    // 16 * 3 = 3072.
    if (job.bytesPerRow < width * 2 || job.bufferSize < job.bytesPerRow * height * 3) return kRedTestBadJob;
    uint8_t* buffer = static_cast<uint8_t*>(job.buffer);
    for (uint32_t plane = 0; plane < 3; ++plane) {
        for (size_t y = 0; y < height; ++y) {
            // Planes lie one after another, so with those numbers plane 1 starts at byte 1024.
            // Padding at the end of a wider row is left untouched.
            uint16_t* row = reinterpret_cast<uint16_t*>(buffer + (plane * height + y) * job.bytesPerRow);
            for (size_t x = 0; x < width; ++x)
                row[x] = RedTestSample(uint32_t(x), uint32_t(y), frame, plane);
        }
    }
    return 0;
}

ScopedRedTestBackEnd::ScopedRedTestBackEnd() {
    SetRedClipFactoryForTest([] { return std::make_unique<RedTestClip>(); });
}

// The earlier factory is not restored, so keep one such object alive at a time: the first
// destroyed clears the factory for both.
ScopedRedTestBackEnd::~ScopedRedTestBackEnd() {
    SetRedClipFactoryForTest({});
}
