// The script editor's debugger (runs, stepping, breakpoints and the messages of a debugged run)
// and the watch pane it evaluates into.
#include "scripting/panes/DebugState.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// The step keys: F10 over, Shift+F11 out, F11 into.
enum StepKind { kStepOver = 0, kStepOut = 1, kStepInto = 2 };

} // namespace

// Clears the step settings first, so a paused run goes on without stepping and a run under way
// stops stepping. A new run starts only when none is running or pending.
void View_Script::Run(bool debugRun) {
    if (!debug) return;
    {
        std::scoped_lock hold(debug->lock);
        debug->stepMode = false;
        debug->lowestDepth = -1;
        debug->highestDepth = -1;
        if (debug->running) {
            if (debug->paused) debug->Answer(DM_Resumed);
            return;
        }
        if (debug->startPending) return;
    }
    StartRun(debugRun, true);
}

// Starts the editor text. Called without the state's lock: the runner takes its own lock before
// the state's. Only this thread handles the run's messages, so the start-pending flag cannot be
// cleared between the start and its setting here.
void View_Script::StartRun(bool debugRun, bool pending) {
    ScriptPaneHost* host = GetScriptPaneHost();
    const std::string text = GetText();
    if (!host || text.empty()) return;
    host->Echo("\n------run script-------\n");
    // Only a debug run gets the state; a plain run is given null and so has no handshake with this
    // pane.
    const bool started = host->RunLuaAsync(text.c_str(), debugRun ? debug : nullptr);
    if (started && pending) {
        std::scoped_lock hold(debug->lock);
        debug->startPending = debugRun;
    }
}

// Sets the depth range for the next stop, then lets a paused run go on. At call depth 3, stepping
// over stores a highest depth of 3, stepping out stores 2 and stepping into stores -1.
void View_Script::Step(int32_t kind) {
    if (!debug) return;
    bool start = false;
    {
        std::scoped_lock hold(debug->lock);
        if (debug->running) {
            debug->lowestDepth = -1;
            if (kind == kStepOver) {
                debug->highestDepth = debug->callDepth;
                debug->stepMode = true;
            } else if (kind == kStepOut) {
                debug->highestDepth = debug->callDepth - 1;
                // Stepping out from depth 0 gives -1, the value that stepping into stores, so
                // stepping is switched off instead.
                debug->stepMode = debug->highestDepth >= 0;
            } else {
                debug->highestDepth = -1;
                debug->stepMode = true;
            }
            if (debug->paused) debug->Answer(DM_Resumed);
        } else {
            debug->lowestDepth = -1;
            debug->highestDepth = -1;
            debug->stepMode = true;
            // A debug run that is starting already stops at its first line with these settings;
            // a second run on the same record would mix up both handshakes.
            start = !debug->startPending;
        }
    }
    if (start) StartRun(true, false);
}

void View_Script::ToggleBreakpoint() {
    if (!debug || !mainFile || !control) return;
    std::scoped_lock hold(debug->lock);
    const intptr_t line = SendEditor(SCI_LINEFROMPOSITION, uintptr_t(SendEditor(SCI_GETCURRENTPOS)));
    // SCI_MARKERGET gives one bit for each marker number. Marker 0 is the breakpoint and marker 1
    // the stop position, so a line with both reads 3 and still counts as having a breakpoint.
    if (SendEditor(SCI_MARKERGET, uintptr_t(line)) & 1) {
        for (Breakpoint* breakpoint : mainFile->breakpoints) {
            // Compared through the marker handle, because markers move with the text while a line
            // number stored earlier goes stale.
            if (SendEditor(SCI_MARKERLINEFROMHANDLE, breakpoint->handle) != line) continue;
            mainFile->RemoveBreakpoint(breakpoint->handle);
            SendEditor(SCI_MARKERDELETE, uintptr_t(line), 0);
            break;
        }
    } else {
        const intptr_t handle = SendEditor(SCI_MARKERADD, uintptr_t(line), 0);
        // SCI_MARKERADD gives -1 when it fails; no breakpoint is recorded then.
        if (handle >= 0) mainFile->AddBreakpoint(int32_t(line), uintptr_t(handle));
    }
    redraw = true;
}

void View_Script::BuildBreakpointTable() {
    const int32_t count = int32_t(SendEditor(SCI_GETLINECOUNT));
    mainFile->SetLineCount(count);
    auto& list = mainFile->breakpoints;
    for (auto it = list.begin(); it != list.end();) {
        const intptr_t line = SendEditor(SCI_MARKERLINEFROMHANDLE, (*it)->handle);
        // The marker is gone, so its breakpoint is freed and dropped before the table can point to
        // it.
        if (line < 0) {
            delete *it;
            it = list.erase(it);
            continue;
        }
        if (line < count) mainFile->lines[size_t(line)] = *it;
        ++it;
    }
}

// Takes at most one message a call; Wait(0) polls without blocking. Started is answered with
// Resumed, and Stopped with Capture. Captured gets no answer here: the script waits until Run or
// Step answers Resumed, or RefreshWatch asks for another capture.
void View_Script::HandleDebugMessage() {
    if (!debug || !debug->postedEvent.Wait(0)) return;
    std::scoped_lock hold(debug->lock);
    switch (debug->message) {
    case DM_Started:
        debug->scriptName.Set("Main");
        debug->running = true;
        debug->startPending = false;
        // Locked before the table is built, so that the user cannot shift lines away from it
        // during the run.
        SetReadOnly(true);
        if (mainFile) BuildBreakpointTable();
        if (CaptureVarsLoader load = GetCaptureVarsLoader(); load && debug->luaState) load(debug->luaState);
        // The answer comes last, when the breakpoint table and the capture function are in place.
        debug->Answer(DM_Resumed);
        break;
    case DM_Finished:
        debug->running = false;
        SetReadOnly(false);
        if (mainFile) mainFile->SetLineCount(0);
        debug->Answer(DM_None);
        // The partner shares this state and takes its lock again, so the lock must allow a second
        // hold by the same thread.
        if (partner) partner->RefreshWatch();
        break;
    case DM_Stopped:
        if (debug->hookRecord) {
            const intptr_t line = debug->hookRecord->currentline - 1;
            SendEditor(SCI_MARKERADD, uintptr_t(line), 1);
            SendEditor(SCI_GOTOLINE, uintptr_t(line));
        }
        debug->Answer(DM_Capture);
        break;
    case DM_Resumed:
        // Removes the stop position only; the breakpoints are marker 0 and stay.
        SendEditor(SCI_MARKERDELETEALL, 1);
        debug->Answer(DM_None);
        break;
    case DM_Captured:
        // The script stays stopped until the user goes on.
        if (partner && partner->mode == SPM_Watch) partner->ShowWatchValues();
        break;
    default:
        break;
    }
    redraw = true;
}

void View_Script::OpenWatch() {
    if (partner || mode != SPM_Editor) return;
    ScriptPaneHost* host = GetScriptPaneHost();
    View_Script* watch = host ? host->OpenWatchPane() : nullptr;
    if (!watch || watch == this) return;
    // A watch pane serves one editor: the one it served before loses its link.
    if (watch->partner) watch->partner->partner = nullptr;
    if (watch->debug != debug) {
        if (watch->debug) watch->debug->DecRef();
        // Both panes hold a reference to the one state; the watch pane gives up its former state
        // for the editor's.
        debug->IncRef();
        watch->debug = debug;
        watch->mainFile = nullptr; // the editor's breakpoints are the editor's
    }
    partner = watch;
    watch->partner = this;
    watch->RefreshWatch();
}

// Acts by the pane's mode. An editor asks a paused script to capture again, which comes back as
// DM_Captured and ends in ShowWatchValues. A watch pane rewrites its text from the watch list.
void View_Script::RefreshWatch() {
    if (!debug) return;
    std::scoped_lock hold(debug->lock);
    if (mode == SPM_Editor) {
        if (debug->paused) debug->Answer(DM_Capture);
        return;
    }
    if (mode != SPM_Watch || !CreateControl()) return;
    const bool locked = SendEditor(SCI_GETREADONLY) != 0;
    // A read-only control ignores changes to its text, so the lock is lifted for the rewrite and
    // put back after it.
    if (locked) SendEditor(SCI_SETREADONLY, 0);
    SendEditor(SCI_CLEARALL);
    bool first = true;
    for (const DebugWatch* watch : debug->watches) {
        // The separator goes between expressions, so line i of the pane stays watch i, as
        // ShowWatchValues needs.
        if (!first) SendEditor(SCI_ADDTEXT, 1, Text("\n"));
        first = false;
        SendEditor(SCI_ADDTEXT, watch->expression.Length(), Text(watch->expression.Text()));
    }
    if (locked) SendEditor(SCI_SETREADONLY, 1);
    redraw = true;
}

void View_Script::UpdateWatchList() {
    if (!debug || !control || !SendEditor(SCI_GETMODIFY)) return;
    {
        std::scoped_lock hold(debug->lock);
        for (DebugWatch* watch : debug->watches)
            delete watch;
        debug->watches.clear();
        // Clears the modified flag, so further calls return early until the next edit.
        SendEditor(SCI_SETSAVEPOINT);
        std::vector<char> line(64);
        const intptr_t count = SendEditor(SCI_GETLINECOUNT);
        for (intptr_t i = 0; i < count; ++i) {
            // Without a buffer SCI_GETLINE gives the length, line end included, and it writes no
            // NUL. "a+b\r\n" gives 5, the loop below cuts that to 3, and the NUL goes to index 3.
            const size_t length = size_t(SendEditor(SCI_GETLINE, uintptr_t(i)));
            if (line.size() < length + 1) line.resize(length + 1);
            SendEditor(SCI_GETLINE, uintptr_t(i), Text(line.data()));
            size_t end = length;
            while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
                --end;
            line[end] = 0;
            auto* watch = new DebugWatch;
            watch->expression.Set(line.data());
            // Blank lines are kept as empty watches, so that list index and line number agree.
            debug->watches.push_back(watch);
        }
    }
    if (partner) partner->RefreshWatch();
}

void View_Script::ShowWatchValues() {
    if (!debug || !control) return;
    std::scoped_lock hold(debug->lock);
    SendEditor(SCI_ANNOTATIONCLEARALL);
    for (size_t i = 0; i < debug->watches.size(); ++i) {
        const DebugWatch& watch = *debug->watches[i];
        if (watch.expression.IsEmpty()) continue;
        std::string shown;
        int style = 129;
        if (!watch.error.IsEmpty()) {
            shown = std::string("        error: ") + watch.error.Text();
            style = 128;
        } else {
            std::string value(size_t(watch.value.ToTextLen(0)) + 1, '\0');
            watch.value.ToText(value.data(), 0);
            value.resize(strlen(value.c_str()));
            // Annotations get four spaces for each tab. The two tabs in front indent a value by
            // eight spaces, as far as the error text: "a\tb" shows as eight spaces, "a", four
            // spaces, "b".
            for (char c : "\t\t" + value) {
                if (c == '\t') {
                    shown += "    ";
                } else {
                    shown += c;
                }
            }
        }
        SendEditor(SCI_ANNOTATIONSETTEXT, i, Text(shown.c_str()));
        SendEditor(SCI_ANNOTATIONSETSTYLE, i, style);
    }
    redraw = true;
}
