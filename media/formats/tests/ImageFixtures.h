#pragma once
// What the image readers' tests share: an 8-bit target buffer with its PixelBuf, and a memory
// image read through the framework's reader handle.
#include "media/formats/ImageFormat.h"

#include <cstdint>
#include <vector>

struct TestTarget {
    std::vector<uint8_t> bytes;
    PixelBuf buf;
    TestTarget(uint32_t width, int32_t height, int32_t channels, uint32_t layout, uint8_t fill = 0xCD) {
        buf.width = width;
        buf.height = height;
        buf.channels = channels;
        buf.depth = 8;
        buf.layout = layout;
        buf.rowBytes = width * channels;
        bytes.assign((size_t)buf.rowBytes * (height > 0 ? height : 0), fill);
        buf.data = bytes.data();
    }
};

// Pre-reads the memory image into info, then decodes it into target (when not null). False when
// the pre-read or the open fails.
inline bool ReadMemoryImage(const std::vector<uint8_t>& file, int32_t type, const char* name, ImageInfo* info,
                            PixelBuf* target) {
    ImageReader handle;
    if (!handle.PreReadMemory(name, type, file.data(), file.size(), info, nullptr, "File", nullptr))
        return false;
    bool opened = handle.OpenMemory(name, type, file.data(), file.size(), nullptr);
    if (opened && target) handle.Read(target, nullptr);
    handle.FreeMemory();
    handle.Close();
    return opened;
}
