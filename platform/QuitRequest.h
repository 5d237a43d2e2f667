#pragma once
// Requests from outside the program to end it: the window system's quit event and the signals
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in the terminal, the terminal closing).
// The program takes such a request as a user's Ctrl+Q: it writes what must be kept and ends in
// order. A second signal, while that end is under way, ends the process at once, as the signal
// would without these handlers.
//
// Threads: the signal handlers run on any thread and only set a flag and write to a pipe; a
// thread of this file turns the pipe into a quit event for the main thread's event wait.
// TakeQuitRequest is for the main thread.

// Installs the handlers of the three signals and starts the waking thread, once per process.
// Call it on the main thread before other threads start, so that no thread inherits a state
// without them.
void InstallQuitSignals();

// Marks an orderly end as asked (any thread): what the window system's quit event does.
void RequestQuit();

// True once per process, at the first call after a request: the main loop then ends as after
// Ctrl+Q.
bool TakeQuitRequest();
