#pragma once
// Start and end of the services that opening the user interface and the shutdown call in
// subsystems that are not part of the program yet: metadata sources, the mail thread, the
// and the movie-server client. Each is a plain function pointer that does nothing
// while null; a subsystem installs its function when it exists, and tests install recorders.
//
// Threads: installed before the user interface opens; called on the main thread.

#include <string>
#include <vector>

struct AppServiceHooks {
    // Registers the metadata sources and starts the metadata thread; stops the thread and releases
    // the sources. The metadata sources' library fills both when a program links it.
    void (*initMetaSources)() = nullptr;
    void (*stopMetaSources)() = nullptr;
    // The mail sender's thread.
    void (*startMailThread)() = nullptr;
    void (*stopMailThread)() = nullptr;
    // The movie-server client: starts its initialisation; releases the connection.
    void (*startMovieServerClient)() = nullptr;
    void (*releaseMovieServerClient)() = nullptr;
};

// The installed hooks (all null at start).
AppServiceHooks& ServiceHooks();

// The mail sender's thread: the installed hooks, else the mail thread of settings/Email.h.
void StartMailThread();
void StopMailThread();
// The metadata sources, through the hooks.
void InitMetaSources();

// The hooks above that are still null, each as "AppServiceHooks::hook" (the mail hooks, which
// have a default of their own, are not counted).
std::vector<std::string> AppServiceHooksOnDefault();
