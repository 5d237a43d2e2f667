/*
 * Keeps the program's settings in layers of rows and works out the effective value of a key from
 * them. DefineSettings has to run first: it builds the rows and fills in the master defaults of
 * layer 0, and the setters afterwards change rows but never add one. The user's values in layer 1
 * and the project's in layer 2 count only while marked as set. Layers 0 and 1 can be written out
 * as KEY=value text, with file names and headers taken from the configuration chain.
 */
#include "settings/base/SettingsRegistry.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "platform/Log.h"
#include "platform/Tablet.h"
#include "platform/Window.h"
#include "script/core/AsciiCase.h"
#include "settings/base/ConfigChain.h"
#include "settings/base/StereoModes.h"

#include <memory>
#include <vector>

namespace {

// One line of the definition table, from which DefineSettings makes a separate Setting for each
// layer that holds the key.
struct SettingRow {
    const char* key; // "" for a heading
    const char* label;
    SettingType type;
};

// The definition table; the first kProjectRows rows make up the project layer.
constexpr SettingRow kRows[] = {
    {"", "Project settings", kSettingBool},
    {"PROJECTWIDTH", "Project width", kSettingInt},
    {"PROJECTHEIGHT", "Project height", kSettingInt},
    {"PROJECTFPS", "Project FPS", kSettingFloat},
    {"FRAMEHOLD", "Default still duration", kSettingInt},
    {"HOLDPREVIOUS", "Hold previous for missing frames", kSettingBool},
    {"PROXYEXTRAFRAMES", "Proxy extra frames", kSettingInt},
    {"", "Interface settings", kSettingBool},
    {"TABLETSLIDERS", "Tablet compatible sliders", kSettingBool},
    {"PLAYIMMEDIATELY", "Start playback when entering player", kSettingBool},
    {"PROJECT_TIMEOUT_SECONDS", "Project lock timeout seconds", kSettingInt},
    {"SHOWREDBAR", "Use red title bar as lock indicator", kSettingBool},
    {"", "System settings", kSettingBool},
    {"AUTOLOCK", "Edit project on open", kSettingBool},
    {"USEWINDOWSCACHE", "Use Windows file I/O cache", kSettingBool},
    {"USEWINDOWSCACHE_JPG", "Use Windows file I/O cache for JPGs", kSettingBool},
    {"SHOWCONSOLE", "Show console", kSettingBool},
    {"FLUSHKESTRUN", "Flush Kestrun memory cache", kSettingBool},
    {"MAXCACHEDTHUMBS", "Thumbnail cache limit", kSettingInt},
    {"FARMMANAGER", "Start as farm manager", kSettingBool},
    {"", "Output settings (needs restart)", kSettingBool},
    {"VSYNC", "VSync", kSettingBool},
    {"QUADSTEREO", "OpenGL quad buffered stereo", kSettingBool},
    {"SDIENABLED", "Use program out", kSettingBool},
    {"SDIFORCEMODE", "Program out stereo mode", kSettingInt},
    {"SDIPOS", "Program out dimensions", kSettingRect},
};
constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));
// The project layer is a leading part of the table, so adding or moving rows near the top changes
// which keys a project can override.
constexpr int kProjectRows = 6;

// Serves twice: as the master value of "SDIPOS" and as the answer of GetProgramOutRect when no
// window can be asked.
constexpr SettingRect kDefaultProgramOutRect{100, 100, 300, 200};

// Entries are held by pointer, so a Setting keeps its address while its vector grows. Pointers
// handed out by FindSetting stay valid until FreeSettingsRegistry.
std::vector<std::unique_ptr<Setting>> g_Layers[kSettingLayers];
ProgramOutWindowHook g_ProgramOutHook = nullptr;

bool ValidLayer(int layer) {
    return layer >= 0 && layer < kSettingLayers;
}

// Uses the ordinary setters, so the rows must exist already, and a key missing from the table
// would be skipped silently. Each entry stored here also becomes marked as set. "FARMMANAGER" gets
// no value here and keeps the one its Setting was built with.
void StoreMasterDefaults() {
    SetSettingInt(0, "PROJECTWIDTH", 1280);
    SetSettingInt(0, "PROJECTHEIGHT", 720);
    SetSettingFloat(0, "PROJECTFPS", 24.0f);
    SetSettingInt(0, "FRAMEHOLD", 50);
    SetSettingBool(0, "HOLDPREVIOUS", false);
    SetSettingInt(0, "PROXYEXTRAFRAMES", 10);
    // Only a pen tablet makes the sliders tablet-friendly by default; without one the entry stays
    // unset (and off).
    if (TabletPresent) SetSettingBool(0, "TABLETSLIDERS", true);
    SetSettingBool(0, "PLAYIMMEDIATELY", true);
    SetSettingInt(0, "PROJECT_TIMEOUT_SECONDS", 900);
    SetSettingBool(0, "SHOWREDBAR", false);
    SetSettingBool(0, "AUTOLOCK", false);
    SetSettingBool(0, "USEWINDOWSCACHE", false);
    SetSettingBool(0, "USEWINDOWSCACHE_JPG", true);
    SetSettingBool(0, "SHOWCONSOLE", true);
    SetSettingBool(0, "FLUSHKESTRUN", true);
    SetSettingInt(0, "MAXCACHEDTHUMBS", 1000);
    SetSettingBool(0, "VSYNC", false);
    SetSettingBool(0, "QUADSTEREO", false);
    SetSettingBool(0, "SDIENABLED", false);
    SetSettingInt(0, "SDIFORCEMODE", -1);
    SetSettingRect(0, "SDIPOS", kDefaultProgramOutRect);
}

} // namespace

void DefineSettings() {
    // A repeated call ends here, so values already read from files are not put back to their
    // defaults.
    if (!g_Layers[0].empty()) return;
    // The first window record of a process probes for a pen tablet; the answer decides the
    // default of "TABLETSLIDERS". A window without parent and engine needs no display.
    delete new Window(nullptr, nullptr);
    for (int layer = 0; layer < kSettingLayers; ++layer) {
        // Keys outside the project rows have no entry in layer 2; lookups there return null, which
        // the setters and Effective accept.
        const int rows = layer == 2 ? kProjectRows : kRowCount;
        for (int row = 0; row < rows; ++row)
            g_Layers[layer].push_back(
                std::make_unique<Setting>(kRows[row].key, kRows[row].label, kRows[row].type));
    }
    StoreMasterDefaults();
    // The hidden mark belongs to the entry, not to the key, so the copy in each layer has to be
    // marked.
    for (auto& layer : g_Layers)
        for (auto& entry : layer)
            if (AsciiEqual(entry->key.Text(), "SDIPOS")) entry->hidden = true;
    RegisterNamedStereoModes();
}

// Searches in table order. A bad layer, a null key and an unknown key all give null, so callers
// need only one test.
Setting* FindSetting(int layer, const char* key) {
    if (!ValidLayer(layer) || !key) return nullptr;
    for (auto& entry : g_Layers[layer])
        if (AsciiEqual(entry->key.Text(), key)) return entry.get();
    return nullptr;
}

// Headings are counted too, so indices from 0 to the count minus 1 fit GetSettingAt, which returns
// them as well.
int GetSettingCount(int layer) {
    return ValidLayer(layer) ? int(g_Layers[layer].size()) : 0;
}

Setting* GetSettingAt(int layer, int index) {
    if (!ValidLayer(layer) || index < 0 || index >= int(g_Layers[layer].size())) return nullptr;
    return g_Layers[layer][size_t(index)].get();
}

// Like its siblings, sets the entry's type to that of the value just stored; FormatSettingsFile
// chooses the output form by this type.
Setting* SetSettingBool(int layer, const char* key, bool value) {
    Setting* entry = FindSetting(layer, key);
    if (!entry) return nullptr;
    entry->set = true;
    entry->boolValue = value;
    entry->type = kSettingBool;
    return entry;
}

Setting* SetSettingInt(int layer, const char* key, int32_t value) {
    Setting* entry = FindSetting(layer, key);
    if (!entry) return nullptr;
    entry->set = true;
    entry->IntValue() = value;
    entry->type = kSettingInt;
    return entry;
}

void SetSettingFloat(int layer, const char* key, float value) {
    Setting* entry = FindSetting(layer, key);
    if (!entry) return;
    entry->set = true;
    entry->floatValue = value;
    entry->type = kSettingFloat;
}

Setting* SetSettingRect(int layer, const char* key, const SettingRect& rect) {
    Setting* entry = FindSetting(layer, key);
    if (!entry) return nullptr;
    entry->set = true;
    entry->rect = rect;
    entry->type = kSettingRect;
    return entry;
}

// Withdraws a project override only. The stored value stays in the entry, but Effective passes
// over it while set is false, so the user or master value shows again.
void ClearSettingOverride(int layer, const char* key) {
    if (layer != 2) return;
    if (Setting* entry = FindSetting(layer, key)) entry->set = false;
}

namespace {

// Master value, then a set user value, then a set project value: the last one taken wins.
template <class Value, class Read> Value Effective(const char* key, Value zero, Read read) {
    Value result = zero;
    // If "PROJECTFPS" is 24 in layer 0, not set in layer 1 and set to 25 in layer 2, the result is
    // 25; once the project override is cleared it is 24 again.
    for (int layer = 0; layer < kSettingLayers; ++layer) {
        const Setting* entry = FindSetting(layer, key);
        // Layer 0 counts even when its entry is not set, so a key without a master default reads
        // as the entry's initial value. The zero argument is left for keys that are not found.
        if (entry && (layer == 0 || entry->set)) result = read(*entry);
    }
    return result;
}

} // namespace

// The entry's type is not checked here or in the other getters, so the caller must pick the getter
// that fits the key.
bool GetSettingBool(const char* key, bool& out) {
    out = Effective(key, false, [](const Setting& s) { return s.boolValue; });
    return out;
}

void GetSettingInt(const char* key, int32_t& out) {
    out = Effective(key, int32_t(0), [](const Setting& s) { return s.IntValue(); });
}

void GetSettingFloat(const char* key, float& out) {
    out = Effective(key, 0.0f, [](const Setting& s) { return s.floatValue; });
}

void GetSettingRect(const char* key, SettingRect& out) {
    out = Effective(key, SettingRect{0, 0, 0, 0}, [](const Setting& s) { return s.rect; });
}

void SetProgramOutWindowHook(ProgramOutWindowHook hook) {
    g_ProgramOutHook = hook;
}

SettingRect GetProgramOutRect() {
    RectI outer{};
    WindowFrame frame{};
    // A hook that is not installed and one that returns false are treated alike.
    if (!g_ProgramOutHook || !g_ProgramOutHook(outer, frame)) return kDefaultProgramOutRect;
    // Takes the frame off all four sides to get the inner area. With outer edges 100 and 420 and
    // frames 10 wide, x is 110 and the width is 420 - 10 - 110 = 300.
    const int32_t x = outer.left + frame.left, y = outer.top + frame.top;
    return {x, y, outer.right - frame.right - x, outer.bottom - frame.bottom - y};
}

StrBuf FormatSettingsFile(int layer) {
    StrBuf text;
    if (layer != 0 && layer != 1) return text;
    // Indices 2 and 4 count from zero. WriteSettingsFiles uses the same two for the file names, so
    // both places must change together if the chain is reordered.
    text.Set(layer == 0 ? kConfigChain[2].header : kConfigChain[4].header);
    // The rectangle written for "SDIPOS" is the one the window reports now, not the one stored in
    // the entry.
    const SettingRect programOut = GetProgramOutRect();
    for (const auto& entry : g_Layers[layer]) {
        if (entry->key.Length() < 2) continue; // headings
        // Leaving out unset user entries keeps the user's file from fixing a value that should go
        // on following layer 0.
        if (layer == 1 && !entry->set) continue;
        text.AppendFormat("%s=", entry->key.Text());
        switch (entry->type) {
        case kSettingBool:
            text.Add(entry->boolValue ? "ENABLED\n" : "DISABLED\n");
            break;
        case kSettingInt:
            text.AppendFormat("%d\n", entry->IntValue());
            break;
        case kSettingFloat:
            // Rounds to three decimals: 29.97003 is written as 29.970.
            text.AppendFormat("%.3f\n", double(entry->floatValue));
            break;
        case kSettingRect: {
            const SettingRect& r = AsciiEqual(entry->key.Text(), "SDIPOS") ? programOut : entry->rect;
            text.AppendFormat("%d,%d,%d,%d\n", r.x, r.y, r.width, r.height);
            break;
        }
        }
    }
    return text;
}

bool WriteSettingsFiles(int layer) {
    if (layer != 0 && layer != 1) return false;
    const char* name = layer == 0 ? kConfigChain[2].name : kConfigChain[4].name;
    const StrBuf text = FormatSettingsFile(layer);
    StrBuf path;
    MapProjectPath(nullptr, path, name); // App_Plx::ResolvePath
    // Comes before the write because opening a file for writing does not create its folder.
    CreateFolders(path.Text(), false);
    if (!WriteWholeFile(path.Text(), text.Text(), int64_t(text.Length()), false)) {
        LogPrintf(2, "ERROR: cannot write the settings file %s\n", path.Text());
        return false;
    }
    return true;
}

// Ends every Setting pointer handed out before. The layers are empty afterwards, so DefineSettings
// would build them again.
void FreeSettingsRegistry() {
    for (auto& layer : g_Layers)
        layer.clear();
}
