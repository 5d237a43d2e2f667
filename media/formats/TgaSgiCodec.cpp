/*
 * Decodes TGA and SGI images held in memory into a caller's target, one row at a time. For either
 * format the caller first parses the header, whose fields then steer the decoding; for TGA,
 * TgaDataHolds sits between the two and refuses a file too short for its claimed size. TGA data is
 * read in sequence through BlockStream, as a packet can only be found by reading those before it,
 * while SGI rows are found by computed or stored offsets and can be skipped. Rows leave through
 * ConvertRow for interleaved pixels and ConvertPlanarRow for separate channel planes.
 */
#include "media/formats/TgaSgiCodec.h"

#include "media/formats/ImageFormat.h"
#include "media/formats/PixelConvert.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads from a memory block as a stream does: what the block does not hold reads as zero.
struct BlockStream {
    const uint8_t* data;
    uint64_t size;
    uint64_t position = 0;

    void Read(uint8_t* to, uint64_t n) {
        // Skip can move position past the end, so it is compared with size before the subtraction,
        // which would otherwise wrap.
        const uint64_t have = position < size ? std::min(n, size - position) : 0;
        if (have) std::memcpy(to, data + position, have);
        if (have < n) std::memset(to + have, 0, n - have);
        // Counts the bytes asked for, not those found, so that position >= size tells TgaDecode
        // that the data has run out.
        position += n;
    }
    uint8_t Byte() {
        uint8_t b;
        Read(&b, 1);
        return b;
    }
    void Skip(uint64_t n) { position += n; }
};

void Say(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

uint16_t BigEndian16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// ---- TGA -----------------------------------------------------------------------------------------

bool TgaParseHeader(const uint8_t* block, uint64_t size, TgaHeader& h) {
    uint8_t raw[18];
    BlockStream in{block, block ? size : 0};
    in.Read(raw, 18);
    h.idLength = raw[0];
    h.colourMapType = raw[1];
    h.imageType = raw[2];
    h.mapFirst = uint16_t(raw[3] | raw[4] << 8);
    h.mapLength = uint16_t(raw[5] | raw[6] << 8);
    h.mapBits = raw[7];
    h.width = uint16_t(raw[12] | raw[13] << 8);
    h.height = uint16_t(raw[14] | raw[15] << 8);
    h.pixelBits = raw[16];
    h.descriptor = raw[17];
    // Rounds 15 bits up to 2 bytes, the same as 16; 24 gives 3, 32 gives 4, and anything below 7
    // bits gives 0, which TgaDataHolds refuses.
    h.channels = (uint32_t(h.pixelBits) + 1) / 8;
    h.runLength = h.imageType == 9 || h.imageType == 10 || h.imageType == 11;

    if (h.width == 0 || h.height == 0) LogPrintf(2, "ERROR: tga illegal dimensions!\n");
    if (h.imageType == 1 || h.imageType == 9) {
        if (h.colourMapType != 1) LogPrintf(2, "ERROR: colormapped tga image has no palette\n");
        if (uint32_t(h.mapFirst) + h.mapLength > 256)
            LogPrintf(2, "ERROR: colormapped image has > 256 colors\n");
    }
    if ((h.imageType == 3 || h.imageType == 11) && h.pixelBits != 8) Say("mono image is not 8 bits/pixel.\n");
    switch (h.imageType) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        break;
    default:
        Say("targa unsupported format\n");
    }
    // The complaints above do not change the result; only the size rule does.
    return ImageSizeAllowed(h.width, h.height, h.channels, 8);
}

namespace {

// Bytes of the colour map that lie between the ID field and the pixels.
uint64_t TgaMapBytes(const TgaHeader& h) {
    // A map of 256 entries of 15 bits takes 2 x 256 = 512 bytes.
    return h.colourMapType != 0 ? uint64_t((uint32_t(h.mapBits) + 1) / 8) * h.mapLength : 0;
}

} // namespace

bool TgaDataHolds(const TgaHeader& h, uint64_t size) {
    if (h.channels == 0) {
        LogPrintf(2, "ERROR: tga pixels of %u bits are not supported\n", unsigned(h.pixelBits));
        return false;
    }
    // Where the pixels begin; a file that ends before that has 0 bytes of data rather than a
    // wrapped difference.
    const uint64_t start = 18 + uint64_t(h.idLength) + TgaMapBytes(h);
    const uint64_t data = size > start ? size - start : 0;
    const uint64_t pixels = uint64_t(h.width) * h.height;
    // The packet count is capped before it is multiplied, so that the bound cannot wrap.
    const uint64_t most =
        h.runLength ? std::min<uint64_t>(data / (1 + h.channels), UINT64_MAX / 128) * 128 : data / h.channels;
    // For example, 1000 bytes of run-length data at 4 bytes per pixel hold at most 1000 / 5 = 200
    // packets, so 25600 pixels; uncompressed they hold 250.
    if (pixels <= most) return true;
    LogPrintf(2,
              "ERROR: tga file is damaged: its %llu bytes of pixel data cannot hold the %u x %u pixels its "
              "header claims\n",
              (unsigned long long)data, unsigned(h.width), unsigned(h.height));
    return false;
}

void TgaDecode(const uint8_t* block, uint64_t size, const TgaHeader& h, const PixelBuf& target,
               uint32_t* palette) {
    BlockStream in{block, block ? size : 0};
    in.Skip(18 + uint64_t(h.idLength));

    if (h.colourMapType != 0) {
        const uint32_t entryBytes = (uint32_t(h.mapBits) + 1) / 8;
        // Entries of 7 to 34 bits come to 1 to 4 bytes, which fit e below.
        const bool usable = h.mapBits >= 7 && entryBytes >= 1 && entryBytes <= 4;
        if (!usable) Say("bad colormap depth\n");
        if (h.imageType != 1 && h.imageType != 9) {
            // The map colours nothing here but still lies before the pixels, so it must be stepped
            // over.
            in.Skip(TgaMapBytes(h));
        } else if (usable) {
            if (palette) std::fill(palette, palette + 256, 0u);
            for (uint32_t i = h.mapFirst; i < uint32_t(h.mapFirst) + h.mapLength; ++i) {
                uint8_t e[4];
                in.Read(e, entryBytes);
                uint32_t colour = 0;
                switch (entryBytes) {
                case 1:
                    // One byte fills all four parts: 0x40 gives 0x40404040, alpha included.
                    colour = uint32_t(e[0]) * 0x01010101u;
                    break;
                case 2: {
                    const uint32_t v = uint32_t(e[0] | e[1] << 8);
                    // Five bits per colour, moved up without filling the low three: 31 becomes
                    // 248, and v = 0x7FFF gives 0xFFF8F8F8.
                    const uint32_t b = (v & 31) << 3, g = (v >> 5 & 31) << 3, r = (v >> 10 & 31) << 3;
                    colour = 0xFF000000u | r << 16 | g << 8 | b;
                    break;
                }
                case 3:
                    colour = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
                    break;
                default:
                    colour = uint32_t(e[3]) << 24 | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
                }
                // A map that runs past 256 entries is read to its end but fills only the table.
                if (palette && i < 256) palette[i] = colour;
            }
        } else {
            in.Skip(TgaMapBytes(h));
        }
    }

    const uint32_t bpp = h.channels;
    if (!target.data || target.height <= 0 || bpp == 0 || h.width == 0) return;
    std::vector<uint8_t> row(size_t(h.width) * 2 * bpp);
    std::vector<uint8_t> repeated(bpp);
    PixelBuf source;
    source.data = row.data();
    source.rowBytes = 0;
    source.width = h.width;
    source.height = 1;
    source.depth = 8;
    source.channels = int32_t(bpp);
    source.kind = kSampleUnsigned;
    source.layout = kLayoutBlueFirst;
    // A one-row view of the target: convert points its data at the row wanted, so the row index
    // passed on is 0.
    PixelBuf line = target;
    line.rowBytes = 0;
    line.height = 1;
    line.layout = kLayoutBlueFirst;

    // Packets run on from one row into the next.
    uint32_t left = 0;
    bool repeat = false;
    const bool topFirst = h.descriptor & 0x20;
    // Places file row i in the target: with a height of 4 and bottom-up order, row 0 goes to
    // target row 3. A row the target lacks is dropped only here, after its packets were read,
    // because the next row continues from them.
    auto convert = [&](uint32_t i) {
        const uint32_t r = topFirst ? i : h.height - 1 - i;
        if (r >= uint32_t(target.height)) return;
        line.data = static_cast<uint8_t*>(target.data) + uint64_t(r) * target.rowBytes;
        ConvertRow(&source, 0, &line);
    };
    for (uint32_t i = 0; i < h.height; ++i) {
        // Pixels of a packet may still be due when the data has ended, so left must be 0 as well;
        // a repeat packet needs no more data.
        if (in.position >= in.size && left == 0) {
            // Everything from here on reads as zero: convert one zero row into the target rows
            // that are left, instead of reading a header's worth of zeros pixel by pixel.
            std::fill(row.begin(), row.end(), 0);
            for (; i < h.height; ++i)
                convert(i);
            return;
        }
        if (h.runLength) {
            for (uint32_t x = 0; x < h.width; ++x) {
                if (left == 0 && in.position >= in.size) {
                    // The data ran out inside the row: the rest of it is zero, and so are the
                    // rows after it.
                    std::fill(row.begin() + long(size_t(x) * bpp), row.end(), 0);
                    break;
                }
                if (left == 0) {
                    const uint8_t packet = in.Byte();
                    repeat = packet & 0x80;
                    // The low seven bits hold the count less one: 0x85 repeats one pixel 6 times,
                    // 0x05 announces 6 separate pixels.
                    left = (packet & 0x7F) + 1u;
                    if (repeat) in.Read(repeated.data(), bpp);
                }
                uint8_t* px = row.data() + size_t(x) * bpp;
                if (repeat)
                    std::memcpy(px, repeated.data(), bpp);
                else
                    in.Read(px, bpp);
                --left;
            }
        } else {
            in.Read(row.data(), uint64_t(h.width) * bpp);
        }
        convert(i);
    }
}

// ---- SGI -----------------------------------------------------------------------------------------

bool SgiParseHeader(const uint8_t* block, uint64_t size, SgiHeader& h) {
    // The null and size tests come before the first access, so the header fields below can be read
    // without further checks.
    if (!block || size < 512 || BigEndian16(block) != 474) return false;
    if (block[2] == 0 || block[2] == 1) h.storage = block[2];
    h.bytesPerChannel = block[3];
    h.width = BigEndian16(block + 6);
    h.height = BigEndian16(block + 8);
    h.zSize = BigEndian16(block + 10);
    // Planes are stored one after another, so further ones can be left out without moving the
    // first four.
    h.channels = std::min<uint32_t>(h.zSize, 4);
    h.depth = int32_t(8 * h.bytesPerChannel);
    if (h.bytesPerChannel != 1 && h.bytesPerChannel != 2) {
        std::printf("Invalid bytes per pixel (%d bytes) \n", int(h.bytesPerChannel));
        std::fflush(stdout);
    }
    return ImageSizeAllowed(h.width, h.height, h.channels, uint64_t(h.depth));
}

namespace {

// One run-length row of one channel into its plane; stops at the row's width and the block's end.
void SgiRunLengthRow(const uint8_t* block, uint64_t size, uint64_t at, uint32_t bpc, uint32_t width,
                     uint8_t* plane) {
    uint32_t x = 0;
    // Gives a sample in the machine's byte order; a 16-bit packet word is read the same way, with
    // count and flag in its low byte.
    auto sample = [&](uint64_t p) -> uint16_t { return bpc == 1 ? block[p] : BigEndian16(block + p); };
    auto put = [&](uint16_t v) {
        if (bpc == 1)
            plane[x] = uint8_t(v);
        else
            std::memcpy(plane + 2 * size_t(x), &v, 2);
        ++x;
    };
    while (x < width && at + bpc <= size) {
        const uint16_t word = sample(at);
        at += bpc;
        const uint32_t count = word & 0x7F;
        if (count == 0) return;
        // Here the high bit marks separate samples, the reverse of TGA: 0x83 is followed by three
        // samples to copy, 0x03 by one sample to repeat three times.
        if (word & 0x80) {
            for (uint32_t i = 0; i < count && x < width && at + bpc <= size; ++i, at += bpc)
                put(sample(at));
        } else {
            if (at + bpc > size) return;
            const uint16_t v = sample(at);
            at += bpc;
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(v);
        }
    }
}

} // namespace

void SgiDecode(const uint8_t* block, uint64_t size, const SgiHeader& h, const PixelBuf& target) {
    const uint32_t bpc = h.bytesPerChannel;
    if (!block || !target.data || target.height <= 0 || (bpc != 1 && bpc != 2) || h.channels == 0 ||
        h.width == 0 || h.height == 0)
        return;
    const uint64_t rowBytes = uint64_t(bpc) * h.width;
    std::vector<uint8_t> planes(rowBytes * h.channels, 0);
    PixelBuf source;
    source.rowBytes = uint32_t(rowBytes);
    source.width = h.width;
    source.height = 1;
    source.depth = h.depth;
    source.channels = int32_t(h.channels);
    source.kind = kSampleUnsigned;
    source.layout = kLayoutRedFirst;
    // File row r is counted from the bottom: with a height of 100, r = 0 is target row 99. The
    // 64-bit difference can be compared with the signed target height.
    auto convert = [&](uint32_t r) {
        const int64_t row = int64_t(h.height) - 1 - r;
        if (row < target.height) ConvertPlanarRow(&source, int32_t(row), &target);
    };

    if (h.storage == 1) {
        // Start offsets: one big-endian word per row and stored channel after the header.
        source.data = planes.data();
        for (uint32_t r = 0; r < h.height; ++r) {
            if (int64_t(h.height) - 1 - r >= target.height) continue; // a row the target does not have
            for (uint32_t c = 0; c < h.channels; ++c) {
                // With a height of 100, row 2 of channel 1 has its entry at 512 + 4 x 102 = 920.
                const uint64_t entry = 512 + 4 * (uint64_t(r) + uint64_t(c) * h.height);
                if (entry + 4 > size) continue;
                SgiRunLengthRow(block, size, BigEndian32(block + entry), bpc, h.width,
                                planes.data() + c * rowBytes);
            }
            convert(r);
        }
        return;
    }

    const uint64_t planeBytes = rowBytes * h.height;
    for (uint32_t r = 0; r < h.height; ++r) {
        if (int64_t(h.height) - 1 - r >= target.height) continue;
        // Only rows whose every plane row lies inside the block.
        const uint64_t last = 512 + (h.channels - 1) * planeBytes + uint64_t(r) * rowBytes + rowBytes;
        // The row of the last plane ends furthest on, so testing it covers the others.
        if (last > size) continue;
        const uint8_t* first = block + 512 + uint64_t(r) * rowBytes;
        // 8-bit samples need no byte swap and are converted straight from the block; the planes
        // are then planeBytes apart, which rowBytes tells the converter.
        if (bpc == 1) {
            source.data = const_cast<uint8_t*>(first); // read only
            source.rowBytes = uint32_t(planeBytes);
        } else {
            // 16-bit samples are stored high byte first, so each is turned into the machine's
            // order in planes before the conversion.
            for (uint32_t c = 0; c < h.channels; ++c) {
                const uint8_t* from = first + c * planeBytes;
                uint8_t* to = planes.data() + c * rowBytes;
                for (uint32_t x = 0; x < h.width; ++x) {
                    const uint16_t v = BigEndian16(from + 2 * size_t(x));
                    std::memcpy(to + 2 * size_t(x), &v, 2);
                }
            }
            source.data = planes.data();
            source.rowBytes = uint32_t(rowBytes);
        }
        convert(r);
    }
}
