// Another program on the test display: opens a window, puts the text of its first argument on
// the desktop's clipboard and serves it until another program takes the clipboard or 30 seconds
// have passed (stretched as the tests' waits are, script/testing/WaitFor.h). Exit status 0, or 2 without a
// text and 1 when no window opens.
#include "platform/Window.h"
#include "script/util/UtilOps.h"
#include "script/testing/WaitFor.h"

#include <chrono>
#include <string>
#include <thread>

namespace {
int g_EngineStandIn;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Window window(nullptr, reinterpret_cast<Engine2D*>(&g_EngineStandIn));
    if (!window.Open("ClipboardSetter", 0, 0, 60, 40, false, 0)) return 1;
    SetClipboardText(argv[1]);
    const auto end = WaitEnd(std::chrono::seconds(30));
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
        DispatchPendingMessages();
        if (!GetClipboardText(text) || text != argv[1]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
