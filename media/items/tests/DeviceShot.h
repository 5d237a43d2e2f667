#pragma once
// A window on the test display drawn through the render engine's device, for tests that read back
// what the items or the dialogs drew: a 2-D engine on that device, the test skin, one pane of the
// window's size. The device is attached already (to its hidden window, by the fixture): the
// window's surface draws through the device's contexts, which hold the thumbnails' textures.
// Attaching it again to this window would start a context group of its own that does not know them.
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "script/testing/ScreenPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceShot {
public:
    // Opens the window at (40, 40) with the test skin (already written into the current folder);
    // false when the engine or the window does not open. skinReport holds the skin loader's text.
    bool Open(RenderDevice* device, const char* title, int32_t width, int32_t height, uint8_t r, uint8_t g,
              uint8_t b) {
        m_Width = width;
        m_Height = height;
        testing::internal::CaptureStdout();
        const bool opened = m_Display.Open(true, device);
        testing::internal::GetCapturedStdout();
        if (!opened) return false;
        m_Opened = true;
        CurrentEngine = &m_Display;
        m_Window = std::make_unique<Window>(nullptr, &m_Display);
        if (!m_Window->Open(title, 40, 40, uint32_t(width), uint32_t(height), false, 1)) return false;
        m_Sdl = static_cast<SDL_Window*>(m_Window->GetSdlWindow());
        KeepContents(m_Sdl);
        testing::internal::CaptureStdout();
        orvel::LoadSkin("test", true);
        skinReport = testing::internal::GetCapturedStdout();
        m_View = m_Window->AddWinView(title, true);
        m_View->SetClearColour(r, g, b);
        m_View->SetRect(0, 0, width, height);
        return true;
    }
    // Draws with draw until two pictures read back alike (20 s at most); false when they never do.
    bool Grab(const std::function<void()>& draw, std::vector<uint8_t>& rgb) {
        return GrabSettled(
            [&] {
                if (m_View->RenderStart()) {
                    m_Display.Context()->renderStart();
                    draw();
                    m_Display.Context()->renderEnd();
                    m_View->RenderEnd();
                }
                m_Window->Present();
                return ShownRgb(m_Sdl, m_Width, m_Height);
            },
            m_Width, m_Height, rgb, std::chrono::seconds(20));
    }
    ~DeviceShot() {
        if (m_View) m_Window->RemoveWinView(m_View);
        if (m_Sdl) RDevice_OpenGL::ForgetWindow(m_Sdl);
        m_Window.reset();
        if (!m_Opened) return;
        CurrentEngine = nullptr;
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        m_Display.Close();
        testing::internal::GetCapturedStdout();
    }

    std::string skinReport;

private:
    Engine2D m_Display;
    std::unique_ptr<Window> m_Window;
    SDL_Window* m_Sdl = nullptr;
    WinView* m_View = nullptr;
    int32_t m_Width = 0, m_Height = 0;
    bool m_Opened = false;
};
