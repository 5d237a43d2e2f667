#pragma once
// Display tests of the toolkit: an OpenGL device and a 2D engine on it, made the current engine,
// with the skin loading and unloading around them.
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "orvel/Skin.h"

#include <gtest/gtest.h>

#include <string>

class DeviceEngine {
public:
    DeviceEngine() = default;
    DeviceEngine(const DeviceEngine&) = delete;
    DeviceEngine& operator=(const DeviceEngine&) = delete;
    // Unloads the skins, then closes the engine and the device; their console lines are dropped.
    ~DeviceEngine() {
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        if (CurrentEngine == &engine) CurrentEngine = nullptr;
        engine.Close();
        testing::internal::GetCapturedStdout();
        device.Close();
    }

    // Opens both and makes the engine current; false when the device or the engine did not open.
    bool Open() {
        if (!device.Open(0, 3) || !engine.Open(true, &device)) return false;
        CurrentEngine = &engine;
        engine.Context()->AttachWindow(nullptr);
        return true;
    }
    // Loads a skin of the current folder and answers what that printed.
    static std::string LoadSkin(const char* name) {
        testing::internal::CaptureStdout();
        orvel::LoadSkin(name, true);
        return testing::internal::GetCapturedStdout();
    }

    RenderDevice device;
    Engine2D engine;
};
