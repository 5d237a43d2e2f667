#pragma once
// The settings registry: typed settings in three layers of the same entries, 0 master (defaults,
// then the all-user configuration files), 1 user (the profile's files), 2 project (values the
// active project carries; only the "Project settings" group). A getter takes the master value and
// lets a set user value, then a set project value, override it. The master and user layers are
// written back as KEY=value files that the configuration chain reads.
//
// Keys are compared without regard to ASCII case; a key that the definition table does not hold
// is ignored by the setters and reads as zero.
//
// Threads: main thread only; the registry has no lock. Entries belong to their layer: they are
// made by DefineSettings and released by FreeSettingsRegistry (FreeSettings at shutdown).
#include "platform/HitTest.h"
#include "platform/StrBuf.h"
#include "platform/WindowFrame.h"

#include <cstdint>

enum SettingType : int32_t {
    kSettingBool = 0,
    kSettingInt = 1,
    kSettingRect = 2,
    kSettingFloat = 3,
};

struct SettingRect {
    int32_t x, y, width, height;
    bool operator==(const SettingRect&) const = default;
};

// One entry of one layer. A heading has an empty key.
struct Setting {
    Setting(const char* key, const char* label, SettingType type) : key(key), label(label), type(type) {}

    StrBuf key;
    StrBuf label;        // what the settings page shows
    bool set = false;    // the value was given in this layer
    bool hidden = false; // the settings page skips an entry hidden in all three layers
    SettingType type;
    bool boolValue = false;
    // The rectangle; its x is also the int value.
    SettingRect rect{0, 0, 0, 0};
    float floatValue = 0.0f;

    int32_t& IntValue() { return rect.x; }
    int32_t IntValue() const { return rect.x; }
};

constexpr int kSettingLayers = 3;

// Builds the three layers with their defaults and registers the named stereo modes, once: does
// nothing while layer 0 holds entries.
void DefineSettings();
// The first entry of the layer with the key; null when none (or the layer is out of 0..2).
Setting* FindSetting(int layer, const char* key);
// The number of entries of a layer (0 for a layer out of range) and one by position.
int GetSettingCount(int layer);
Setting* GetSettingAt(int layer, int index);

// Setters: on the first entry of the layer with the key, turn its set flag on, store the value
// and make the entry of the setter's type. Null (no change) when the layer has no such entry.
Setting* SetSettingBool(int layer, const char* key, bool value);
Setting* SetSettingInt(int layer, const char* key, int32_t value);
void SetSettingFloat(int layer, const char* key, float value);
Setting* SetSettingRect(int layer, const char* key, const SettingRect& rect);
// Project layer only: turns the set flag of the entry off. Layers 0 and 1 are left as they are.
void ClearSettingOverride(int layer, const char* key);

// The effective value, always stored into out (zero for a key no layer holds). Each getter reads
// the value field of its own kind, whatever type the entry has.
bool GetSettingBool(const char* key, bool& out);
void GetSettingInt(const char* key, int32_t& out);
void GetSettingFloat(const char* key, float& out);
void GetSettingRect(const char* key, SettingRect& out);

// Where the program-out window is: the application base installs a hook that finds the
// program-out view and answers its window's outer screen rectangle and frame sizes
// (Window::GetRect); false when there is none. Null removes the hook.
using ProgramOutWindowHook = bool (*)(RectI& outer, WindowFrame& frame);
void SetProgramOutWindowHook(ProgramOutWindowHook hook);
// The program-out rectangle written for "SDIPOS": the client area of the hook's window, or
// 100, 100, 300, 200 without one.
SettingRect GetProgramOutRect();

// The text of a settings file: layer 0 every keyed entry, layer 1 the set ones. Empty for
// layer 2.
StrBuf FormatSettingsFile(int layer);
// Writes layer 0 to "AllData:MasterSettings.cfg" or layer 1 to "Profile:UserSettings.cfg" (the
// name resolved through the application's path map, missing folders made). False, with an error
// line, when the file could not be written; the registry keeps its values either way.
bool WriteSettingsFiles(int layer);

// Releases every entry of the three layers (DefineSettings builds them again).
void FreeSettingsRegistry();
