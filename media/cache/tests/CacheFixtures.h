#pragma once
// Files and helpers for the frame cache's thread tests: pictures written through the format
// writers, a 10-bit DPX of chosen codes, a cache with real threads that starts without pauses,
// and a look at the cache's lists and counters.
#include "CacheTestAccess.h"

#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Writes a width x height picture through the format's writer: 8-bit RGB whose byte i is
// (i * 13) & 255, or half-float RGBA (blue first) for the DPX writer, which takes the render's
// frames.
inline std::string WriteImage(const TempFolder& folder, const char* name, uint32_t width, uint32_t height) {
    const bool halves = ImageTypeFromName(name) == kImageDpx;
    const int32_t channels = halves ? 4 : 3, depth = halves ? 16 : 8;
    std::vector<uint8_t> pixels((size_t)width * height * channels * depth / 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i * 13);
    if (halves)
        for (size_t i = 0; i + 1 < pixels.size(); i += 2)
            pixels[i + 1] = 0x38; // about 0.5
    ImageInfo image;
    image.data = pixels.data();
    image.rowBytes = (int32_t)(width * channels * depth / 8);
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.channels = (uint16_t)channels;
    image.kind = halves ? kSampleHalf : kSampleUnsigned;
    image.layout = kLayoutTopFirst | (halves ? kLayoutBlueFirst : kLayoutRedFirst);
    std::string path = folder / name;
    ImageWriter writer;
    int error = 0;
    if (!writer.SetupFile(path.c_str(), width, height, channels, depth, 95) || !writer.Open(&error) ||
        !writer.Write(&image))
        return "";
    writer.Close();
    return path;
}

// A big-endian 10-bit RGB DPX of one row whose pixels have the codes given (r, g, b each).
inline std::string WriteTenBitDpx(const std::string& path, const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> b(1920, 0);
    auto u32 = [&](size_t at, uint32_t v) {
        if (b.size() < at + 4) b.resize(at + 4, 0);
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (24 - 8 * i));
    };
    b[0] = 'S', b[1] = 'D', b[2] = 'P', b[3] = 'X';
    u32(4, 1920);
    b[770] = 0, b[771] = 1; // one element
    const uint32_t width = (uint32_t)(codes.size() / 3);
    u32(772, width);
    u32(776, 1);
    b[800] = 50; // RGB
    b[803] = 10;
    for (size_t at = 1408; at <= 1428; at += 4)
        u32(at, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < width; ++i)
        u32(1920 + 4 * i, codes[3 * i] << 22 | codes[3 * i + 1] << 12 | codes[3 * i + 2] << 2);
    std::ofstream(path, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
    return path;
}

// A file of size bytes of a repeating pattern (its folders made).
inline std::string WriteBytes(const std::string& path, uint64_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = (char)((i * 7 + i / 251) & 255);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A cache with real threads, started without the pauses between threads.
inline std::unique_ptr<FileCache> StartCache(int loaders, int threads) {
    SetCachePauseFunction([](unsigned) {});
    return std::make_unique<FileCache>(loaders, threads);
}

// The state of a ready entry once it is ready (0 when it never got there).
inline int WaitReady(FileCache& cache, uint64_t serial, int32_t level = 0) {
    int state = 0;
    WaitFor([&] { return (state = cache.GetState(1, serial, level)) != 0; });
    return state;
}
