// Bitmap fonts: loading .dfnt files into fonts with a glyph atlas texture (opcode 29), drawing
// text as one textured quad per glyph (opcode 28) and measuring it with an alignment code
// (TextRectangle, without a command).
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/BitmapFont.h"
#include "RenderDevices/RDevice_OpenGL/FontFiles.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "script/util/Utf8.h"

namespace {

int CharacterCount(const char* text, int length) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    if (length >= 0 && static_cast<size_t>(length) < n) n = static_cast<size_t>(length);
    return static_cast<int>(n);
}

// The glyph drawn for the character at text[i] (of n bytes) and the bytes it takes: a code point
// up to 255 is its own glyph, one above 255 draws '?', and a byte that starts no valid sequence
// draws its Latin-1 glyph.
uint8_t NextGlyph(const char* text, int i, int n, int* used) {
    auto byte = static_cast<uint8_t>(text[i]);
    *used = 1;
    if (byte < 0x80) return byte;
    uint32_t codePoint = 0;
    size_t length = DecodeUtf8(reinterpret_cast<const unsigned char*>(text + i), codePoint);
    if (length == 0 || static_cast<int>(length) > n - i) return byte;
    *used = static_cast<int>(length);
    return codePoint <= 255 ? static_cast<uint8_t>(codePoint) : static_cast<uint8_t>('?');
}

// Walks the glyphs of the text's n bytes, a whole UTF-8 character at a time: for each glyph,
// moves the pen by its A width and the kerning with the glyph before, calls glyph(c, pen) where
// its cell starts, then moves the pen by B + C. Returns the pen after the last glyph.
template <typename Glyph> int WalkGlyphs(const DfntFont& f, const char* text, int n, int pen, Glyph glyph) {
    int previous = -1;
    for (int i = 0; i < n;) {
        int used = 1;
        uint8_t c = NextGlyph(text, i, n, &used);
        pen += static_cast<int>(std::trunc(f.widths[c][0]));
        if (previous >= 0) {
            int first = f.firstPair[previous], last = f.lastPair[previous];
            if (first != -1 && first <= last) {
                for (int k = first; k <= last; ++k)
                    if (f.pairs[k].second == c) {
                        pen += static_cast<int>(std::trunc(std::floor(f.pairs[k].amount)));
                        break;
                    }
            }
        }
        glyph(c, pen);
        pen += static_cast<int>(std::trunc(f.widths[c][1] + f.widths[c][2]));
        previous = c;
        i += used;
    }
    return pen;
}

struct Box {
    int left, top, width, height;
};

// The box the text covers when drawn at (x, y); the 1 x 1 box at (x, y) when nothing is measured.
Box Measure(const BitmapFont* font, const char* text, int length, int x, int y) {
    Box box{x, y, 1, 1};
    int n = CharacterCount(text, length);
    if (!font || !font->atlas || n == 0) return box;
    const DfntFont& f = font->file;
    box.left = static_cast<int>(std::trunc(std::floor(0.0f) + x - f.originX));
    box.top = static_cast<int>(std::trunc(y - f.originY + 1));
    uint8_t last = 0;
    int pen = WalkGlyphs(f, text, n, 0, [&last](uint8_t c, int) { last = c; });
    box.width = static_cast<int>(std::trunc(std::floor(static_cast<float>(pen)) + x - f.originX)) - box.left;
    box.height = static_cast<int>(std::trunc(f.cellSizes[last][1] + y - f.originY + 1)) - box.top;
    return box;
}

} // namespace

BitmapFont* RDevice_OpenGL::FindFont(const char* name, int32_t size) const {
    if (!name) return nullptr;
    for (BitmapFont* f : fonts)
        if (f->size == size && f->name == name) return f;
    return nullptr;
}

bool RDevice_OpenGL::LoadFontNow(ThreadContext* tc, const FontKey* key) {
    if (!key || !key->name) return false;
    if (FindFont(key->name, key->size)) return true;
    auto* font = new BitmapFont;
    if (!LoadDfnt(font, tc, key->name, key->size)) {
        delete font;
        return false;
    }
    fonts.push_back(font);
    return true;
}

bool RDevice_OpenGL::LoadDfnt(BitmapFont* font, ThreadContext* tc, const char* name, int size) {
    std::vector<uint8_t> bytes;
    std::string path = FontFilePath(SkinName(), name, size);
    if (!ReadFontFile(path.c_str(), &bytes)) {
        path = FontFilePath(nullptr, name, size);
        if (!ReadFontFile(path.c_str(), &bytes)) return false;
    }
    const char* problem = nullptr;
    if (!ParseDfnt(bytes.data(), bytes.size(), &font->file, &problem)) {
        LogPrintf(2, "ERROR: font file %s refused: %s\n", path.c_str(), problem ? problem : "damaged");
        return false;
    }
    font->name = name;
    font->size = size;
    font->device = this;
    const DfntFont& f = font->file;

    // Plain 8-bit RGBA atlas of the file's size (no size rounding).
    GLTexture* atlas = CreateTextureRecord(f.atlasWidth, f.atlasHeight, 0, 8, 4, 0, TEX_PLAIN, nullptr);
    font->atlas = atlas;
    if (!atlas) return true;
    TextureLock lock;
    auto* pixels = static_cast<uint8_t*>(WriteStartNow(tc, atlas, &lock, 0));
    if (!pixels) return true;
    const uint8_t* in = f.atlas.data();
    // The file's red, green and blue go where the atlas's pixel format has them.
    const bool blueFirst = atlas->pixelFormat == GL_BGRA;
    for (uint32_t y = 0; y < f.atlasHeight; ++y) {
        uint8_t* out = pixels + static_cast<size_t>(y) * lock.rowPitch;
        for (uint32_t x = 0; x < f.atlasWidth; ++x, out += 4) {
            if (f.rgb) {
                out[blueFirst ? 2 : 0] = in[0];
                out[1] = in[1];
                out[blueFirst ? 0 : 2] = in[2];
                out[3] = 255;
                in += 3;
            } else {
                out[0] = out[1] = out[2] = 255;
                out[3] = *in++;
            }
        }
    }
    WriteEndNow(tc, atlas);
    return true;
}

void RDevice_OpenGL::TextDrawNow(const char* text, int length, int x, int y) {
    BitmapFont* font = FindCurrentFont();
    if (!font) return;
    const DfntFont& f = font->file;
    Box box = Measure(font, text, length, 0, 0);
    box.top += f.metrics[1] - 1;
    if (x + box.left + box.width < viewLeft || y + box.top + box.height < viewTop ||
        x + box.left > viewRight || y + box.top > viewBottom)
        return;
    if (!font->atlas || !textBatch) return;
    int n = CharacterCount(text, length);
    textBatch->Resize(4);
    BindTextured(font->atlas, textMaterial);
    float cy = static_cast<float>(y) - f.originY + 1;
    WalkGlyphs(f, text, n, -1, [&](uint8_t c, int pen) {
        float cx = std::floor(static_cast<float>(pen)) + x - f.originX;
        float w = f.cellSizes[c][0], h = f.cellSizes[c][1];
        const float* r = f.rectangles[c];
        DeviceVertex* v = textBatch->vertices.get();
        const float corners[4][4] = {{cx, cy, r[0], r[1]},
                                     {cx + w, cy, r[2], r[1]},
                                     {cx + w, cy + h, r[2], r[3]},
                                     {cx, cy + h, r[0], r[3]}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = corners[i][0];
            v[i].y = corners[i][1];
            v[i].u0 = corners[i][2];
            v[i].v0 = corners[i][3];
        }
        auto setColour = [v](float r0, float g0, float b0, float a0) {
            for (int i = 0; i < 4; ++i) {
                v[i].r = r0;
                v[i].g = g0;
                v[i].b = b0;
                v[i].a = a0;
            }
        };
        if (f.rgb) {
            // Subpixel glyphs: first darken the background by each channel's coverage, then add
            // the text colour weighted the same way.
            float a = textColour[3];
            ApplyBlendCode(15);
            setColour(a, a, a, a);
            DrawFan(textBatch);
            SetEnabled(GL_BLEND, true);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
        }
        setColour(textColour[0], textColour[1], textColour[2], textColour[3]);
        DrawFan(textBatch);
    });
    UnbindTextured(font->atlas, textMaterial);
}

void RDevice_OpenGL::DestroyFonts() {
    // The atlas textures are in the device's texture list and go with it.
    for (BitmapFont* f : fonts)
        delete f;
    fonts.clear();
}

int TextRectangle(RDevice_OpenGL* device, const char* text, int length, int x, int y, int alignment,
                  int* outLeft, int* outTop, int* outWidth, int* outHeight) {
    const BitmapFont* font = nullptr;
    if (device) {
        // Fonts are heap records added under GLLock and kept while the device lives: only the
        // lookup needs the lock.
        std::scoped_lock lock(GLLock());
        font = device->FindCurrentFont();
    }
    Box box = Measure(font, text, length, x, y);
    if (font) {
        switch (alignment & 0xf0) {
        case 0x10:
            box.left -= box.width >> 1;
            break;
        case 0x20:
            box.left -= box.width;
            break;
        default:
            break;
        }
        const DfntFont& f = font->file;
        int shift = 0;
        switch (alignment & 0x0f) {
        case 1:
            shift = f.metrics[1] - 1;
            break;
        case 2:
            shift = static_cast<int>(static_cast<uint32_t>(f.metrics[1] - f.metrics[3]) >> 1) - 1;
            break;
        case 3:
            shift = f.metrics[2] - 1;
            break;
        default:
            break;
        }
        box.top += shift;
        y += shift;
    }
    if (outLeft) *outLeft = box.left;
    if (outTop) *outTop = box.top;
    if (outWidth) *outWidth = box.width;
    if (outHeight) *outHeight = box.height;
    return y;
}
