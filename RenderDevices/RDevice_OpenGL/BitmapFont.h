#pragma once
// A loaded bitmap font: the parsed .dfnt file and the atlas texture made from it. Owned by the
// device's font list from a successful load until the device is destroyed.

#include <cstdint>
#include <string>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"

class RDevice_OpenGL;
struct FontKey;
struct GLTexture;

struct BitmapFont {
    // The font's own name and size: callers' keys may be freed and made again (a skin reload),
    // so fonts are matched by value, never by the key's address.
    std::string name;
    int32_t size = 0;
    DfntFont file;
    // The glyph image; null when it could not be made (the font then measures but draws nothing).
    GLTexture* atlas = nullptr;
    RDevice_OpenGL* device = nullptr;
};
