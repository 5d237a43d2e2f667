#pragma once
// A loaded bitmap font: the parsed .dfnt file and the atlas texture made from it. Owned by the
// device's font list from a successful load until the device is destroyed.

#include <string>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"

class RDevice_OpenGL;
struct FontKey;
struct GLTexture;

struct BitmapFont {
    // The caller's key (not copied: the caller keeps it alive while the device lives).
    const FontKey* key = nullptr;
    std::string name;
    DfntFont file;
    // The glyph image; null when it could not be made (the font then measures but draws nothing).
    GLTexture* atlas = nullptr;
    RDevice_OpenGL* device = nullptr;
};
