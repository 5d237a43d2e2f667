/*
 * Turns DPX and Cineon headers into dimensions and metadata, decodes their rows into pixel
 * buffers, and builds 10-bit DPX files. The byte order that DpxReadMagic finds must accompany the
 * header through parsing and decoding. DpxParseHeader zeroes dimensions it cannot accept, and
 * DpxDecode then finds no row loop for them. DpxDecode makes the range checks and leaves the work
 * to DpxDecodeRows, which does not repeat them. For writing, DpxBuildFile fills in the header and
 * then converts the image directly into the pixel area behind it.
 */
#include "media/formats/DpxCodec.h"

#include "media/formats/ImageFormat.h"
#include "media/formats/PixelConvert.h"
#include "platform/Log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// Numbers in a file of either byte order, read without alignment.
template <bool BigEndian> inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    // Settled at compile time: the swap is there only when the file's order differs from the
    // host's.
    if constexpr (BigEndian != kHostBigEndian) v = __builtin_bswap32(v);
    return v;
}
template <bool BigEndian> inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (BigEndian != kHostBigEndian) v = __builtin_bswap16(v);
    return v;
}

// A true swap means that the file is big-endian, whatever the host's own order is.
uint32_t Field32(const uint8_t* header, size_t offset, bool swap) {
    return swap ? Load32<true>(header + offset) : Load32<false>(header + offset);
}
uint16_t Field16(const uint8_t* header, size_t offset, bool swap) {
    return swap ? Load16<true>(header + offset) : Load16<false>(header + offset);
}
float FieldFloat(const uint8_t* header, size_t offset, bool swap) {
    return std::bit_cast<float>(Field32(header, offset, swap));
}

// Shifts place the bytes, so the result is big-endian on any host.
void Store32BE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void Store16BE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// A text field is usable when it starts with neither 0 nor 0xFF and holds printable ASCII up to
// its first zero byte or its end. The value is that text.
bool TextField(const uint8_t* header, size_t offset, size_t length, ScriptVal& out) {
    const uint8_t* field = header + offset;
    if (field[0] == 0 || field[0] == 0xFF) return false;
    size_t n = 0;
    // One unprintable byte, such as a tab, rejects the whole field instead of shortening it. A
    // field filled to its end needs no zero byte, since n stops at length.
    for (; n < length && field[n] != 0; ++n)
        if (field[n] < 32 || field[n] > 126) return false;
    out = ScriptVal(reinterpret_cast<const char*>(field), uint32_t(n));
    return true;
}

void SetTextEntry(ScriptVal& data, const char* key, const uint8_t* header, size_t offset, size_t length) {
    ScriptVal text;
    // An unusable field leaves the table as it was, including any entry already under this key.
    if (TextField(header, offset, length, text)) data.FindKey(key) = text;
}

template <typename T> ScriptVal Pair(T x, T y) {
    ScriptVal pair(SVT_Table);
    pair.FindKey(1.0) = x;
    pair.FindKey(2.0) = y;
    return pair;
}

// Finite, not NaN and not subnormal; zero passes.
bool PlainFloat(float f) {
    const int c = std::fpclassify(f);
    return c == FP_NORMAL || c == FP_ZERO;
}

// The white-point and chromaticity test of Cineon headers.
bool UsableChroma(uint32_t bits) {
    if (bits == 0xFFFFFFFFu) return false;
    const float f = std::bit_cast<float>(bits);
    if (!PlainFloat(f)) return false;
    const float magnitude = std::fabs(f);
    // Zero passes PlainFloat but fails the lower bound, so a zeroed field counts as unset.
    return magnitude > 1.1920929e-7f && magnitude < 10.0f;
}

void DpxEntries(const uint8_t* h, bool swap, ScriptVal& data) {
    ScriptVal text;
    // The field at 1432 is preferred and the one at 36 is the fallback. TextField sets its output
    // only on success, so text holds whichever passed.
    if (TextField(h, 1432, 100, text) || TextField(h, 36, 100, text)) data.FindKey("OriginalFilename") = text;
    if (TextField(h, 1532, 24, text) || TextField(h, 136, 24, text)) data.FindKey("CreationTime") = text;
    SetTextEntry(data, "Creator", h, 160, 100);
    SetTextEntry(data, "Copyright", h, 460, 200);
    SetTextEntry(data, "Project", h, 260, 200);
    SetTextEntry(data, "InputDevice", h, 1556, 32);
    SetTextEntry(data, "InputSerial", h, 1588, 32);

    // All ones marks an unset field. The pair is stored as doubles because a float cannot hold
    // every 32-bit value: 16777217 would become 16777216.
    const uint32_t xOffset = Field32(h, 1408, swap), yOffset = Field32(h, 1412, swap);
    if (xOffset != 0xFFFFFFFFu && yOffset != 0xFFFFFFFFu)
        data.FindKey("Offset") = Pair<double>(xOffset, yOffset);

    // The centre is either an integer pixel position inside the original size or a float.
    const uint32_t xCentre = Field32(h, 1416, swap), yCentre = Field32(h, 1420, swap);
    const uint32_t xSize = Field32(h, 1424, swap), ySize = Field32(h, 1428, swap);
    // A position of 960 in a size of 1920 gives 0.5. A centre stored as a float fails the range
    // test for ordinary sizes, because the bits of 1.0 read as the integer 1065353216; the other
    // branch then takes it as a float.
    if (xSize != 0xFFFFFFFFu && xCentre >= 1 && xCentre <= xSize && yCentre >= 1 && yCentre <= ySize) {
        data.FindKey("Center") = Pair(float(xCentre) / float(xSize), float(yCentre) / float(ySize));
    } else {
        const float x = std::bit_cast<float>(xCentre), y = std::bit_cast<float>(yCentre);
        if (PlainFloat(x) && yCentre != 0xFFFFFFFFu && PlainFloat(y)) data.FindKey("Center") = Pair(x, y);
    }
    if (xSize != 0xFFFFFFFFu) data.FindKey("OriginalSize") = Pair<double>(xSize, ySize);
}

// "date:time" with the time zone letters that follow the time, from three fixed fields.
bool CineonTime(const uint8_t* h, size_t dateAt, size_t timeAt, size_t zoneAt, ScriptVal& out) {
    ScriptVal date, time;
    if (!TextField(h, dateAt, 12, date) || !TextField(h, timeAt, 12, time)) return false;
    char zone[4] = {};
    // Only three of the four bytes are filled, so the last stays zero and ends the text.
    std::memcpy(zone, h + zoneAt, 3);
    char text[64];
    // The date "2001:02:03", the time "14:05:06" and the zone "EST" give "2001:02:03:14:05:06EST".
    // The time is cut to 8 characters and the zone to 3, so with a date of at most 12 the text
    // fits easily.
    std::snprintf(text, sizeof text, "%-s:%-.8s%-.3s", date.ToString(""), time.ToString(""), zone);
    out = text;
    return true;
}

void CineonEntries(const uint8_t* h, bool swap, ScriptVal& data) {
    ScriptVal text;
    if (TextField(h, 720, 100, text) || TextField(h, 32, 100, text)) data.FindKey("OriginalFilename") = text;
    if (CineonTime(h, 820, 832, 840, text) || CineonTime(h, 132, 144, 152, text))
        data.FindKey("CreationTime") = text;

    // The first value of a group decides for all of it: when it is unset, none of the group's
    // entries is made.
    if (UsableChroma(Field32(h, 420, swap))) {
        data.FindKey("WhitePointX") = FieldFloat(h, 420, swap);
        data.FindKey("WhitePointY") = FieldFloat(h, 424, swap);
    }
    if (UsableChroma(Field32(h, 428, swap))) {
        static const char* const keys[] = {"RedChromaX",   "RedChromaY",  "GreenChromaX",
                                           "GreenChromaY", "BlueChromaX", "BlueChromaY"};
        // The keys stand in the order of the fields, four bytes apart: index 5 reads BlueChromaY
        // at 448.
        for (size_t i = 0; i < 6; ++i)
            data.FindKey(keys[i]) = FieldFloat(h, 428 + 4 * i, swap);
    }
    const uint32_t gammaBits = Field32(h, 980, swap);
    const float gamma = std::bit_cast<float>(gammaBits);
    // FP_NORMAL already excludes NaN, infinity and zero, so the bounds only judge real numbers.
    if (gammaBits != 0xFFFFFFFFu && std::fpclassify(gamma) == FP_NORMAL && gamma > 0.0001f && gamma < 1000.0f)
        data.FindKey("Gamma") = gamma;
}

// The object is never deleted, so the reference stays valid to the end of the process. A text that
// does not parse is logged, and the schema is returned all the same.
const ScriptVal& SchemaFromText(const char* text) {
    // Built once and never changed, so every thread may read it.
    ScriptVal* schema = new ScriptVal;
    char message[256];
    if (!schema->FromText(text, nullptr, message, sizeof message))
        LogPrintf(2, "ERROR: metadata schema: %s\n", message);
    return *schema;
}

// ---- Decode --------------------------------------------------------------------------------------
// One loop per (byte order, file form, target depth); the byte order is a template argument, so
// no loop tests it per pixel. Rows are independent.

struct RowWalk {
    const uint8_t* source;
    // This is 64 bits wide, so a row number times it cannot wrap. targetRow has 32 bits, which is
    // why the loops widen the row number before that product.
    uint64_t sourceRow;
    uint8_t* target;
    uint32_t targetRow;
};

inline uint16_t Expand10(uint32_t v) {
    // Repeating the top bits at the bottom stretches the range to its full width: 1023 becomes
    // 65535, where a plain shift would stop at 65472, and 512 becomes 32800.
    return uint16_t(v << 6 | v >> 4);
}

inline void Store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// The 10-bit targets take the channels in the target's order: BlueFirst puts blue in the target's
// first sample.
template <bool BigEndian, bool BlueFirst>
void Rows10To16(const RowWalk& w, uint32_t pixels, uint32_t first, uint32_t end) {
    // Byte offsets within a target pixel of four 16-bit samples; green is at 2 in either order.
    constexpr int red = BlueFirst ? 4 : 0, blue = BlueFirst ? 0 : 4;
    for (uint32_t r = first; r < end; ++r) {
        const uint8_t* s = w.source + r * w.sourceRow;
        uint8_t* d = w.target + uint64_t(r) * w.targetRow;
        for (size_t x = 0; x < pixels; ++x) {
            const uint32_t word = Load32<BigEndian>(s + 4 * x);
            // Red lies in bits 22-31, green in 12-21 and blue in 2-11; the lowest two bits are
            // ignored. Red needs no mask because nothing lies above it.
            Store16(d + 8 * x + red, Expand10(word >> 22));
            Store16(d + 8 * x + 2, Expand10(word >> 12 & 0x3FF));
            Store16(d + 8 * x + blue, Expand10(word >> 2 & 0x3FF));
            Store16(d + 8 * x + 6, 0);
        }
    }
}

template <bool BigEndian, bool BlueFirst>
void Rows10To8(const RowWalk& w, uint32_t pixels, uint32_t first, uint32_t end) {
    constexpr int red = BlueFirst ? 2 : 0, blue = BlueFirst ? 0 : 2;
    for (uint32_t r = first; r < end; ++r) {
        const uint8_t* s = w.source + r * w.sourceRow;
        uint8_t* d = w.target + uint64_t(r) * w.targetRow;
        for (size_t x = 0; x < pixels; ++x) {
            const uint32_t word = Load32<BigEndian>(s + 4 * x);
            // The upper eight bits of each 10-bit channel are kept without rounding, so 1023
            // becomes 255 and 3 becomes 0. The cast drops the channels above, which saves a mask.
            d[4 * x + blue] = uint8_t(word >> 4); // bits 4-11
            d[4 * x + 1] = uint8_t(word >> 14);   // bits 14-21
            d[4 * x + red] = uint8_t(word >> 24); // bits 24-31
            d[4 * x + 3] = 0;
        }
    }
}

// Words are copied unchanged, so the target gets them in the file's byte order and with red in the
// top bits, whatever layout it names.
void Rows10To10(const RowWalk& w, uint32_t pixels, uint32_t first, uint32_t end) {
    for (uint32_t r = first; r < end; ++r)
        std::memcpy(w.target + uint64_t(r) * w.targetRow, w.source + r * w.sourceRow, size_t(pixels) * 4);
}

// 8-bit files hold R, G, B (A); the target gets them in its order. Little-endian files get each
// target pixel reversed.
template <bool Reverse, uint32_t Channels, bool BlueFirst>
void Rows8To8(const RowWalk& w, uint32_t pixels, uint32_t first, uint32_t end) {
    constexpr int red = BlueFirst ? 2 : 0, blue = BlueFirst ? 0 : 2;
    for (uint32_t r = first; r < end; ++r) {
        const uint8_t* s = w.source + r * w.sourceRow;
        uint8_t* d = w.target + uint64_t(r) * w.targetRow;
        for (size_t x = 0; x < pixels; ++x, s += Channels, d += 4) {
            uint8_t px[4];
            px[red] = s[0];
            px[1] = s[1];
            px[blue] = s[2];
            // A three-channel file has no fourth value, so the target's own byte is carried
            // through.
            px[3] = Channels == 4 ? s[3] : d[3];
            if constexpr (Reverse) {
                // With red first, the file bytes 1, 2, 3, 4 arrive as 4, 3, 2, 1. For three
                // channels the target's old fourth byte therefore moves to the front.
                const uint8_t kept = px[3];
                d[0] = kept;
                d[1] = px[2];
                d[2] = px[1];
                d[3] = px[0];
            } else {
                std::memcpy(d, px, 4);
            }
        }
    }
}

// 16-bit files hold R, G, B (A).
template <bool BigEndian, uint32_t Channels, bool BlueFirst>
void Rows16To16(const RowWalk& w, uint32_t pixels, uint32_t first, uint32_t end) {
    for (uint32_t r = first; r < end; ++r) {
        const uint8_t* s = w.source + r * w.sourceRow;
        uint8_t* d = w.target + uint64_t(r) * w.targetRow;
        for (size_t x = 0; x < pixels; ++x, s += 2 * Channels, d += 8) {
            uint16_t px[4];
            // The target pixel is loaded first so that a three-channel file leaves its fourth
            // sample unchanged.
            std::memcpy(px, d, 8);
            // With blue first, channels 0, 1 and 2 go to samples 2, 1 and 0, and a fourth channel
            // keeps its place.
            for (uint32_t c = 0; c < Channels; ++c)
                px[BlueFirst && c < 3 ? 2 - c : c] = Load16<BigEndian>(s + 2 * c);
            std::memcpy(d, px, 8);
        }
    }
}

using RowLoop = void (*)(const RowWalk&, uint32_t, uint32_t, uint32_t);

// The target's channel order: blue first when it says so; an 8-bit target that names no order
// takes blue first too, as the frame cache's textures have it.
bool TargetBlueFirst(const PixelBuf& target) {
    // A 16-bit target that names no order therefore gets red first, unlike an 8-bit one.
    const uint32_t order = target.layout & kLayoutChannelOrderMask;
    return order == kLayoutBlueFirst || (order == 0 && target.depth == 8);
}

// Answers null for a pairing without a loop, such as an 8-bit file into a 16-bit target, and the
// decoders then write nothing. For 10-bit files the channel count plays no part.
RowLoop ChooseLoop(uint32_t depth, uint32_t channels, bool swap, const PixelBuf& target) {
    const bool blue = TargetBlueFirst(target);
    const int32_t targetDepth = target.depth;
    if (depth == 10) {
        if (targetDepth == 10) return Rows10To10;
        if (targetDepth == 8)
            return swap ? (blue ? Rows10To8<true, true> : Rows10To8<true, false>)
                        : (blue ? Rows10To8<false, true> : Rows10To8<false, false>);
        if (targetDepth == 16)
            return swap ? (blue ? Rows10To16<true, true> : Rows10To16<true, false>)
                        : (blue ? Rows10To16<false, true> : Rows10To16<false, false>);
    } else if (depth == 8 && targetDepth == 8) {
        // The first template argument is Reverse here, not BigEndian, so it is the opposite of
        // swap; the 10-bit and 16-bit loops take swap as it is.
        if (channels == 3)
            return swap ? (blue ? Rows8To8<false, 3, true> : Rows8To8<false, 3, false>)
                        : (blue ? Rows8To8<true, 3, true> : Rows8To8<true, 3, false>);
        if (channels == 4)
            return swap ? (blue ? Rows8To8<false, 4, true> : Rows8To8<false, 4, false>)
                        : (blue ? Rows8To8<true, 4, true> : Rows8To8<true, 4, false>);
    } else if (depth == 16 && targetDepth == 16) {
        if (channels == 3)
            return swap ? (blue ? Rows16To16<true, 3, true> : Rows16To16<true, 3, false>)
                        : (blue ? Rows16To16<false, 3, true> : Rows16To16<false, 3, false>);
        if (channels == 4)
            return swap ? (blue ? Rows16To16<true, 4, true> : Rows16To16<true, 4, false>)
                        : (blue ? Rows16To16<false, 4, true> : Rows16To16<false, 4, false>);
    }
    return nullptr;
}

// The depth-10 target holds one 32-bit word per pixel whatever its channel count says; the
// others are written as four samples and must have room for them.
bool TargetServed(const PixelBuf& t) {
    // The height is signed and DpxDecode casts it to unsigned, where -1 would turn into 4294967295
    // rows.
    if (!t.data || t.height <= 0) return false;
    if (t.depth == 10) return true;
    return (t.depth == 8 || t.depth == 16) && t.channels == 4;
}

} // namespace

DpxMagic DpxReadMagic(const uint8_t* first4) {
    // The bytes are loaded as little-endian on every host, so the constants are fixed. A file
    // starting with "SDPX" gives 0x58504453 and is big-endian; one starting with "XPDS" gives
    // 0x53445058 and is little-endian.
    switch (Load32<false>(first4)) {
    case 0x58504453u:
        return {DpxFormat_Dpx, true};
    case 0x53445058u:
        return {DpxFormat_Dpx, false};
    case 0xD75F2A80u:
        return {DpxFormat_Cineon, true};
    case 0x802A5FD7u:
        return {DpxFormat_Cineon, false};
    default:
        return {};
    }
}

size_t DpxHeaderBytes(DpxFormat format) {
    return format == DpxFormat_Dpx ? kDpxHeaderBytes : format == DpxFormat_Cineon ? kCineonHeaderBytes : 0;
}

// Rows are taken as packed without padding, so width times this is the length of a source row. The
// answer is 0 for combinations that ChooseLoop has no loop for; their row length then comes out as
// 0.
uint32_t DpxSourcePixelBytes(uint32_t depth, uint32_t channels) {
    if (depth == 10) return 4;
    if (channels != 3 && channels != 4) return 0;
    if (depth == 8) return channels;
    if (depth == 16) return 2 * channels;
    return 0;
}

const ScriptVal& DpxSchema() {
    static std::once_flag once;
    static const ScriptVal* schema;
    // call_once also makes the pointer visible to threads that waited, so the read after it needs
    // no lock.
    std::call_once(once, [] {
        schema = &SchemaFromText(R"({
    OriginalFilename = { Name = "Original Filename", Type = "String" },
    CreationTime = { Name = "Creation Time", Type = "Time" },
    Creator = { Name = "Creator", Type = "String" },
    Copyright = { Name = "Copyright", Type = "String" },
    Project = { Name = "Project", Type = "String" },
    InputDevice = { Name = "Input Device", Type = "String" },
    InputSerial = { Name = "Input Serial", Type = "String" },
})");
    });
    return *schema;
}

const ScriptVal& CineonSchema() {
    static std::once_flag once;
    static const ScriptVal* schema;
    std::call_once(once, [] {
        schema = &SchemaFromText(R"({
    OriginalFilename = { Name = "Original Filename", Type = "String" },
    CreationTime = { Name = "Creation Time", Type = "Time" },
    WhitePointX = { Name = "White Point X", Type = "Float" },
    WhitePointY = { Name = "White Point Y", Type = "Float" },
    RedChromaX = { Name = "Red Chroma X", Type = "Float" },
    RedChromaY = { Name = "Red Chroma Y", Type = "Float" },
    GreenChromaX = { Name = "Green Chroma X", Type = "Float" },
    GreenChromaY = { Name = "Green Chroma Y", Type = "Float" },
    BlueChromaX = { Name = "Blue Chroma X", Type = "Float" },
    BlueChromaY = { Name = "Blue Chroma Y", Type = "Float" },
    Gamma = { Name = "Gamma", Type = "Float" },
})");
    });
    return *schema;
}

void DpxParseHeader(const uint8_t* h, DpxFormat format, bool swap, uint64_t memorySize,
                    DpxImageFields& fields, ScriptVal* data, ScriptVal* schema) {
    // Cleared first, so an unknown format returns with no values left from an earlier header, and
    // with data and schema untouched.
    fields = {};
    if (format == DpxFormat_Dpx) {
        const uint16_t elements = Field16(h, 770, swap);
        // A single image element is taken to hold three interleaved channels; otherwise the
        // element count is the channel count. A byte of 51 or 52 at 800 then forces four, whatever
        // the count was.
        fields.channels = elements == 1 ? 3 : elements;
        if (h[800] == 51 || h[800] == 52) fields.channels = 4;
        fields.depth = h[803];
        fields.width = Field32(h, 772, swap);
        fields.height = Field32(h, 776, swap);
    } else if (format == DpxFormat_Cineon) {
        fields.channels = h[193];
        fields.depth = h[198];
        fields.width = Field32(h, 200, swap);
        fields.height = Field32(h, 204, swap);
    } else {
        return;
    }
    fields.dataOffset = Field32(h, 4, swap);

    // Rows that a decode would read must lie inside the memory image; the arithmetic is 64-bit
    // and the dimensions are bounded first, so it cannot wrap.
    bool fits = ImageSizeAllowed(fields.width, fields.height, fields.channels, fields.depth);
    if (fits && memorySize != 0) {
        // A 10-bit image of 1920 x 1080 has rows of 7680 bytes and needs 8294400 bytes after the
        // data offset. That offset is compared with the size first, so the subtraction cannot go
        // below zero.
        const uint64_t rowBytes = uint64_t(fields.width) * DpxSourcePixelBytes(fields.depth, fields.channels);
        fits = fields.dataOffset <= memorySize &&
               uint64_t(fields.height) * rowBytes <= memorySize - fields.dataOffset;
    }
    if (!fits) {
        LogPrintf(1, "WARNING: Weird .dpx file, dimension bigger than filesize\n");
        // Zero depth and channels make ChooseLoop answer null, so nothing is decoded from this
        // header. The metadata below is still filled in.
        fields.width = fields.height = 0;
        fields.depth = fields.channels = 0;
    }

    if (data && schema) {
        *schema = format == DpxFormat_Dpx ? DpxSchema() : CineonSchema();
        // An existing table is kept with its other entries; any other value is replaced by a
        // table.
        if (!data->IsTable()) *data = SVT_Table;
        if (format == DpxFormat_Dpx)
            DpxEntries(h, swap, *data);
        else
            CineonEntries(h, swap, *data);
    }
}

// False means that nothing was written to the target. The range is tested here against the actual
// size because the fields may come from a parse with memorySize 0, which skips that test.
bool DpxDecode(const uint8_t* image, uint64_t size, const DpxImageFields& fields, bool swap,
               const PixelBuf& target) {
    if (!image || !TargetServed(target)) return false;
    const RowLoop loop = ChooseLoop(fields.depth, fields.channels, swap, target);
    if (!loop) return false;
    const uint64_t rowBytes = uint64_t(fields.width) * DpxSourcePixelBytes(fields.depth, fields.channels);
    if (fields.dataOffset > size || uint64_t(fields.height) * rowBytes > size - fields.dataOffset)
        return false;
    // Image and target are cropped to their common size, not scaled. Where the target is larger,
    // its remaining rows and columns keep their contents.
    const uint32_t rows = std::min(fields.height, uint32_t(target.height));
    const uint32_t pixels = std::min(fields.width, target.width);
    if (rows == 0 || pixels == 0) return false;
    DpxDecodeRows(image, fields, swap, target, pixels, 0, rows);
    return true;
}

// Decodes from firstRow up to but not including endRow. The loops test no bounds, so the caller
// must have limited pixels and endRow to both image and target, as DpxDecode does.
void DpxDecodeRows(const uint8_t* image, const DpxImageFields& fields, bool swap, const PixelBuf& target,
                   uint32_t pixels, uint32_t firstRow, uint32_t endRow) {
    const RowLoop loop = ChooseLoop(fields.depth, fields.channels, swap, target);
    if (!loop) return;
    // The source step comes from the file's full width, not from pixels, so a cropped decode still
    // lands on the start of each row.
    const RowWalk walk{image + fields.dataOffset,
                       uint64_t(fields.width) * DpxSourcePixelBytes(fields.depth, fields.channels),
                       static_cast<uint8_t*>(target.data), target.rowBytes};
    loop(walk, pixels, firstRow, endRow);
}

uint64_t DpxFileBytes(uint32_t width, uint32_t height) {
    // Each pixel takes one 32-bit word. Without the cast, 65536 x 65536 would wrap to 0 and slip
    // past the callers' size limits.
    return kDpxHeaderBytes + uint64_t(width) * height * 4;
}

bool DpxBuildHeader(uint8_t* h, uint32_t width, uint32_t height, const char* fileName) {
    const uint64_t fileBytes = DpxFileBytes(width, height);
    if (fileBytes > 0xFFFFFFFFu) {
        LogPrintf(2, "ERROR: DPX image of %u x %u pixels is too large for a DPX file\n", width, height);
        return false;
    }
    // Fields not set below stay zero, and so do the ends of the text fields.
    std::memset(h, 0, kDpxHeaderBytes);
    // This spelling announces a big-endian file, which is why the numbers go through the
    // big-endian stores.
    std::memcpy(h, "SDPX", 4);
    Store32BE(h + 4, kDpxHeaderBytes);
    std::memcpy(h + 8, "V1.0", 4);
    Store32BE(h + 16, uint32_t(fileBytes));
    Store32BE(h + 20, 1);
    Store32BE(h + 24, 1664);
    Store32BE(h + 28, 384);
    // The name field holds 99 characters and a zero; a longer path keeps its end, where the
    // file's own name is.
    const char* name = fileName ? fileName : "";
    const size_t length = std::strlen(name);
    // A path of 120 characters loses its first 21. At most 99 bytes are copied from offset 36, so
    // byte 135 stays zero and ends the text.
    if (length > 99) name += length - 99;
    std::memcpy(h + 36, name, std::min<size_t>(length, 99));
    std::memcpy(h + 136, "23:00:00:EST", 12);
    Store32BE(h + 660, 0xFFFFFFFFu);
    // On reading back, one element together with the 50 at 800 makes DpxParseHeader report three
    // channels, and the 10 at 803 gives the depth.
    Store16BE(h + 770, 1);
    Store32BE(h + 772, width);
    Store32BE(h + 776, height);
    Store32BE(h + 792, 1024);
    Store32BE(h + 796, std::bit_cast<uint32_t>(1024.0f));
    h[800] = 50;
    h[801] = 2;
    h[802] = 4;
    h[803] = 10;
    Store16BE(h + 804, 1);
    Store32BE(h + 808, kDpxHeaderBytes);
    // Repeats the name with its closing zero in the field that DpxEntries looks at first for
    // OriginalFilename.
    std::memcpy(h + 1432, h + 36, 100);
    return true;
}

// The block must hold DpxFileBytes of the image's size. When the pixel format is refused the
// header has already been written, so the contents are of no use after a false answer.
bool DpxBuildFile(const PixelBuf& image, const char* fileName, uint8_t* block) {
    if (image.height < 0 || !DpxBuildHeader(block, image.width, uint32_t(image.height), fileName))
        return false;
    // A view of the pixel area inside block, not a buffer of its own: the conversion writes
    // directly into the finished file. Its rows are width times 4 bytes, without padding, as the
    // readers expect.
    PixelBuf words;
    words.data = block + kDpxHeaderBytes;
    words.rowBytes = image.width * 4;
    words.width = image.width;
    words.height = image.height;
    words.depth = 10;
    words.channels = 3;
    words.kind = kSampleUnsigned;
    words.layout = kLayoutRedFirst;
    if (!CanConvertRow(&image, &words)) {
        // Nothing would be written into the pixel words: an all-black file is no success.
        LogPrintf(2, "ERROR: DPX writer cannot take %d-channel %d-bit pixels of kind %d\n", image.channels,
                  image.depth, image.kind);
        return false;
    }
    for (int32_t row = 0; row < image.height; ++row)
        ConvertRow(&image, row, &words);
    return true;
}
