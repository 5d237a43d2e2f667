// make_dfnt <font list> <output folder>: renders each font of the list with FreeType into
// <output folder>/<name>_<size>.dfnt.
//
// What the file holds and how it is chosen (character codes are Latin-1 code points):
// - Codes 32..255 get A, B, C widths: A = the bitmap's left bearing, B = the bitmap's width in
//   pixels, C = the rest of the advance (advance - A - B). Codes the face lacks get FreeType's
//   missing-glyph box.
// - Every glyph cell is B wide and as high as the line box (ascender + descender); the bitmap
//   sits in it at (ascender - bitmap top) rows from the top, so all glyphs share one baseline.
// - Origin x is 0 (the cell starts where the pen stands after A); origin y is the ascender, so
//   that a text drawn at y has its baseline on row y.
// - Metric 0: line height; metric 1 (the top metric): the ascender, so alignment code 1 puts the
//   top of the line at y; metric 2: the height of capitals ("H"), so code 3 puts the top of the
//   capitals at y; metric 3: ascender - capital height, so code 2 centres capitals on y;
//   metric 4: the descender; metric 5: the largest advance.
// - Kerning pairs come from the face's kerning table (FT_Get_Kerning) for every pair of codes
//   32..255 whose amount is not zero; faces with kerning only in OpenType layout tables give
//   none.
// - Alpha glyphs keep one coverage byte per pixel; rgb glyphs are rendered for LCD subpixels
//   and keep three coverage bytes (red, green, blue).
// - Glyphs are packed row by row into an atlas 256 pixels wide (512 from 32 pixels up), one
//   pixel apart; texture rectangles are the cells' edges in atlas coordinates.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"

namespace {

struct FontLine {
    std::string name, face;
    int size = 0;
    bool rgb = false;
};

struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> pixels; // width x rows x (rgb ? 3 : 1)
};

int Pixels26(FT_Pos v) {
    return static_cast<int>(std::lround(v / 64.0));
}

bool LoadGlyph(FT_Face face, unsigned code, bool rgb, Glyph* g) {
    FT_Int32 flags = FT_LOAD_RENDER | (rgb ? FT_LOAD_TARGET_LCD : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Char(face, code, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->rows = static_cast<int>(b.rows);
    g->width = static_cast<int>(rgb ? b.width / 3 : b.width);
    g->advance = Pixels26(slot->advance.x);
    int bytesPerPixel = rgb ? 3 : 1;
    g->pixels.assign(static_cast<size_t>(g->width) * g->rows * bytesPerPixel, 0);
    for (int y = 0; y < g->rows; ++y) {
        const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
        if (rgb || b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(&g->pixels[static_cast<size_t>(y) * g->width * bytesPerPixel], row,
                        static_cast<size_t>(g->width) * bytesPerPixel);
        } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < g->width; ++x)
                g->pixels[static_cast<size_t>(y) * g->width + x] =
                    (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    return true;
}

bool MakeFont(FT_Library library, const FontLine& line, const std::string& folder) {
    std::string path = line.face[0] == '/' ? line.face : "/usr/share/fonts/truetype/" + line.face;
    FT_Face face;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "make_dfnt: cannot open %s\n", path.c_str());
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(line.size));
    int ascender = Pixels26(face->size->metrics.ascender);
    int descender = -Pixels26(face->size->metrics.descender);
    int lineHeight = ascender + descender;

    Glyph glyphs[256];
    int capitals = ascender, widest = 0;
    for (unsigned code = 32; code < 256; ++code) {
        if (!LoadGlyph(face, code, line.rgb, &glyphs[code])) continue;
        widest = std::max(widest, glyphs[code].advance);
        if (code == 'H') capitals = glyphs[code].top;
    }

    DfntFont f;
    f.metrics[0] = Pixels26(face->size->metrics.height);
    f.metrics[1] = ascender;
    f.metrics[2] = capitals;
    f.metrics[3] = ascender - capitals;
    f.metrics[4] = descender;
    f.metrics[5] = widest;
    f.flags = line.rgb ? 1 : 0;
    f.rgb = line.rgb;
    f.firstCode = 32;
    f.lastCode = 255;
    f.originX = 0;
    f.originY = static_cast<float>(ascender);

    // Pack the cells.
    uint32_t atlasWidth = line.size >= 32 ? 512 : 256;
    int x = 1, y = 1, rowHeight = lineHeight;
    int positions[256][2] = {};
    for (int code = 32; code < 256; ++code) {
        int w = glyphs[code].width;
        if (x + w + 1 > static_cast<int>(atlasWidth)) {
            x = 1;
            y += rowHeight + 1;
        }
        positions[code][0] = x;
        positions[code][1] = y;
        x += w + 1;
    }
    uint32_t atlasHeight = static_cast<uint32_t>(y + rowHeight + 1);
    int bytesPerPixel = line.rgb ? 3 : 1;
    f.atlasWidth = atlasWidth;
    f.atlasHeight = atlasHeight;
    f.atlas.assign(static_cast<size_t>(atlasWidth) * atlasHeight * bytesPerPixel, 0);
    for (int code = 32; code < 256; ++code) {
        const Glyph& g = glyphs[code];
        int cx = positions[code][0], cy = positions[code][1];
        f.widths[code][0] = static_cast<float>(g.left);
        f.widths[code][1] = static_cast<float>(g.width);
        f.widths[code][2] = static_cast<float>(g.advance - g.left - g.width);
        f.cellSizes[code][0] = static_cast<uint16_t>(g.width);
        f.cellSizes[code][1] = static_cast<uint16_t>(lineHeight);
        f.rectangles[code][0] = static_cast<float>(cx) / atlasWidth;
        f.rectangles[code][1] = static_cast<float>(cy) / atlasHeight;
        f.rectangles[code][2] = static_cast<float>(cx + g.width) / atlasWidth;
        f.rectangles[code][3] = static_cast<float>(cy + lineHeight) / atlasHeight;
        int dy = ascender - g.top;
        for (int row = 0; row < g.rows; ++row) {
            int ay = cy + dy + row;
            if (ay < cy || ay >= cy + lineHeight)
                continue; // outside the line box (very tall accents): clipped
            std::memcpy(&f.atlas[(static_cast<size_t>(ay) * atlasWidth + cx) * bytesPerPixel],
                        &g.pixels[static_cast<size_t>(row) * g.width * bytesPerPixel],
                        static_cast<size_t>(g.width) * bytesPerPixel);
        }
    }

    if (FT_HAS_KERNING(face)) {
        for (unsigned a = 32; a < 256; ++a) {
            FT_UInt ia = FT_Get_Char_Index(face, a);
            if (!ia) continue;
            for (unsigned b = 32; b < 256; ++b) {
                FT_UInt ib = FT_Get_Char_Index(face, b);
                FT_Vector k;
                if (ib && FT_Get_Kerning(face, ia, ib, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
                    f.pairs.push_back(DfntKerningPair{static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                                      static_cast<float>(k.x / 64.0)});
            }
        }
    }
    FT_Done_Face(face);

    std::vector<uint8_t> bytes = WriteDfnt(f);
    std::string out = folder + "/" + line.name + "_" + std::to_string(line.size) + ".dfnt";
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "make_dfnt: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("make_dfnt: %s (%zu kerning pairs)\n", out.c_str(), f.pairs.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dfnt <font list> <output folder>\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "make_dfnt: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string folder = argv[2];
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "make_dfnt: FreeType does not start\n");
        return 1;
    }
    FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
    bool ok = true;
    std::string text;
    while (std::getline(list, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        FontLine line;
        std::string kind;
        if (!(fields >> line.name >> line.face >> line.size >> kind) || line.size <= 0 ||
            (kind != "alpha" && kind != "rgb")) {
            std::fprintf(stderr, "make_dfnt: bad line: %s\n", text.c_str());
            ok = false;
            continue;
        }
        line.rgb = kind == "rgb";
        ok = MakeFont(library, line, folder) && ok;
    }
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
