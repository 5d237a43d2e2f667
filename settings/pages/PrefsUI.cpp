/*
 * Builds the page from the skin folders found at construction and from a list of key and check box
 * pairs. The sorted folder names go into skinNames and the skin menu in one loop, so menu item i -
 * 1 and table key i stand for the same skin; loading and saving rely on that shift. Both also go
 * through the same check box pairs, and without a store they do nothing.
 */
#include "settings/pages/PrefsUI.h"

#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/Skin.h"
#include "orvel/base/ClassDef.h"
#include "platform/StringUtil.h"
#include "script/util/FolderSearch.h"
#include "settings/pages/PrefsHost.h"

#include <algorithm>
#include <cstring>

namespace orvel {

namespace {

ClassDefT<PrefsUI> s_UIPage(kPrefsPageGroup, "orvel.PrefsUI", "UI");

SkinBorder s_UISeparator("View.Separator");

View* NewSeparator() {
    s_UISeparator.Resolve();
    return NewGap(ViewTag::MinHeight, 2, ViewTag::Weight, 0.0, ViewTag::BorderCold, s_UISeparator.border, 0);
}

// ASCII letters without regard to case, then byte order, so that the order never depends on
// the folder listing or the locale.
bool SkinNameBefore(const std::string& a, const std::string& b) {
    // The shared length is compared first, then the shorter name wins, then the bytes decide:
    // "dark" comes before "Light", "Sky" before "Sky2", and "Sky" before "sky" because 'S' is the
    // smaller byte.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Without the inner cast, bytes above 127 would be negative where char is signed.
        const unsigned char x = FoldChar(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldChar(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

} // namespace

std::vector<std::string> ListSkinFolders() {
    std::vector<std::string> names;
    FolderSearch search;
    FolderEntry entry;
    for (bool found = search.First("system\\skins\\*.*", entry); found; found = search.Next(entry))
        if (entry.IsDir() && entry.name != "." && entry.name != "..") names.push_back(entry.name);
    std::sort(names.begin(), names.end(), &SkinNameBefore);
    return names;
}

PrefsUI::PrefsUI(TagList* creation) : PrefsPage(creation), skinNames(SVT_Table) {
    SetTitle("UI");
    const std::vector<std::string> names = ListSkinFolders();
    TagList menuTags;
    menuTags.SetInt(ViewTag::MinWidth, 100, true);
    menuTags.SetDouble(ViewTag::Weight, 0.0, true);
    menuTags.SetInt(ViewTag::BorderStyle, 1, true);
    for (size_t i = 0; i < names.size(); ++i) {
        skinNames.FindKey(int(i + 1)) = ScriptVal(names[i].c_str());
        // Append, as the same tag repeats once per skin. The title is taken from skinNames, which
        // lives as long as the page, not from the local names.
        menuTags.Append(MenuButtonTag::ItemTitle, skinNames.FindKey(int(i + 1)).ToString(""));
    }
    skinMenu = CreateFromList<MenuButton>(&menuTags);

    View* skinRow = NewHGroup(ViewTag::Weight, 0.0, 0);
    skinRow->AddChild(NewLabel(ViewTag::Title, "Skin:", ViewTag::MinWidth, 100, ViewTag::Weight, 0.0, 0));
    skinRow->AddChild(skinMenu);
    skinRow->AddChild(NewGap(0));

    // Records each box under its key as it is made, so a box added through here is loaded and
    // saved without further code. The order of the calls is the order of boxes.
    auto box = [this](const char* key, const char* title) {
        CheckBox* made = NewCheckBox(ViewTag::Title, title, ViewTag::Weight, 0.0, 0);
        boxes.emplace_back(key, made);
        return made;
    };
    View* column = NewVGroup(GroupTag::Spacing, 10, 0);
    column->AddChild(skinRow);
    column->AddChild(box("UI.FullScreen", "Start in FullScreen mode"));
    column->AddChild(box("UI.ShowUserBar", "Show User Bar on startup"));
    column->AddChild(NewSeparator());
    column->AddChild(NewLabel(ViewTag::Title, "Hover highlight:", ViewTag::Weight, 0.0, 0));
    View* hover = NewVGroup(GroupTag::Spacing, 10, ViewTag::MarginLeft, 20, ViewTag::Weight, 0.0, 0);
    hover->AddChild(box("UI.Hover.Thumb", "Thumbs"));
    hover->AddChild(box("UI.Hover.ThumbRect", "Thumb Outline"));
    hover->AddChild(box("UI.Hover.Micon", "Micons"));
    hover->AddChild(box("UI.Hover.Slot", "Slots"));
    hover->AddChild(box("UI.Hover.Dope", "Dope Track"));
    column->AddChild(hover);
    column->AddChild(NewSeparator());
    column->AddChild(NewGap(0));
    SetContent(column);
}

void PrefsUI::LoadPrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    ScriptVal skin;
    // The search ends at the first nil key. A stored name with no folder matches nothing and
    // leaves the menu's selection as it was; SavePrefs then stores the skin the menu has selected.
    if (store->Get("UI.Skin", skin) && skin.IsString())
        for (int32_t i = 1; !skinNames.FindKeyConst(i).IsNil(); ++i)
            if (std::strcmp(skinNames.FindKeyConst(i).ToString(""), skin.ToString("")) == 0) {
                skinMenu->SetTags(MenuButtonTag::Selection, i - 1, 0);
                break;
            }
    LoadCheckBoxes(*store, boxes, false);
}

void PrefsUI::SavePrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    // Without skins the name is nil, which the store refuses for a text key.
    store->Set("UI.Skin", skinNames.FindKeyConst(skinMenu->selection + 1));
    SaveCheckBoxes(*store, boxes);
}

} // namespace orvel
