#pragma once
// Waiting on the main thread for something the user must do in a window (a message dialog's
// answer), while the windows keep working: each round blocks until a window message arrives,
// then updates, handles the input of, draws and presents every window, and processes the queued
// input. The main loop's other work (deferred scripts, event scripts, the render step, the
// inactivity timeout, closing windows, view switches) waits until the wait has ended.
//
// Threads: main thread only.
class Application;
class SyncEvent;

// One round of the main loop's window steps: for every window update, layout after a resize,
// input, draw; then present them, end a numeric drag and reset the input when no window has the
// focus, and process the queued input. The global keys are left out on purpose: undo, redo and
// the shortcut scripts must not run inside the script that waits. dt: seconds since the last
// round.
void StepWindows(Application& application, float dt);

// Returns once done is set (it is an auto-reset event; the wait consumes the signal). No time
// limit: the caller's window must let the user end the wait.
void WaitInWindows(Application& application, SyncEvent& done);
