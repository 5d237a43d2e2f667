/*
 * Keeps two process-wide tables that say how GL stores each kind of image data, one with
 * half-float storage for data deeper than 8 bits and one with 8-bit storage throughout. Static
 * initialization fills both, and a lookup searches the one that the float16 switch selects at that
 * moment. AdjustTextureFormats rewrites rows in place, so row pointers stay valid but the storage
 * they describe can change between lookups.
 */
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"

#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/DeviceCaps.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"

namespace {

TextureFormatRow g_halfFloatTable[kTextureFormatRows];
TextureFormatRow g_eightBitTable[kTextureFormatRows];

void BuildTable(TextureFormatRow* rows, bool halfFloat) {
    static const uint32_t kinds[5][2] = {{0, 8}, {0, 10}, {0, 16}, {1, 16}, {2, 32}};
    int i = 0;
    for (auto& kb : kinds) {
        // Rows are numbered by kind, then channels: 10-bit data with 3 channels is row 1 * 4 + 2 =
        // 6, with layout code 4 and, in the half-float table, 16-bit half storage.
        for (uint32_t ch = 1; ch <= 4; ++ch, ++i) {
            bool eightBitData = kb[0] == 0 && kb[1] == 8;
            TextureFormatRow& r = rows[i];
            r.layoutCode = (eightBitData && ch >= 3) ? 8 : 4;
            r.dataKind = kb[0];
            r.dataBits = kb[1];
            r.dataChannels = ch;
            bool half = halfFloat && !eightBitData;
            r.storageKind = half ? 1 : 0;
            r.storageBits = half ? 16 : 8;
            r.storageChannels = 4;
        }
    }
}

bool BuildOnce() {
    ResetTextureFormats();
    return true;
}

[[maybe_unused]] const bool g_built = BuildOnce();

} // namespace

void ResetTextureFormats() {
    BuildTable(g_halfFloatTable, true);
    BuildTable(g_eightBitTable, false);
}

TextureFormatRow* ActiveTextureFormats() {
    return Float16RenderingEnabled() ? g_halfFloatTable : g_eightBitTable;
}

// The kind must be part of the match because 16-bit data has both an integer and a half-float row.
const TextureFormatRow* FindTextureFormat(uint32_t dataBits, uint32_t dataChannels, uint32_t dataKind) {
    const TextureFormatRow* rows = ActiveTextureFormats();
    for (int i = 0; i < kTextureFormatRows; ++i)
        if (rows[i].dataBits == dataBits && rows[i].dataChannels == dataChannels &&
            rows[i].dataKind == dataKind)
            return &rows[i];
    return nullptr;
}

uint32_t StorageInternalFormat(const TextureFormatRow& row) {
    if (row.storageBits == 16) return row.storageKind == 0 ? GL_RGBA16 : GL_RGBA16F;
    return GL_RGBA8;
}

void AdjustTextureFormats(TextureFormatRow* rows, const DeviceCapabilities& caps) {
    for (int i = 0; i < kTextureFormatRows; ++i) {
        if (!caps.floatTextures && (rows[i].dataKind == 1 || rows[i].dataKind == 2)) {
            rows[i].storageKind = 0;
            rows[i].storageBits = 8;
        }
        if (!caps.bgra) rows[i].layoutCode = 4;
    }
}
