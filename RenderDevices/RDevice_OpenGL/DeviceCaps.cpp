/*
 * Turns the driver's vendor, extension and version texts into capability flags, then applies those
 * flags to texture sizes and blend codes. DeriveCapabilities comes first: its caps and alignment
 * are inputs to RoundTextureSize, and its two blend flags match the parameters of
 * BlendStateForCode. Nothing here calls GL or keeps changing state, so equal inputs give equal
 * results.
 */
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/DeviceCaps.h"

#include "script/core/AsciiCase.h"

namespace {

// Gives 16 for 0, 128 for 100 and 5000 for 5000, since sizes beyond the table pass through
// unchanged.
uint32_t NextPowerSize(uint32_t v) {
    static const uint32_t sizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    for (uint32_t s : sizes)
        if (s >= v) return s;
    return v;
}

} // namespace

bool ContainsNoCase(const std::string& text, const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (n == 0) return true;
    if (text.size() < n) return false;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        // Testing k first keeps word[k] in range, and the outer loop's limit does the same for
        // text[i + k].
        while (k < n && AsciiFold(text[i + k]) == AsciiFold(word[k]))
            ++k;
        if (k == n) return true;
    }
    return false;
}

CapabilityResult DeriveCapabilities(const CapabilityInput& in) {
    CapabilityResult r;
    DeviceCapabilities& c = r.caps;
    r.textureAlignment = ContainsNoCase(in.vendor, "nvidia") ? 1 : 64;

    const std::string& ext = in.extensions;
    // Most flags start on and are cleared when the name is missing; bgra starts off and is set
    // when found. Names without a prefix match any vendor's variant, such as GL_ARB_texture_float.
    if (!ContainsNoCase(ext, "texture_float")) c.floatTextures = false;
    if (!ContainsNoCase(ext, "GL_ARB_half_float_pixel")) c.halfFloatPixels = false;
    if (!ContainsNoCase(ext, "texture_non_power_of_two")) c.nonPowerOfTwo = false;
    if (!ContainsNoCase(ext, "texture_rectangle")) {
        // Cleared even if the driver lists non-power-of-two support, because RoundTextureSize
        // looks at noRectangleTextures only when this flag is off.
        c.nonPowerOfTwo = false;
        c.noRectangleTextures = true;
    }
    if (!ContainsNoCase(ext, "pixel_buffer_object")) c.pixelBufferObjects = false;
    if (!ContainsNoCase(ext, "framebuffer_object")) c.offscreenTargets = false;
    if (ContainsNoCase(ext, "GL_EXT_bgra")) c.bgra = true;
    if (!ContainsNoCase(ext, "blend_func_separate")) c.separateBlend = false;
    // "4.5 (Compatibility Profile) Mesa 22.3.6" -> 45, capped to the versions the device knows.
    int major = 0, minor = 0;
    size_t i = 0;
    const std::string& v = in.version;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        major = major * 10 + (v[i++] - '0');
    // One minor digit is read. Text without "digits.digit" at its start sets major to 0, so no
    // known version matches and versionOk becomes false.
    if (i < v.size() && v[i] == '.' && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9')
        minor = v[i + 1] - '0';
    else
        major = 0;
    // Ordered from highest to lowest, as the first match wins: 4.5 gives 2.0, and 1.4 skips two
    // entries to match {1, 4}.
    static const int known[][2] = {{2, 0}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}};
    for (auto& k : known) {
        if (major > k[0] || (major == k[0] && minor >= k[1])) {
            r.glMajor = k[0];
            r.glMinor = k[1];
            break;
        }
    }
    int version = r.glMajor * 10 + r.glMinor;
    if (version < 14) c.blendEquation = false;

    r.versionOk = version >= 13;
    r.warnMissingBuffers = !c.pixelBufferObjects || !c.offscreenTargets;
    return r;
}

void RoundTextureSize(const DeviceCapabilities& caps, int alignment, uint32_t depth, uint32_t* width,
                      uint32_t* height) {
    if (!caps.nonPowerOfTwo) {
        *width = NextPowerSize(*width);
        *height = NextPowerSize(*height);
        // 100x300 has become 128x512 by now; this makes it 512x512.
        if (caps.noRectangleTextures) {
            uint32_t m = *width > *height ? *width : *height;
            *width = *height = m;
        }
    } else if (depth == 0 && alignment > 1) {
        // Adding a - 1 before dividing rounds up: with 64, a side of 65 becomes 128 while 64 stays
        // 64.
        uint32_t a = static_cast<uint32_t>(alignment);
        *width = (*width + a - 1) / a * a;
        *height = (*height + a - 1) / a * a;
    }
}

BlendState BlendStateForCode(int code, bool separateBlend, bool blendEquation) {
    BlendState s;
    // Also switches blending on, so codes that leave it off must not call this.
    auto set = [&s](uint32_t sc, uint32_t dc, uint32_t sa, uint32_t da) {
        s.enabled = true;
        s.srcColour = sc;
        s.dstColour = dc;
        s.srcAlpha = sa;
        s.dstAlpha = da;
    };
    if (separateBlend) {
        s.separate = true;
        // Set even for codes that disable blending, because the subtracting equation of code 6
        // would otherwise stay in GL's state for later draws.
        if (blendEquation) s.resetEquation = GL_FUNC_ADD;
        switch (code) {
        case 0:
        case 12:
            s.enabled = false;
            break;
        case 4:
            set(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            break;
        case 6:
            set(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            // The result is destination minus source; without equation support, the same factors
            // add as in code 4.
            if (blendEquation) s.equation = GL_FUNC_REVERSE_SUBTRACT;
            break;
        // Alpha factors of zero and one leave the destination's alpha unchanged while the colour
        // blends.
        case 9:
            set(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            break;
        case 10:
            set(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
            break;
        case 13:
            set(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE);
            break;
        case 15:
            set(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
            break;
        // Computes s(1 - d) + d(1 - s): 1 over 0 gives 1, and 1 over 1 gives 0.
        case 16:
            set(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_DST_COLOR,
                GL_ONE_MINUS_SRC_COLOR);
            break;
        default:
            set(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
        return s;
    }
    // One pair of factors serves colour and alpha here. Codes 9 and 13, which need them to differ,
    // turn blending off, while 6 and 10 fall to ordinary alpha blending.
    switch (code) {
    case 0:
    case 9:
    case 12:
    case 13:
        s.enabled = false;
        break;
    case 4:
        set(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        break;
    case 15:
        set(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        break;
    case 16:
        set(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        set(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
    return s;
}
