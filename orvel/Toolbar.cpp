#include "orvel/Toolbar.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "script/core/TableEntry.h"
#include "script/util/KsPath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {
SkinFont s_UserBarFont("UserBar.Font");
SkinBorder s_UserBarCold("UserBar.Border.Cold");
SkinBorder s_UserBarHot("UserBar.Border.Hot");

const char kUserFile[] = "Profile:UserBar.cfg";
const char kDefaultFile[] = "Pallex:UserBar.cfg";
// The parser's message is cut to this size.
constexpr int kErrorSize = 1000;

void LogRunScriptFile(const char* path, int32_t undo, int32_t echo) {
    LogPrintf(1, "WARNING: no script host to run \"%s\" (undo %d, echo %d)\n", path, undo, echo);
}
void LogRunScript(int32_t language, const char* text, int32_t undo, int32_t echo) {
    LogPrintf(1, "WARNING: no script host to run language %d text \"%s\" (undo %d, echo %d)\n", language,
              text, undo, echo);
}
void LogEditScriptFile(const char* path) {
    LogPrintf(1, "WARNING: no script editor to open \"%s\"\n", path);
}

UserBarActions s_Actions{&LogRunScriptFile, &LogRunScript, &LogEditScriptFile};

intptr_t PressHandler(void* target, Object*, uint32_t, int32_t index, void*, TagList*) {
    static_cast<Toolbar*>(target)->RunEntry(index);
    return 0;
}

intptr_t EditorHandler(void* target, Object*, uint32_t, int32_t index, void*, TagList*) {
    static_cast<Toolbar*>(target)->EditEntry(index);
    return 0;
}

// Reads the user's file; without one, the program's default, of which the user gets a copy.
// A new block (free it) or null.
char* ReadUserBarText() {
    char* text = nullptr;
    if (ReadTextFile(kUserFile, &text, true) > 0 && text) return text;
    std::free(text);
    text = nullptr;
    const int64_t length = ReadTextFile(kDefaultFile, &text, true);
    if (length > 0 && text) {
        WriteWholeFile(kUserFile, text, length, true);
        return text;
    }
    std::free(text);
    return nullptr;
}

// Appends an entry for every script file of the user-bar folder at the keys after the table's key
// count n (n + 1, n + 2, ...), stepping over keys the file uses already. Returns the last key
// used, n when none.
int32_t AddScriptFolderEntries(ScriptVal& entries) {
    int32_t n = entries.NumKeys();
    KsPath folder("Scripts:userbar/");
    AppMapPath(folder);
    ScriptVal listing;
    folder.ReadDir("*.*", listing, false, false);
    if (!listing.IsTable()) return n;
    TableEntry* cursor = nullptr;
    while (listing.NextKey(cursor)) {
        const ScriptVal& found = cursor->GetValue();
        const char* name = found.FindKeyConst("Name").ToString(nullptr);
        const char* fullPath = found.FindKeyConst("FullPath").ToString(nullptr);
        if (!name || !fullPath) continue;
        const char* dot = std::strrchr(name, '.');
        if (!dot) continue;
        // Python 3 files get no button.
        if (std::strcmp(dot, ".lua") != 0 && std::strcmp(dot, ".py") != 0 && std::strcmp(dot, ".py2") != 0)
            continue;
        while (entries.Exists(ScriptVal(double(++n)))) {
        }
        ScriptVal& entry = entries.FindKey(double(n));
        entry = SVT_Table;
        const std::string title(name, size_t(dot - name));
        entry.FindKey(1.0) = title.c_str();
        entry.FindKey("Script") = fullPath;
    }
    return n;
}

// An entry's title as text; null when it has none.
const char* TitleOf(const ScriptVal& entry, char* buffer, size_t size) {
    const ScriptVal& title = entry.FindKeyConst(1.0);
    if (title.IsString()) return title.ToString(nullptr);
    if (title.IsNumber()) {
        std::snprintf(buffer, size, "%.14g", title.ToNumber());
        return buffer;
    }
    return nullptr;
}

} // namespace

void SetUserBarActions(const UserBarActions& actions) {
    s_Actions.runScriptFile = actions.runScriptFile ? actions.runScriptFile : &LogRunScriptFile;
    s_Actions.runScript = actions.runScript ? actions.runScript : &LogRunScript;
    s_Actions.editScriptFile = actions.editScriptFile ? actions.editScriptFile : &LogEditScriptFile;
}

const UserBarActions& GetUserBarActions() {
    return s_Actions;
}

Toolbar::Toolbar(TagList* creation) : Dialog(creation) {
    hasCloseButton = false;
    focusPolicy = 1;
    SetTitle("--UserBar--");
    s_UserBarFont.Resolve();
    s_UserBarCold.Resolve();
    s_UserBarHot.Resolve();
    font = s_UserBarFont.font;
    borderCold = s_UserBarCold.border;
    borderHot = s_UserBarHot.border;
    x = 20;
    preferredWidth = 100;
    preferredHeight = 0;
    content = NewVGroup();
    AddChild(content);

    if (char* text = ReadUserBarText()) {
        char message[kErrorSize] = "";
        if (!entries.FromTextByName(text, "Toolbar", message, kErrorSize, false))
            LogPrintf(2, "ERROR: %s\n", message);
        std::free(text);
    }
    if (!entries.IsTable()) entries = SVT_Table;
    const int32_t lastScript = AddScriptFolderEntries(entries);

    // A file whose keys are not exactly 1 to n still gets a button for every script file.
    const int32_t count = std::max(entries.NumKeys(), lastScript);
    for (int32_t i = 1; i <= count; ++i) {
        char number[32];
        const char* title = TitleOf(entries.FindKeyConst(double(i)), number, sizeof number);
        const Hook press{this, &PressHandler, i, nullptr};
        const Hook edit{this, &EditorHandler, i, nullptr};
        content->AddChild(NewButton(ViewTag::Title, title, ButtonTag::Hook, &press, ViewTag::RightClickHook,
                                    &edit, ViewTag::BorderStyle, 0, ViewTag::Weight, 0.0, ViewTag::MinHeight,
                                    20, 0));
    }
    // The gap takes the spare height, so the buttons sit at the top at their own height.
    content->AddChild(NewGap(ViewTag::MinHeight, 0, ViewTag::PreferredHeight, 0, 0));
}

void Toolbar::RunEntry(int32_t index) {
    // Read again at every press: the table lives as long as the bar.
    const ScriptVal& entry = entries.FindKeyConst(double(index));
    if (!entry.IsTable()) return;
    const ScriptVal& script = entry.FindKeyConst("Script");
    if (script.IsString()) s_Actions.runScriptFile(script.ToString(""), 1, 0);
    static const char* const kCommands[3] = {"Command", "Py2Command", "Py3Command"};
    for (int32_t language = 1; language <= 3; ++language) {
        const ScriptVal& command = entry.FindKeyConst(kCommands[language - 1]);
        if (command.IsString()) s_Actions.runScript(language, command.ToString(""), 1, 0);
    }
}

void Toolbar::EditEntry(int32_t index) {
    const ScriptVal& entry = entries.FindKeyConst(double(index));
    if (!entry.IsTable()) return;
    const ScriptVal& script = entry.FindKeyConst("Script");
    if (script.IsString()) s_Actions.editScriptFile(script.ToString(""));
}

} // namespace orvel
