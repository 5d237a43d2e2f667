#pragma once
// Picture files for the benchmarks: one gradient picture written through the image writer (10-bit
// DPX or JPEG at quality 95) and copied to make a numbered set, so that a set costs one encode.
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The picture, half-float RGBA blue first (the form the DPX writer takes), or 8-bit RGB for the
// JPEG writer.
inline bool WriteBenchPicture(const std::string& path, uint32_t width, uint32_t height, bool dpx) {
    const int32_t channels = dpx ? 4 : 3, depth = dpx ? 16 : 8;
    std::vector<uint8_t> pixels(size_t(width) * height * channels * depth / 8);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = (size_t(y) * width + x) * channels * depth / 8;
            const uint8_t r = uint8_t(x * 255 / width), g = uint8_t(y * 255 / height),
                          b = uint8_t((x ^ y) & 255);
            if (dpx) {
                const uint8_t values[4] = {b, g, r, 255};
                for (int c = 0; c < 4; ++c) { // about value / 512 as a half
                    pixels[at + 2 * c] = uint8_t(values[c] << 2);
                    pixels[at + 2 * c + 1] = uint8_t(0x34 + (values[c] >> 6));
                }
            } else {
                pixels[at] = r, pixels[at + 1] = g, pixels[at + 2] = b;
            }
        }
    ImageInfo image;
    image.data = pixels.data();
    image.rowBytes = int32_t(width * channels * depth / 8);
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.channels = uint16_t(channels);
    image.kind = dpx ? kSampleHalf : kSampleUnsigned;
    image.layout = kLayoutTopFirst | (dpx ? kLayoutBlueFirst : kLayoutRedFirst);
    ImageWriter writer;
    int error = 0;
    if (!writer.SetupFile(path.c_str(), width, height, channels, depth, 95) || !writer.Open(&error) ||
        !writer.Write(&image))
        return false;
    writer.Close();
    return true;
}

// The paths folder/<stem><number, four digits>.<extension> for count numbers from first; the first
// file is written unless it is there, the others are its copies (kept when of its size). Empty
// when the first could not be written.
inline std::vector<std::string> BenchPictureSet(const std::string& folder, const char* stem,
                                                const char* extension, int count, int first, uint32_t width,
                                                uint32_t height, bool dpx) {
    auto name = [&](int number) {
        char text[64];
        std::snprintf(text, sizeof text, "/%s%04d.%s", stem, number, extension);
        return folder + text;
    };
    std::vector<std::string> paths;
    const std::string firstPath = name(first);
    if (!std::filesystem::exists(firstPath) && !WriteBenchPicture(firstPath, width, height, dpx)) return {};
    const auto size = std::filesystem::file_size(firstPath);
    for (int i = 0; i < count; ++i) {
        const std::string path = name(first + i);
        std::error_code error;
        if (i > 0 && (!std::filesystem::exists(path) || std::filesystem::file_size(path, error) != size))
            std::filesystem::copy_file(firstPath, path, std::filesystem::copy_options::overwrite_existing);
        paths.push_back(path);
    }
    return paths;
}
