#pragma once
// orvel::PrefsUI: the page "UI" of the Preferences dialog: the skin ("UI.Skin", one of the
// folders of "system/skins/"), two start-up options and five hover highlights of the cut view.
// Saving "UI.Skin" makes the application load that skin at once (its listener on the key).
//
// Main thread only.
#include "script/core/ScriptVal.h"
#include "settings/pages/PrefsCheckBoxes.h"
#include "settings/pages/PrefsPage.h"

#include <string>
#include <vector>

namespace orvel {

class MenuButton;

// The names of the folders of "system/skins/" (relative to the working folder), "." and ".."
// and files left out, sorted by name with ASCII letters compared without regard to case.
std::vector<std::string> ListSkinFolders();

class PrefsUI : public PrefsPage {
public:
    explicit PrefsUI(TagList* creation = nullptr);

    // Selects the first skin whose name equals the stored one (case counts); sets each box whose
    // key holds a boolean.
    void LoadPrefs() override;
    // Stores the selected skin (nothing without skins) and every box.
    void SavePrefs() override;

    ScriptVal skinNames;            // keys 1 to n
    MenuButton* skinMenu = nullptr; // item i - 1 shows skin name i
    PrefsCheckBoxes boxes;          // FullScreen, ShowUserBar, then the five hover keys
};

} // namespace orvel
