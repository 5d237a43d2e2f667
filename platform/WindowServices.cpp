// The least of the tool-window registry, the application's window handles, the project's media
// folder and the dropped-file poll, until the subsystems that own them fill them in.
#include "platform/WindowServices.h"

#include "platform/Thread.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

NativeHandle MainWindowHandle = 0;
NativeHandle ScriptWindowHandle = 0;
char* ProjectMediaFolder = nullptr;

namespace {

struct ToolWindowEntry {
    void* toolWindow;
    NativeHandle handle;
    ToolWindowHandler handler;
};
std::vector<ToolWindowEntry> g_ToolWindows; // main thread only

std::mutex g_DropPollLock;
Thread* g_DropPoll = nullptr;
Window* g_DropWindow = nullptr;
FileDropBatch g_Batch = nullptr;

uint32_t DropPollMain(Thread* self, void*) {
    while (!self->ShouldQuit()) {
        FileDropBatch batch;
        Window* window;
        {
            std::scoped_lock lock(g_DropPollLock);
            batch = g_Batch;
            window = g_DropWindow;
        }
        if (batch && window) batch(window);
        self->WaitWake(100);
    }
    return 0;
}

} // namespace

void RegisterToolWindow(void* toolWindow, NativeHandle handle, ToolWindowHandler handler) {
    for (ToolWindowEntry& e : g_ToolWindows)
        if (e.toolWindow == toolWindow) {
            e.handle = handle;
            e.handler = handler;
            return;
        }
    g_ToolWindows.push_back({toolWindow, handle, handler});
}

void UnregisterToolWindow(void* toolWindow) {
    std::erase_if(g_ToolWindows, [&](const ToolWindowEntry& e) { return e.toolWindow == toolWindow; });
}

bool DispatchWindowEvent(NativeHandle handle, InputEvent* slots, uint64_t code, int) {
    // A handler may register or unregister tool windows: walk a copy, and skip an entry that an
    // earlier handler unregistered (its tool window may be freed already).
    std::vector<ToolWindowEntry> tools = g_ToolWindows;
    for (const ToolWindowEntry& e : tools) {
        if (e.handle != handle || !e.handler) continue;
        bool registered =
            std::any_of(g_ToolWindows.begin(), g_ToolWindows.end(), [&](const ToolWindowEntry& now) {
                return now.toolWindow == e.toolWindow && now.handle == e.handle && now.handler == e.handler;
            });
        if (registered && e.handler(e.toolWindow, handle, slots, code)) return true;
    }
    return false;
}

void SetFileDropBatch(FileDropBatch batch) {
    std::scoped_lock lock(g_DropPollLock);
    g_Batch = batch;
}

bool StartFileDropPoll(Window* window) {
    std::scoped_lock lock(g_DropPollLock);
    if (g_DropPoll) return g_DropWindow == window;
    g_DropWindow = window;
    g_DropPoll = new Thread(DropPollMain, nullptr, false, "file drop poll");
    return true;
}

void StopFileDropPoll() {
    Thread* poll;
    {
        std::scoped_lock lock(g_DropPollLock);
        poll = g_DropPoll;
        g_DropPoll = nullptr;
    }
    if (!poll) return;
    poll->Stop();
    delete poll;
    std::scoped_lock lock(g_DropPollLock);
    g_DropWindow = nullptr;
}
