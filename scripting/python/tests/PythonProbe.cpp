// A program for the bridge's tests that must run in a process of their own (the runtime starts
// once per process): it loads the runtime under the environment it was given and reports.
//   python_probe load <report>        availability, the locale before and after, a first run
//   python_probe bind <report>        BindApp without a script server, with a short limit
//   python_probe hold-lock <report> <name> <ready file> <release file>
//                                     holds a global lock until the release file exists
// Standard output goes to <report>, standard error to <report>.err.
#include "script/testing/WaitFor.h"
#include "script/util/GlobalLock.h"
#include "scripting/python/PythonRuntime.h"

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void Echo(const char* text, size_t length) {
    std::printf("console: %.*s", static_cast<int>(length), text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::string report = argv[2];
    if (!std::freopen(report.c_str(), "w", stdout) || !std::freopen((report + ".err").c_str(), "w", stderr))
        return 2;
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (mode == "hold-lock" && argc == 6) {
        if (ObtainGlobalLock(argv[3], 0) != GlobalLockResult::Acquired) return 3;
        std::ofstream(argv[4]) << "held";
        const bool released = WaitFor([&] { return access(argv[5], F_OK) == 0; }, std::chrono::seconds(60));
        ReleaseGlobalLock(argv[3]);
        return released ? 0 : 4;
    }
    SetPythonEcho(Echo);
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    LoadPythonRuntime();
    const std::string after = std::setlocale(LC_CTYPE, nullptr);
    std::printf("available: %d\n", IsPythonAvailable() ? 1 : 0);
    std::printf("locale: %s -> %s\n", before.c_str(), after.c_str());
    PythonState* state = NewPythonState();
    std::printf("state: %s\n", state ? "made" : "none");
    if (state && mode == "load") state->RunString("print('ran')");
    if (state && mode == "bind") {
        SetPythonBindAppLimit(std::chrono::milliseconds(300));
        state->BindApp("plx", "pallex");
        state->RunString("print(plx is None and pallex is None and _thisapp is None)");
    }
    if (state) state->Delete();
    ShutdownPythonRuntime();
    return 0;
}
