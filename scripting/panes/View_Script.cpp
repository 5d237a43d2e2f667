/*
 * Runs one editor control inside a window pane and gives it a different job for each pane mode:
 * script editing, console, reports, chat or watches. The control is made on demand, coloured by
 * SetReadOnly and driven through SendEditor, which answers 0 while there is no control. Each
 * Update makes and places it, then does the mode's own work; HandleInput feeds it the pointer and
 * maps the editor's keys, and Draw paints it over the pane's background. An editor and its watch
 * pane point at each other and share one counted debug record, so the destructor must undo both
 * links. Files, console text and focus changes go through the global host kept at the end.
 */
#include "scripting/panes/View_Script.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "engine/Engine2D.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "scripting/panes/DebugState.h"
#include "scripting/panes/PaneControl.h"
#include "scripting/panes/ScriptPaneHost.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

intptr_t ScriptText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// Colours of the control are 0xBBGGRR.
constexpr uint32_t kWritableFore = 0xDDE0DD, kWritableBack = 0x414141;
constexpr uint32_t kReadOnlyFore = 0x888888, kReadOnlyBack = 0x333333;

// The Lua styles of the script editor: styles and their writable and read-only colours.
struct LuaStyleColour {
    // The range includes both ends: {13, 19} covers seven styles. Styles 0, 9, 11 and 12 have no
    // row here; SetReadOnly colours them by hand.
    int first, last;
    uint32_t writable, readOnly;
};
constexpr LuaStyleColour kLuaStyles[] = {
    {1, 3, 0xA2E2A2, 0x7FBF7F},   // comments
    {4, 4, 0xA2A2E2, 0x7F7FBF},   // numbers
    {5, 5, 0xE2A2A2, 0xBF7F7F},   // keywords
    {13, 19, 0xE2A2A2, 0xBF7F7F}, // keyword sets 2 to 8
    {6, 8, 0xE2A2E2, 0xBF7FBF},   // strings, characters, long strings
    {10, 10, 0xE2E2A2, 0xBFBF7F}, // operators
};
constexpr uint32_t kStringWritable = 0xE2A2E2, kStringReadOnly = 0xBF7FBF;

// A steady clock, so the control's time never runs backwards when the system time is changed.
uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The new record is counted once for this pane. The main file belongs to the record's list;
// mainFile is only a shortcut to it and must not outlive the record.
View_Script::View_Script(int32_t paneMode) : mode(paneMode) {
    debug = new DebugState;
    debug->IncRef();
    mainFile = new DebugFile("Main");
    debug->files.push_back(mainFile);
}

View_Script::~View_Script() {
    if (partner) {
        View_Script* other = partner;
        // Both directions are cut before anything is released, so neither pane keeps a pointer to
        // a deleted partner.
        other->partner = nullptr;
        partner = nullptr;
        // The watch pane of a closing editor no longer turns its text into watches.
        if (mode == SPM_Editor && other->debug) {
            other->debug->DecRef();
            other->debug = nullptr;
            // The file lives in the record, which may have gone with the reference just dropped.
            other->mainFile = nullptr;
        }
    }
    Shutdown();
    // Null in a watch pane whose editor was destroyed first, because that editor already released
    // this reference.
    if (debug) {
        // A debug run still waiting for the editor's answer goes on without it. A watch pane
        // shares its editor's record and leaves the run to the editor, which still answers it.
        if (mode == SPM_Editor) debug->Abandon();
        debug->DecRef();
    }
}

void View_Script::Init(const char* viewName, Engine2D* drawEngine) {
    control.reset();
    owner = nullptr;
    partner = nullptr;
    directPointer = nullptr;
    directFunction = nullptr;
    placedX = placedY = 0;
    placedWidth = placedHeight = 500;
    scriptPath.clear();
    readOnly = false;
    consoleCursor = 0;
    ResetChat();
    PaneView::Init(viewName, drawEngine);
}

// Drops the control but keeps the debug record and the partner link, which only the destructor
// releases. The window's focus pointer is cleared before the control is deleted, or it would
// dangle. CreateControl can make a new control afterwards.
void View_Script::Shutdown() {
    chatName.clear();
    projectName.clear();
    if (control && owner && owner->focusedControl == control.get()) owner->focusedControl = nullptr;
    control.reset();
    directPointer = nullptr;
    directFunction = nullptr;
}

void View_Script::Activate() {
    // The control draws through the pane's target, so the target stays enabled.
    PaneView::Activate();
}

// Without a control the message is dropped and the answer is 0, so setters may run early; what
// must survive until the control exists is kept in fields and sent again by CreateControl.
intptr_t View_Script::SendEditor(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return control ? SendPaneControl(directFunction, directPointer, message, wParam, lParam) : 0;
}

// Returns at once when the control exists, so callers may ask every pass. On failure nothing is
// styled and the next call tries again.
bool View_Script::CreateControl() {
    if (control) return true;
    if (!OpenPaneControlFor(target ? target->owner : nullptr, owner, control, directPointer, directFunction,
                            placedX, placedY, placedWidth, placedHeight))
        return false;

    SendEditor(SCI_STYLESETFONT, STYLE_DEFAULT, ScriptText("Consolas"));
    SendEditor(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
    SendEditor(SCI_STYLESETEOLFILLED, STYLE_DEFAULT, 1);
    SendEditor(SCI_SETCARETWIDTH, 1);
    SendEditor(SCI_SETTABWIDTH, 4);
    // Marker 1 is a yellow arrow and marker 0 a red circle: with blue in the high byte, 0x00FFFF
    // is full green and red, 0x0000FF red alone.
    SendEditor(SCI_MARKERDEFINE, 1, SC_MARK_SHORTARROW);
    SendEditor(SCI_MARKERSETFORE, 1, 0x000000);
    SendEditor(SCI_MARKERSETBACK, 1, 0x00FFFF);
    SendEditor(SCI_MARKERDEFINE, 0, SC_MARK_CIRCLE);
    SendEditor(SCI_MARKERSETFORE, 0, 0x000000);
    SendEditor(SCI_MARKERSETBACK, 0, 0x0000FF);
    SendEditor(SCI_SETBUFFEREDDRAW, 1);
    SendEditor(SCI_SETTECHNOLOGY, 0);
    if (mode == SPM_Editor) {
        SendEditor(SCI_SETLEXER, SCLEX_LUA);
        SendEditor(SCI_SETKEYWORDS, 0,
                   ScriptText("and break do else elseif end false for function if in local nil not or repeat "
                              "return then true until while"));
        SendEditor(SCI_SETMARGINTYPEN, 0, SC_MARGIN_NUMBER);
        // The inner message measures "9999" in the line number style, and its answer becomes the
        // margin's width in pixels.
        SendEditor(SCI_SETMARGINWIDTHN, 0, SendEditor(SCI_TEXTWIDTH, STYLE_LINENUMBER, ScriptText("9999")));
    } else {
        // With the container lexer the control colours nothing by itself; text outside the editor
        // mode keeps the style numbers it is given.
        SendEditor(SCI_SETLEXER, SCLEX_CONTAINER);
    }
    // A read-only state or wrapping asked for before the control existed holds (a console set
    // read-only when its window was built would otherwise come up writable and show nothing).
    SetReadOnly(readOnly);
    if (wordWrap) SendEditor(SCI_SETWRAPMODE, 1);
    return true;
}

void View_Script::PlaceControl() {
    if (!control || !FollowContentRect(*this, *control, placedX, placedY, placedWidth, placedHeight)) return;
    redraw = true;
    // A control squeezed below 8 pixels in either direction must not go on taking keys unseen, so
    // the keyboard goes back to the main window.
    if ((placedWidth < 8 || placedHeight < 8) && control->HasFocus()) {
        owner->focusedControl = nullptr;
        if (ScriptPaneHost* host = GetScriptPaneHost()) host->FocusMainWindow();
    }
}

void View_Script::KeepTargetDrawn() {
    // Windows lay a script pane out as a pane without a surface of its own (a child control
    // would cover it); our control draws through the target, which therefore needs one. Done
    // before the window's drawing starts, never in the middle of it.
    if (!control || !target || target->enabled) return;
    target->SetEnabled(true);
    target->Recreate();
    redraw = true;
}

// Sets the lock and repaints every style, in a fixed order: the default colours first, then
// SCI_STYLECLEARALL, which copies the default style over all others, and only then the colours of
// single styles. A style coloured before the copy would lose its colour.
void View_Script::SetReadOnly(bool flag) {
    readOnly = flag;
    SendEditor(SCI_SETREADONLY, flag ? 1 : 0);
    const uint32_t fore = flag ? kReadOnlyFore : kWritableFore;
    const uint32_t back = flag ? kReadOnlyBack : kWritableBack;
    SendEditor(SCI_STYLESETFORE, STYLE_DEFAULT, fore);
    SendEditor(SCI_STYLESETBACK, STYLE_DEFAULT, back);
    // The selection swaps the two colours: writable text is 0x414141 on 0xDDE0DD when selected.
    // The 1 tells the control to use the colour given.
    SendEditor(SCI_SETSELFORE, 1, back);
    SendEditor(SCI_SETSELBACK, 1, fore);
    SendEditor(SCI_STYLECLEARALL);
    if (mode == SPM_Editor) {
        SendEditor(SCI_STYLESETFORE, 0, fore);
        for (const LuaStyleColour& style : kLuaStyles) {
            for (int each = style.first; each <= style.last; ++each)
                SendEditor(SCI_STYLESETFORE, uintptr_t(each), flag ? style.readOnly : style.writable);
        }
        SendEditor(SCI_STYLESETFORE, 9, fore);
        SendEditor(SCI_STYLESETFORE, 11, fore);
        // Style 12, an unclosed string, is drawn inverted, with the background colour as text on
        // the string colour; the end-of-line fill carries it to the right edge.
        SendEditor(SCI_STYLESETFORE, 12, back);
        SendEditor(SCI_STYLESETBACK, 12, flag ? kStringReadOnly : kStringWritable);
        SendEditor(SCI_STYLESETEOLFILLED, 12, 1);
        SendEditor(SCI_STYLESETFORE, STYLE_LINENUMBER, back);
        SendEditor(SCI_STYLESETBACK, STYLE_LINENUMBER, flag ? 0x737373 : 0x818181);
        // Runs the lexer over the whole document again; -1 stands for its end.
        SendEditor(SCI_COLOURISE, 0, -1);
    } else if (mode == SPM_Watch) {
        SendEditor(SCI_STYLESETFORE, 0, 0xFFFFFF);
        SendEditor(SCI_STYLESETBACK, 0, 0x505050);
        SendEditor(SCI_STYLESETBACK, 128, 0x404040);
        SendEditor(SCI_STYLESETFORE, 128, 0x8080FF);
        SendEditor(SCI_STYLESETBACK, 129, 0x404040);
        SendEditor(SCI_STYLESETFORE, 129, 0xC0C0C0);
        SendEditor(SCI_ANNOTATIONSETVISIBLE, 1);
    } else if (mode == SPM_Chat) {
        SendEditor(SCI_STYLESETFORE, 1, 0x8888C0);
        SendEditor(SCI_STYLESETFORE, 2, 0xC08888);
    }
    SendEditor(SCI_SETCARETFORE, fore);
}

// Only ever unlocks. The caller locks again after its change, and the readOnly field is left
// alone.
void View_Script::LiftReadOnly(bool lift) {
    if (lift) SendEditor(SCI_SETREADONLY, 0);
}

// A locked control ignores text changes sent by message too, so the lock is lifted for the append.
// Its state is asked of the control and put back as found. Null text, or a pane whose control
// can't be made yet, appends nothing.
void View_Script::AppendText(const char* text) {
    if (!text || !CreateControl()) return;
    const bool locked = SendEditor(SCI_GETREADONLY) != 0;
    LiftReadOnly(locked);
    SendEditor(SCI_APPENDTEXT, strlen(text), ScriptText(text));
    if (locked) SendEditor(SCI_SETREADONLY, 1);
}

void View_Script::ClearText() {
    if (!CreateControl()) return;
    const bool locked = SendEditor(SCI_GETREADONLY) != 0;
    LiftReadOnly(locked);
    SendEditor(SCI_CLEARALL);
    if (locked) SendEditor(SCI_SETREADONLY, 1);
}

std::string View_Script::GetText() {
    return control ? PaneControlText(directFunction, directPointer) : std::string();
}

// The wish is stored as well as sent, since without a control the message is lost.
void View_Script::SetWrap(bool flag) {
    wordWrap = flag;
    SendEditor(SCI_SETWRAPMODE, flag ? 1 : 0);
}

intptr_t View_Script::SyncControl() {
    CreateControl();
    PlaceControl();
    return SendEditor(SCI_SETCURSOR, 0);
}

void View_Script::FocusWindow() {
    if (!owner && target) owner = target->owner;
    if (!owner) return;
    owner->focusedControl = nullptr;
    owner->BringToFront();
}

// The order matters: KeepTargetDrawn does nothing until the control exists, and the mode's work
// sends it messages. The console has no branch because Draw fetches its text.
void View_Script::Update(float seconds) {
    CreateControl();
    KeepTargetDrawn();
    PlaceControl();
    if (mode == SPM_Editor) {
        HandleDebugMessage();
    } else if (mode == SPM_Watch) {
        UpdateWatchList();
    } else if (mode == SPM_Chat) {
        UpdateChat(seconds);
    } else if (mode == SPM_BugReport || mode == SPM_FeatureRequest) {
        UpdateReport();
    }
}

bool View_Script::HandleInput() {
    if (control && mode != SPM_Chat) control->HandleMouse();
    if (mode == SPM_Chat) return HandleChatKeys() || StartDrag();
    if (mode != SPM_Editor) return HandleNavigation() || StartDrag();
    // Navigation runs first, but the shortcuts are tested whatever it answers. They form one
    // chain, so at most one acts in a pass, and using one does not change the return value.
    const bool navigated = HandleNavigation();
    if (owner) {
        if (owner->KeyHit('O', 2)) {
            LoadFile(nullptr);
        } else if (owner->KeyHit('S', 2)) {
            SaveFile();
        } else if (owner->KeyHit('W', 2)) {
            if (!partner) OpenWatch();
        } else if (owner->KeyHit(VK_F1 + 4, 0)) {
            // VK_F1 + 4 is F5; in the same way + 8, + 9 and + 10 below are F9, F10 and F11.
            Run(true);
        } else if (owner->KeyHit(VK_F1 + 4, 2)) {
            Run(false);
        } else if (owner->KeyHit(VK_F1 + 9, 0)) {
            Step(0);
        } else if (owner->KeyHit(VK_F1 + 10, 1)) {
            Step(1);
        } else if (owner->KeyHit(VK_F1 + 10, 0)) {
            Step(2);
        } else if (owner->KeyHit(VK_F1 + 8, 0)) {
            ToggleBreakpoint();
        }
    }
    return navigated || StartDrag();
}

void View_Script::Draw() {
    // Repeated from Update so that a drawing that comes first still finds the control made and in
    // place.
    CreateControl();
    PlaceControl();
    if (mode == SPM_Console) ShowConsole();
    PaneView::Draw();
    Engine2D* drawEngine = target && target->engine ? target->engine : engine;
    // Drawn after the base pane so that it lies on top, and before the tool overlays, which must
    // cover it.
    if (control && target && drawEngine && drawEngine->Context())
        control->Draw(*drawEngine, *drawEngine->Context(), NowMs(), target->x, target->y);
    DrawToolOverlays();
}

void View_Script::ShowConsole() {
    ScriptPaneHost* host = GetScriptPaneHost();
    if (!readOnly || !control || !host) return;
    // Pulls the cursor back when the console now holds fewer lines: at 50 with 10 lines left it
    // becomes 10, and reading goes on from there.
    consoleCursor = std::min(consoleCursor, host->ConsoleLineCount());
    bool appended = false;
    while (const char* line = host->NextConsoleLine(&consoleCursor)) {
        LiftReadOnly(true);
        SendEditor(SCI_APPENDTEXT, strlen(line), ScriptText(line));
        SendEditor(SCI_SETREADONLY, 1);
        appended = true;
    }
    // The line count is one past the last line index, which the control limits to the last line.
    // Without new text the view stays where the user scrolled it.
    if (appended) SendEditor(SCI_GOTOLINE, uintptr_t(SendEditor(SCI_GETLINECOUNT)));
}

void View_Script::LoadFile(const char* path) {
    // Declared outside the block because path points into it until the end of the function.
    std::string chosen;
    if (!path) {
        ScriptPaneHost* host = GetScriptPaneHost();
        if (!host || !host->AskFile(2, scriptPath.empty() ? nullptr : scriptPath.c_str(), chosen)) return;
        path = chosen.c_str();
    }
    char* text = nullptr;
    ReadTextFile(path, &text, true);
    // A file that can't be read leaves the old text, path and title as they were.
    if (!text) return;
    if (!CreateControl()) {
        free(text);
        return;
    }
    LiftReadOnly(readOnly);
    SendEditor(SCI_CLEARALL);
    SendEditor(SCI_SETTEXT, 0, ScriptText(text));
    if (readOnly) SendEditor(SCI_SETREADONLY, 1);
    free(text);
    scriptPath = path;
    if (owner) owner->SetTitle(scriptPath.c_str());
    // Otherwise an undo could bring back the text from before the load.
    SendEditor(SCI_EMPTYUNDOBUFFER);
}

void View_Script::SaveFile() {
    ScriptPaneHost* host = GetScriptPaneHost();
    std::string chosen;
    // The dialog starts at the current script, or in the program folder when there is none.
    const char* start = !scriptPath.empty() ? scriptPath.c_str() : ProgramFolder;
    if (!host || !host->AskFile(3, start, chosen)) return;
    const std::string text = GetText();
    // An empty document is not written, so the chosen file is left untouched.
    if (text.empty()) return;
    // A failed write keeps the old path and title: the window must not name a file that was
    // never written.
    if (!WriteWholeFile(chosen.c_str(), text.data(), int64_t(text.size()), false)) {
        LogPrintf(2, "ERROR: could not write the script to \"%s\"\n", chosen.c_str());
        return;
    }
    scriptPath = chosen;
    if (owner) owner->SetTitle(scriptPath.c_str());
}

// ---- The host ----

namespace {
// One host for all panes, not owned. It is null until set, and the functions above then skip what
// needs it.
ScriptPaneHost* s_Host = nullptr;
CaptureVarsLoader s_CaptureLoader = nullptr;
} // namespace

void SetScriptPaneHost(ScriptPaneHost* host) {
    s_Host = host;
}

ScriptPaneHost* GetScriptPaneHost() {
    return s_Host;
}

void SetCaptureVarsLoader(CaptureVarsLoader loader) {
    s_CaptureLoader = loader;
}

CaptureVarsLoader GetCaptureVarsLoader() {
    return s_CaptureLoader;
}
