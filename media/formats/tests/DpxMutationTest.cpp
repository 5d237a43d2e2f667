// Damaged DPX and Cineon files: seeded mutations of small valid files go through the header
// parse and every decode path. Run in the sanitizer build, this shows that no header field can
// make the reader touch bytes outside the file or the target. PALLEX_MUTATION_SEED picks another
// seed; a failure names the seed and the mutant.
#include "media/formats/DpxCodec.h"
#include "media/formats/tests/CodecMutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
}

std::vector<uint8_t> Seed(bool cineon, bool big, uint8_t depth, uint8_t channels, uint32_t w, uint32_t h) {
    const size_t header = cineon ? 1024 : 1920;
    const uint32_t pixelBytes = DpxSourcePixelBytes(depth, channels);
    std::vector<uint8_t> f(header + size_t(w) * h * pixelBytes);
    for (size_t i = header; i < f.size(); ++i)
        f[i] = uint8_t(i * 37);
    if (cineon) {
        Put32(f, 0, 0x802A5FD7u, big);
        Put32(f, 4, 1024, big);
        f[193] = channels;
        f[198] = depth;
        Put32(f, 200, w, big);
        Put32(f, 204, h, big);
        std::memcpy(f.data() + 820,
                    "2001:02:03\0\0"
                    "04:05:06PST",
                    23);
    } else {
        std::memcpy(f.data(), big ? "SDPX" : "XPDS", 4);
        Put32(f, 4, 1920, big);
        f[big ? 771 : 770] = 1;
        Put32(f, 772, w, big);
        Put32(f, 776, h, big);
        f[800] = channels == 4 ? 51 : 50;
        f[803] = depth;
        Put32(f, 1424, 1920, big);
        Put32(f, 1428, 1080, big);
        Put32(f, 1416, 960, big);
        Put32(f, 1420, 540, big);
        std::memcpy(f.data() + 1432, "scan.dpx", 8);
    }
    return f;
}

TEST(DpxMutation, DamagedFilesStayInsideTheirBuffers) {
    const uint32_t seed = MutationSeed();
    std::vector<std::vector<uint8_t>> seeds;
    for (bool big : {true, false}) {
        for (uint8_t channels : {3, 4}) {
            for (uint8_t depth : {8, 10, 16})
                seeds.push_back(Seed(false, big, depth, channels, 5, 3));
        }
        seeds.push_back(Seed(true, big, 10, 3, 4, 3));
        seeds.push_back(Seed(true, big, 8, 3, 3, 2));
    }
    std::mt19937 rng(seed);
    constexpr int kMutantsPerSeed = 1500;
    for (size_t s = 0; s < seeds.size(); ++s) {
        for (int i = 0; i < kMutantsPerSeed; ++i) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " fixture " << s << " mutant " << i);
            std::vector<uint8_t> f = MakeCodecMutant(seeds[s], rng);
            // The reader never sees more than the block: an exact-size heap copy lets the
            // sanitizer catch one byte too far.
            if (f.size() < 4) continue;
            std::unique_ptr<uint8_t[]> image(new uint8_t[f.size()]);
            std::memcpy(image.get(), f.data(), f.size());
            const DpxMagic magic = DpxReadMagic(image.get());
            if (magic.format == DpxFormat_None) continue;
            std::vector<uint8_t> header(DpxHeaderBytes(magic.format), 0);
            std::memcpy(header.data(), image.get(), std::min(header.size(), f.size()));
            DpxImageFields fields;
            ScriptVal data(SVT_Table), schema;
            testing::internal::CaptureStdout();
            DpxParseHeader(header.data(), magic.format, magic.swap, f.size(), fields, &data, &schema);
            testing::internal::GetCapturedStdout();
            const uint32_t w = std::min<uint32_t>(fields.width, 4096),
                           h = std::min<uint32_t>(fields.height, 4096);
            for (uint32_t depth : {8u, 10u, 16u}) {
                const uint32_t rowBytes = depth == 16 ? w * 8 : w * 4;
                std::unique_ptr<uint8_t[]> target(new uint8_t[std::max<size_t>(size_t(rowBytes) * h, 1)]);
                DpxDecode(image.get(), f.size(), fields, magic.swap,
                          {target.get(), rowBytes, w, int32_t(h), int32_t(depth), 4});
            }
        }
    }
}

} // namespace
