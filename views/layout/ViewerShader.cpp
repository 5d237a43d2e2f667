// The viewer's fragment shader text. The stereo cut lines use GLSL's mod() and plain float
// literals: fmod() and "f"-suffixed numbers are not GLSL, and a driver that refuses them would
// draw nothing at all in the interlaced, checkerboard and difference modes.
#include "views/layout/ViewerShader.h"

#include "settings/base/CropMasks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

namespace {

// Builds the fragment shader text for a viewer and computes the values that go with it: colour
// uniforms, dissolve weight and the quad to draw. The text works on one variable, colorMedia, in a
// fixed order: sample, stereo cut, lookup tables, channel pick, colour adjustment, then dissolve
// and opacity, so each stage sees the result of the one before. The functions keep no state
// between calls; binding the textures and uniforms that the text declares is left to the caller.
void AppendLutLookup(std::string& text, const ViewerLutSize& size, const char* sampler) {
    char line[256];
    // Maps 0..1 onto the centres of the first and last texels. For size 32 the scale is 31/32 and
    // the offset 1/64, so 0 lands on 1/64 and 1 on 63/64. A zero size would divide by zero, which
    // is why callers test Present() first.
    const double w = size.width, h = size.height, d = size.depth;
    std::snprintf(line, sizeof line,
                  "colorMedia.rgb = colorMedia.rgb * vec3( %f, %f, %f ) + vec3( %f, %f, %f );\n", (w - 1) / w,
                  (h - 1) / h, (d - 1) / d, 0.5 / w, 0.5 / h, 0.5 / d);
    text += line;
    text += " colorMedia = texture3D( ";
    text += sampler;
    text += ", colorMedia.rgb ).bgra;\n";
}

} // namespace

std::string BuildViewerShaderText(const ViewerShaderInput& in) {
    std::string text;
    text += "uniform sampler2D tex1;\n"
            "uniform sampler3D tex2;\n"
            "uniform sampler3D tex3;\n"
            "uniform sampler2D tex4;\n"
            "uniform float dissolve;\n"
            "uniform float opacity;\n"
            "uniform vec4 gggs;\n"
            "uniform vec4 bbbt;\n"
            "uniform vec4 ppp;\n"
            "void main()\n{\n"
            " vec4 colorMedia = texture2D( tex1, gl_TexCoord[0].xy );\n";
    // Tells which eye takes the first role in the cut lines and in the colour split of mode 1;
    // swapEyes exchanges the roles.
    const bool first = in.swapEyes ? in.eye == 1 : in.eye == 0;
    // The offset is even, so it keeps the parity of the row: 4.5 gives 0.5 and sets yy, 3.5 gives
    // 1.5 and does not.
    static const char* const rows = " bool yy = mod(gl_TexCoord[1].y+100000.0, 2.0) < 0.75;\n";
    static const char* const columns = " bool xx = mod(gl_TexCoord[1].x+100000.0, 2.0) < 0.75;\n";
    switch (in.stereoMode) {
    case 2:
        text += rows;
        // The two eyes use opposite tests, so with both drawn each row comes from exactly one of
        // them.
        text += first ? " if (yy) discard;\n" : " if (!yy) discard;\n";
        break;
    case 8:
        text += columns;
        text += rows;
        text += first ? " if (xx != yy) discard;\n" : " if (xx == yy) discard;\n";
        break;
    case 9:
        // One eye draws nothing and the other draws the difference against tex4, halved and
        // centred on 0.5: equal values give mid grey, 0.8 against 0.6 gives 0.6.
        if (in.eye == 1)
            text += "discard;\n";
        else
            text += "colorMedia = (colorMedia - texture2D(tex4, gl_TexCoord[0].xy)) * 0.5 + 0.5;";
        break;
    default:
        break;
    }
    if (in.mediaLut.Present()) AppendLutLookup(text, in.mediaLut, "tex2");
    if (in.viewerLut.Present()) AppendLutLookup(text, in.viewerLut, "tex3");
    // The range test guards the table index; channel 0 or anything above 4 leaves the colour as it
    // is.
    if (in.channel > 0 && in.channel <= 4) {
        static const char* const swizzles[] = {".rrra;\n", ".ggga;\n", ".bbba;\n", ".aaaa;\n"};
        text += " colorMedia = colorMedia";
        text += swizzles[in.channel - 1];
    }
    // Gain and offset come first, then the power. The max() is needed because GLSL leaves pow()
    // undefined for a negative base. Then gggs.a mixes between grey at 0 and unchanged at 1, and a
    // positive bbbt.a lowers red and raises blue.
    if (in.colorAdjust) {
        text += " colorMedia = colorMedia * vec4(gggs.r, gggs.g, gggs.b, 1.0) + vec4(bbbt.r, bbbt.g, bbbt.b, "
                "0.0);\n"
                " colorMedia = pow(max(colorMedia, 0.0), ppp);\n"
                "float lum = colorMedia.r * 0.2125 + colorMedia.g * 0.7154 + colorMedia.b * 0.0721;\n"
                "colorMedia = mix(vec4(lum, lum, lum, colorMedia.a), colorMedia, gggs.a);\n"
                "colorMedia = colorMedia * vec4(1.0-bbbt.a, 1.0, 1.0+bbbt.a, 1.0);\n";
    }
    text += in.keepAlpha ? " colorMedia.a *= dissolve;\n" : " colorMedia.a = dissolve;\n";
    if (in.stereoMode == 1) {
        // Without keepAlpha the picture is made opaque here, and dissolve scales the colour
        // channels instead.
        if (!in.keepAlpha) text += " colorMedia.a = 1.0;\n";
        if (first)
            text += " colorMedia.gb = vec2( 0.0, 0.0 );\n colorMedia.r *= dissolve;\n";
        else
            text += " colorMedia.r = 0.0;\n colorMedia.gb *= vec2( dissolve, dissolve );\n";
    }
    text += " colorMedia.a *= opacity;\n gl_FragColor = colorMedia;\n}\n";
    return text;
}

bool ColorAdjustActive(bool on, const float values[13]) {
    static const float identity[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    if (!on || !values) return false;
    for (int i = 0; i < 13; ++i)
        if (values[i] != identity[i]) return true;
    return false;
}

// The first nine values are gain, offset and gamma for red, green and blue in turn; v[9] is the
// saturation and v[10] the red to blue shift.
ColorAdjustUniforms MakeColorAdjustUniforms(const float v[13]) {
    ColorAdjustUniforms u{};
    const float saturation = std::max(v[9], 0.0f);
    u.gggs[0] = v[0], u.gggs[1] = v[3], u.gggs[2] = v[6], u.gggs[3] = saturation;
    u.bbbt[0] = v[1], u.bbbt[1] = v[4], u.bbbt[2] = v[7], u.bbbt[3] = v[10];
    // The shader needs the reciprocal, so a gamma of 2 becomes the exponent 0.5. The floor avoids
    // a division by zero and caps the exponent at about 1000.
    u.ppp[0] = 1.0f / std::max(v[2], 0.001f);
    u.ppp[1] = 1.0f / std::max(v[5], 0.001f);
    u.ppp[2] = 1.0f / std::max(v[8], 0.001f);
    u.ppp[3] = 1.0f;
    return u;
}

float DissolveWeight(int32_t frame, const DissolveClip& clip, const DissolveClip* previous,
                     const DissolveClip* next) {
    int64_t start = 0, stop = 0;
    bool rising = false;
    // The ramp spans both clips of a dissolve. If the previous clip ends at 100 with an end of 10,
    // and this one starts at 100 with a front of 10, it runs from 90 to 110: frame 100 weighs 0.5
    // here, and frame 95 weighs 0.75 in the previous clip. The 64-bit sums keep large frame
    // numbers from overflowing.
    if (clip.in <= frame && frame < int64_t(clip.in) + clip.front) {
        start = previous ? int64_t(previous->out) - previous->end : clip.in;
        stop = int64_t(clip.in) + clip.front;
        rising = true;
    } else if (int64_t(clip.out) - clip.end <= frame && frame < clip.out) {
        start = int64_t(clip.out) - clip.end;
        stop = next ? int64_t(next->in) + next->front : clip.out;
    } else {
        return 1.0f;
    }
    // An empty or reversed span shows the clip in full and avoids dividing by zero.
    if (stop - start <= 0) return 1.0f;
    const double t = double(frame - start) / double(stop - start);
    return float(rising ? t : 1.0 - t);
}

ViewerQuad ComputeViewerQuad(float W, float H, float w, float h, float s, float t, bool flip, bool flop,
                             const CropMask* mask) {
    ViewerQuad quad;
    // Fit the width, or the height when the picture would be taller than the project.
    double u = W, v = w > 0 ? double(h) * W / w : 0.0;
    // A 1440x1080 picture in a 1920x1080 project would be 1440 high at full width, so the height
    // is held at 1080 and the width becomes 1440.
    if (v > H) {
        v = H;
        u = h > 0 ? double(w) * H / h : 0.0;
    }
    quad.width = float(u);
    quad.height = float(v);
    double x0 = 0, y0 = 0, x1 = u, y1 = v;
    double s0 = 0, t0 = 0, s1 = s, t1 = t;
    if (mask && mask->aspectWidth > 0) {
        double E = mask->widthScale * u;
        double F = mask->heightScale * E * mask->aspectHeight / mask->aspectWidth;
        if (E > u && E > 0) {
            F *= u / E;
            E = u;
        }
        if (F > v && F > 0) {
            E *= v / F;
            F = v;
        }
        // The positions share out the space left over: a 2:1 mask at full scale on 1920x1080
        // leaves 120 units of height, and a vertical position of 0.5 puts 60 above.
        const double mx = (u - E) * mask->horizontalPosition;
        const double my = (v - F) * mask->verticalPosition;
        // An opaque mask crops the quad and its texture range by the same fractions; any other
        // opacity keeps the whole picture and lays bars over it.
        if (mask->maskOpacity == 1.0f) {
            if (u > 0 && v > 0) {
                s0 = s * mx / u, s1 = s * (mx + E) / u;
                t0 = t * my / v, t1 = t * (my + F) / v;
            }
            x0 = mx, y0 = my, x1 = mx + E, y1 = my + F;
        } else {
            // The inner bar edges in whole units.
            const double left = std::floor(mx), top = std::floor(my), right = std::floor(mx + E),
                         bottom = std::floor(my + F);
            const float alpha = mask->maskOpacity;
            auto add = [&](double a, double b, double c, double d) {
                quad.bars[quad.barCount++] = {float(a - u / 2), float(b - v / 2), float(c - u / 2),
                                              float(d - v / 2), alpha};
            };
            if (my > 0) add(0, 0, u, top);
            if (my + F < v) add(0, bottom, u, v);
            // The side bars run only between the top and bottom ones, so translucent bars do not
            // overlap in the corners.
            if (mx > 0) add(0, top, left, bottom);
            if (mx + E < u) add(right, top, u, bottom);
        }
    }
    // Only texture coordinates are swapped, so the picture is mirrored while quad and bars stay
    // put.
    if (flip) std::swap(s0, s1);
    if (flop) std::swap(t0, t1);
    const double cx = u / 2, cy = v / 2;
    // Positions are relative to the picture's centre: a width of 1440 runs from -720 to 720.
    quad.corners[0] = {float(x0 - cx), float(y0 - cy), float(s0), float(t0)};
    quad.corners[1] = {float(x1 - cx), float(y0 - cy), float(s1), float(t0)};
    quad.corners[2] = {float(x1 - cx), float(y1 - cy), float(s1), float(t1)};
    quad.corners[3] = {float(x0 - cx), float(y1 - cy), float(s0), float(t1)};
    return quad;
}
