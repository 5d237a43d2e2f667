/*
 * Shows the settings registry as a table with one row per setting and one cell for each of the
 * layers Master (0), User (1) and Project (2), and edits it in place. A cell without its own value
 * shows the one it inherits from below. A change goes from the hook to ValueChanged, which writes
 * the registry entry, refreshes the inheriting cells above and applies the live settings; OnReset
 * goes the other way and drops the layer's own value. Cells are owned by m_Cells, while rows and
 * hooks hold plain pointers to them.
 */
#include "settings/pages/PrefsSettings.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/Skin.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ClassDef.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/pages/PrefsHost.h"

#include <algorithm>
#include <limits>

namespace orvel {

namespace {

ClassDefT<PrefsSettings> s_SettingsPage(kPrefsPageGroup, "orvel.PrefsSettings", "Settings");

SkinColor s_TitleColdColor("View.TitleColdColor", 1, 1, 1, 1);
SkinColor s_TitleHotColor("View.TitleHotColor", 1, 1, 1, 1);

constexpr double kNoMaximum = std::numeric_limits<double>::max();

struct SliderBounds {
    const char* key;
    double minimum, maximum, step;
};
// Integer settings with bounds of their own; every other integer setting: 1, none, 16.
constexpr SliderBounds kIntegerBounds[] = {
    {"MAXCACHEDTHUMBS", 10, 1000, 1},
    {"SDIFORCEMODE", -1, kNoMaximum, 16},
    {"PROXYEXTRAFRAMES", 1, kNoMaximum, 1},
};

// A layer without the entry and a layer that hides it count the same: neither has anything to
// show.
bool HiddenOrMissing(int layer, const char* key) {
    const Setting* entry = FindSetting(layer, key);
    return !entry || entry->hidden;
}

// The entry whose value is in force at the layer: the highest one at or below it with its own
// value, else the Master entry. Its layer goes to foundLayer.
Setting* InForce(int layer, const char* key, int* foundLayer = nullptr) {
    // Layer 0 is left out of the loop because Master needs no set flag. With User set and Project
    // not, a call for layer 2 returns the User entry and foundLayer 1; with neither set it returns
    // Master and 0. The result is null if Master lacks the key.
    for (int l = layer; l > 0; --l) {
        Setting* entry = FindSetting(l, key);
        if (entry && entry->set) {
            if (foundLayer) *foundLayer = l;
            return entry;
        }
    }
    if (foundLayer) *foundLayer = 0;
    return FindSetting(0, key);
}

// The title colours: the skin's, or at 0.75 of them (alpha kept) while the layer inherits.
void SetTitleColors(View* widget, bool dimmed) {
    // The colours have to be resolved before their components are read. A red of 0.8 becomes 0.6
    // when dimmed.
    s_TitleColdColor.Resolve();
    s_TitleHotColor.Resolve();
    const float scale = dimmed ? 0.75f : 1.0f;
    const float cold[4] = {s_TitleColdColor.red * scale, s_TitleColdColor.green * scale,
                           s_TitleColdColor.blue * scale, s_TitleColdColor.alpha};
    const float hot[4] = {s_TitleHotColor.red * scale, s_TitleHotColor.green * scale,
                          s_TitleHotColor.blue * scale, s_TitleHotColor.alpha};
    widget->SetTags(ViewTag::TitleColdColor, cold, ViewTag::TitleHotColor, hot, 0);
}

// Shows the source's value in the widget, read by the value kind of `kind`.
void ShowValue(View* widget, SettingType kind, const Setting* source) {
    // Takes a null widget or source, so callers can pass on what InForce returned. A kind that
    // does not fit the widget changes nothing.
    if (!widget || !source) return;
    if (auto* box = dynamic_cast<CheckBox*>(widget)) {
        if (kind == kSettingBool) box->SetChecked(source->boolValue);
    } else if (auto* slider = dynamic_cast<VirtualSlider*>(widget)) {
        if (kind == kSettingInt) slider->SetTags(SliderTag::Value, double(source->IntValue()), 0);
        if (kind == kSettingFloat) slider->SetTags(SliderTag::Value, double(source->floatValue), 0);
    }
}

} // namespace

PrefsSettings::PrefsSettings(TagList* creation) : PrefsPage(creation) {
    SetTitle("Settings");
    ListColumn* columns[4] = {
        NewListColumn(ViewTag::Title, "Setting", ListTag::Kind, int32_t(ListKindText), ViewTag::Weight, 6.0,
                      0),
        NewListColumn(ViewTag::Title, "Master", ListTag::Kind, int32_t(ListKindView), ViewTag::Weight, 2.0,
                      0),
        NewListColumn(ViewTag::Title, "User", ListTag::Kind, int32_t(ListKindView), ViewTag::Weight, 2.0, 0),
        NewListColumn(ViewTag::Title, "Project", ListTag::Kind, int32_t(ListKindView), ViewTag::Weight, 2.0,
                      0),
    };
    list = NewListView(ViewTag::Title, "Settings", ViewTag::Weight, 100.0, ViewTag::Child, columns[0],
                       ViewTag::Child, columns[1], ViewTag::Child, columns[2], ViewTag::Child, columns[3], 0);

    // The walk follows the Master layer alone, so a key known only to a higher layer gets no row.
    // Rows are made once, here.
    const int count = GetSettingCount(0);
    for (int i = 0; i < count; ++i) {
        Setting* master = GetSettingAt(0, i);
        // Rectangles have no widget in MakeLayerCell, so they get no row.
        if (master->type == kSettingRect) continue;
        const char* key = master->key.Text();
        Row row;
        // An entry with an empty key is a heading: it shows its label and no cells.
        if (master->key.IsEmpty()) {
            if (master->hidden) continue;
            list->AddRow(ListTag::TextCell, master->label.Text(), ListTag::ViewCell, nullptr,
                         ListTag::ViewCell, nullptr, ListTag::ViewCell, nullptr, 0);
        } else {
            // One visible layer is enough for a row. A setting hidden in Master but shown in User
            // gets a row with an empty Master cell.
            if (HiddenOrMissing(0, key) && HiddenOrMissing(1, key) && HiddenOrMissing(2, key)) continue;
            row.key = key;
            View* cells[3] = {};
            for (int layer = 0; layer < 3; ++layer) {
                cells[layer] = MakeLayerCell(layer, FindSetting(layer, key));
                // MakeLayerCell has just appended its cell, so back() is the right one, but only
                // when it returned a view. The pointer stays valid as m_Cells grows, because the
                // vector holds unique_ptrs.
                if (cells[layer]) row.cells[layer] = m_Cells.back().get();
            }
            list->AddRow(ListTag::TextCell, master->label.Text(), ListTag::ViewCell, cells[0],
                         ListTag::ViewCell, cells[1], ListTag::ViewCell, cells[2], 0);
        }
        // Each AddRow is matched by one entry in rows, so both keep the same order and length.
        rows.push_back(row);
        // A heading further on gets a blank row before it.
        if (i + 1 < count && GetSettingAt(0, i + 1)->key.IsEmpty()) {
            list->AddRow(ListTag::TextCell, "", ListTag::ViewCell, nullptr, ListTag::ViewCell, nullptr,
                         ListTag::ViewCell, nullptr, 0);
            rows.push_back(Row());
        }
    }

    View* column = NewVGroup(0);
    column->AddChild(list);
    SetContent(column);
    // Building the page already puts the current settings in force, before any change.
    ApplyLiveSettings();
}

// Builds the widget for one layer from the entry in force there, and binds it to the layer's own
// entry. So a Project cell that inherits shows the User or Master value, while a change goes into
// the Project entry. Null means an empty cell.
View* PrefsSettings::MakeLayerCell(int layer, Setting* entry) {
    if (!entry || entry->hidden || entry->key.IsEmpty()) return nullptr;
    const char* key = entry->key.Text();
    const Setting* source = InForce(layer, key);
    if (!source) return nullptr;

    auto cell = std::make_unique<LayerCell>();
    cell->page = this;
    cell->layer = layer;
    cell->entry = entry;
    // The hook's data is the cell's heap address, which stays the same when the unique_ptr moves
    // into m_Cells. The layer goes along as the id.
    const Hook changed{
        this, source->type == kSettingBool ? &PrefsSettings::OnCheckChanged : &PrefsSettings::OnSliderChanged,
        layer, cell.get()};
    switch (source->type) {
    case kSettingBool:
        cell->widget =
            NewCheckBox(ButtonTag::Hook, &changed, ButtonTag::Checked, source->boolValue ? 1 : 0, 0);
        break;
    case kSettingInt: {
        // These bounds hold unless the key is in kIntegerBounds, whose entry replaces all of them:
        // "SDIFORCEMODE" starts at -1 instead of 1, so that -1 can be chosen.
        SliderBounds bounds{key, 1, kNoMaximum, 16};
        for (const SliderBounds& special : kIntegerBounds)
            if (EqualsNoCase(special.key, key)) bounds = special;
        cell->widget = NewVirtualSlider(
            SliderTag::IntegerMode, 1, SliderTag::Minimum, bounds.minimum, SliderTag::Maximum, bounds.maximum,
            SliderTag::Step, bounds.step, SliderTag::FineStep, 0.1, SliderTag::Value,
            double(source->IntValue()), SliderTag::Alignment, 0x02, SliderTag::ChangeHook, &changed, 0);
        break;
    }
    case kSettingFloat:
        cell->widget =
            NewVirtualSlider(SliderTag::Minimum, 1.0, SliderTag::Step, 1.0, SliderTag::FineStep, 0.01,
                             SliderTag::Precision, 3, SliderTag::Value, double(source->floatValue),
                             SliderTag::Alignment, 0x02, SliderTag::ChangeHook, &changed, 0);
        break;
    default:
        // The unfinished cell is freed here by its unique_ptr; nothing has been added to m_Cells
        // yet.
        return nullptr;
    }
    // Master has nothing below it to inherit from, so it is never dimmed.
    if (layer > 0 && !entry->set) SetTitleColors(cell->widget, true);

    View* group = NewHGroup(GroupTag::Spacing, 5, 0);
    if (layer == 0) {
        // The gap has the minimum width of the "R" button, 15, so the Master column is laid out
        // like the others.
        group->AddChild(NewObject<HGap>(ViewTag::MinWidth, 15, ViewTag::Weight, 0.0, 0));
    } else {
        const Hook reset{this, &PrefsSettings::OnReset, layer, cell.get()};
        // The button is enabled only while the layer has its own value to drop.
        cell->reset = NewButton(ViewTag::Title, "R", ViewTag::MinWidth, 15, ViewTag::Weight, 0.0,
                                ButtonTag::Hook, &reset, ViewTag::Disabled, entry->set ? 0 : 1, 0);
        group->AddChild(cell->reset);
    }
    group->AddChild(cell->widget);
    cell->cell = group;
    m_Cells.push_back(std::move(cell));
    // The local group is returned because cell is empty after the move.
    return group;
}

// Headings and blank rows have empty keys and are passed over. The result is also null when the
// row has no cell at that layer.
PrefsSettings::LayerCell* PrefsSettings::FindCell(const std::string& key, int layer) {
    for (const Row& row : rows)
        if (!row.key.empty() && EqualsNoCase(row.key.c_str(), key.c_str())) return row.cells[layer];
    return nullptr;
}

// Shows the source's value in the cells above from that inherit it. After a Master change, User
// and Project both follow if neither is set; if User is set, the walk ends there and Project goes
// on showing User's value.
void PrefsSettings::RefreshUpwards(const std::string& key, int from, const Setting* source) {
    for (int layer = from + 1; layer < 3; ++layer) {
        const Setting* entry = FindSetting(layer, key.c_str());
        if (!entry) continue;
        if (entry->set) break; // this layer and the ones above keep their own values
        // A hidden layer has no cell but does not end the walk, so a Project cell above a hidden
        // User entry is still refreshed.
        if (entry->hidden) continue;
        if (LayerCell* cell = FindCell(key, layer)) ShowValue(cell->widget, entry->type, source);
    }
}

void PrefsSettings::ValueChanged(LayerCell* cell, bool checked, double value) {
    Setting* entry = cell->entry;
    auto* box = dynamic_cast<CheckBox*>(cell->widget);
    auto* slider = dynamic_cast<VirtualSlider*>(cell->widget);
    // Has to be tested before set becomes true below; later changes of the same cell skip this
    // step.
    if (!entry->set) {
        // The layer's first own value.
        if (cell->reset) cell->reset->SetTags(ViewTag::Disabled, 0, 0);
        if (slider) SetTitleColors(slider, false);
    }
    switch (entry->type) {
    case kSettingBool:
        if (!box) return;
        entry->boolValue = checked;
        break;
    case kSettingInt:
        if (!slider) return;
        // The cast cuts towards zero: 42.9 is stored as 42.
        entry->IntValue() = int32_t(value);
        break;
    case kSettingFloat:
        if (!slider) return;
        entry->floatValue = float(value);
        break;
    default:
        return;
    }
    entry->set = true;
    RefreshUpwards(entry->key.Text(), cell->layer, entry);
    // Comes after the entry is written and marked as set, so the live settings are read with the
    // change in place.
    ApplyLiveSettings();
}

intptr_t PrefsSettings::OnCheckChanged(void* target, Object*, uint32_t, int32_t, void* data, TagList* tags) {
    auto* cell = static_cast<LayerCell*>(data);
    auto* box = dynamic_cast<CheckBox*>(cell->widget);
    const bool checked = tags ? tags->GetInt(ButtonTag::Checked, 0) != 0 : box && box->IsChecked();
    static_cast<PrefsSettings*>(target)->ValueChanged(cell, checked, 0);
    return 0;
}

intptr_t PrefsSettings::OnSliderChanged(void* target, Object*, uint32_t, int32_t, void* data, TagList* tags) {
    auto* cell = static_cast<LayerCell*>(data);
    auto* slider = dynamic_cast<VirtualSlider*>(cell->widget);
    // The slider's own value stands in when the hook brings no tags or the tags hold no Value.
    const double current = slider ? slider->value : 0;
    static_cast<PrefsSettings*>(target)->ValueChanged(
        cell, false, tags ? tags->GetDouble(SliderTag::Value, current) : current);
    return 0;
}

intptr_t PrefsSettings::OnReset(void* target, Object*, uint32_t, int32_t, void* data, TagList*) {
    auto* page = static_cast<PrefsSettings*>(target);
    auto* cell = static_cast<LayerCell*>(data);
    Setting* entry = cell->entry;
    // Only the flag is cleared; the old value stays in the entry unused. This must come before
    // RefreshUpwards, which would otherwise stop at this very layer.
    entry->set = false;
    if (cell->reset) cell->reset->SetTags(ViewTag::Disabled, 1, 0);
    int sourceLayer = 0;
    // Starts one layer down. Only User and Project cells have the button, so the layer passed is 0
    // or 1.
    const Setting* source = InForce(cell->layer - 1, entry->key.Text(), &sourceLayer);
    ShowValue(cell->widget, entry->type, source);
    if (dynamic_cast<VirtualSlider*>(cell->widget)) SetTitleColors(cell->widget, true);
    // Starts from the layer that supplies the value. Resetting User with Master as the source
    // gives 0, so User is shown again and Project follows unless it is set.
    page->RefreshUpwards(entry->key.Text(), sourceLayer, source);
    page->ApplyLiveSettings();
    return 0;
}

// Puts the settings that act outside this page in force: console, thumbnail limit, program-out
// window and its mode. It runs after every change and reset, so each step must bear being
// repeated.
void PrefsSettings::ApplyLiveSettings() {
    PrefsHost& host = GetPrefsHost();
    bool console = false;
    GetSettingBool("SHOWCONSOLE", console);
    if (console)
        OpenConsole();
    else
        CloseConsole();

    int32_t thumbs = 0;
    GetSettingInt("MAXCACHEDTHUMBS", thumbs);
    // Bounds the value whatever the registry holds: 5 becomes 10 and 5000 becomes 1000.
    host.SetThumbnailLimit(std::clamp(thumbs, 10, 1000));

    bool programOut = false;
    GetSettingBool("SDIENABLED", programOut);
    if (programOut) {
        if (!host.HasProgramOut()) host.OpenProgramOut();
        // Asked again because opening may have had no effect, as with the default host, whose
        // OpenProgramOut does nothing.
        if (host.HasProgramOut()) host.SetProgramOutFramed(true);
    } else if (host.HasProgramOut()) {
        // The rectangle is taken while the window still exists and kept in the Master layer under
        // "SDIPOS", where the next opening finds its place.
        SetSettingRect(0, "SDIPOS", GetProgramOutRect());
        host.CloseProgramOut();
    }

    int32_t mode = 0;
    GetSettingInt("SDIFORCEMODE", mode);
    host.SetProgramOutMode(mode);
}

void PrefsSettings::Close() {
    PrefsHost& host = GetPrefsHost();
    // ApplyLiveSettings gives the window its frame while the page is up; closing the page makes it
    // borderless again.
    if (host.HasProgramOut()) host.SetProgramOutFramed(false);
    PrefsPage::Close();
}

// The edits are already in the registry, since ValueChanged and OnReset write there at once, so OK
// has only to write out layers 0 and 1. The Project layer is not written here.
void PrefsSettings::Commit() {
    WriteSettingsFiles(0);
    WriteSettingsFiles(1);
    SavePrefs();
}

} // namespace orvel
