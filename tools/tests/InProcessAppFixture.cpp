/*
 * Takes an application through its whole life on the test's thread while a second thread drives
 * it. StartApp sets `app`, which RunDriven then needs for its main loop. The driver thread reaches
 * the application through OnMain, directly or by way of UntilOnMain's polling. RunDriven sets
 * `m_Ended` last, and TearDown reads it to decide whether there is a connection and low-level
 * layer to let go of.
 */
#include "tools/tests/InProcessAppFixture.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "app/ProgramMain.h"
#include "platform/ProgramFolders.h"
#include "platform/Window.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/WaitFor.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

void OnMain(const std::function<void()>& step) {
    auto call = [](void* data) { (*static_cast<const std::function<void()>*>(data))(); };
    // Only the address of the caller's step is posted, so the waiting flag must stay true: a step
    // built from a temporary lambda would otherwise be gone before it ran.
    App_Plx::PostToMainWindow(call, const_cast<std::function<void()>*>(&step), true);
}

bool UntilOnMain(const std::function<bool()>& question, const std::function<void()>& nudge,
                 std::chrono::seconds limit) {
    const auto end = WaitEnd(limit);
    // The time is checked only between questions, so a limit of zero returns false without asking.
    while (std::chrono::steady_clock::now() < end) {
        bool yes = false;
        OnMain([&] { yes = question(); });
        if (yes) return true;
        if (nudge) nudge();
        // Each question waits for a pass of the main loop already: no pause of its own.
        std::this_thread::yield();
    }
    return false;
}

void InProcessApp::WriteProfile(const std::string& more) {
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,1000,760\nPLAYIMMEDIATELY=0\n"
                                                             << more;
}

void InProcessApp::StartApp(const char* program) {
    const std::string path = ProgramPath(program);
    const char* const arguments[] = {path.c_str()};
    InitLowLevel();
    InitProgramFolders(1, arguments);
    testing::internal::CaptureStdout();
    app = StartApplication();
    // The message is evaluated only on failure, so the capture is ended exactly once on either
    // path.
    ASSERT_NE(app->currentEngine, nullptr) << testing::internal::GetCapturedStdout();
    app->OpenUI();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->MainWindow(), nullptr);
}

void InProcessApp::RunDriven(const std::function<void()>& drive) {
    std::thread driver([&] {
        drive();
        OnMain([this] {
            // Loops over a copy, so that a close which changes `app->windows` cannot invalidate
            // the iteration.
            for (Window* window : std::vector<Window*>(app->windows))
                app->CloseWindow(window);
        });
    });
    app->MainLoop();
    // Joined before the shutdown, so no driver code runs while the application is taken down.
    driver.join();
    testing::internal::CaptureStdout();
    app->Shutdown();
    EndApplication(app);
    testing::internal::GetCapturedStdout();
    m_Ended = true;
}

void InProcessApp::TearDown() {
    // The program ends after its application, which closes its connection to the script server;
    // this process lives on, so it lets go of it for the server to end.
    if (m_Ended) {
        if (RemoteObject* server = GetScriptServerConnection().ToRemoteObject())
            if (RemoteApp* connection = server->GetApp()) connection->Disconnect();
        ShutdownLowLevel();
    }
    PallexProcess::TearDown();
}
