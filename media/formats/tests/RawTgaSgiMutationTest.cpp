// Damaged raw, label-mask, TGA and SGI files: seeded mutants of small valid files go through
// every reader path (the shared mutation loop). In the sanitizer build this shows that no field
// makes a reader touch bytes outside the file or the target.
#include "ImageReaderMutations.h"
#include "media/formats/ImageTypes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v lowest byte first and pads a short buffer with zeros, the byte order of the raw and
// mask headers built below.
void MutationPut32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void RunReader(const char* name, int32_t type, const char* extension, uint64_t seed, uint32_t count,
               const std::vector<Bytes>& fixtures) {
    ImageMutationOptions options;
    options.loop.name = name;
    options.loop.seed = seed;
    options.loop.count = count;
    options.type = type;
    options.extension = extension;
    // Keeps the messages that readers print about damaged files out of the test log. The text is
    // discarded, but fetching it is still required: it ends the capture, and GoogleTest allows
    // only one stdout capture at a time, so the next call would abort.
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStdout();
}

Bytes Compressed(const Bytes& data) {
    uLongf out = compressBound(uLong(data.size()));
    Bytes packed(out);
    compress2(packed.data(), &out, data.data(), uLong(data.size()), 6);
    packed.resize(out);
    return packed;
}

// Builds a 4 x 3 raw file whose parts all agree, so that a mutant starts from something the
// readers accept and gets past the first checks.
Bytes RawSeed(uint32_t pixelType, uint32_t compression, bool metadata) {
    const uint32_t ps = pixelType == 1 || pixelType == 5 ? 4 : pixelType == 4 || pixelType == 8 ? 16 : 8;
    const uint32_t w = 4, h = 3;
    Bytes f(1024, 0);
    std::memcpy(f.data(), "RAWI", 4);
    // A header of 712 bytes takes in the fields at 700, 704 and 708, which are filled in further
    // down.
    MutationPut32(f, 8, 712);
    MutationPut32(f, 12, 1024);
    MutationPut32(f, 20, w);
    MutationPut32(f, 24, h);
    MutationPut32(f, 28, w * ps);
    MutationPut32(f, 36, pixelType);
    // The window's minima at 40 and 44 stay zero from the initial fill, so together with these
    // maxima it covers the whole image.
    MutationPut32(f, 48, w);
    MutationPut32(f, 52, h);
    f[180] = uint8_t(ps);
    MutationPut32(f, 700, compression);
    Bytes row(w * ps);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t(i * 5);
    for (uint32_t y = 0; y < h; ++y) {
        if (compression == 0) {
            f.insert(f.end(), row.begin(), row.end());
        } else if (compression == 1) {
            const Bytes packed = Compressed(row);
            Bytes size(4);
            MutationPut32(size, 0, uint32_t(packed.size()));
            f.insert(f.end(), size.begin(), size.end());
            f.insert(f.end(), packed.begin(), packed.end());
        } else {
            const uint32_t header = pixelType == 5 ? 1 : pixelType == 8 ? 4 : 2;
            Bytes packet(header, 0);
            // Byte 129 repeats pixel 0 twice and byte 1 announces two literals, pixels 2 and 3,
            // which adds up to the row's 4 pixels. For type 5 such a row takes 1 + 4 + 1 + 8 = 14
            // bytes.
            packet[0] = 128 + 1; // two repeats, then two literals
            f.insert(f.end(), packet.begin(), packet.end());
            f.insert(f.end(), row.begin(), row.begin() + ps);
            packet[0] = 1;
            f.insert(f.end(), packet.begin(), packet.end());
            f.insert(f.end(), row.begin() + 2 * ps, row.end());
        }
    }
    // Has to come after the rows and before the metadata, since it counts everything behind the
    // 1024-byte header. Type 1 uncompressed gives 3 * 4 * 4 = 48.
    MutationPut32(f, 16, compression == 0 ? uint32_t(f.size() - 1024) : 0);
    if (metadata) {
        MutationPut32(f, 704, 712);
        // Taken while the file still ends with the pixel data, so it is the offset at which the
        // metadata block will begin.
        MutationPut32(f, 708, uint32_t(f.size()));
        const std::string text = "{ A = 1, B = { 'x', 'y' } }";
        const Bytes packed = Compressed(Bytes(text.begin(), text.end()));
        Bytes sizes(8);
        MutationPut32(sizes, 0, uint32_t(packed.size()));
        MutationPut32(sizes, 4, uint32_t(text.size()));
        f.insert(f.end(), sizes.begin(), sizes.end());
        f.insert(f.end(), packed.begin(), packed.end());
    }
    return f;
}

TEST(CodecMutation, RawAndMaskFiles) {
    std::vector<Bytes> raw;
    for (uint32_t type = 1; type <= 8; ++type)
        for (uint32_t compression = 0; compression <= 2; ++compression)
            raw.push_back(RawSeed(type, compression, type == 2));
    RunReader("raw", kImageRaw, ".raw", 808, 60, raw);

    Bytes mask(16, 0);
    std::memcpy(mask.data(), "MSK2", 4);
    // 5 x 4 is 20 pixels, while the four runs of 6 cover 24, so even the undamaged mask has a last
    // run that goes past the image.
    MutationPut32(mask, 4, 5);
    MutationPut32(mask, 8, 4);
    for (uint16_t label : {3, 0, 9, 65535}) {
        mask.push_back(uint8_t(label));
        mask.push_back(uint8_t(label >> 8));
        Bytes count(4);
        MutationPut32(count, 0, 6);
        mask.insert(mask.end(), count.begin(), count.end());
    }
    RunReader("msk", kImageMsk, ".msk", 1010, 600, {mask});
}

Bytes TgaSeed(uint8_t imageType, uint8_t bits, uint8_t mapType, uint8_t mapBits) {
    // An 18-byte TGA header followed by the 2-byte id that its first byte announces. The colour
    // map fields give first index 3 and length 4, so the map covers indices 3 to 6; 0x20 puts the
    // first row at the top.
    Bytes f{2, mapType, imageType, 3, 0, 4, 0, mapBits, 0, 0, 0, 0, 4, 0, 3, 0, bits, 0x20, 'i', 'd'};
    // Rounding up by one bit before dividing gives whole bytes per entry: 16 bits make 2, 24 make
    // 3.
    if (mapType) f.insert(f.end(), size_t(4) * ((mapBits + 1) / 8), 0x77);
    const uint32_t bpp = (bits + 1u) / 8;
    for (int row = 0; row < 3; ++row) {
        // Types from 9 on are run-length coded. Each pass stores 3 + 2 = 5 pixels, so three passes
        // give 15 for an image of 12 and the last packet reaches past its end.
        if (imageType >= 9) {
            f.push_back(0x82); // a repeat of 3, then a literal of 2 that runs into the next row
            f.insert(f.end(), bpp, uint8_t(row));
            f.push_back(0x01);
            f.insert(f.end(), 2 * bpp, uint8_t(row + 50));
        } else {
            f.insert(f.end(), 4 * bpp, uint8_t(row * 9));
        }
    }
    return f;
}

// SGI files are big-endian, so the small sizes go into the low bytes at 7, 9 and 11 and their high
// bytes stay zero.
Bytes SgiSeed(uint8_t storage, uint8_t bpc, uint16_t z) {
    const uint16_t w = 4, h = 3;
    Bytes f(512, 0);
    f[0] = 0x01;
    f[1] = 0xDA;
    f[2] = storage;
    f[3] = bpc;
    f[7] = w;
    f[9] = h;
    f[11] = uint8_t(z);
    if (storage == 0) {
        f.resize(512 + size_t(w) * h * z * bpc, 0x42);
        return f;
    }
    // Two tables of h * z four-byte entries come before the packed rows. With z = 3 they take 72
    // bytes, and the first row starts at 584.
    f.resize(512 + size_t(h) * z * 8, 0);
    for (uint32_t i = 0; i < uint32_t(h) * z; ++i) {
        // The row's start has to be read before its packets are pushed, because it is the current
        // end of the file.
        const uint32_t at = uint32_t(f.size());
        for (int b = 0; b < 4; ++b)
            f[512 + 4 * i + b] = uint8_t(at >> (24 - 8 * b));
        // Packet words are as wide as a sample: one byte, or two with the high byte first.
        auto word = [&](uint16_t v) {
            if (bpc == 2) f.push_back(uint8_t(v >> 8));
            f.push_back(uint8_t(v));
        };
        // With bit 0x80 set, the count of 2 copies the next two values, 11 and 12. Without it, a
        // count of 2 repeats 13 twice. That makes the 4 values of a row, and the 0 ends it.
        word(0x80 | 2);
        word(11);
        word(12);
        word(2);
        word(13);
        word(0);
    }
    return f;
}

TEST(CodecMutation, TgaAndSgiFiles) {
    std::vector<Bytes> tga;
    for (uint8_t type : {2, 10})
        for (uint8_t bits : {8, 16, 24, 32})
            tga.push_back(TgaSeed(type, bits, 0, 0));
    // Types 1 and 9 are the colour-mapped forms, plain and run-length, so the pixels stay 8-bit
    // indices while the map's entry size varies.
    for (uint8_t mapBits : {8, 16, 24, 32}) {
        tga.push_back(TgaSeed(1, 8, 1, mapBits));
        tga.push_back(TgaSeed(9, 8, 1, mapBits));
    }
    RunReader("tga", kImageTga, ".tga", 404, 40, tga);

    std::vector<Bytes> sgi;
    for (uint8_t storage : {0, 1})
        for (uint8_t bpc : {1, 2})
            for (uint16_t z : {1, 3, 4})
                sgi.push_back(SgiSeed(storage, bpc, z));
    RunReader("sgi", kImageSgi, ".sgi", 707, 40, sgi);
}

} // namespace
