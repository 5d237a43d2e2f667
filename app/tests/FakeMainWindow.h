#pragma once
// A stand-in main window for tests: a message handle of this thread that runs MSG_RUN_CALLBACK as
// the main window's procedure does, installed as MainWindowHandle while it lives.
#include "platform/WindowServices.h"
#include "script/core/MessageLayer.h"

class FakeMainWindow {
public:
    FakeMainWindow() {
        m_Handle = CreateMsgHandle(
            [](MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) -> MsgResult {
                if (message != MSG_RUN_CALLBACK || !wParam) return 0;
                reinterpret_cast<void (*)(void*)>(wParam)(reinterpret_cast<void*>(lParam));
                return 1;
            },
            nullptr);
        MainWindowHandle = m_Handle;
    }
    ~FakeMainWindow() {
        MainWindowHandle = 0;
        DestroyMsgHandle(m_Handle);
    }
    FakeMainWindow(const FakeMainWindow&) = delete;
    FakeMainWindow& operator=(const FakeMainWindow&) = delete;

private:
    MsgHandle m_Handle;
};
