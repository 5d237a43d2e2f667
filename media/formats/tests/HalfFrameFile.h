#pragma once
// Test and benchmark fixtures: a frame of half floats in red, green, blue, alpha order, rows top
// first, written as an image file through the program's own writer (the DPX writer puts a half
// frame's first three samples into red, green and blue, as a 16-bit render target holds them).
#include "media/formats/ImageWriter.h"

#include <cstdint>
#include <string>

// Writes width x height pixels of four halves each to the file, in the format its extension
// names, 16 bits a channel; false when any step fails, the close included (a full disk may show
// only there).
inline bool WriteHalfFrameFile(const std::string& path, const uint16_t* rgba, uint32_t width,
                               uint32_t height) {
    ImageInfo image;
    image.data = const_cast<uint16_t*>(rgba);
    image.rowBytes = int32_t(width * 8);
    image.width = width;
    image.height = height;
    image.depth = 16;
    image.channels = 4;
    image.kind = kSampleHalf;
    image.layout = kLayoutTopFirst | kLayoutRedFirst;
    ImageWriter writer;
    int error = 0;
    return writer.SetupFile(path.c_str(), width, height, 4, 16, 95) && writer.Open(&error) &&
           writer.Write(&image) && writer.Close();
}
