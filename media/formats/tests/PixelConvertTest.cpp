/*
 * Pins down the pixel converters sample by sample: which format pairs have a routine, how values
 * are scaled, clamped and reordered, and which bytes must stay untouched. Small helpers turn typed
 * values into byte vectors and wrap them in PixelBuf records, which the tests pass to ConvertRow,
 * ConvertImage or ConvertPlanarRow. Destinations start out filled with a marker byte, so a missing
 * write and a stray write both show up in the comparison. The last test covers the float to half
 * conversion alone, against fixed bit patterns and against Imath.
 */
#include "media/formats/PixelConvert.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the values as they lie in memory, so samples wider than a byte come out in the byte order
// of the machine running the test.
template <typename T> Bytes Of(std::initializer_list<T> values) {
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}
Bytes U8(std::initializer_list<uint8_t> v) {
    return Bytes(v);
}
Bytes U16(std::initializer_list<uint16_t> v) {
    return Of(v);
}
Bytes U32(std::initializer_list<uint32_t> v) {
    return Of(v);
}
Bytes F32(std::initializer_list<float> v) {
    return Of(v);
}
// Converts through Imath and stores the low byte first, which is the same layout Of gives 16-bit
// values on a little-endian machine.
Bytes H16(std::initializer_list<float> v) {
    Bytes out;
    for (float f : v) {
        uint16_t bits = Imath::half(f).bits();
        out.push_back(static_cast<uint8_t>(bits));
        out.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return out;
}
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// In the tables below, kind 0 goes with whole numbers, 1 with halves, 2 with 32-bit floats and 3
// with signed samples.
struct Format {
    int32_t depth, kind, channels;
    uint32_t layout;
};
// A 10-bit pixel packs its three channels into one 32-bit word, so the general formula does not
// apply to it. Otherwise three 16-bit channels, for example, give 3 * 16 / 8 = 6 bytes.
size_t PixelBytes(const Format& f) {
    return f.depth == 10 ? 4 : static_cast<size_t>(f.channels) * f.depth / 8;
}
// The record borrows the data pointer, so the vector behind it must stay alive and must not be
// resized while the record is in use. Tests that convert just row 0 may pass a stride of 0.
PixelBuf Buf(const Format& f, void* data, uint32_t width, int32_t height, uint32_t rowBytes) {
    PixelBuf b;
    b.data = data;
    b.rowBytes = rowBytes;
    b.width = width;
    b.height = height;
    b.depth = f.depth;
    b.kind = f.kind;
    b.channels = f.channels;
    b.layout = f.layout;
    return b;
}

constexpr uint32_t R = kLayoutTopFirst | kLayoutRedFirst;
constexpr uint32_t B = kLayoutTopFirst | kLayoutBlueFirst;
// Marks bytes that no converter has written; two of them read as the 16-bit sample 0xCDCD.
// Expected values should avoid it, or a missing write would look like a right one.
constexpr uint8_t kFill = 0xCD;

// One conversion of a single row, with the source and the expected result as raw bytes. The table
// fixes the scaling: 16 to 8 bits keeps the high byte (0x34FF gives 0x34), and 8 to 16 bits moves
// the value into the high byte (0xFF gives 0xFF00, not 0xFFFF). A value of 0.5 gives 128 in 8
// bits, from 127.5, but 511 in 10 bits and 32767 in 16 bits, where the fraction is dropped.
struct RowCase {
    const char* name;
    Format from;
    Bytes source;
    Format to;
    uint32_t width;
    Bytes expected;       // empty: the destination stays as it was
    bool rowOnly = false; // four to three channels: ConvertImage knows no such routine
};

// One table per group; each row converts one row of `width` pixels.
const RowCase kRowCases[] = {
    // G1: one channel to four, opaque alpha of each type.
    {"G1 8", {8, 0, 1, R}, U8({10, 20}), {8, 0, 4, B}, 2, U8({10, 10, 10, 255, 20, 20, 20, 255})},
    {"G1 16", {16, 0, 1, R}, U16({1000}), {16, 0, 4, R}, 1, U16({1000, 1000, 1000, 65535})},
    {"G1 32", {32, 0, 1, R}, U32({7}), {32, 0, 4, R}, 1, U32({7, 7, 7, 0xFFFFFFFFu})},
    {"G1 half", {16, 1, 1, R}, H16({0.5f}), {16, 1, 4, R}, 1, H16({0.5f, 0.5f, 0.5f, 1.0f})},
    {"G1 float", {32, 2, 1, R}, F32({0.25f}), {32, 2, 4, R}, 1, F32({0.25f, 0.25f, 0.25f, 1.0f})},
    {"G1 16 to 8 has no entry", {16, 0, 1, R}, U16({1000}), {8, 0, 4, R}, 1, {}},
    // G2: grey and alpha.
    {"G2 8", {8, 0, 2, R}, U8({10, 99}), {8, 0, 4, R}, 1, U8({10, 10, 10, 99})},
    {"G2 16", {16, 0, 2, R}, U16({1, 2}), {16, 0, 4, B}, 1, U16({1, 1, 1, 2})},
    {"G2 float", {32, 2, 2, R}, F32({0.5f, 0.75f}), {32, 2, 4, R}, 1, F32({0.5f, 0.5f, 0.5f, 0.75f})},
    // G3: three to four, same order.
    {"G3 16", {16, 0, 3, R}, U16({1, 2, 3}), {16, 0, 4, R}, 1, U16({1, 2, 3, 65535})},
    {"G3 32", {32, 0, 3, R}, U32({1, 2, 3}), {32, 0, 4, R}, 1, U32({1, 2, 3, 0xFFFFFFFFu})},
    {"G3 half", {16, 1, 3, R}, H16({0.f, 2.f, -1.f}), {16, 1, 4, R}, 1, H16({0.f, 2.f, -1.f, 1.f})},
    {"G3 float", {32, 2, 3, R}, F32({3.f, 2.f, 1.f}), {32, 2, 4, R}, 1, F32({3.f, 2.f, 1.f, 1.f})},
    {"G3 16 to 8",
     {16, 0, 3, R},
     U16({0x1234, 0xABCD, 0xFF00}),
     {8, 0, 4, R},
     1,
     U8({0x12, 0xAB, 0xFF, 255})},
    {"G3 float to 8",
     {32, 2, 3, R},
     F32({1.5f, -0.2f, 0.5f, kNaN, 1.f, 0.f}),
     {8, 0, 4, R},
     2,
     U8({255, 0, 128, 255, 0, 255, 0, 255})},
    // G4: three to four, swapped order.
    {"G4 8", {8, 0, 3, R}, U8({1, 2, 3}), {8, 0, 4, B}, 1, U8({3, 2, 1, 255})},
    {"G4 16", {16, 0, 3, B}, U16({1, 2, 3}), {16, 0, 4, R}, 1, U16({3, 2, 1, 65535})},
    {"G4 float to 8", {32, 2, 3, R}, F32({1.5f, kNaN, 0.5f}), {8, 0, 4, B}, 1, U8({128, 0, 255, 255})},
    {"G4 16 to 8",
     {16, 0, 3, R},
     U16({0x1234, 0xABCD, 0xFF00}),
     {8, 0, 4, B},
     1,
     U8({0xFF, 0xAB, 0x12, 255})},
    {"G4 half has no entry", {16, 1, 3, R}, H16({1.f, 1.f, 1.f}), {16, 1, 4, B}, 1, {}},
    // G5: same count, same order.
    {"G5 8 copy", {8, 0, 3, R}, U8({1, 2, 3, 4, 5, 6}), {8, 0, 3, R}, 2, U8({1, 2, 3, 4, 5, 6})},
    {"G5 half copy", {16, 1, 4, B}, H16({1.f, 2.f, 3.f, 4.f}), {16, 1, 4, B}, 1, H16({1.f, 2.f, 3.f, 4.f})},
    {"G5 float copy", {32, 2, 1, R}, F32({1.f, 2.f}), {32, 2, 1, R}, 2, F32({1.f, 2.f})},
    {"G5 16 to 8, every sample",
     {16, 0, 3, R},
     U16({0x1200, 0x34FF, 0x5601}),
     {8, 0, 3, R},
     1,
     U8({0x12, 0x34, 0x56})},
    {"G5 float to 8", {32, 2, 4, R}, F32({1.5f, -0.2f, 0.5f, kNaN}), {8, 0, 4, R}, 1, U8({255, 0, 128, 0})},
    {"G5 float to 8 needs four channels", {32, 2, 3, R}, F32({1.f, 1.f, 1.f}), {8, 0, 3, R}, 1, {}},
    {"G5 8 to 16", {8, 0, 4, R}, U8({1, 2, 3, 0xFF}), {16, 0, 4, R}, 1, U16({0x100, 0x200, 0x300, 0xFF00})},
    {"G5 signed has no entry", {16, 3, 4, R}, U16({1, 2, 3, 4}), {16, 3, 4, R}, 1, {}},
    // G6: same count, swapped order (four channels only).
    {"G6 8, a pair and an odd pixel",
     {8, 0, 4, R},
     U8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
     {8, 0, 4, B},
     3,
     U8({3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12})},
    {"G6 16", {16, 0, 4, B}, U16({1, 2, 3, 4}), {16, 0, 4, R}, 1, U16({3, 2, 1, 4})},
    {"G6 float", {32, 2, 4, R}, F32({1.f, 2.f, 3.f, 4.f}), {32, 2, 4, B}, 1, F32({3.f, 2.f, 1.f, 4.f})},
    {"G6 float to 8", {32, 2, 4, R}, F32({1.5f, 0.5f, -0.2f, 1.f}), {8, 0, 4, B}, 1, U8({0, 128, 255, 255})},
    {"G6 needs four channels", {8, 0, 3, R}, U8({1, 2, 3}), {8, 0, 3, B}, 1, {}},
    // G7, G8: four to three.
    {"G7 8", {8, 0, 4, R}, U8({1, 2, 3, 4, 5, 6, 7, 8}), {8, 0, 3, R}, 2, U8({1, 2, 3, 5, 6, 7}), true},
    {"G7 16", {16, 0, 4, B}, U16({1, 2, 3, 4}), {16, 0, 3, B}, 1, U16({1, 2, 3}), true},
    {"G8 8", {8, 0, 4, R}, U8({1, 2, 3, 4}), {8, 0, 3, B}, 1, U8({3, 2, 1}), true},
    // Halves to 10-bit words (first channel at the top) and to 16 bits: each in the order of its
    // destination, clamped to [0, 1], NaN as 0.
    {"G7 half to 10-bit, big-endian",
     {16, 1, 4, R},
     H16({1.f, 0.5f, 0.f, 1.f, 2.f, -1.f, kNaN, 0.f}),
     {10, 0, 3, R},
     2,
     U8({0xFF, 0xDF, 0xF0, 0x00, 0xFF, 0xC0, 0x00, 0x00}),
     true},
    {"G8 half to 10-bit, the other order",
     {16, 1, 4, R},
     H16({1.f, 0.5f, 0.f, 1.f, 2.f, -1.f, kNaN, 0.f}),
     {10, 0, 3, B},
     2,
     U8({0x00, 0x1F, 0xFF, 0xFC, 0x00, 0x00, 0x0F, 0xFC}),
     true},
    {"G7 half to 16, clamped",
     {16, 1, 4, B},
     H16({1.f, 1.5f, 2.f, 0.f, 0.5f, kNaN, -1.f, 0.f}),
     {16, 0, 3, B},
     2,
     U16({65535, 65535, 65535, 32767, 0, 0}),
     true},
    {"G8 half to 16, the other order",
     {16, 1, 4, R},
     H16({1.f, 1.5f, 2.f, 0.f, 0.5f, kNaN, -1.f, 0.f}),
     {16, 0, 3, B},
     2,
     U16({65535, 65535, 65535, 0, 0, 32767}),
     true},
    // No group.
    {"2 to 3 channels", {8, 0, 2, R}, U8({1, 2}), {8, 0, 3, R}, 1, {}},
};

// Runs each table row twice, through ConvertRow and through ConvertImage, into separate
// destinations, so that one call cannot hide that the other wrote nothing.
TEST(PixelConvert, RowTables) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        size_t destinationBytes = PixelBytes(c.to) * c.width;
        // PixelBuf needs a writable pointer, so the converters get a copy; the table's own bytes
        // stay as the reference for the check at the end.
        Bytes source = c.source;
        // Checks the table entry itself: a source of the wrong length would make the converter
        // read past the vector. The destination size is checked the same way below.
        ASSERT_EQ(source.size(), PixelBytes(c.from) * c.width);
        Bytes unchanged(destinationBytes, kFill);
        // An empty expectation stands for a format pair without a routine, where the marker bytes
        // must survive.
        const Bytes& expected = c.expected.empty() ? unchanged : c.expected;
        ASSERT_EQ(expected.size(), destinationBytes);

        Bytes byRow(destinationBytes, kFill);
        PixelBuf from = Buf(c.from, source.data(), c.width, 1, static_cast<uint32_t>(source.size()));
        PixelBuf to = Buf(c.to, byRow.data(), c.width, 1, static_cast<uint32_t>(destinationBytes));
        ConvertRow(&from, 0, &to);
        EXPECT_EQ(byRow, expected);

        Bytes byImage(destinationBytes, kFill);
        to.data = byImage.data();
        ConvertImage(&from, &to);
        // The four to three channel rows must convert by row but leave the destination alone here,
        // so a new whole-image routine for them would need the table's flag changed too.
        EXPECT_EQ(byImage, c.rowOnly ? unchanged : expected);
        EXPECT_EQ(source, c.source) << "the source is never written";
    }
}

// The packed routines take several pixels at a time with wide loads: short rows and the remainder
// of long rows go pixel by pixel and must agree with a plain per-pixel reference. Each source is
// exactly one row long, so a load past its end shows in the sanitizer build.
TEST(PixelConvert, PackedRoutinesAgreeWithPixelByPixel) {
    // Describes a conversion as a permutation, so the reference loop below needs no code per
    // format. The opaque value depends on the sample type: 0xFF and 0xFFFF are the largest whole
    // numbers, and 0x3C00 is 1.0 as a half.
    struct Routine {
        const char* name;
        int32_t depth, kind, sourceChannels;
        uint32_t destinationLayout;
        int order[4];    // destination sample k = source sample order[k]; -1 opaque
        uint32_t opaque; // the opaque sample's value
    } routines[] = {
        {"3 to 4", 8, 0, 3, R, {0, 1, 2, -1}, 0xFF},
        {"3 to 4 swapped", 8, 0, 3, B, {2, 1, 0, -1}, 0xFF},
        {"4 to 4 swapped", 8, 0, 4, B, {2, 1, 0, 3}, 0xFF},
        {"16-bit 3 to 4", 16, 0, 3, R, {0, 1, 2, -1}, 0xFFFF},
        {"half 3 to 4", 16, kSampleHalf, 3, R, {0, 1, 2, -1}, 0x3C00},
    };
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Room for the largest case: 13 pixels of 4 channels at 2 bytes each. Narrower cases take a
    // prefix of it.
    Bytes random13(13 * 4 * 2);
    for (uint8_t& b : random13)
        b = static_cast<uint8_t>(random());
    for (const Routine& r : routines) {
        const uint32_t z = uint32_t(r.depth / 8);
        // Puts 16-bit samples together low byte first. Halves are compared as bit patterns too, so
        // random bytes that happen to form a NaN still compare equal to themselves.
        auto sample = [z](const uint8_t* p) { return z == 1 ? uint32_t(p[0]) : uint32_t(p[0] | p[1] << 8); };
        // Widths 1 to 8 cover short rows and full groups; 13 leaves a remainder whether pixels are
        // taken 2, 4 or 8 at a time.
        for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 13u}) {
            SCOPED_TRACE(std::string(r.name) + ", width " + std::to_string(width));
            Bytes source(random13.begin(), random13.begin() + width * uint32_t(r.sourceChannels) * z);
            // One spare pixel after the row catches a wide store that runs past the end; the
            // vector's own bounds would not show it as a plain comparison.
            Bytes destination((width + 1) * 4 * z, kFill);
            PixelBuf from = Buf({r.depth, r.kind, r.sourceChannels, R}, source.data(), width, 1, 0);
            PixelBuf to = Buf({r.depth, r.kind, 4, r.destinationLayout}, destination.data(), width, 1, 0);
            ConvertRow(&from, 0, &to);
            for (uint32_t x = 0; x < width; ++x)
                for (int k = 0; k < 4; ++k) {
                    int s = r.order[k];
                    // In the swapped three-channel case, pixel 2 and k = 0 give s = 2, so the
                    // sample wanted is number 2 * 3 + 2 = 8 of the source. A negative s has no
                    // source sample and takes the opaque value.
                    uint32_t want = s < 0 ? r.opaque : sample(&source[(x * r.sourceChannels + s) * z]);
                    ASSERT_EQ(sample(&destination[(x * 4 + k) * z]), want)
                        << "pixel " << x << " sample " << k;
                }
            for (uint32_t k = 0; k < 4 * z; ++k)
                EXPECT_EQ(destination[width * 4 * z + k], kFill) << "past the row";
        }
    }
}

// A 2 x 2 source into a 3 x 3 destination: the extra column and row stay; a bottom-up source
// lands upside down through ConvertImage and row for row through ConvertRow.
TEST(PixelConvert, ImageBoundsAndRowOrder) {
    Bytes source = U8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); // rows (1..6) and (7..12)
    struct {
        uint32_t sourceLayout;
        bool wholeImage;
        Bytes firstRow, secondRow;
    } cases[] = {
        {R, true, U8({1, 2, 3, 255, 4, 5, 6, 255}), U8({7, 8, 9, 255, 10, 11, 12, 255})},
        {kLayoutBottomFirst | kLayoutRedFirst, true, U8({7, 8, 9, 255, 10, 11, 12, 255}),
         U8({1, 2, 3, 255, 4, 5, 6, 255})},
        {kLayoutBottomFirst | kLayoutRedFirst, false, U8({1, 2, 3, 255, 4, 5, 6, 255}),
         U8({7, 8, 9, 255, 10, 11, 12, 255})},
    };
    // ConvertImage honours the row order, so with a bottom-up source the bytes 7 to 12 land in
    // destination row 0. ConvertRow uses the same y on both sides and leaves any flipping to its
    // caller.
    for (const auto& c : cases) {
        Bytes destination(3 * 3 * 4, kFill);
        PixelBuf from = Buf({8, 0, 3, c.sourceLayout}, source.data(), 2, 2, 6);
        // The destination stride is 12 bytes for 3 pixels, while the source fills 8 of them; the
        // checks below split each row at that point.
        PixelBuf to = Buf({8, 0, 4, R}, destination.data(), 3, 3, 12);
        if (c.wholeImage) {
            ConvertImage(&from, &to);
        } else {
            for (int32_t y = 0; y < 2; ++y)
                ConvertRow(&from, y, &to);
        }
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 8), c.firstRow);
        // Row 1 starts at byte 12, and its two converted pixels end before byte 20.
        EXPECT_EQ(Bytes(destination.begin() + 12, destination.begin() + 20), c.secondRow);
        // Bytes 8 to 11 and 20 to 23 are the third pixel of rows 0 and 1, which the source is too
        // narrow to reach.
        for (size_t i : {8, 9, 10, 11, 20, 21, 22, 23})
            EXPECT_EQ(destination[i], kFill) << "column 2";
        // Bytes 24 to 35 are row 2, below the last source row.
        for (size_t i = 24; i < 36; ++i)
            EXPECT_EQ(destination[i], kFill) << "row 2";
    }

    // Rows outside the buffers, null buffers and empty sizes write nothing.
    Bytes destination(3 * 3 * 4, kFill);
    Bytes untouched = destination;
    PixelBuf from = Buf({8, 0, 3, R}, source.data(), 2, 2, 6);
    PixelBuf to = Buf({8, 0, 4, R}, destination.data(), 3, 3, 12);
    // Row 3 lies past both heights, 2 in the source and 3 in the destination, and row -1 lies
    // before both.
    ConvertRow(&from, 3, &to);
    ConvertRow(&from, -1, &to);
    ConvertRow(nullptr, 0, &to);
    ConvertImage(&from, nullptr);
    // Each bad record starts as a copy of a valid one with a single field changed, so just that
    // field can be the reason nothing is written.
    PixelBuf empty = from;
    empty.width = 0;
    ConvertImage(&empty, &to);
    PixelBuf noData = from;
    noData.data = nullptr;
    ConvertImage(&noData, &to);
    // One comparison serves all the calls above, since a write by any of them would still be
    // there.
    EXPECT_EQ(destination, untouched);
}

// Checks rows whose channels lie in separate planes. With one or three planes the destination's
// fourth sample keeps its old value, unlike the three to four routines of ConvertRow, which write
// an opaque one.
TEST(PixelConvert, PlanarRows) {
    // Planes 1, 2, 3, 4 apart by 2 bytes (two pixels per plane row).
    Bytes planes8 = U8({1, 2, 10, 20, 30, 40, 50, 60});
    Bytes planes16 = U16({1, 2, 10, 20, 30, 40, 50, 60});
    struct {
        const char* name;
        int32_t depth, channels;
        uint32_t destinationLayout;
        Bytes planes;
        Bytes expected;
    } cases[] = {
        {"P1 keeps alpha", 8, 1, R, planes8, U8({1, 1, 1, kFill, 2, 2, 2, kFill})},
        {"P2 keeps alpha", 8, 3, R, planes8, U8({1, 10, 30, kFill, 2, 20, 40, kFill})},
        {"P3", 8, 3, B, planes8, U8({30, 10, 1, kFill, 40, 20, 2, kFill})},
        {"P4", 8, 4, R, planes8, U8({1, 10, 30, 50, 2, 20, 40, 60})},
        {"P5", 8, 4, B, planes8, U8({30, 10, 1, 50, 40, 20, 2, 60})},
        {"P5 16", 16, 4, B, planes16, U16({30, 10, 1, 50, 40, 20, 2, 60})},
        {"P1 16 keeps alpha", 16, 1, R, planes16, U16({1, 1, 1, 0xCDCD, 2, 2, 2, 0xCDCD})},
        {"2 planes have no group", 8, 2, R, planes8, Bytes(8, kFill)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes planes = c.planes;
        Bytes destination(2 * 4 * c.depth / 8 * 2, kFill); // two rows
        // The stride doubles as the distance between planes: 2 bytes for 8-bit samples and 4 for
        // 16-bit ones.
        PixelBuf from = Buf({c.depth, 0, c.channels, R}, planes.data(), 2, 1, 2 * c.depth / 8);
        PixelBuf to = Buf({c.depth, 0, 4, c.destinationLayout}, destination.data(), 2, 2, 8 * c.depth / 8);
        // Row 1 refers to the destination alone. The source record has one row, and its samples
        // are taken from the start of each plane: 1, 10, 30 and 50 for the first pixel.
        ConvertPlanarRow(&from, 1, &to);
        // Row 0 must keep its marker bytes, which shows that the row number was applied to the
        // destination.
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + to.rowBytes), Bytes(to.rowBytes, kFill));
        EXPECT_EQ(Bytes(destination.begin() + to.rowBytes, destination.end()), c.expected);
    }
}

// Halves just above 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes
// to the even 0x3C00, while 1 + 3 * 2^-11 goes up to 0x3C02. In the same way 65520 lies midway
// between 65504 and 65536 and becomes infinity.
TEST(PixelConvert, FloatsToHalvesRoundsAsTheHalfType) {
    struct {
        float value;
        uint16_t bits;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},     // tie: to even (down)
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02}, // tie: to even (up)
        {std::ldexp(1.0f, -24), 0x0001},            // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},            // tie with zero
        {-std::ldexp(3.0f, -24), 0x8003},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00}, // rounds past the largest half
        {1e6f, 0x7C00},
        {-1e6f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    std::vector<float> from;
    for (const auto& c : cases)
        from.push_back(c.value);
    // NaN goes last and outside the table, because many bit patterns are NaN and no single one can
    // be expected.
    from.push_back(kNaN);
    // The starting value 0x1234 matches no expected result, so an element that was skipped fails
    // its check.
    std::vector<uint16_t> to(from.size(), 0x1234);
    FloatsToHalves(from.data(), to.data(), static_cast<uint32_t>(from.size()));
    // Stops at the table's length and so leaves out the extra NaN element. The second check guards
    // the table itself: the listed bits must also be what Imath gives.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(to[i], cases[i].bits) << cases[i].value;
        EXPECT_EQ(to[i], Imath::half(cases[i].value).bits()) << cases[i].value;
    }
    Imath::half nan;
    nan.setBits(to.back());
    EXPECT_TRUE(nan.isNan());
}

} // namespace
