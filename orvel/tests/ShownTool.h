#pragma once
// A shown window on the test display for tests that read their pictures back from the X server:
// an OpenGL device bound to the window, the test skin (already written into the current folder),
// a "Full" pane and the main tool window attached to it. Pass is one round of the program's loop
// for the window: its messages, the queued input through the tool window, and a frame.
#include "engine/WinView.h"
#include "orvel/ToolMain.h"
#include "orvel/tests/DeviceEngine.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"

#include <chrono>
#include <functional>
#include <string>

class ShownTool {
public:
    struct FullPane : brelView {};

    // Opens everything at (left, top) on the screen; false when the device or the window does not
    // open. skinReport receives the skin loader's console text.
    bool OpenShown(const char* title, int left, int top, int width, int height) {
        if (!display.device.Open(0, 3) || !display.engine.Open(true, &display.device)) return false;
        CurrentEngine = &display.engine;
        if (!window.Open(title, left, top, uint32_t(width), uint32_t(height), false, 1)) return false;
        sdl = static_cast<SDL_Window*>(window.GetSdlWindow());
        KeepContents(sdl);
        display.engine.Context()->AttachWindow(static_cast<NativeWindow>(window.GetSdlWindow()));
        skinReport = DeviceEngine::LoadSkin("test");
        full = window.AddWinView("Full", true);
        full->SetClearColour(30, 34, 40);
        full->SetRect(0, 0, width, height);
        pane.Bind(full);
        tool = new orvel_ToolMain();
        tool->IncRef();
        MainToolWindow = tool;
        tool->Attach(&pane);
        pane.UpdateLayout();
        return true;
    }
    void CloseShown() {
        if (tool) {
            tool->Unregister();
            tool->DecRef();
            tool = nullptr;
        }
        pane.Bind(nullptr);
        if (full) window.RemoveWinView(full);
        full = nullptr;
    }

    void Pass() {
        DispatchPendingMessages();
        window.GetInput()->ProcessPending();
        if (full->RenderStart()) {
            tool->Draw();
            full->RenderEnd();
        }
        window.Present();
    }
    // Generous: a loaded display takes its time to map a window.
    bool PassUntil(const std::function<bool()>& condition) {
        return WaitFor(
            [&] {
                Pass();
                return condition();
            },
            std::chrono::seconds(20));
    }

    DeviceEngine display;
    Window window{nullptr, &display.engine};
    SDL_Window* sdl = nullptr;
    WinView* full = nullptr;
    FullPane pane;
    orvel_ToolMain* tool = nullptr;
    std::string skinReport;
};
