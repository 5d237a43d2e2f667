// Reading and writing .dfnt bytes (see DfntFile.h). Every length is checked in 64 bits before a
// byte is read, so a damaged or truncated file is refused instead of read past its end.
#include "RenderDevices/RDevice_OpenGL/DfntFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 56;
constexpr size_t kRectanglesSize = 256 * 4 * 4;
constexpr size_t kCellSizesSize = 256 * 2 * 2;

// A cursor over the raw bytes: Get and Skip move it forward, Here only looks. It has no end of its
// own, so ParseDfnt may use it only within sizes it has already compared.
class Reader {
public:
    // The caller has checked the sizes: the reads stay inside the block.
    explicit Reader(const uint8_t* bytes) : bytes_(bytes) {}
    // Copied with memcpy because fields need not be aligned: a 6-byte kerning pair can leave the
    // next float at any even offset.
    template <typename T> T Get() {
        T v;
        std::memcpy(&v, bytes_ + position_, sizeof v);
        position_ += sizeof v;
        return v;
    }
    const uint8_t* Here() const { return bytes_ + position_; }
    void Skip(size_t n) { position_ += n; }

private:
    const uint8_t* bytes_;
    size_t position_ = 0;
};

// Appends the value's bytes in the machine's own order, which gives the little-endian layout only
// on a little-endian machine; Reader::Get has the same dependence.
template <typename T> void Put(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// Returns false so that a check can report and leave in one statement. Only the pointer is stored,
// so text must outlive the call, as string literals do.
bool Fail(const char** error, const char* text) {
    if (error) *error = text;
    return false;
}

} // namespace

bool ParseDfnt(const uint8_t* bytes, size_t size, DfntFont* font, const char** error) {
    if (!bytes || !font) return Fail(error, "no data");
    if (size < kHeaderSize) return Fail(error, "shorter than its header");
    Reader r(bytes);
    // Filled locally and moved into *font at the end, so a refused file leaves the caller's font
    // as it was.
    DfntFont f;
    r.Skip(4);
    for (int i = 0; i < 4; ++i)
        f.metrics[i] = r.Get<int32_t>();
    f.flags = r.Get<int32_t>();
    f.rgb = (f.flags & 1) != 0;
    f.metrics[4] = r.Get<int32_t>();
    f.firstCode = r.Get<int16_t>();
    f.lastCode = r.Get<int16_t>();
    uint32_t pairCount = r.Get<uint32_t>();
    f.originX = r.Get<float>();
    f.originY = r.Get<float>();
    f.metrics[5] = r.Get<int32_t>();
    f.atlasWidth = r.Get<uint32_t>();
    f.atlasHeight = r.Get<uint32_t>();

    // These codes index widths, which has 256 rows, so the range must hold before the loop below
    // writes there.
    if (f.firstCode < 0 || f.firstCode > 255 || f.lastCode < 0 || f.lastCode > 255)
        return Fail(error, "character codes outside 0..255");
    // first > last: no widths (an empty range).
    uint64_t codes = f.lastCode >= f.firstCode ? static_cast<uint64_t>(f.lastCode - f.firstCode + 1) : 0;
    // Computed in 64 bits: the fixed part cannot overflow (K x 6 < 2^35); the atlas is
    // compared by division so that W x H x 3 never has to be formed.
    uint64_t fixed =
        kHeaderSize + codes * 12 + static_cast<uint64_t>(pairCount) * 6 + kRectanglesSize + kCellSizesSize;
    uint64_t atlasPixels = static_cast<uint64_t>(f.atlasWidth) * f.atlasHeight;
    // The first test keeps size - fixed from wrapping below zero. Codes 65 to 66 with 2 pairs give
    // fixed = 56 + 24 + 12 + 4096 + 1024 = 5212; a 4 x 4 RGB atlas then needs 48 more bytes, and
    // with 47 left 16 > 47 / 3 = 15 refuses it. Extra bytes at the end are accepted.
    if (fixed > size || atlasPixels > (size - fixed) / (f.rgb ? 3 : 1))
        return Fail(error, "shorter than its counts and sizes require");

    for (uint64_t i = 0; i < codes; ++i)
        for (int k = 0; k < 3; ++k)
            f.widths[f.firstCode + i][k] = r.Get<float>();
    // The count was checked against the file's length, so a damaged count cannot ask for an
    // enormous allocation here.
    f.pairs.resize(pairCount);
    for (DfntKerningPair& p : f.pairs) {
        p.first = r.Get<uint8_t>();
        p.second = r.Get<uint8_t>();
        p.amount = r.Get<float>();
    }
    // Sorting puts pairs with the same first character side by side, which the index ranges below
    // rely on. Being stable, it keeps duplicates in file order.
    std::stable_sort(f.pairs.begin(), f.pairs.end(), [](const DfntKerningPair& a, const DfntKerningPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    // The arrays start as zeros, and 0 is a valid pair index, so "none" has to be set explicitly.
    std::fill(std::begin(f.firstPair), std::end(f.firstPair), -1);
    std::fill(std::begin(f.lastPair), std::end(f.lastPair), -1);
    // First characters 65, 65, 86 give 65 the range 0..1 and 86 the range 2..2; both ends are
    // inclusive.
    for (size_t i = 0; i < f.pairs.size(); ++i) {
        int c = f.pairs[i].first;
        if (f.firstPair[c] < 0) f.firstPair[c] = static_cast<int32_t>(i);
        f.lastPair[c] = static_cast<int32_t>(i);
    }
    for (auto& rect : f.rectangles)
        for (float& v : rect)
            v = r.Get<float>();
    for (auto& cell : f.cellSizes)
        for (uint16_t& v : cell)
            v = r.Get<uint16_t>();
    // Cannot overflow: the division check above already bounded this product by the bytes that
    // remain.
    size_t atlasBytes = static_cast<size_t>(f.atlasWidth) * f.atlasHeight * (f.rgb ? 3 : 1);
    f.atlas.assign(r.Here(), r.Here() + atlasBytes);
    *font = std::move(f);
    return true;
}

// Fields must go out in exactly the order ParseDfnt takes them; a change to one needs the same
// change in the other.
std::vector<uint8_t> WriteDfnt(const DfntFont& f) {
    std::vector<uint8_t> out;
    Put<int32_t>(out, 0);
    for (int i = 0; i < 4; ++i)
        Put<int32_t>(out, f.metrics[i]);
    // The glyph format reaches the file only through bit 0 here; f.rgb is not written.
    Put<int32_t>(out, f.flags);
    Put<int32_t>(out, f.metrics[4]);
    Put<int16_t>(out, f.firstCode);
    Put<int16_t>(out, f.lastCode);
    Put<uint32_t>(out, static_cast<uint32_t>(f.pairs.size()));
    Put<float>(out, f.originX);
    Put<float>(out, f.originY);
    Put<int32_t>(out, f.metrics[5]);
    Put<uint32_t>(out, f.atlasWidth);
    Put<uint32_t>(out, f.atlasHeight);
    // Writes nothing when first > last, matching the empty range in ParseDfnt.
    for (int c = f.firstCode; c <= f.lastCode && c >= 0 && c < 256; ++c)
        for (int k = 0; k < 3; ++k)
            Put<float>(out, f.widths[c][k]);
    for (const DfntKerningPair& p : f.pairs) {
        Put<uint8_t>(out, p.first);
        Put<uint8_t>(out, p.second);
        Put<float>(out, p.amount);
    }
    for (const auto& rect : f.rectangles)
        for (float v : rect)
            Put<float>(out, v);
    for (const auto& cell : f.cellSizes)
        for (uint16_t v : cell)
            Put<uint16_t>(out, v);
    // Copied without a check, so atlas must already hold the byte count that the sizes and flags
    // imply.
    out.insert(out.end(), f.atlas.begin(), f.atlas.end());
    return out;
}
