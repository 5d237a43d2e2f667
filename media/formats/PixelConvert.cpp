/*
 * Turns one pixel form into another by picking a single row routine and running it over one row or
 * over row after row. The channel counts and the channel-order bits select a table, then Search
 * looks for an entry whose source and destination depth and kind match exactly. The routines
 * receive bare pointers and a pixel count and check no bounds, so the entry points at the bottom
 * must first clip the width and validate the row. A null routine is the ordinary answer for an
 * unsupported pair, and the entry points then leave the destination alone.
 */
#include "media/formats/PixelConvert.h"

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The packed 8-bit routines read three source pixels as 32-bit words.
static_assert(std::endian::native == std::endian::little,
              "the 8-bit pixel routines assume little-endian words");

namespace {

using RowRoutine = void (*)(const uint8_t* source, uint8_t* destination, int32_t sourceChannels,
                            uint32_t count);
using PlanarRoutine = void (*)(const uint8_t* plane0, uint32_t planeBytes, uint8_t* destination,
                               int32_t sourceChannels, uint32_t count);

// One supported conversion. The four numbers are compared as a whole, and nothing ties them to the
// routine's template arguments: an entry that says 16 bits but names a uint8_t routine would
// compile and step through the row at the wrong stride.
struct RowEntry {
    int32_t sourceDepth, sourceKind, destinationDepth, destinationKind;
    RowRoutine routine;
};
// The same key as RowEntry. A separate type is needed because the routine also takes the distance
// between planes.
struct PlanarEntry {
    int32_t sourceDepth, sourceKind, destinationDepth, destinationKind;
    PlanarRoutine routine;
};

// Unaligned sample access: rows of a file image or a scan line have no alignment promise.
template <typename T> inline T Load(const uint8_t* p) {
    // A fixed-size memcpy also respects the aliasing rules, which reading the bytes through a cast
    // pointer would not.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T> inline void Store(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// Opaque alpha of a sample type: all bits set for integers, 1.0 for halves and floats.
constexpr uint16_t kHalfOne = 0x3C00;
// Kind is needed because halves travel as uint16_t, just like unsigned 16-bit samples. Without it
// a half alpha would become 0xFFFF, which is a NaN as a half, instead of 0x3C00.
template <typename T, int32_t Kind> constexpr T Opaque() {
    if constexpr (std::is_same_v<T, float>)
        return 1.0f;
    else if constexpr (Kind == kSampleHalf)
        return kHalfOne;
    else
        return std::numeric_limits<T>::max();
}

// [0, 1] with NaN as 0: a NaN sample would make the float-to-integer conversion undefined.
inline float Unit(float value) {
    // The comparison is false for NaN and so picks 0; std::max(value, 0.0f) would hand the NaN
    // back. This must come before the upper clamp, whose failed comparison would turn a NaN into
    // 1.
    value = value > 0.0f ? value : 0.0f;
    return value < 1.0f ? value : 1.0f;
}
inline uint8_t FloatToByte(float value) {
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.5, which truncates to 255 and still fits the byte.
    return static_cast<uint8_t>(static_cast<int32_t>(Unit(value) * 255.0f + 0.5f));
}
inline float HalfToFloat(uint16_t bits) {
    // One table read per bit pattern. Infinities, NaN and values outside [0, 1] come through
    // unchanged, so callers that make integers clamp with Unit first.
    return imath_half_to_float_table[bits].f;
}

// Exchanges bytes 0 and 2 of a 32-bit pixel (bytes 1 and 3 kept).
inline uint32_t SwapRedBlue(uint32_t p) {
    // For example 0x44332211 becomes 0x44112233: the mask keeps 0x44 and 0x22, 0x11 moves up 16
    // bits and 0x33 moves down.
    return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

// ---- G1, G2: grey (and grey + alpha) to four channels ----------------------------------------

template <typename T, int32_t Kind> void GreyToRgba(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    // T sets both strides, so 16-bit grey takes 2 bytes in and 8 out. The value is copied as bits
    // whatever it means; Kind affects nothing but the alpha.
    for (uint32_t i = 0; i < n; ++i, s += sizeof(T), d += 4 * sizeof(T)) {
        T v = Load<T>(s);
        Store(d, v);
        Store(d + sizeof(T), v);
        Store(d + 2 * sizeof(T), v);
        Store(d + 3 * sizeof(T), Opaque<T, Kind>());
    }
}

// The alpha comes from the source, so no Kind parameter is needed and halves share the uint16_t
// version with unsigned samples.
template <typename T> void GreyAlphaToRgba(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 2 * sizeof(T), d += 4 * sizeof(T)) {
        T v = Load<T>(s);
        Store(d, v);
        Store(d + sizeof(T), v);
        Store(d + 2 * sizeof(T), v);
        Store(d + 3 * sizeof(T), Load<T>(s + sizeof(T)));
    }
}

// ---- G3, G4: three channels to four -----------------------------------------------------------

// 8-bit: four pixels at a time, three words in and four out; the rest pixel by pixel.
#if defined(__x86_64__)
// Four pixels per byte shuffle where the processor has one (every x86-64 made since 2006; the
// build targets the plain instruction set). Sixteen bytes are loaded for twelve, so the loop stops
// while six pixels remain; returns how many pixels it converted.
template <bool Swap>
__attribute__((target("ssse3"))) uint32_t Rgb8ToRgba8Shuffled(const uint8_t* s, uint8_t* d, uint32_t n) {
    // The indices are listed from the lowest output byte up. An index of -1 writes a zero byte,
    // which leaves the fourth byte of each pixel free for the alpha that is OR-ed in.
    const __m128i order = Swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                               : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    // Six pixels are 18 bytes, enough for the 16-byte load; five would be 15 and the load would
    // pass the end of the row. With n = 10 the loop runs at i = 0 and i = 4 and returns 8.
    for (; i + 6 <= n; i += 4, s += 12, d += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
    }
    return i;
}

// Read during static initialisation: the processor table is filled first.
const bool g_HasByteShuffle = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#endif

// Works in up to three stages that share i: the byte shuffle, then the word loop, then single
// pixels. Each stage begins where the one before stopped, so s and d must always match i.
template <bool Swap> void Rgb8ToRgba8(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    constexpr uint32_t alpha = 0xFF000000u;
    uint32_t i = 0;
#if defined(__x86_64__)
    if (g_HasByteShuffle) {
        i = Rgb8ToRgba8Shuffled<Swap>(s, d, n);
        // The shuffle routine advanced its own copies of the pointers. With i = 8 the source moves
        // on 24 bytes and the destination 32.
        s += 3 * size_t(i);
        d += 4 * size_t(i);
    }
#endif
    // This loop loads exactly the 12 bytes it converts, so it may run up to the last pixel. After
    // the shuffle has taken 4 of 9 pixels, it takes 4 of the remaining 5 and leaves one.
    for (; i + 4 <= n; i += 4, s += 12, d += 16) {
        // The twelve bytes lie as R0 G0 B0 R1, G1 B1 R2 G2, B2 R3 G3 B3. Pixel 1 is therefore the
        // top byte of w0 with the low half of w1, and pixel 2 the high half of w1 with the low
        // byte of w2.
        uint32_t w0 = Load<uint32_t>(s), w1 = Load<uint32_t>(s + 4), w2 = Load<uint32_t>(s + 8);
        uint32_t p0 = w0 & 0xFFFFFFu;
        uint32_t p1 = (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        uint32_t p2 = (w1 >> 16) | ((w2 & 0xFFu) << 16);
        uint32_t p3 = w2 >> 8;
        if constexpr (Swap) {
            p0 = SwapRedBlue(p0);
            p1 = SwapRedBlue(p1);
            p2 = SwapRedBlue(p2);
            p3 = SwapRedBlue(p3);
        }
        // Each p has a zero top byte at this point, also after the swap, so the OR sets the alpha
        // exactly.
        Store(d, p0 | alpha);
        Store(d + 4, p1 | alpha);
        Store(d + 8, p2 | alpha);
        Store(d + 12, p3 | alpha);
    }
    for (; i < n; ++i, s += 3, d += 4) {
        d[0] = s[Swap ? 2 : 0];
        d[1] = s[1];
        d[2] = s[Swap ? 0 : 2];
        d[3] = 0xFF;
    }
}

// The sample-by-sample form for types or orders without a packed routine. Swap exchanges the first
// and third samples on the way out; the alpha depends on Kind as in Opaque.
template <typename T, int32_t Kind, bool Swap>
void RgbToRgba(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    constexpr size_t z = sizeof(T);
    for (uint32_t i = 0; i < n; ++i, s += 3 * z, d += 4 * z) {
        T r = Load<T>(s), g = Load<T>(s + z), b = Load<T>(s + 2 * z);
        Store(d, Swap ? b : r);
        Store(d + z, g);
        Store(d + 2 * z, Swap ? r : b);
        Store(d + 3 * z, Opaque<T, Kind>());
    }
}

// Sixteen-bit samples in the same order: a pixel is six bytes, so one eight-byte load takes it with
// two bytes of the next, which the alpha replaces. The last pixel would read past the row: it goes
// sample by sample.
template <int32_t Kind> void Rgb16ToRgba16(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    // In a little-endian word the first three samples fill bits 0-47 and the fourth fills bits
    // 48-63, so the colour mask clears the sample that belongs to the next pixel before the alpha
    // goes in.
    constexpr uint64_t alpha = uint64_t(Opaque<uint16_t, Kind>()) << 48;
    constexpr uint64_t colour = (uint64_t(1) << 48) - 1;
    uint32_t i = 0;
    for (; i + 1 < n; ++i, s += 6, d += 8)
        Store(d, (Load<uint64_t>(s) & colour) | alpha);
    // Reached with exactly one pixel left whenever n is at least 1; for n = 0 neither the loop nor
    // this line touches memory.
    if (i < n) RgbToRgba<uint16_t, Kind, false>(s, d, 3, 1);
}

template <bool Swap> void Rgb16ToRgba8(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 6, d += 4) {
        // Keeps the high byte without rounding: 0x80FF gives 0x80 and 0xFFFF gives 0xFF.
        uint8_t r = static_cast<uint8_t>(Load<uint16_t>(s) >> 8),
                g = static_cast<uint8_t>(Load<uint16_t>(s + 2) >> 8),
                b = static_cast<uint8_t>(Load<uint16_t>(s + 4) >> 8);
        d[0] = Swap ? b : r;
        d[1] = g;
        d[2] = Swap ? r : b;
        d[3] = 0xFF;
    }
}

template <bool Swap> void RgbFloatToRgba8(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 12, d += 4) {
        // FloatToByte clamps, so a sample of 1.5 becomes 255 and one of -0.2 becomes 0 instead of
        // wrapping.
        uint8_t r = FloatToByte(Load<float>(s)), g = FloatToByte(Load<float>(s + 4)),
                b = FloatToByte(Load<float>(s + 8));
        d[0] = Swap ? b : r;
        d[1] = g;
        d[2] = Swap ? r : b;
        d[3] = 0xFF;
    }
}

// ---- G5, G6: same channel count ---------------------------------------------------------------

template <size_t SampleBytes> void CopySamples(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    // The first cast makes the whole product 64-bit, so a long row cannot wrap it. The two rows
    // must not overlap, as memcpy requires.
    std::memcpy(d, s, static_cast<size_t>(channels) * n * SampleBytes);
}

// Alpha, where there is one, is reduced like any other sample, so one loop over channels x n
// samples serves every channel count.
void Samples16To8(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    size_t samples = static_cast<size_t>(channels) * n;
    for (size_t i = 0; i < samples; ++i)
        d[i] = static_cast<uint8_t>(Load<uint16_t>(s + 2 * i) >> 8);
}

// The four-sample entries convert four-channel pixels only.
template <bool Swap> void RgbaFloatToRgba8(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    // ChooseRow picks the same-count tables for any equal counts, so this can be called for 3
    // channels, where steps of 16 bytes would run past the row.
    if (channels != 4) return;
    for (uint32_t i = 0; i < n; ++i, s += 16, d += 4) {
        uint8_t r = FloatToByte(Load<float>(s)), b = FloatToByte(Load<float>(s + 8));
        d[0] = Swap ? b : r;
        d[1] = FloatToByte(Load<float>(s + 4));
        d[2] = Swap ? r : b;
        d[3] = FloatToByte(Load<float>(s + 12));
    }
}

void Rgba8ToRgba16(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    if (channels != 4) return;
    // Puts each byte in the high half of the sample, so 0x80 becomes 0x8000 and the shift in
    // Samples16To8 gives 0x80 back.
    for (size_t i = 0; i < static_cast<size_t>(n) * 4; ++i)
        Store(d + 2 * i, static_cast<uint16_t>(s[i] << 8));
}

// 8-bit swapped four channels: pairs of pixels as one 64-bit word, an odd pixel alone.
void SwapRgba8(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    if (channels != 4) return;
    uint32_t i = 0;
    for (; i + 2 <= n; i += 2, s += 8, d += 8) {
        uint64_t v = Load<uint64_t>(s);
        // The masks confine each move to its own 32-bit half: byte 0 goes up to byte 2 and byte 2
        // comes down to byte 0, while whatever the shift carries in from the neighbouring pixel is
        // masked away.
        v = (v & 0xFF00FF00FF00FF00ull) | ((v & 0x000000FF000000FFull) << 16) |
            ((v >> 16) & 0x000000FF000000FFull);
        Store(d, v);
    }
    // With n = 5 the loop handles four pixels in two words and this line handles the fifth, so no
    // load passes the end of the row.
    if (i < n) Store(d, SwapRedBlue(Load<uint32_t>(s)));
}

// The wider-sample counterpart of SwapRgba8. Samples are moved, not computed with, and the fourth
// stays in place.
template <typename T> void SwapRgba(const uint8_t* s, uint8_t* d, int32_t channels, uint32_t n) {
    if (channels != 4) return;
    constexpr size_t z = sizeof(T);
    for (uint32_t i = 0; i < n; ++i, s += 4 * z, d += 4 * z) {
        T r = Load<T>(s), g = Load<T>(s + z), b = Load<T>(s + 2 * z), a = Load<T>(s + 3 * z);
        Store(d, b);
        Store(d + z, g);
        Store(d + 2 * z, r);
        Store(d + 3 * z, a);
    }
}

// ---- G7, G8: four channels to three -----------------------------------------------------------

template <typename T, bool Swap> void RgbaToRgb(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    constexpr size_t z = sizeof(T);
    for (uint32_t i = 0; i < n; ++i, s += 4 * z, d += 3 * z) {
        T r = Load<T>(s), g = Load<T>(s + z), b = Load<T>(s + 2 * z);
        Store(d, Swap ? b : r);
        Store(d + z, g);
        Store(d + 2 * z, Swap ? r : b);
    }
}

// Three 10-bit channels in bits 22-31, 12-21 and 2-11 of a word stored most significant byte
// first, in the destination's channel order (red at the top for DPX files). Swap: the source has
// the other order, so its first and third samples change places.
template <bool Swap> void HalfToTenBit(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    // Reads four halves per pixel and ignores the fourth. The clamp also guards the packing,
    // because a value above 1023 would spill into the neighbouring channel's bits. The cast
    // truncates, so 0.5 gives 511 out of 511.5.
    for (uint32_t i = 0; i < n; ++i, s += 8, d += 4) {
        uint32_t first = static_cast<uint32_t>(Unit(HalfToFloat(Load<uint16_t>(s))) * 1023.0f);
        uint32_t g = static_cast<uint32_t>(Unit(HalfToFloat(Load<uint16_t>(s + 2))) * 1023.0f);
        uint32_t third = static_cast<uint32_t>(Unit(HalfToFloat(Load<uint16_t>(s + 4))) * 1023.0f);
        uint32_t r = Swap ? third : first, b = Swap ? first : third;
        // White is 1023 in all three fields, which makes the word 0xFFFFFFFC; the two lowest bits
        // stay zero.
        uint32_t word = (r << 22) | (g << 12) | (b << 2);
        // Written byte by byte because storing the word whole would put its lowest byte first on
        // this little-endian target.
        d[0] = static_cast<uint8_t>(word >> 24);
        d[1] = static_cast<uint8_t>(word >> 16);
        d[2] = static_cast<uint8_t>(word >> 8);
        d[3] = static_cast<uint8_t>(word);
    }
}

// Clamped to [0, 1] first: super-white must stay white, not wrap to a low word.
template <bool Swap> void HalfToU16(const uint8_t* s, uint8_t* d, int32_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 8, d += 6)
        for (int c = 0; c < 3; ++c) {
            // With Swap, c = 0, 1, 2 reads samples 2, 1, 0, so the middle one keeps its place. The
            // product is truncated: 0.5 gives 32767.
            const int from = Swap ? 2 - c : c;
            Store(d + 2 * c,
                  static_cast<uint16_t>(Unit(HalfToFloat(Load<uint16_t>(s + 2 * from))) * 65535.0f));
        }
}

// ---- Planar sources ---------------------------------------------------------------------------

template <typename T> void PlanarGreyToRgba(const uint8_t* p, uint32_t, uint8_t* d, int32_t, uint32_t n) {
    // Writes three of the four samples; a caller that wants an opaque result must have filled the
    // alpha beforehand.
    constexpr size_t z = sizeof(T);
    for (uint32_t i = 0; i < n; ++i, d += 4 * z) {
        T v = Load<T>(p + i * z);
        Store(d, v);
        Store(d + z, v);
        Store(d + 2 * z, v);
    }
}

// Gathers each pixel from separate planes: with planeBytes 1000 and 16-bit samples, pixel 5 comes
// from offsets 10, 1010 and 2010. Just the four-plane version reads p3 and writes the alpha.
template <typename T, int Planes, bool Swap>
void PlanarToRgba(const uint8_t* p, uint32_t planeBytes, uint8_t* d, int32_t, uint32_t n) {
    constexpr size_t z = sizeof(T);
    const uint8_t* p1 = p + planeBytes;
    const uint8_t* p2 = p1 + planeBytes;
    const uint8_t* p3 = p2 + planeBytes;
    for (uint32_t i = 0; i < n; ++i, d += 4 * z) {
        T r = Load<T>(p + i * z), g = Load<T>(p1 + i * z), b = Load<T>(p2 + i * z);
        Store(d, Swap ? b : r);
        Store(d + z, g);
        Store(d + 2 * z, Swap ? r : b);
        if constexpr (Planes == 4) Store(d + 3 * z, Load<T>(p3 + i * z));
    }
}

// ---- The tables -------------------------------------------------------------------------------

constexpr RowEntry kGreyToRgba[] = {
    {8, 0, 8, 0, GreyToRgba<uint8_t, 0>},    {16, 0, 16, 0, GreyToRgba<uint16_t, 0>},
    {32, 0, 32, 0, GreyToRgba<uint32_t, 0>}, {16, 1, 16, 1, GreyToRgba<uint16_t, kSampleHalf>},
    {32, 2, 32, 2, GreyToRgba<float, 2>},
};
constexpr RowEntry kGreyAlphaToRgba[] = {
    {8, 0, 8, 0, GreyAlphaToRgba<uint8_t>},    {16, 0, 16, 0, GreyAlphaToRgba<uint16_t>},
    {32, 0, 32, 0, GreyAlphaToRgba<uint32_t>}, {16, 1, 16, 1, GreyAlphaToRgba<uint16_t>},
    {32, 2, 32, 2, GreyAlphaToRgba<float>},
};
// No key occurs twice in a table, so the order of the entries does not matter. Channel order is
// not part of the key; it has already been settled by choosing between this table and its swapped
// twin.
constexpr RowEntry kRgbToRgba[] = {
    {8, 0, 8, 0, Rgb8ToRgba8<false>},
    {16, 0, 16, 0, Rgb16ToRgba16<0>},
    {32, 0, 32, 0, RgbToRgba<uint32_t, 0, false>},
    {16, 1, 16, 1, Rgb16ToRgba16<kSampleHalf>},
    {32, 2, 32, 2, RgbToRgba<float, kSampleFloat, false>},
    {16, 0, 8, 0, Rgb16ToRgba8<false>},
    {32, 2, 8, 0, RgbFloatToRgba8<false>},
};
constexpr RowEntry kRgbToRgbaSwapped[] = {
    {8, 0, 8, 0, Rgb8ToRgba8<true>},
    {16, 0, 16, 0, RgbToRgba<uint16_t, 0, true>},
    {32, 2, 8, 0, RgbFloatToRgba8<true>},
    {16, 0, 8, 0, Rgb16ToRgba8<true>},
};
constexpr RowEntry kSameOrder[] = {
    {8, 0, 8, 0, CopySamples<1>},           {16, 0, 16, 0, CopySamples<2>}, {32, 0, 32, 0, CopySamples<4>},
    {16, 1, 16, 1, CopySamples<2>},         {32, 2, 32, 2, CopySamples<4>}, {16, 0, 8, 0, Samples16To8},
    {32, 2, 8, 0, RgbaFloatToRgba8<false>}, {8, 0, 16, 0, Rgba8ToRgba16},
};
// Every routine here handles four channels. There is no half-to-half entry, so halves in different
// channel orders find no routine.
constexpr RowEntry kSwappedOrder[] = {
    {8, 0, 8, 0, SwapRgba8},
    {16, 0, 16, 0, SwapRgba<uint16_t>},
    {32, 2, 32, 2, SwapRgba<float>},
    {32, 2, 8, 0, RgbaFloatToRgba8<true>},
};
// Searched only when the caller allows the alpha to be lost, which ConvertRow does and
// ConvertImage does not. Depth 10 means one packed 32-bit word per pixel, not three separate
// samples.
constexpr RowEntry kDropAlpha[] = {
    {8, 0, 8, 0, RgbaToRgb<uint8_t, false>},
    {16, 0, 16, 0, RgbaToRgb<uint16_t, false>},
    {16, 1, 10, 0, HalfToTenBit<false>},
    {16, 1, 16, 0, HalfToU16<false>},
};
constexpr RowEntry kDropAlphaSwapped[] = {
    {8, 0, 8, 0, RgbaToRgb<uint8_t, true>},
    {16, 1, 10, 0, HalfToTenBit<true>},
    {16, 1, 16, 0, HalfToU16<true>},
};

constexpr PlanarEntry kPlanarGrey[] = {
    {8, 0, 8, 0, PlanarGreyToRgba<uint8_t>},
    {16, 0, 16, 0, PlanarGreyToRgba<uint16_t>},
};
constexpr PlanarEntry kPlanarRgb[] = {
    {8, 0, 8, 0, PlanarToRgba<uint8_t, 3, false>},
    {16, 0, 16, 0, PlanarToRgba<uint16_t, 3, false>},
};
constexpr PlanarEntry kPlanarRgbSwapped[] = {
    {8, 0, 8, 0, PlanarToRgba<uint8_t, 3, true>},
    {16, 0, 16, 0, PlanarToRgba<uint16_t, 3, true>},
};
constexpr PlanarEntry kPlanarRgba[] = {
    {8, 0, 8, 0, PlanarToRgba<uint8_t, 4, false>},
    {16, 0, 16, 0, PlanarToRgba<uint16_t, 4, false>},
};
constexpr PlanarEntry kPlanarRgbaSwapped[] = {
    {8, 0, 8, 0, PlanarToRgba<uint8_t, 4, true>},
    {16, 0, 16, 0, PlanarToRgba<uint16_t, 4, true>},
};

// All four values must match; there is no fallback to a near form. No table has an entry of kind
// kSampleSigned, so signed samples end at the null below.
template <typename Entry, size_t N>
auto Search(const Entry (&table)[N], const PixelBuf& s, const PixelBuf& d) {
    for (const Entry& e : table)
        if (e.sourceDepth == s.depth && e.sourceKind == s.kind && e.destinationDepth == d.depth &&
            e.destinationKind == d.kind)
            return e.routine;
    // The cast gives both return statements the same type, which the deduced return type requires.
    return static_cast<decltype(table[0].routine)>(nullptr);
}

// Checks what is needed before choosing a routine. Depth and kind are left to Search, and sizes to
// the callers.
bool Usable(const PixelBuf* b) {
    return b && b->data && b->channels >= 1 && b->channels <= 4;
}

// Returns the routine for the pair, or null. Grey sources skip the order test because their three
// colour samples are equal. For the rest only equality of the order bits counts, so two layouts
// with none of those bits set are treated as the same order. Pairs such as 3 to 1 or 1 to 3 reach
// the final null.
RowRoutine ChooseRow(const PixelBuf& s, const PixelBuf& d, bool dropAlpha) {
    int32_t from = s.channels, to = d.channels;
    if (from == 1 && to == 4) return Search(kGreyToRgba, s, d);
    if (from == 2 && to == 4) return Search(kGreyAlphaToRgba, s, d);
    bool sameOrder = (s.layout & kLayoutChannelOrderMask) == (d.layout & kLayoutChannelOrderMask);
    if (from == 3 && to == 4) return sameOrder ? Search(kRgbToRgba, s, d) : Search(kRgbToRgbaSwapped, s, d);
    if (from == to) return sameOrder ? Search(kSameOrder, s, d) : Search(kSwappedOrder, s, d);
    if (dropAlpha && from == 4 && to == 3)
        return sameOrder ? Search(kDropAlpha, s, d) : Search(kDropAlphaSwapped, s, d);
    return nullptr;
}

uint8_t* RowOf(const PixelBuf& b, int32_t row) {
    // Without the widening cast the product would be 32-bit: row 65536 of 65536-byte rows would
    // wrap to offset 0.
    return static_cast<uint8_t*>(b.data) + static_cast<ptrdiff_t>(row) * b.rowBytes;
}

} // namespace

void ConvertRow(const PixelBuf* source, int32_t row, const PixelBuf* destination) {
    if (!Usable(source) || !Usable(destination)) return;
    // With a rowBytes of 0, RowOf yields the same source line for any row, so the source height
    // sets no limit then; the destination height does in both cases.
    if (row < 0 || row >= destination->height || (source->rowBytes && row >= source->height)) return;
    uint32_t count = std::min(source->width, destination->width);
    if (count == 0) return;
    RowRoutine routine = ChooseRow(*source, *destination, true);
    if (routine) routine(RowOf(*source, row), RowOf(*destination, row), source->channels, count);
}

// Uses the same checks and the same ChooseRow arguments as ConvertRow. A change to one must be
// made to the other, or the answer stops matching.
bool CanConvertRow(const PixelBuf* source, const PixelBuf* destination) {
    return Usable(source) && Usable(destination) && ChooseRow(*source, *destination, true) != nullptr;
}

void ConvertImage(const PixelBuf* source, const PixelBuf* destination) {
    if (!Usable(source) || !Usable(destination)) return;
    int32_t rows = std::min(source->height, destination->height);
    uint32_t count = std::min(source->width, destination->width);
    if (rows <= 0 || count == 0) return;
    // Chosen once, since the form is the same for all rows.
    RowRoutine routine = ChooseRow(*source, *destination, false);
    if (!routine) return;
    // Only the source's row order is read. The flip is within the rows copied: with 10 source and
    // 6 destination rows, source row 0 lands in destination row 5 and source rows 6 to 9 are left
    // out.
    bool bottomUp = (source->layout & kLayoutRowOrderMask) == kLayoutBottomFirst;
    for (int32_t i = 0; i < rows; ++i)
        routine(RowOf(*source, i), RowOf(*destination, bottomUp ? rows - 1 - i : i), source->channels, count);
}

void ConvertPlanarRow(const PixelBuf* source, int32_t row, const PixelBuf* destination) {
    if (!Usable(source) || !Usable(destination) || destination->channels != 4) return;
    if (row < 0 || row >= destination->height) return;
    uint32_t count = std::min(source->width, destination->width);
    if (count == 0) return;
    bool sameOrder =
        (source->layout & kLayoutChannelOrderMask) == (destination->layout & kLayoutChannelOrderMask);
    // Stays null for a two-channel source, which no planar table covers, and the call then does
    // nothing.
    PlanarRoutine routine = nullptr;
    if (source->channels == 1)
        routine = Search(kPlanarGrey, *source, *destination);
    else if (source->channels == 3)
        routine = sameOrder ? Search(kPlanarRgb, *source, *destination)
                            : Search(kPlanarRgbSwapped, *source, *destination);
    else if (source->channels == 4)
        routine = sameOrder ? Search(kPlanarRgba, *source, *destination)
                            : Search(kPlanarRgbaSwapped, *source, *destination);
    // The source pointer is passed as it is, without adding row: the caller has already moved it
    // to the line, and rowBytes here leads to the next plane.
    if (routine)
        routine(static_cast<const uint8_t*>(source->data), source->rowBytes, RowOf(*destination, row),
                source->channels, count);
}

void FloatsToHalves(const float* from, uint16_t* to, uint32_t count) {
    if (!from || !to) return;
    // Values are not clamped: 70000.0 is beyond the largest half and becomes infinity.
    for (uint32_t i = 0; i < count; ++i)
        to[i] = Imath::half(from[i]).bits();
}
