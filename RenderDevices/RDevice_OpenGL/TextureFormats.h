#pragma once
// The device's texture format table: which storage each kind of image data gets. Twenty rows,
// all combinations of (data kind, data bits) = (0, 8), (0, 10), (0, 16), (1, 16), (2, 32) with
// 1 to 4 data channels (channels varying fastest). Two process-wide variants exist, chosen by
// the "FLOAT16RENDERING=" switch; the device start adjusts them to the driver.

#include <cstdint>

struct DeviceCapabilities;

struct TextureFormatRow {
    uint32_t layoutCode;
    uint32_t dataKind; // 0 integer, 1 half float, 2 float
    uint32_t dataBits;
    uint32_t dataChannels;
    uint32_t storageKind; // 0 integer, 1 half float
    uint32_t storageBits;
    uint32_t storageChannels;
};

constexpr int kTextureFormatRows = 20;

// The variant the switch selects now (process-wide; changed only by device start).
TextureFormatRow* ActiveTextureFormats();
// The first row of the active variant with these data bits, channels and kind; null when none.
const TextureFormatRow* FindTextureFormat(uint32_t dataBits, uint32_t dataChannels, uint32_t dataKind);
// The GL internal format of a row's storage: RGBA16 or RGBA16F for 16 bits, else RGBA8.
uint32_t StorageInternalFormat(const TextureFormatRow& row);
// Without float textures, half and float rows store 8-bit integers; without BGRA every layout
// code becomes 4.
void AdjustTextureFormats(TextureFormatRow* rows, const DeviceCapabilities& caps);
// Rebuilds both variants as they are before any device start (for tests).
void ResetTextureFormats();
