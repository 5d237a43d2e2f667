#pragma once
// The process-wide camera-raw development library behind RMFImport. The first reader made loads
// it: the plug-in "Pallex:system\CameraRaw\CrmSdk.so" when that file exists, else the built-in
// LibRaw back end. Readers made on other threads meanwhile wait for that load. It stays loaded
// until the reader class's exit hook ends it.
//
// A plug-in that cannot be loaded, lacks one of the eleven entry points or whose initialisation
// does not answer 0 leaves the library not ready: every pre-read fails.
#include "media/formats/CameraRawSdk.h"

struct CameraRawLibrary {
    CrmEntryPoints entry{};
    bool ready = false;     // CrmInitializeSDK answered 0; cleared when the library ends
    void* handle = nullptr; // the plug-in's dlopen handle; null for the built-in back end
};

// Loads the library on the first call and answers it; any thread. The answer stays valid (and
// unchanged) until EndCameraRawLibrary.
const CameraRawLibrary& LoadCameraRawLibrary();
// Terminates the library when it is ready and unloads the plug-in when one was loaded; later
// calls do nothing. Main thread, at shutdown, while no reader uses the library.
void EndCameraRawLibrary();
// Tests: after EndCameraRawLibrary, lets the next reader load afresh (another "Pallex:" folder).
void ResetCameraRawLibraryForTests();
