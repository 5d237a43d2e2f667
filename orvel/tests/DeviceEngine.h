#pragma once
// Display tests of the toolkit: an OpenGL device and a 2D engine on it, made the current engine,
// with the skin loading and unloading around them.
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderDevice.h"
#include "orvel/Skin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

    // The RGB pixels of a render target, top row first (a target's rows run from the bottom up in
    // its texture, and locking it reads them back); empty when it cannot be locked.
    std::vector<uint8_t> TargetRgb(Sprite* target, int width, int height) {
        return TargetRgbOf(engine, target, width, height);
    }
    // The same through any engine (one opened on a render system's device).
    static std::vector<uint8_t> TargetRgbOf(Engine2D& engine, Sprite* target, int width, int height) {
        std::vector<uint8_t> rgb;
        EngineTextureLock lock;
        if (!engine.Context()->LockTexture(target->texture->handle, &lock, 0)) return rgb;
        // Red, green and blue from the lock's channel order.
        const bool blueFirst = (lock.layoutCode & 12) == 8;
        if (lock.rowPitch >= uint32_t(width * 4))
            for (int y = 0; y < height; ++y) {
                const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = row + x * 4;
                    rgb.insert(rgb.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
                }
            }
        engine.Context()->UnlockTexture(target->texture->handle);
        return rgb;
    }

    RenderDevice device;
    Engine2D engine;
};
