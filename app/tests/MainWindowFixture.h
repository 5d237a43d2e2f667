#pragma once
// The application with its render device and a main window (800 x 600 unless the fixture asks
// for another size) on the test display: opened before each test and torn down after it, with
// what both print held back. A fixture that draws pictures of a render library in the window asks
// for the program's order: the window's engine on the device of the application's render library
// (renderLib). A fixture that adds its own steps runs this SetUp first (and stops
// when it failed) and this TearDown after its own.
#include "app/App_Plx.h"
#include "engine/RenderDevice.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "platform/Window.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class MainWindowFixture : public testing::Test {
public:
    explicit MainWindowFixture(int32_t width = 800, int32_t height = 600, bool onRenderLib = false)
        : m_Width(width), m_Height(height), m_OnRenderLib(onRenderLib) {}

    void SetUp() override {
        testing::internal::CaptureStdout();
        const std::string failed = OpenApplication();
        // What the application printed, shown when it could not open (a window refused where no
        // display was reached says so there).
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(failed.empty()) << failed << "; the application printed:\n" << output;
    }
    // Opens the render engine and the main window; empty when both opened, else what did not.
    std::string OpenApplication() {
        if (m_OnRenderLib) {
            SetFileCacheFactory(&MakeFileCache); // its pictures load through the frame cache
            renderLib = app.AddRenderLib(3);
            if (!renderLib->GetRenderDevice()) return "the render library has no render device";
            if (!app.OpenRenderEngine(true, renderLib->GetRenderDevice()))
                return "no render engine on the render library's device";
        } else {
            if (!device.Open(0, 3)) return "no render device";
            if (!app.OpenRenderEngine(true, &device)) return "no render engine";
        }
        main = app.CreateMainWindow(false, 0, 0, m_Width, m_Height);
        return main ? "" : "no main window";
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        app.Teardown();
        // The application frees its render libraries at its shutdown only.
        if (renderLib) {
            app.renderLibs.erase(std::find(app.renderLibs.begin(), app.renderLibs.end(), renderLib));
            delete renderLib;
            renderLib = nullptr;
            SetFileCacheFactory(nullptr);
        }
        testing::internal::GetCapturedStdout();
        device.Close();
    }

    // The window messages, then the application's input.
    void Pump() {
        DispatchPendingMessages();
        app.ProcessAllInput();
    }
    // Real input through xdotool, asked for again when the window does not hear of it.
    bool Ask(const std::vector<std::string>& args, const std::function<bool()>& heard) {
        return XdotoolUntilHeard(
            args, [this] { Pump(); }, heard);
    }
    // The window's X id, as xdotool takes it.
    static std::string XId(Window* window) {
        return std::to_string(XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow())));
    }
    // The window on the screen first, then the desktop's focus to it; false when either failed.
    bool ShowWithFocus(Window* window) {
        const std::string id = XId(window);
        // Id 0 is no X window (the window layer opens none where no display was reached):
        // xdotool would end on an X error (BadWindow on window 0) that names neither the window
        // nor the test.
        if (id == "0") {
            ADD_FAILURE() << "the window has no X window id to show and focus";
            return false;
        }
        return Xdotool({"windowmap", "--sync", id}) &&
               Ask({"windowfocus", "--sync", id}, [window] { return window->HasFocus(); });
    }

    // Puts the test's runner in place of the first language's; the language record owns it.
    void UseRunner(LanguageRunner* runner) {
        ASSERT_NE(app.languages[0], nullptr);
        delete app.languages[0]->runner;
        app.languages[0]->runner = runner;
    }

    RenderDevice device;
    App_Plx app;
    RenderLib* renderLib = nullptr; // with the program's order only
    Window* main = nullptr;

private:
    int32_t m_Width, m_Height;
    bool m_OnRenderLib;
};
