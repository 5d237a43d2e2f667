#pragma once
// A render library: the render engine's system (its device and its share of the process-wide
// frame cache) on a system folder, for one device kind. The application keeps its libraries in
// opening order; the first one serves everything. This holds what start-up and the frame cache
// budget need of it; the graph libraries and render instances join it with the timeline graph.
//
// Threads: made and closed on the main thread.
#include "engine/RenderSystem.h"

#include <cstdint>
#include <string>

class RenderLib {
public:
    // Opens the render system's device of the kind (not yet attached to a window) and joins or
    // makes the frame cache. A device that does not open leaves GetRenderDevice null.
    RenderLib(const char* systemFolder, int32_t deviceKind);
    // Closes when that has not been done.
    ~RenderLib();
    RenderLib(const RenderLib&) = delete;
    RenderLib& operator=(const RenderLib&) = delete;

    // Releases the render system: its frame cache share, textures, pictures and device.
    void Close();

    RenderSystem* GetRenderSystem() { return &m_System; }
    // The opened device, null when it did not open or after Close.
    RenderDevice* GetRenderDevice() const { return m_Device; }
    // The frame cache, null when none was made or after Close.
    FileCache* GetFrameCache() const { return m_Closed ? nullptr : m_System.frameCache; }

    const std::string systemFolder;
    const int32_t deviceKind;

private:
    RenderSystem m_System;
    RenderDevice* m_Device = nullptr;
    bool m_Closed = false;
};

// The device kind of the process's render libraries (0 until the first library is made).
extern int32_t g_RenderDeviceKind;
