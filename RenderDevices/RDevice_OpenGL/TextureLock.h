#pragma once
// The record that CPU access to a device texture fills, and that texture creation and the
// information queries fill with what the device allocated.

#include <cstdint>

struct TextureLock {
    void* pixels = nullptr;
    // Bytes from one row to the next: width x channels x (bits / 8).
    uint32_t rowPitch = 0;
    // Bytes from one slice to the next (3D and system-memory paths).
    uint32_t slicePitch = 0;
    int32_t width = 0, height = 0, depth = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t channels = 0;
    // 0 integer, 1 half float, 2 float.
    uint32_t kind = 0;
    // Pixel layout code of the format-table row (4 or 8).
    uint32_t layoutCode = 0;
};
