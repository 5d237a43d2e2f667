#include "app/Application.h"
#include "app/ScriptPaneHostApp.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Cursor.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/util/CommandLine.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"
#include "views/KeyHelp.h"
#include "scripting/panes/View_Popup.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/View_String.h"
#include "scripting/panes/View_Title.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

char ComputerName[16];
char UserName[16];
Application* Application::instance = nullptr;

namespace {

orvel::SkinColor s_BackColor("App.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_ClearColor("App.ClearColor", 1, 1, 1, 1);

std::string s_Opener = "xdg-open";

void ShellExecuteMethod(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* operation = args[1].IsString() ? args[1].ToString() : nullptr;
    const char* file = args[2].IsString() ? args[2].ToString() : nullptr;
    const char* params = args[3].IsString() ? args[3].ToString() : nullptr;
    const char* dir = args[4].IsString() ? args[4].ToString() : nullptr;
    const int32_t show = args[5].IsNumber() ? int32_t(args[5].ToNumber()) : 0;
    Application::ShellExecute(operation, file, params, dir, show);
}

ScriptInfoT<Application> s_ApplicationInfo(0, "Application", "", "");
orvel::DocScriptSymbol s_ShellExecute(1, "ShellExecute", SSF_METHOD, &ShellExecuteMethod, s_ApplicationInfo,
                                      orvel::DocArgType, "string", orvel::DocArgName, "operation",
                                      orvel::DocArgType, "string", orvel::DocArgName, "filename",
                                      orvel::DocOptional, 1, orvel::DocArgType, "string", orvel::DocArgName,
                                      "params", orvel::DocArgType, "string", orvel::DocArgName, "dir",
                                      orvel::DocArgType, "number", orvel::DocArgName, "showcmd", 0);

// A name of 15 characters or more leaves the text empty.
void StoreName(char (&out)[16], const char* name) {
    out[0] = 0;
    if (name && std::strlen(name) < sizeof out - 1) std::strcpy(out, name);
}

void ReadNames() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        if (char* dot = std::strchr(host, '.')) *dot = 0;
        StoreName(ComputerName, host);
    } else {
        ComputerName[0] = 0;
    }
    const passwd* user = getpwuid(getuid());
    StoreName(UserName, user ? user->pw_name : nullptr);
}

bool ContainsNoCase(const char* text, const char* part) {
    return text && strcasestr(text, part) != nullptr;
}

PaneView* CurrentView(WinView* pane) {
    return pane ? static_cast<PaneView*>(pane->boundView) : nullptr;
}

int ClampTo(int value, int limit) {
    return value < 0 ? 0 : value > limit ? limit : value;
}

void StartOpener(const std::vector<std::string>& argv, const char* dir) {
    SpawnOptions options;
    options.detached = true;
    options.inheritStdio = false;
    options.searchPath = true;
    if (dir) options.workingFolder = dir;
    const int pid = SpawnProcess(argv, options);
    if (pid > 0) ReleaseProcess(pid);
}

// The display size the engine knows; read from the window layer when the engine opened before
// any window had started it.
void DisplaySize(Engine2D* engine, int32_t& width, int32_t& height) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    width = context ? context->fullScreenWidth : 0;
    height = context ? context->fullScreenHeight : 0;
    RectI usable{}, all{};
    if ((width == 0 || height == 0) && GetScreenRects(usable, all)) {
        width = usable.right - usable.left;
        height = usable.bottom - usable.top;
        if (context) {
            context->fullScreenWidth = uint16_t(width);
            context->fullScreenHeight = uint16_t(height);
        }
    }
}

// The native form of a path for the desktop opener, its existing folders found as the file
// layer finds them (a name that differs in case names the folder that exists); false, with a
// warning, for a path that must not reach the system (an unexpanded path-map prefix).
bool OpenerPath(const char* path, std::string& native) {
    if (ResolveCreatePath(path, native)) return true;
    LogPrintf(1, "WARNING: cannot show \"%s\" in the file manager\n", path);
    return false;
}

// The folder that holds a path ("." for a bare name).
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

const orvel::SkinColor& AppBackColor() {
    return s_BackColor;
}

const orvel::SkinColor& AppClearColor() {
    return s_ClearColor;
}

std::string WindowTitle(int32_t kind, const char* name) {
    static const char* const formats[] = {"pallex",
                                          "ScriptEditor '%s'",
                                          "Log '%s'",
                                          "ProjectsManager '%s'",
                                          "Cut '%s'",
                                          "Player '%s'",
                                          "Program out '%s'",
                                          "Rename",
                                          "Popup '%s'",
                                          "Submit Bugs '%s'",
                                          "Submit Features '%s'",
                                          "Chat '%s'",
                                          "ScriptWatch '%s'"};
    if (kind < 0 || kind > 12) return {};
    std::string title = formats[kind];
    const size_t at = title.find("%s");
    if (at != std::string::npos) title.replace(at, 2, name ? name : "");
    return title;
}

int32_t WindowJitter() {
    const int r = std::rand() & 0x7FFF;
    return int32_t(r / 32769.0 * 30);
}

LayoutResult ComputeLayout(uint32_t mode, int32_t W, int32_t H, int32_t splitX, int32_t splitY,
                           int32_t splitY2, const std::vector<std::string>& present) {
    LayoutResult out{splitX, splitY, splitY2, {}};
    auto has = [&](const char* name) {
        return std::find(present.begin(), present.end(), name) != present.end();
    };
    auto place = [&](const char* name, int x, int y, int w, int h) {
        if (has(name)) out.panes.push_back({name, x, y, w, h});
    };
    const char* top = has("TopSingle") ? "TopSingle" : "Full";
    int& sx = out.splitX;
    int& sy = out.splitY;
    int& sy2 = out.splitY2;
    switch (mode) {
    case 1:
        sx = ClampTo(sx, W);
        sy = ClampTo(sy, H);
        place(top, 0, 0, W, sy);
        place("BottomSingle", 0, sy, W, H - sy);
        place("ChatLog", sx, 0, W - sx, sy);
        place("ChatEntry", sx, sy, W - sx, H - sy);
        break;
    case 2:
        sx = ClampTo(sx, W);
        sy = ClampTo(sy, H);
        sy2 = ClampTo(sy2, H);
        place(top, 0, 0, sx, sy);
        place("BottomSingle", 0, sy, sx, H - sy);
        place("ChatLog", sx, 0, W - sx, sy2);
        place("ChatEntry", sx, sy2, W - sx, H - sy2);
        break;
    case 3:
        sx = ClampTo(sx, W);
        place("LeftSingle", 0, 0, sx, H);
        place("RightSingle", sx, 0, W - sx, H);
        break;
    case 4: {
        sy = ClampTo(sy, H);
        sy2 = ClampTo(sy2, H);
        place("Title", 0, 0, W, sy);
        const int y0 = has("Title") ? sy : 0;
        const int y1 = y0 + (sy2 - sy);
        place("TopSingle", 0, y0, W, sy2 - sy);
        place("BottomSingle", 0, y1, W, H - y1);
        break;
    }
    case 5: {
        sy = ClampTo(sy, H);
        sy2 = ClampTo(sy2, H);
        place("Title", 0, 0, W, sy);
        const int y0 = has("Title") ? sy : 0;
        const int y1 = y0 + (H - 40) - sy;
        place("ChatLog", 0, y0, W, (H - 40) - sy);
        place("ChatEntry", 0, y1, W, H - y1);
        break;
    }
    default:
        place("TopSingle", 0, 0, W, 26);
        place("BottomSingle", 0, 26, W, H - 26);
        place("Full", 0, 0, W, H);
        break;
    }
    return out;
}

WindowPlace SecondaryWindowPlace(int32_t kind, WindowPlace M, int32_t Dw, int32_t Dh, int32_t x, int32_t y,
                                 int32_t w, int32_t h, int32_t (*jitter)()) {
    WindowPlace p{0, 0, 600, 400};
    auto override = [&] {
        if (x != -1) p.x = x;
        if (y != -1) p.y = y;
        if (w != -1) p.w = w;
        if (h != -1) p.h = h;
    };
    switch (kind) {
    case WK_ScriptEditor:
        p = {M.x + M.w - 600, M.y + 50, 600, 400};
        break;
    case WK_Log:
        p = {M.x + M.w - 600, M.y + M.h - 400, 600, 400};
        break;
    case WK_Player: {
        const int jx = jitter();
        const int jy = jitter();
        p = {M.x + M.w + jx, M.y + jy, int32_t(Dw * 0.2), int32_t(Dh * 0.5)};
        override();
        break;
    }
    case WK_ProgramOut:
        p = {x, y, w, h};
        break;
    case WK_Rename: {
        const int jx = jitter();
        const int jy = jitter();
        p = {int32_t(Dw * 0.5) + jx, int32_t(Dh * 0.02) + jy, 400, 200};
        override();
        if (p.x + p.w > Dw) p.x = Dw - p.w;
        if (p.y + p.h > Dh) p.y = Dh - p.h;
        if (p.x <= 0) p.x = 0;
        if (p.y <= 0) p.y = 0;
        break;
    }
    case WK_Popup: {
        const int jx = jitter();
        const int jy = jitter();
        p = {int32_t(Dw * 0.5) + jx, int32_t(Dh * 0.02) + jy, 200, 100};
        override();
        break;
    }
    case WK_BugReport:
    case WK_FeatureRequest: {
        const int jx = jitter();
        const int jy = jitter();
        p = {int32_t(Dw * 0.5) + jx - 300, int32_t(Dh * 0.5) + jy - 200, 600, 400};
        break;
    }
    case WK_Chat: {
        int cx = x, cy = y;
        if (x == -1 && y == -1) {
            cx = int32_t(Dw * 0.5);
            cy = int32_t(Dh * 0.5);
        }
        const int jx = jitter();
        const int jy = jitter();
        p = {cx + jx - 300, cy + jy - 100, 600, 400};
        if (p.x <= 0) p.x = 0;
        if (p.y <= 0) p.y = 0;
        break;
    }
    case WK_ScriptWatch:
        p = {M.x + std::max(M.w - 1220, 0), M.y + 50, 600, 400};
        break;
    default:
        break;
    }
    return p;
}

// ---- Construction and teardown ----

Application::Application() : mainThread(std::this_thread::get_id()) {
    IncRef();
    // Links the class to the object base's class on first use.
    _SetScriptInfo(this, s_ApplicationInfo);
    ReadNames();
    languages[0] = new Languages(1);
    languages[1] = new Languages(2);
    instance = this;
    Window::SetRedrawHook(&OnWindowPaint);
    Window::SetInputHook(&OnWindowInput);
    Window::SetCloseHook(&OnWindowClose);
    Window::SetSizeHook(&OnWindowMinimize);
    Window::SetClipboardHook(&OnClipboardLost);
    keyHelp = new KeyHelp;
    SetDropMouseButtons(&DropInstanceMouseButtons);
    InstallScriptPaneHost();
}

Application::~Application() {
    Teardown();
    if (instance == this) instance = nullptr;
}

void Application::Teardown() {
    delete keyHelp;
    keyHelp = nullptr;
    if (instance == this) {
        SetDropMouseButtons(nullptr);
        Window::SetRedrawHook(nullptr);
        Window::SetInputHook(nullptr);
        Window::SetCloseHook(nullptr);
        Window::SetSizeHook(nullptr);
        Window::SetClipboardHook(nullptr);
    }
    for (Languages*& language : languages) {
        delete language;
        language = nullptr;
    }
    for (Window* window : windows)
        DeleteWindowViews(window);
    // Windows whose parent still has a native handle first, then the rest.
    std::vector<Window*> children, rest;
    for (Window* window : windows) {
        Window* parent = window->GetParent();
        (parent && parent->GetHandle() ? children : rest).push_back(window);
    }
    windows.clear();
    for (Window* window : children)
        DestroyWindow(window);
    for (Window* window : rest)
        DestroyWindow(window);
    closeQueue.clear();
    hoveredView = nullptr;
    while (!engines.empty()) {
        Engine2D* engine = engines.back();
        engines.pop_back();
        if (CurrentEngine == engine) CurrentEngine = nullptr;
        if (currentEngine == engine) currentEngine = nullptr;
        engine->Close();
        delete engine;
    }
}

bool Application::OpenRenderEngine(bool flag, RenderDevice* device) {
    auto* engine = new Engine2D;
    currentEngine = engine;
    CurrentEngine = engine;
    if (!engine->Open(flag, device)) return false;
    engines.push_back(engine);
    return true;
}

void Application::DestroyWindow(Window* window) {
    ReleaseOwnedViews(window);
    if (MainWindowHandle && window->GetHandle() == MainWindowHandle) MainWindowHandle = 0;
    delete window;
}

Application::OwnedViews& Application::OwnedBy(Window* window) {
    for (OwnedViews& owned : ownedViews) {
        if (owned.window == window) return owned;
    }
    ownedViews.push_back({window, {}, {}});
    return ownedViews.back();
}

void Application::Own(Window* window, PaneView* view) {
    OwnedBy(window).views.push_back(view);
}

void Application::OwnTool(Window* window, orvel_Tool* tool) {
    tool->IncRef();
    OwnedBy(window).tools.push_back(tool);
}

void Application::ReleaseOwnedViews(Window* window) {
    for (auto it = ownedViews.begin(); it != ownedViews.end(); ++it) {
        if (it->window != window) continue;
        std::vector<PaneView*> views = std::move(it->views);
        std::vector<orvel_Tool*> tools = std::move(it->tools);
        ownedViews.erase(it);
        // The tool windows leave their panes before the views go.
        for (orvel_Tool* tool : tools) {
            tool->Unregister();
            tool->DecRef();
        }
        for (PaneView* view : views) {
            ForgetView(view);
            delete view;
        }
        return;
    }
}

void Application::ForgetView(PaneView* view) {
    if (view == cutView) cutView = nullptr;
    if (view == playerView) playerView = nullptr;
    if (view == chatLogView) chatLogView = nullptr;
    if (view == chatEntryView) chatEntryView = nullptr;
    if (view == hoveredView) hoveredView = nullptr;
}

// ---- Windows ----

Window* Application::CreateMainWindow(bool fullScreen, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* window = new Window(nullptr, currentEngine);
    const WindowPlacement& placed = MainWindowPlacement;
    const int32_t width = w != -1 ? w : placed.width;
    const int32_t height = h != -1 ? h : placed.height;
    DrawContext* context = currentEngine ? currentEngine->Context() : nullptr;
    int32_t Dw = 0, Dh = 0;
    DisplaySize(currentEngine, Dw, Dh);
    int32_t left = x != -1 ? x : placed.left != -1 ? placed.left : Dw / 2 - placed.width / 2;
    int32_t top = y != -1 ? y : placed.top != -1 ? placed.top : Dh / 2 - placed.height / 2;
    if (!window->Open("pallex", left, top, uint32_t(width), uint32_t(height), false, 3)) {
        delete window;
        return nullptr;
    }
    window->appLayoutMode = 2;
    window->splitPositions[0] = int32_t(window->clientWidth);
    if (context) context->AttachWindow(static_cast<NativeWindow>(window->GetSdlWindow()));
    const bool first = windows.empty();
    windows.push_back(window);
    if (first) {
        MainWindowHandle = window->GetHandle();
        if (fullScreen) window->ToggleFullscreen();
    }
    window->BringToFront();
    return window;
}

Window* Application::CreateWindow(int32_t kind, const char* name, int32_t x, int32_t y, int32_t w,
                                  int32_t h) {
    Window* main = MainWindow();
    if (!main || !main->GetHandle()) return nullptr;
    if (kind < 0 || kind > 12) {
        LogPrintf(2, "FAILED: creating uniq name for Window\n");
        return nullptr;
    }
    const std::string title = WindowTitle(kind, name);
    if (kind == WK_Main || kind == WK_ProjectsManager || kind == WK_Cut) return nullptr;
    if (kind == WK_Log && FindWindow(kind, name)) return nullptr;

    int32_t Dw = 0, Dh = 0;
    DisplaySize(currentEngine, Dw, Dh);
    const WindowPlace M{main->GetScreenX(), main->GetScreenY(), int32_t(main->clientWidth),
                        int32_t(main->clientHeight)};
    const WindowPlace p = SecondaryWindowPlace(kind, M, Dw, Dh, x, y, w, h, &WindowJitter);
    auto* window = new Window(main, currentEngine);
    if (!window->Open(title.c_str(), p.x, p.y, uint32_t(std::max(p.w, 1)), uint32_t(std::max(p.h, 1)),
                      kind == WK_Popup, 1)) {
        delete window;
        return nullptr;
    }
    const float back[3] = {s_BackColor.red, s_BackColor.green, s_BackColor.blue};
    auto init = [&](PaneView* view, const char* viewName, WinView* pane, bool background, bool registered) {
        view->Init(viewName, currentEngine);
        view->Attach(pane);
        if (background) {
            view->SetClearColorRGB(back[0], back[1], back[2]);
        } else {
            view->ClearColorOff();
        }
        if (registered) {
            pane->AddView(view);
        } else {
            Own(window, view);
        }
    };
    auto script = [&](int32_t paneKind, const char* viewName, WinView* pane, bool registered) {
        auto* view = new View_Script(paneKind);
        view->owner = window;
        init(view, viewName, pane, false, registered);
        return view;
    };

    switch (kind) {
    case WK_ScriptEditor:
    case WK_ScriptWatch: {
        WinView* titlePane = window->AddWinView("TopSingle", true);
        WinView* body = window->AddWinView("BottomSingle", false);
        window->appLayoutMode = 0;
        ApplyLayout(window);
        init(new View_Title(kind == WK_ScriptEditor ? 1 : 6), "Title", titlePane, true, true);
        script(kind == WK_ScriptEditor ? 1 : 6, name, body, true);
        break;
    }
    case WK_Log: {
        WinView* full = window->AddWinView("Full", false);
        window->appLayoutMode = 0;
        ApplyLayout(window);
        auto* log = new View_Script(2);
        log->owner = window;
        init(log, name, full, true, false);
        log->SetReadOnly(true);
        break;
    }
    case WK_Player:
        window->AddWinView("Full", true);
        window->appLayoutMode = 0;
        ApplyLayout(window);
        break;
    case WK_ProgramOut: {
        WinView* full = window->AddWinView("Full", true);
        window->appLayoutMode = 0;
        ApplyLayout(window);
        auto* sdi = new View_SDI;
        init(sdi, name, full, false, false);
        sdi->SetClearColor(0, 0, 0);
        auto* tool = new orvel_Tool;
        OwnTool(window, tool);
        tool->Attach(sdi);
        break;
    }
    case WK_Rename: {
        WinView* left = window->AddWinView("LeftSingle", false);
        WinView* right = window->AddWinView("RightSingle", true);
        window->appLayoutMode = 3;
        ApplyLayout(window);
        init(new View_String, "String", left, false, false);
        init(new View_StringOK, "StringOK", right, true, false);
        break;
    }
    case WK_Popup: {
        WinView* full = window->AddWinView("Full", true);
        window->appLayoutMode = 0;
        ApplyLayout(window);
        init(new View_Popup, name, full, true, false);
        break;
    }
    case WK_BugReport:
    case WK_FeatureRequest: {
        WinView* titlePane = window->AddWinView("Title", true);
        WinView* topPane = window->AddWinView("TopSingle", false);
        WinView* bottomPane = window->AddWinView("BottomSingle", false);
        window->appLayoutMode = 4;
        window->splitPositions[2] = 25;
        window->splitPositions[3] = 80;
        ApplyLayout(window);
        const int32_t paneKind = kind == WK_BugReport ? 3 : 4;
        init(new View_Title(paneKind), "Title", titlePane, true, false);
        View_Script* summary = script(paneKind, "Summary", topPane, false);
        summary->ClearText();
        summary->AppendText(kind == WK_BugReport ? "<short oneline description of the bug>\n"
                                                 : "<short oneline description of the feature request>\n");
        summary->SetWrap(false);
        View_Script* details = script(paneKind, "Details", bottomPane, false);
        details->ClearText();
        details->AppendText("<bigger description here>\n");
        details->SetWrap(true);
        break;
    }
    case WK_Chat: {
        WinView* titlePane = window->AddWinView("Title", true);
        WinView* logPane = window->AddWinView("ChatLog", false);
        WinView* entryPane = window->AddWinView("ChatEntry", false);
        window->AddWinView("BottomRightSingle", true);
        window->appLayoutMode = 5;
        window->splitPositions[2] = 25;
        window->splitPositions[3] = 320;
        ApplyLayout(window);
        init(new View_Title(5), "Title", titlePane, true, false);
        View_Script* log = script(5, "chatlog", logPane, false);
        log->ClearText();
        log->SetReadOnly(true);
        log->SetWrap(true);
        View_Script* entry = script(5, "chatentry", entryPane, false);
        entry->ClearText();
        entry->SetWrap(true);
        break;
    }
    default:
        break;
    }
    windows.push_back(window);
    return window;
}

Window* Application::FindWindow(int32_t kind, const char* name) {
    if (kind < 0 || kind > 12) return nullptr;
    const std::string title = WindowTitle(kind, name);
    for (Window* window : windows) {
        const char* own = window->GetTitle();
        if (own && title == own) return window;
    }
    return nullptr;
}

void Application::CloseWindow(Window* window) {
    if (!window) return;
    for (Window* child : std::vector<Window*>(windows)) {
        if (child->GetParent() == window && child != window) CloseWindow(child);
    }
    closeQueue.push_back(window);
}

void Application::ProcessCloseQueue() {
    std::vector<Window*> queue = std::move(closeQueue);
    closeQueue.clear();
    for (Window* window : queue) {
        auto at = std::find(windows.begin(), windows.end(), window);
        if (at == windows.end()) continue;
        if (window->closeHook) window->closeHook(window, window->closeHookData);
        DeleteWindowViews(window);
        windows.erase(std::find(windows.begin(), windows.end(), window));
        DestroyWindow(window);
    }
}

Window* Application::GetHoverAppWindow() {
    Window* hover = GetHoverWindow();
    return std::find(windows.begin(), windows.end(), hover) != windows.end() ? hover : nullptr;
}

// ---- Panes and views ----

WinView* Application::FindPane(Window* window, const char* name) {
    return window ? window->FindWinView(name) : nullptr;
}

PaneView* Application::GetPaneView(Window* window, WinView* pane) {
    return CurrentView(pane);
}

View_Script* Application::FindScriptEditor(Window* window, int32_t* count) {
    View_Script* found = nullptr;
    int32_t n = 0;
    for (Window* each : windows) {
        if (window ? each != window : !ContainsNoCase(each->GetTitle(), "ScriptEditor")) continue;
        for (WinView* pane : each->winViews) {
            if (auto* script = dynamic_cast<View_Script*>(CurrentView(pane))) {
                found = script;
                ++n;
            }
        }
    }
    if (count) *count = n;
    return found;
}

View_Script* Application::FindChatPanes(Window* window, View_Script** entry) {
    if (entry) *entry = dynamic_cast<View_Script*>(CurrentView(FindPane(window, "ChatEntry")));
    return dynamic_cast<View_Script*>(CurrentView(FindPane(window, "ChatLog")));
}

namespace {
template <class T> T* FirstViewOf(const std::vector<Window*>& windows, Window* window) {
    for (Window* each : windows) {
        if (window && each != window) continue;
        for (WinView* pane : each->winViews) {
            if (auto* view = dynamic_cast<T*>(CurrentView(pane))) return view;
        }
    }
    return nullptr;
}
} // namespace

View_Cut* Application::FindCutView(Window* window) {
    return FirstViewOf<View_Cut>(windows, window);
}

View_Player* Application::FindPlayerView(Window* window) {
    return window ? FirstViewOf<View_Player>(windows, window) : nullptr;
}

View_SDI* Application::FindSdiView() {
    return FirstViewOf<View_SDI>(windows, nullptr);
}

View_StringOK* Application::FindStringOkView(Window* window) {
    return FirstViewOf<View_StringOK>(windows, window);
}

PaneView* Application::FindViewUnderMouse(Window* window) {
    if (!window) return nullptr;
    const PointI mouse = window->GetMousePos();
    for (WinView* pane : window->winViews) {
        if (ContainsNoCase(pane->name, "chat")) continue;
        if (mouse.x >= pane->x && mouse.x < pane->x + pane->width && mouse.y >= pane->y &&
            mouse.y < pane->y + pane->height)
            return CurrentView(pane);
    }
    return nullptr;
}

bool Application::WindowNeedsRedraw(Window* window) {
    for (WinView* pane : window->winViews) {
        if (PaneView* view = CurrentView(pane); view && view->redraw) return true;
    }
    return false;
}

void Application::MarkLogPanesDirty() {
    if (std::this_thread::get_id() != mainThread) {
        // The window list has no lock: the marking runs on the main thread.
        if (Window* main = MainWindow(); main && main->GetHandle()) {
            PostMsg(main->GetHandle(), MSG_RUN_CALLBACK,
                    MsgWParam(+[](void* self) { static_cast<Application*>(self)->MarkLogPanesDirty(); }),
                    MsgLParam(this));
        }
        return;
    }
    for (Window* window : windows) {
        for (WinView* pane : window->winViews) {
            auto* script = dynamic_cast<View_Script*>(CurrentView(pane));
            if (script && script->readOnly && script->mode == SPM_Console) script->redraw = true;
        }
    }
}

void Application::DeleteWindowViews(Window* window) {
    for (auto it = window->winViews.rbegin(); it != window->winViews.rend(); ++it) {
        WinView* pane = *it;
        std::vector<void*> views = std::move(pane->views);
        pane->views.clear();
        for (void* each : views) {
            auto* view = static_cast<PaneView*>(each);
            ForgetView(view);
            delete view;
        }
    }
}

void Application::RemovePane(WinView* pane) {
    if (!pane) return;
    std::vector<void*> views = std::move(pane->views);
    pane->views.clear();
    for (void* each : views) {
        auto* view = static_cast<PaneView*>(each);
        ForgetView(view);
        delete view;
    }
    if (pane->owner) pane->owner->RemoveWinView(pane);
}

// ---- Input and per-pass helpers ----

void Application::FlagAllInput() {
    for (Window* window : windows) {
        if (InputState* input = window->GetInput()) input->pendingInput = 1;
    }
}

void Application::ProcessAllInput() {
    for (Window* window : std::vector<Window*>(windows)) {
        if (InputState* input = window->GetInput()) {
            // A key pressed and released between two passes was kept for this pass's queries.
            input->DropReleasedPresses();
            input->ProcessPending();
        }
    }
}

int32_t Application::CountQueuedInput() {
    int32_t count = 0;
    for (Window* window : windows) {
        if (InputState* input = window->GetInput()) count += int32_t(input->QueueLength());
    }
    return count;
}

void Application::ResetAllInput() {
    for (Window* window : windows)
        window->ClearInput();
}

void Application::DropInstanceMouseButtons() {
    if (instance) instance->DropAllMouseButtons();
}

void Application::DropAllMouseButtons() {
    for (Window* window : windows)
        window->CancelButtons();
}

bool Application::StepWindow(Window* window, float seconds) {
    if (!window->HasFocus()) window->ClearInput();
    UpdateWindow(window, seconds);
    bool changed = false;
    if (window->resized) {
        window->resized = 0;
        ApplyLayout(window);
        ResizeWindowViews(window);
        RequestFullDraw(window);
        changed = true;
    }
    if (WindowNeedsRedraw(window)) changed = true;
    if (HandleInput(window)) changed = true;
    return changed;
}

void Application::FinishWindowRound(const std::vector<Window*>& round, bool anyFocus) {
    for (Window* window : round) {
        RelayoutWindow(window);
        window->drawnThisPass = 0;
    }
    RefreshWindows();
    if (!anyFocus) {
        orvel::DragValue::End();
        ResetAllInput();
    }
}

void Application::TickEngines(float seconds) {
    UpdateCursor(seconds);
    for (Engine2D* engine : engines)
        engine->Update(seconds);
}

void Application::RefreshWindows() {
    for (Window* window : windows)
        PresentWindow(window);
    // Every engine's device, not only the current one's: a secondary window's engine has queued
    // work of its own.
    for (Engine2D* engine : engines) {
        if (engine->Context()) engine->Context()->Sync();
    }
}

void Application::PresentWindow(Window* window) {
    if (!window || !window->GetSdlWindow()) return;
    // Present shows the last pane with its own target; a window without one has nothing to show.
    for (WinView* pane : window->winViews) {
        if (pane->enabled) {
            window->Present();
            return;
        }
    }
}

// ---- Layout ----

void Application::ApplyLayout(Window* window) {
    std::vector<std::string> present;
    for (WinView* pane : window->winViews) {
        if (pane->name) present.emplace_back(pane->name);
    }
    int32_t* split = window->splitPositions;
    const LayoutResult result =
        ComputeLayout(window->appLayoutMode, int32_t(window->clientWidth), int32_t(window->clientHeight),
                      split[0], split[2], split[3], present);
    split[0] = result.splitX;
    split[2] = result.splitY;
    split[3] = result.splitY2;
    for (const PaneRect& placed : result.panes) {
        if (WinView* pane = FindPane(window, placed.name.c_str()))
            pane->SetRect(placed.x, placed.y, placed.width, placed.height);
    }
}

namespace {
void SetSplit(Application& app, Window* window, int index, int32_t value) {
    if (!window || window->splitPositions[index] == value) return;
    window->splitPositions[index] = value;
    app.ApplyLayout(window);
    app.RelayoutWindow(window);
}
} // namespace

void Application::SetSplitPosition(Window* window, int32_t y) {
    SetSplit(*this, window, 2, y);
}

void Application::SetSplitY2(Window* window, int32_t y) {
    SetSplit(*this, window, 3, y);
}

void Application::SetSplitX(Window* window, int32_t x) {
    SetSplit(*this, window, 0, x);
}

void Application::RelayoutWindow(Window* window) {
    if (!window || window->minimised) return;
    for (WinView* pane : window->winViews) {
        if (PaneView* view = CurrentView(pane)) view->UpdateLayout();
    }
    DrawWindow(window);
}

void Application::ResizeWindowViews(Window* window) {
    for (WinView* pane : window->winViews) {
        if (PaneView* view = CurrentView(pane)) view->Resize();
    }
}

// ---- Native hooks ----

void Application::OnWindowPaint(Window* window) {
    Application* app = instance;
    if (!app || !window) return;
    app->UpdateWindow(window, 0.0f);
    if (window->resized) {
        window->resized = 0;
        app->ApplyLayout(window);
        app->ResizeWindowViews(window);
    }
    window->drawnThisPass = 0;
    app->RequestFullDraw(window);
    app->RelayoutWindow(window);
    // Only the painted window was drawn again: presenting the others would show back buffers
    // that nothing drew since their last swap.
    app->PresentWindow(window);
}

void Application::OnWindowInput(Window*) {}

void Application::OnWindowClose(Window* window) {
    if (instance) instance->CloseWindow(window);
}

void Application::OnWindowMinimize(Window* window) {
    Application* app = instance;
    if (!app || !window) return;
    if (window->minimised && !window->wasMinimised) {
        window->wasMinimised = 1;
        app->ReleaseOnMinimize();
    } else if (!window->minimised && window->wasMinimised) {
        window->wasMinimised = 0;
        app->OnRestore();
    }
}

void Application::OnClipboardLost(Window* window) {
    Application* app = instance;
    if (!app) return;
    // The message comes for every change, the program's own copies included: copied clips stay
    // good only while the clipboard holds the program's own text.
    if (Window::ClipboardHoldsOwnCopy()) return;
    for (PlxProject* project : Projects().OpenProjects())
        Projects().ForgetCopiedClips(project);
}

// ---- Shell ----

void SetDesktopOpener(const char* program) {
    s_Opener = program && *program ? program : "xdg-open";
}

bool OpenDocument(const char* path) {
    std::string native;
    if (!path || !ResolveExistingPath(path, native)) return false;
    StartOpener({s_Opener, native}, nullptr);
    return true;
}

void ExploreFolder(const char* folder) {
    if (!folder || !*folder) return;
    std::string native;
    if (!OpenerPath(folder, native)) return;
    SpawnOptions options;
    options.wait = true;
    options.inheritStdio = false;
    options.searchPath = true;
    SpawnProcess({s_Opener, native}, options);
}

void Application::ShellExecute(const char* operation, const char* file, const char* params, const char* dir,
                               int32_t showCommand) {
    if (!operation || !file) return;
    if (strcasecmp(operation, "open") == 0) {
        struct stat info {};
        if (stat(file, &info) == 0 && S_ISREG(info.st_mode) && access(file, X_OK) == 0) {
            std::vector<std::string> argv{file};
            if (params) {
                for (std::string& arg : SplitCommandLine(params))
                    argv.push_back(std::move(arg));
            }
            StartOpener(argv, dir);
        } else {
            StartOpener({s_Opener, file}, dir);
        }
    } else if (strcasecmp(operation, "explore") == 0) {
        StartOpener({s_Opener, file}, dir);
    } else {
        LogPrintf(1, "ShellExecute: operation \"%s\" is not supported\n", operation);
    }
}

void RevealInExplorer(const char* path) {
    if (!path) return;
    // Path-map prefixes expand through the active project's table, else the application's.
    std::string full;
    if (PlxProject* project = Projects().ActiveProject()) {
        full = Projects().MakeFullPath(project, path);
    } else {
        StrBuf expanded;
        full = ExpandPathMaps(expanded, path).Text();
    }
    std::string native;
    if (!OpenerPath(full.c_str(), native)) return;
    StartOpener({s_Opener, ParentFolder(native)}, nullptr);
}
