#pragma once
// A device on the X display of the test run (Xvfb with Mesa's software renderer in CI), with
// the start pauses recorded instead of slept, windows made for the device's pixel format, and
// pixels read back from the current drawable.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

class GLDeviceTest : public ::testing::Test {
public:
    // Pauses the device asked for, in milliseconds, in order.
    static std::vector<unsigned> pauses;
    static void RecordPause(unsigned ms) { pauses.push_back(ms); }

protected:
    void SetUp() override;
    void TearDown() override;

    // Creates and attaches the device (to its hidden window when none is given).
    void Attach(NativeWindow window = nullptr);
    // A shown GL window of the device's pixel format, destroyed by TearDown.
    NativeWindow MakeWindow(int width, int height);
    // RGBA of the back buffer of the calling thread's current drawable; y counts from the top
    // of a window of the given height.
    std::array<int, 4> ReadPixel(int x, int yFromTop, int windowHeight);
    // What the window shows (read from the X server), alpha 255.
    std::array<int, 4> ShownPixel(NativeWindow window, int x, int yFromTop);

    RDevice_OpenGL* device = nullptr;
    std::vector<NativeWindow> windows;
};

// Compares with a tolerance of two steps per channel.
::testing::AssertionResult PixelNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected);
