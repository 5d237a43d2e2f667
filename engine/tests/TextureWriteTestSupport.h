#pragma once
// Fills a main-memory texture from an image, converting to whatever depth, channel order and row
// pitch the texture's lock gives (rows top first on both sides).
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/RenderSystem.h"
#include "media/formats/PixelBuf.h"
#include "media/formats/PixelConvert.h"

#include <algorithm>

// False when the texture cannot be locked for writing (it keeps what it held).
inline bool WriteImageToTexture(RenderTexture* texture, const PixelBuf& image) {
    TextureLock access;
    if (!texture || !texture->WriteStart(&access, 0)) return false;
    PixelBuf into;
    into.data = access.pixels;
    into.rowBytes = access.rowPitch;
    into.width = uint32_t(std::max(access.width, 0));
    into.height = access.height;
    into.depth = int32_t(access.bitsPerChannel);
    into.channels = int32_t(access.channels);
    into.kind = int32_t(access.kind);
    into.layout = kLayoutTopFirst | access.layoutCode;
    ConvertImage(&image, &into);
    texture->WriteEnd();
    return true;
}
