/*
 * Chooses the camera-raw implementation for the process: a shared library at a mapped project
 * path, or the LibRaw table when that path does not resolve to an absolute one. The once flag in
 * the state makes concurrent first callers wait for a single Load. Ending empties the entry table
 * but does not re-arm the flag, so later load calls get the emptied library until a reset puts a
 * new state in place.
 */
#include "media/formats/CameraRawLibrary.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "media/formats/CameraRawLibRaw.h"
#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "script/util/NativePath.h"

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace {

struct LibraryState {
    std::once_flag loaded;
    std::mutex endLock;
    CameraRawLibrary library;
};

std::atomic<LibraryState*> g_State{new LibraryState};

template <class Proc> void Resolve(void* handle, const char* name, Proc& proc) {
    // dlsym answers null for a name the library lacks; ResolveAll looks for nulls once all names
    // are done.
    proc = reinterpret_cast<Proc>(dlsym(handle, name));
}

bool ResolveAll(CameraRawLibrary& library) {
    CrmEntryPoints& e = library.entry;
    void* h = library.handle;
    Resolve(h, "CrmInitializeSDK", e.CrmInitializeSDK);
    Resolve(h, "CrmTerminateSDK", e.CrmTerminateSDK);
    Resolve(h, "CrmGetGpuSystemInfo", e.CrmGetGpuSystemInfo);
    Resolve(h, "CrmGetGpuInfoList", e.CrmGetGpuInfoList);
    Resolve(h, "CrmAllocate", e.CrmAllocate);
    Resolve(h, "CrmDeallocate", e.CrmDeallocate);
    Resolve(h, "CrmGetFormatId", e.CrmGetFormatId);
    Resolve(h, "CrmGetImageInfo", e.CrmGetImageInfo);
    Resolve(h, "CrmCreateProcessRef", e.CrmCreateProcessRef);
    Resolve(h, "CrmGetImage", e.CrmGetImage);
    Resolve(h, "CrmReleaseProcessRef", e.CrmReleaseProcessRef);
    return e.CrmInitializeSDK && e.CrmTerminateSDK && e.CrmGetGpuSystemInfo && e.CrmGetGpuInfoList &&
           e.CrmAllocate && e.CrmDeallocate && e.CrmGetFormatId && e.CrmGetImageInfo &&
           e.CrmCreateProcessRef && e.CrmGetImage && e.CrmReleaseProcessRef;
}

// A plug-in that is found but fails to load or is incomplete is not replaced by LibRaw; ready
// simply stays false.
void Load(CameraRawLibrary& library) {
    StrBuf mapped;
    MapProjectPath(nullptr, mapped, "Pallex:system\\CameraRaw\\CrmSdk.so");
    std::string path;
    // Only an absolute path is loaded: dlopen would search the library path for a bare name.
    if (ResolveExistingPath(mapped.Text(), path) && !path.empty() && path[0] == '/') {
        // RTLD_NOW makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL
        // keeps the plug-in's names from other libraries.
        library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            const char* why = dlerror();
            LogPrintf(1, "WARNING: camera-raw library %s not loaded: %s\n", path.c_str(), why ? why : "");
            return;
        }
        // Initialise only a complete library, so that every initialised library is also
        // terminated at the end.
        if (!ResolveAll(library)) return;
    } else {
        library.entry = *LibRawEntryPoints();
    }
    library.ready = library.entry.CrmInitializeSDK() == 0;
}

} // namespace

const CameraRawLibrary& LoadCameraRawLibrary() {
    LibraryState* state = g_State.load();
    std::call_once(state->loaded, Load, std::ref(state->library));
    return state->library;
}

void EndCameraRawLibrary() {
    LibraryState* state = g_State.load();
    std::scoped_lock hold(state->endLock);
    CameraRawLibrary& library = state->library;
    // Termination runs code inside the plug-in, so it comes before dlclose.
    if (library.ready && library.entry.CrmTerminateSDK) library.entry.CrmTerminateSDK();
    library.ready = false;
    library.entry = CrmEntryPoints{};
    if (library.handle) dlclose(library.handle);
    library.handle = nullptr;
}

void ResetCameraRawLibraryForTests() {
    EndCameraRawLibrary();
    // A once flag cannot be reset, hence the whole new state. References from earlier
    // LoadCameraRawLibrary calls dangle after this.
    delete g_State.exchange(new LibraryState);
}
