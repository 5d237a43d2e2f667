/*
 * Checks the helpers that feed damaged files to image readers: a mutant must be repeatable from
 * its seed and index, the loop must follow its count, skip list and environment variables, and a
 * whole reader must run through it. For the last check a small reader defined here is registered
 * through a maker function, and the test puts the previous maker back afterwards.
 */
#include "ImageReaderMutations.h"

#include "media/formats/ImageFormat.h"
#include "media/formats/PixelConvert.h"
#include "script/testing/ByteBuilder.h"
#include "script/testing/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(MutationLoop, MutantsAreDeterministicAndVaried) {
    MutationBytes original = ByteBuilder().Text("HEAD", 4).U32BE(640).U16LE(480).Fill(200, 0x55).Get();
    int shorter = 0, longer = 0, changed = 0;
    for (uint64_t i = 0; i < 300; ++i) {
        std::string what, again;
        MutationBytes a = MakeMutant(original, 42, i, &what);
        EXPECT_EQ(MakeMutant(original, 42, i, &again), a) << i;
        EXPECT_EQ(what, again);
        // Each comparison adds 0 or 1, so the counters sort the 300 mutants by kind; a mutant
        // equal to the original adds to none of them.
        shorter += a.size() < original.size();
        longer += a.size() > original.size();
        changed += a.size() == original.size() && a != original;
    }
    EXPECT_GT(shorter, 10);
    EXPECT_GT(longer, 10);
    EXPECT_GT(changed, 100);
    EXPECT_NE(MakeMutant(original, 42, 7, nullptr), MakeMutant(original, 43, 7, nullptr));
}

TEST(MutationLoop, CountSkipAndOneIndex) {
    std::vector<MutationBytes> fixtures = {MutationBytes(32, 1), MutationBytes(16, 2)};
    MutationLoopOptions options;
    options.count = 20;
    options.skip = {3, 4};
    std::vector<MutationBytes> seen;
    auto keep = [&](const MutationBytes& m) { seen.push_back(m); };
    {
        // The null overrides keep variables set outside the test from changing the count expected
        // here.
        ScopedEnv noSeed("PALLEX_MUTATION_SEED", nullptr), noCount("PALLEX_MUTATION_COUNT", nullptr),
            noIndex("PALLEX_MUTATION_INDEX", nullptr);
        // The count applies to each fixture, and skipped indexes are not made up for: (20 - 2) x 2
        // = 36.
        EXPECT_EQ(RunMutationLoop(options, fixtures, keep), 36u);
    }
    ScopedEnv seed("PALLEX_MUTATION_SEED", "9"), index("PALLEX_MUTATION_INDEX", "5");
    seen.clear();
    // With an index set, the count of 20 no longer matters: mutant 5 runs once for each fixture.
    EXPECT_EQ(RunMutationLoop(options, fixtures, keep), 2u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], MakeMutant(fixtures[0], 9, 5, nullptr));
}

// A small reader of "TOYI" images (magic, big-endian width and height, 8-bit grey rows) that the
// loop drives through every path, as it drives each real reader.
class ToyReader : public ImageFormat {
public:
    // Keeps the pointer without copying, so the buffer must outlive the later Mem_PreRead and Read
    // calls.
    bool Mem_Init(const char*, const void* buffer, uint64_t size, MetaData*, const char*,
                  orvel::TagList*) override {
        m_Bytes = static_cast<const uint8_t*>(buffer);
        m_Size = size;
        return ParseHeader();
    }
    bool Mem_PreRead(const char*, MetaData*, const char*, orvel::TagList*) override { return ParseHeader(); }
    void Read(const PixelBuf* target, orvel::TagList*) override {
        // The row stride is 0, so y selects just the target row and the loop itself moves the data
        // pointer on by one source row.
        PixelBuf row{const_cast<uint8_t*>(m_Bytes + 12), 0, width, 1, 8, 1, kSampleUnsigned, 5};
        for (int32_t y = 0; y < (int32_t)height && y < target->height; ++y) {
            ConvertRow(&row, y, target);
            row.data = static_cast<uint8_t*>(row.data) + width;
        }
    }
    bool CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) override { return true; }

private:
    bool ParseHeader() {
        if (!m_Bytes || m_Size < 12 || std::memcmp(m_Bytes, "TOYI", 4) != 0) return false;
        width = (uint32_t)m_Bytes[4] << 24 | m_Bytes[5] << 16 | m_Bytes[6] << 8 | m_Bytes[7];
        height = (uint32_t)m_Bytes[8] << 24 | m_Bytes[9] << 16 | m_Bytes[10] << 8 | m_Bytes[11];
        channels = 1;
        // The size is known to be at least 12 here, so the subtraction cannot wrap, and the 64-bit
        // product cannot overflow.
        return ImageSizeAllowed(width, height, 1, 8) && (uint64_t)width * height <= m_Size - 12;
    }
    const uint8_t* m_Bytes = nullptr;
    uint64_t m_Size = 0;
};

ImageFormat* MakeToyReader(int32_t type) {
    return type == kImageMsk ? new ToyReader : nullptr;
}

TEST(MutationLoop, DrivesAnImageReader) {
    ImageFormatMaker previous = SetImageFormatMakerForTests(MakeToyReader);
    ImageMutationOptions options;
    options.loop.name = "toy reader";
    options.loop.count = 200;
    options.type = kImageMsk;
    options.extension = ".msk";
    ByteBuilder image;
    // 7 x 5 needs exactly the 35 bytes appended below, so losing even one makes ParseHeader fail.
    image.Text("TOYI", 4).U32BE(7).U32BE(5);
    for (int i = 0; i < 35; ++i)
        image.U8((uint8_t)(i * 7));
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, {image.Get()});
    testing::internal::GetCapturedStdout();
    SetImageFormatMakerForTests(previous);
}

} // namespace
