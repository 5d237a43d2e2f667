// The application's script runs: the language of a run, the busy cursor, the echo, the undo
// record around the run, the deferred scripts and the script console.
#include "app/App_Plx.h"
#include "app/RestrictedLoad.h"
#include "orvel/Toolbar.h"
#include "platform/Log.h"
#include "platform/Cursor.h"
#include "platform/SyncEvent.h"
#include "project/EditHistory.h"
#include "scripting/panes/View_Script.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The language of a file: the text after its last ".", compared exactly.
int32_t FileLanguage(const char* path) {
    const char* dot = strrchr(path, '.');
    if (!dot) return 1;
    if (!strcmp(dot, ".py") || !strcmp(dot, ".py2")) return 2;
    if (!strcmp(dot, ".py3")) return 3;
    return 1;
}

// The steps around every run: wake, cursor, echo and undo record before it ...
class RunFrame {
public:
    RunFrame(App_Plx& app, const char* shown, bool undo, bool echo) : m_Undo(undo) {
        if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
        SetCursorShape(0, true);
        if (echo && app.echo) App_Plx::EchoScript("%s\n", shown);
        if (undo) BeginUndoRecord("");
    }
    // ... and the record's end and the arrow after it, whatever the run's outcome.
    ~RunFrame() {
        if (m_Undo) EndUndoRecord();
        SetCursorShape(1, true);
    }

private:
    bool m_Undo;
};

Languages* LanguageOf(App_Plx& app, int32_t code) {
    return code >= 1 && code <= 3 ? app.languages[code - 1] : nullptr;
}

} // namespace

bool App_Plx::RunScript(int32_t language, const char* text, bool undo, bool echo, bool restricted) {
    if (!text) text = "";
    if (restricted) {
        SetLastRestrictedRunEnd(RestrictedRunEnd::NotRun);
        // Only Lua has the restricted form; a project script never runs unrestricted.
        if (language != 1) return false;
        undo = false;
    }
    RunFrame frame(*this, text, undo, echo);
    Languages* runs = LanguageOf(*this, language);
    if (!runs) return false;
    if (!restricted) return runs->RunString(text, undo);
    SetRestrictedLoadActive(true);
    const bool result = runs->RunRestricted(text);
    SetRestrictedLoadActive(false);
    return result;
}

bool App_Plx::RunScriptFile(const char* path, bool undo, bool echo) {
    if (!path) path = "";
    RunFrame frame(*this, path, undo, echo);
    Languages* runs = LanguageOf(*this, FileLanguage(path));
    return runs ? runs->RunFile(path, undo) : false;
}

bool App_Plx::RunScriptAsync(int32_t language, const char* text, bool undo, bool echo, DebugState* debug) {
    if (!text) text = "";
    RunFrame frame(*this, text, undo, echo);
    Languages* runs = LanguageOf(*this, language);
    return runs ? runs->RunStringAsync(text, undo, language == 1 ? debug : nullptr) : false;
}

bool App_Plx::RunScriptFileAsync(const char* path, bool undo, bool echo, DebugState* debug) {
    if (!path) path = "";
    RunFrame frame(*this, path, undo, echo);
    const int32_t language = FileLanguage(path);
    Languages* runs = LanguageOf(*this, language);
    return runs ? runs->RunFileAsync(path, undo, language == 1 ? debug : nullptr) : false;
}

void App_Plx::QueueScript(int32_t language, const char* text, bool undo, const char* reportAs,
                          bool opensProject) {
    if (WakeEvent) WakeEvent->Set();
    auto entry = std::make_unique<DeferredScript>();
    entry->language = language;
    entry->undo = undo;
    entry->text = text ? text : "";
    entry->reportAs = reportAs ? reportAs : "";
    entry->opensProject = opensProject;
    deferredScripts.Append(std::move(entry));
}

void App_Plx::QueueScriptFile(const char* path, bool undo, const char* reportAs) {
    if (WakeEvent) WakeEvent->Set();
    auto entry = std::make_unique<DeferredScript>();
    entry->undo = undo;
    entry->isFile = true;
    entry->text = path ? path : "";
    entry->reportAs = reportAs ? reportAs : "";
    deferredScripts.Append(std::move(entry));
}

namespace {

// The last line a run wrote on the script console after the mark (the runner's error comes
// last), without its line break; "" when it wrote none.
std::string LastConsoleLineSince(uint32_t mark) {
    std::string last;
    for (const char* piece = ScriptConsole::Next(mark); piece; piece = ScriptConsole::Next(mark)) {
        std::string line = piece;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

} // namespace

void App_Plx::RunDeferredScripts() {
    if (DeferredScriptsSuspended()) return;
    // The length is read again for every entry: entries that a run queues run in this pass.
    for (size_t index = 0;; ++index) {
        std::unique_ptr<DeferredScript> entry = deferredScripts.TakeOrClear(index);
        if (!entry) break;
        const uint32_t consoleMark = ScriptConsole::Count();
        const size_t projectsBefore = projects.size();
        const bool ran = entry->isFile ? RunScriptFile(entry->text.c_str(), entry->undo, true)
                                       : RunScript(entry->language, entry->text.c_str(), entry->undo, true);
        if (entry->reportAs.empty()) continue;
        if (ran && entry->opensProject && projects.size() <= projectsBefore) {
            ReportError("%s failed: no project was opened", entry->reportAs.c_str());
            continue;
        }
        if (ran) continue;
        const std::string why = LastConsoleLineSince(consoleMark);
        if (why.empty())
            ReportError("%s failed", entry->reportAs.c_str());
        else
            ReportError("%s failed: %s", entry->reportAs.c_str(), why.c_str());
    }
}

void App_Plx::EchoScript(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EchoScriptV(format, args);
    va_end(args);
}

void App_Plx::EchoScriptV(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!text) return;
    vsnprintf(text.get(), static_cast<size_t>(length) + 1, format, args);
    if (!ScriptConsole::Append(text.get(), static_cast<size_t>(length))) return;
    if (Application* application = Application::instance) application->MarkLogPanesDirty();
}

const char* App_Plx::NextConsoleLine(uint32_t* cursor) {
    return cursor ? ScriptConsole::Next(*cursor) : nullptr;
}

uint32_t App_Plx::ConsoleLineCount() {
    return ScriptConsole::Count();
}

void App_Plx::InstallUserBarRuns() {
    orvel::UserBarActions actions;
    actions.runScriptFile = [](const char* path, int32_t undo, int32_t echo) {
        if (!ThePlx) {
            LogPrintf(2, "WARNING: user bar script %s: no application\n", path);
            return;
        }
        ThePlx->RunScriptFileAsync(path, undo != 0, echo != 0, nullptr);
    };
    actions.runScript = [](int32_t language, const char* text, int32_t undo, int32_t echo) {
        if (!ThePlx) {
            LogPrintf(2, "WARNING: user bar command: no application\n");
            return;
        }
        ThePlx->RunScriptAsync(language, text, undo != 0, echo != 0, nullptr);
    };
    // The right press: the script in a new script editor window.
    actions.editScriptFile = [](const char* path) {
        Window* window = ThePlx ? ThePlx->OpenScriptEditor() : nullptr;
        View_Script* editor = window ? ThePlx->FindScriptEditor(window, nullptr) : nullptr;
        if (!editor) {
            LogPrintf(2, "WARNING: user bar script %s: no script editor could open\n", path);
            return;
        }
        editor->LoadFile(path);
    };
    orvel::SetUserBarActions(actions);
}
