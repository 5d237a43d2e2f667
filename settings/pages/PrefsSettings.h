#pragma once
// orvel::PrefsSettings: the page "Settings" of the Preferences dialog. It lists every setting of
// the settings registry with one cell per layer (Master, User, Project): each cell shows the
// value in force at its layer (dimmed while the layer inherits it), gives the layer a value of
// its own when edited, and on the User and Project layers takes it back with "R". It edits the
// registry in place and puts five settings in force at once (the console, the thumbnail limit,
// the program-out window and its forced stereo mode); OK writes the Master and User settings
// files.
//
// Main thread only (the registry has no lock).
#include "settings/pages/PrefsPage.h"

#include <memory>
#include <string>
#include <vector>

struct Setting;

namespace orvel {

class Button;
class ListView;

class PrefsSettings : public PrefsPage {
public:
    // What each widget's hook works on: the layer, that layer's entry of the row's key, and the
    // cell's views.
    struct LayerCell {
        PrefsSettings* page = nullptr;
        int layer = 0;
        Setting* entry = nullptr;
        View* cell = nullptr;    // the row's cell group
        Button* reset = nullptr; // "R"; null on the Master layer
        View* widget = nullptr;  // a CheckBox or a VirtualSlider
    };
    // One row of the list: a setting's key with its cells, or a heading or blank row (empty key).
    struct Row {
        std::string key;
        LayerCell* cells[3] = {};
    };

    explicit PrefsSettings(TagList* creation = nullptr);

    // Gives the program-out window its borderless form back, then closes as any view.
    void Close() override;
    // Writes "AllData:MasterSettings.cfg" and "Profile:UserSettings.cfg", then SavePrefs.
    void Commit() override;

    // The cell of a layer's entry (null: no cell): the value in force at the layer in a check box
    // or a slider, dimmed while the layer inherits, beside "R" (User and Project layers).
    View* MakeLayerCell(int layer, Setting* entry);
    // Puts the console, the thumbnail limit, the program-out window and its forced mode in line
    // with the values in force.
    void ApplyLiveSettings();

    static intptr_t OnCheckChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                   TagList* tags);
    static intptr_t OnSliderChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                    TagList* tags);
    static intptr_t OnReset(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                            TagList* tags);

    ListView* list = nullptr;
    std::vector<Row> rows;

private:
    // A new value from a widget: the entry takes it, the layers above that inherit show it.
    void ValueChanged(LayerCell* cell, bool checked, double value);
    // Shows the value of source in the cells of the layers above `from` that inherit it.
    void RefreshUpwards(const std::string& key, int from, const Setting* source);
    LayerCell* FindCell(const std::string& key, int layer);

    std::vector<std::unique_ptr<LayerCell>> m_Cells;
};

} // namespace orvel
