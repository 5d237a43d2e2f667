#pragma once
// The fragment shader text of a viewer slot, as a pure function of what it depends on, so that
// the text can be checked without a display and the per-slot cache can compare the inputs.
#include <cstdint>
#include <string>

// A LUT's 3-D texture size; all 0 when the slot has no LUT (or its texture is missing).
struct ViewerLutSize {
    uint32_t width = 0, height = 0, depth = 0;
    bool Present() const { return width && height && depth; }
};

struct ViewerShaderInput {
    int32_t stereoMode = 0; // 0 none, 1 anaglyph, 2 interlaced, ... 8 checkerboard, 9 difference
    int32_t eye = 0;
    bool swapEyes = false;
    ViewerLutSize mediaLut;
    ViewerLutSize viewerLut;
    int32_t channel = 0; // 1 red, 2 green, 3 blue, 4 alpha
    // The colour adjustment is active and applies to this eye.
    bool colorAdjust = false;
    bool keepAlpha = false;
};

std::string BuildViewerShaderText(const ViewerShaderInput& input);

// The 13 colour-adjust values: red gain, offset, gamma; green ...; blue ...; saturation,
// temperature, apply left, apply right. Active when switched on and any value leaves identity.
bool ColorAdjustActive(bool on, const float values[13]);

// The uniform values "gggs", "bbbt" and "ppp" of the 13 colour-adjust values.
struct ColorAdjustUniforms {
    float gggs[4], bbbt[4], ppp[4];
};
ColorAdjustUniforms MakeColorAdjustUniforms(const float values[13]);

// The dissolve weight of a clip at a frame of its track, from the rounded clip points: (in, out,
// dissFront, dissEnd) of the clip, the previous clip's (out, dissEnd) and the next clip's (in,
// dissFront) when they exist.
struct DissolveClip {
    int32_t in = 0, out = 0, front = 0, end = 0;
};
float DissolveWeight(int32_t frame, const DissolveClip& clip, const DissolveClip* previous,
                     const DissolveClip* next);

// The picture quad of a viewer in viewer-local project pixels, centred on (0, 0): corners top
// left, top right, bottom right, bottom left with their texture coordinates; and the mask bars
// that cover what lies outside a crop mask shown at less than full opacity.
struct ViewerQuadCorner {
    float x, y, u, v;
};
struct ViewerMaskBar {
    float x0, y0, x1, y1, alpha;
};
struct ViewerQuad {
    ViewerQuadCorner corners[4];
    ViewerMaskBar bars[4];
    int32_t barCount = 0;
    float width = 0, height = 0; // the fitted size before any crop
};
struct CropMask;
// project (W, H), picture shown (w, h), used texture part (s, t), flip and flop, the crop mask
// (null: none).
ViewerQuad ComputeViewerQuad(float projectWidth, float projectHeight, float width, float height, float usedU,
                             float usedV, bool flip, bool flop, const CropMask* mask);
