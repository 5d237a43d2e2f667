#pragma once
// The script panes' tests: an application with its main window on the test display, a script
// editor window and a watch window made by the application, keys put into a window's input queue
// and handled as the application's input step does, and the window passes of the main loop run
// by the test. The application's file requesters are answered by a scripted requester.
#include "project/EditHistory.h"
#include "app/App_Plx.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "platform/dialogs/Requester.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TempFolder.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitFor.h"
#include "scripting/panes/DebugState.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scriptpane_test {

inline intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// The script server of the process: a debug run's worker binds to the application object
// through it, as in the program. This program is a scripting host registered with its own
// private server.
class ScriptServerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("PALLEX_PYTHON_LIBRARY", "libpallex-no-python.so", 1);
        m_Folder = std::make_unique<TempFolder>();
        const std::string sockets = m_Folder->MakeFolder("sockets");
        chmod(sockets.c_str(), 0700);
        servertest::UsePrivateServer(sockets, m_Folder->MakeFolder("data"));
        static ScriptConfig config{1,
                                   SCRIPTCONFIG_NETWORK,
                                   "ScriptPaneTest",
                                   nullptr,
                                   &TestHostApp::AllowRestricted,
                                   &TestHostApp::GetHostObject,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
        InitScripting(config);
        TestHostApp::Get();
        StartScripting(nullptr, ScriptVal());
    }
    void TearDown() override {
        StopScripting();
        CleanupScripting();
        m_Folder.reset();
    }

private:
    std::unique_ptr<TempFolder> m_Folder;
};

class PaneFixture : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        testing::internal::CaptureStdout();
        ASSERT_TRUE(device.Open(0, 3));
        ASSERT_TRUE(app.OpenRenderEngine(true, &device));
        app.CreateMainWindow(false, 0, 0, 800, 600);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(app.MainWindow(), nullptr);
        DispatchPendingMessages();
        ASSERT_NE(GetScriptPaneHost(), nullptr);
        SetRequester(&requester);
    }
    void TearDown() override {
        // A debug run still going ends: its pane lets it go when the windows close.
        WaitFor([] {
            PumpMsgs();
            return !DeferredScriptsSuspended();
        });
        testing::internal::CaptureStdout();
        SetHoverWindow(nullptr);
        app.Teardown();
        ResetSharedInputState();
        testing::internal::GetCapturedStdout();
        SetRequester(nullptr);
        device.Close();
        // The runs' edit records go with the test.
        TruncateUndoHistory(0);
    }

    void OpenEditor() {
        editorWindow = app.CreateWindow(WK_ScriptEditor, "test");
        ASSERT_NE(editorWindow, nullptr);
        editor = app.FindScriptEditor(editorWindow, nullptr);
        ASSERT_NE(editor, nullptr);
        Pass();
        ASSERT_NE(editor->GetNativeHandle(), nullptr);
    }
    // The watch window that Ctrl+W finds open.
    void OpenWatchWindow() {
        watchWindow = app.OpenScriptWatch();
        ASSERT_NE(watchWindow, nullptr);
        watch = app.FindScriptEditor(watchWindow, nullptr);
        ASSERT_NE(watch, nullptr);
        ASSERT_EQ(watch->mode, SPM_Watch);
        Pass();
    }
    void SetScript(const std::string& text) {
        editor->ClearText();
        editor->AppendText(text.c_str());
    }
    void Caret(int line) { editor->SendEditor(SCI_GOTOLINE, uintptr_t(line)); }

    void Post(Window* window, uint32_t message, MsgWParam wParam, MsgLParam lParam = 0) {
        window->GetInput()->TranslateMessage(window, window->GetHandle(), message, wParam, lParam, nullptr);
    }
    // A key with modifiers held around it (1 Shift, 2 Ctrl) in the hovered window; `step` runs
    // after each application of the queue, which goes up to the next event nobody took, as each
    // pass does.
    void PressKey(Window* window, uint32_t modifiers, uint32_t key, const std::function<void()>& step) {
        SetHoverWindow(window);
        if (modifiers & 1) Post(window, MSG_KEYDOWN, VK_SHIFT);
        if (modifiers & 2) Post(window, MSG_KEYDOWN, VK_CONTROL);
        Post(window, MSG_KEYDOWN, key);
        Post(window, MSG_KEYUP, key);
        if (modifiers & 2) Post(window, MSG_KEYUP, VK_CONTROL);
        if (modifiers & 1) Post(window, MSG_KEYUP, VK_SHIFT);
        while (window->GetInput()->QueueLength() > 0) {
            window->GetInput()->ProcessPending();
            step();
        }
    }
    // PressKey with the pointer over the window's last pane, and the application's input step for
    // the window after each application of the queue.
    void Key(Window* window, uint32_t modifiers, uint32_t key) {
        WinView* pane = window->winViews.back();
        SetHoverWindow(window);
        Post(window, MSG_MOUSEMOVE, 0, PackPoint(pane->x + pane->width / 2, pane->y + pane->height / 2));
        PressKey(window, modifiers, key, [&] { app.HandleInput(window); });
    }
    // One pass of the main loop's window steps over every window.
    void Pass() {
        PumpMsgs();
        DispatchPendingMessages();
        for (Window* window : std::vector<Window*>(app.windows)) {
            window->drawnThisPass = 0;
            app.UpdateWindow(window, 0.02f);
            app.DrawWindow(window);
            app.PresentWindow(window);
        }
    }
    // A pass in which the view draws.
    void Redraw(View_Script* view) {
        view->redraw = true;
        Pass();
    }
    bool PassUntil(const std::function<bool()>& condition) {
        return WaitFor(
            [&] {
                Pass();
                return condition();
            },
            std::chrono::seconds(20));
    }

    bool Running() {
        std::scoped_lock hold(editor->debug->lock);
        return editor->debug->running;
    }
    // The line with the current-line marker, -1 for none.
    int StoppedLine() {
        const intptr_t lines = editor->SendEditor(SCI_GETLINECOUNT);
        for (intptr_t line = 0; line < lines; ++line)
            if (editor->SendEditor(SCI_MARKERGET, uintptr_t(line)) & 2) return int(line);
        return -1;
    }
    bool Paused() {
        {
            std::scoped_lock hold(editor->debug->lock);
            if (!editor->debug->paused) return false;
        }
        return StoppedLine() >= 0;
    }
    std::string Annotation(size_t line) {
        const EditorDocument& document = watch->GetNativeHandle()->Document();
        return line < document.LineCount() ? document.Line(line).annotation : std::string("<no line>");
    }
    int AnnotationStyle(size_t line) {
        return int(watch->GetNativeHandle()->Document().Line(line).annotationStyle);
    }
    // How often text shows in the console from piece index from on.
    int CountPieces(uint32_t from, const std::string& text) {
        std::string all;
        while (const char* piece = App_Plx::NextConsoleLine(&from))
            all += piece;
        int count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }
    bool TakeDesktopFocus(Window* window) {
        return WaitFor([&] {
            window->BringToFront();
            DispatchPendingMessages();
            return window->HasFocus();
        });
    }

    RenderDevice device;
    App_Plx app;
    ScriptedRequester requester;
    TempFolder folder;
    Window* editorWindow = nullptr;
    Window* watchWindow = nullptr;
    View_Script* editor = nullptr;
    View_Script* watch = nullptr;
};

} // namespace scriptpane_test
