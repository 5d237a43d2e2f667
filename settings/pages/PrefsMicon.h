#pragma once
// orvel::PrefsMicon: the page "Micon" of the Preferences dialog. It sets when the cut view shows
// its mini-icons ("Micon_Show_Mode": "Always", "OnHover", "Never"), whether holding ` shows or
// hides them ("Micon_Show_Key") and whether proxy indicators show ("Micon_Show_Proxy").
//
// Main thread only.
#include "settings/pages/PrefsPage.h"

namespace orvel {

class CheckBox;
class MenuButton;

class PrefsMicon : public PrefsPage {
public:
    explicit PrefsMicon(TagList* creation = nullptr);

    // A stored mode other than the three leaves the menu as it is; a found key that is no
    // boolean unticks its box.
    void LoadPrefs() override;
    void SavePrefs() override;

    MenuButton* modeMenu = nullptr; // items 0 "Always", 1 "On Hover", 2 "Never"
    CheckBox* showKeyBox = nullptr;
    CheckBox* showProxyBox = nullptr;
};

} // namespace orvel
