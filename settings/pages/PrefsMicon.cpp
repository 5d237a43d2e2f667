/*
 * Lets the user choose when Micons show and stores the choice through the host's PrefsStore. The
 * menu's item number ties everything together: it is the index into kModes when the mode is saved,
 * and the index found in kModes when it is loaded. The two check boxes go through the shared
 * LoadCheckBoxes and SaveCheckBoxes helpers.
 */
#include "settings/pages/PrefsMicon.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/base/ClassDef.h"
#include "settings/PrefsStore.h"
#include "settings/pages/PrefsCheckBoxes.h"
#include "settings/pages/PrefsHost.h"

#include <cstring>

namespace orvel {

namespace {

ClassDefT<PrefsMicon> s_MiconPage(kPrefsPageGroup, "orvel.PrefsMicon", "Micon");

// The stored values of the menu's items, in item order.
constexpr const char* kModes[] = {"Always", "OnHover", "Never"};

} // namespace

PrefsMicon::PrefsMicon(TagList* creation) : PrefsPage(creation) {
    SetTitle("Micon");
    // The items must keep the order of kModes. Titles and stored values differ: item 1 reads "On
    // Hover" but is stored as "OnHover".
    modeMenu = NewMenuButton(ViewTag::MinWidth, 100, ViewTag::Weight, 0.0, ViewTag::BorderStyle, 1,
                             MenuButtonTag::ItemTitle, "Always", MenuButtonTag::ItemTitle, "On Hover",
                             MenuButtonTag::ItemTitle, "Never", 0);
    View* modeRow = NewHGroup(ViewTag::Weight, 0.0, 0);
    modeRow->AddChild(
        NewLabel(ViewTag::Title, "Show Micons:", ViewTag::MinWidth, 100, ViewTag::Weight, 0.0, 0));
    modeRow->AddChild(modeMenu);
    modeRow->AddChild(NewGap(0));

    showKeyBox =
        NewCheckBox(ViewTag::Title, "Show (or hide) Micons while ` is pressed", ViewTag::Weight, 0.0, 0);
    showProxyBox = NewCheckBox(ViewTag::Title, "Show Proxy Indicators", ViewTag::Weight, 0.0, 0);

    View* column = NewVGroup(0);
    column->AddChild(modeRow);
    column->AddChild(NewGap(ViewTag::MinHeight, 20, ViewTag::Weight, 0.0, 0));
    column->AddChild(showKeyBox);
    column->AddChild(NewGap(ViewTag::MinHeight, 20, ViewTag::Weight, 0.0, 0));
    column->AddChild(showProxyBox);
    column->AddChild(NewGap(0));
    SetContent(column);
}

void PrefsMicon::LoadPrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    ScriptVal mode;
    // The comparison is exact, case included: "Never" selects item 2, while "never" matches
    // nothing and the menu stays as it is.
    if (store->Get("Micon_Show_Mode", mode) && mode.IsString())
        for (int32_t i = 0; i < 3; ++i)
            if (std::strcmp(mode.ToString(""), kModes[i]) == 0)
                modeMenu->SetTags(MenuButtonTag::Selection, i, 0);
    LoadCheckBoxes(*store, {{"Micon_Show_Proxy", showProxyBox}, {"Micon_Show_Key", showKeyBox}}, true);
}

void PrefsMicon::SavePrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    const int32_t selected = modeMenu->selection;
    // A selection outside 0 to 2 has no entry in kModes, so the stored mode is then left alone.
    if (selected >= 0 && selected < 3) store->Set("Micon_Show_Mode", ScriptVal(kModes[selected]));
    // The keys must be the same as in LoadPrefs, each with the same box.
    SaveCheckBoxes(*store, {{"Micon_Show_Proxy", showProxyBox}, {"Micon_Show_Key", showKeyBox}});
}

} // namespace orvel
