#pragma once
// What the OpenGL device learns about the driver at start, as pure functions of what the driver
// reports, so that every case can be checked without that driver: capability flags, the texture
// size rules that follow from them, and the GL blend state of each device blend code.

#include <cstdint>
#include <string>

// What the driver reports once a context is current.
struct CapabilityInput {
    std::string vendor;
    // The extension text searched case-insensitively for the names below.
    std::string extensions;
    // The driver's GL_VERSION text ("major.minor[.release] vendor-specific").
    std::string version;
};

// The device's capability flags (1 = on), with their start values.
struct DeviceCapabilities {
    bool pixelBufferObjects = true;
    // Off-screen render targets (framebuffer objects).
    bool offscreenTargets = true;
    bool nonPowerOfTwo = true;
    bool noRectangleTextures = false;
    bool floatTextures = true;
    bool halfFloatPixels = true;
    bool bgra = false;
    bool separateBlend = true;
    bool blendEquation = true;
};

struct CapabilityResult {
    // Flags as found (before the start forces PBOs and off-screen targets on).
    DeviceCapabilities caps;
    // The highest of 2.0, 1.5, 1.4, 1.3, 1.2, 1.1 the driver supports (0.0: none).
    int glMajor = 0, glMinor = 0;
    // 1 for NVIDIA drivers, 64 for every other vendor.
    int textureAlignment = 1;
    // False: GL below 1.3, the device cannot start.
    bool versionOk = true;
    // PBOs or off-screen targets missing: the start warns and goes on.
    bool warnMissingBuffers = false;
};

// Derives the flags. The version is read from the driver's own text rather than from the
// extension library, which reports the context's highest version even when the driver
// announces a lower one. Off-screen targets follow framebuffer-object support and the blend
// equation follows GL 1.4 (where glBlendEquation became core), so drivers without the
// Windows-only pbuffer extension or the optional imaging subset still count as complete.
CapabilityResult DeriveCapabilities(const CapabilityInput& input);

// Case-insensitive (ASCII) substring search.
bool ContainsNoCase(const std::string& text, const char* word);

// Adjusts a requested texture size by the capability flags: without non-power-of-two textures
// each side becomes the next of 16..4096 not smaller (above 4096 unchanged), and both become the
// larger of the two when rectangle textures are missing too; with them, 2D sizes round up to a
// multiple of the alignment.
void RoundTextureSize(const DeviceCapabilities& caps, int alignment, uint32_t depth, uint32_t* width,
                      uint32_t* height);

// The GL blend state a device blend code selects. Factors and the equation are GL enum values.
struct BlendState {
    bool enabled = false;
    // With separate blending the alpha factors are set apart from the colour factors.
    bool separate = false;
    uint32_t srcColour = 0, dstColour = 0, srcAlpha = 0, dstAlpha = 0;
    // Set first when the device has separate blending and the blend equation (0: untouched).
    uint32_t resetEquation = 0;
    // Equation set after the factors (0: none).
    uint32_t equation = 0;
};
BlendState BlendStateForCode(int code, bool separateBlend, bool blendEquation);
