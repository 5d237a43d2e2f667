#pragma once
// orvel::PrefsProgramOut: the page "Program Out" of the Preferences dialog: whether the
// program-out view shows the current frame while the storyboard is up
// ("ProgramOut.DisplayFrame"), and whether the player views draw their overlays
// ("ProgramOut.ShowOverlays").
//
// Main thread only.
#include "settings/pages/PrefsCheckBoxes.h"
#include "settings/pages/PrefsPage.h"

namespace orvel {

class PrefsProgramOut : public PrefsPage {
public:
    explicit PrefsProgramOut(TagList* creation = nullptr);

    void LoadPrefs() override;
    void SavePrefs() override;

    PrefsCheckBoxes boxes; // DisplayFrame, ShowOverlays
};

} // namespace orvel
