#pragma once
// The application started in the test's own process as the program links it, its main loop run on
// this thread and driven from a second one: each step of the driver runs on the main thread between
// two passes of the loop. Whatever the driver's checks do, every window closes when it returns, so
// that the loop returns and the application shuts down as the program shuts it down. Scripting
// starts once per process: one case per program run.
#include "app/App_Plx.h"
#include "script/testing/PallexProcess.h"

#include <chrono>
#include <functional>
#include <string>

// Runs the step on the main thread between two passes of the main loop, and waits for it.
void OnMain(const std::function<void()>& step);

// Asks on the main thread until the question holds or the time is up; between two questions the
// nudge (when given) runs on the calling thread.
bool UntilOnMain(const std::function<bool()>& question, const std::function<void()>& nudge = nullptr,
                 std::chrono::seconds limit = std::chrono::seconds(60));

class InProcessApp : public servertest::PallexProcess {
protected:
    // The default profile's settings: the main window's place, no playback at start, then `more`
    // (whole lines).
    void WriteProfile(const std::string& more = "");
    // Starts the application as the program named `program` (this test program) starts, and opens
    // its UI: `app` then has an engine and a main window, or the test has a fatal failure.
    void StartApp(const char* program);
    // Runs the main loop while `drive` runs on a second thread, closes every window once `drive`
    // returns, then shuts the application down and ends it. What the application keeps after its
    // end can be checked once this returns.
    void RunDriven(const std::function<void()>& drive);
    // An ended application's last steps as the process's end takes them (this process lives on).
    void TearDown() override;

    App_Plx* app = nullptr;

private:
    bool m_Ended = false;
};
