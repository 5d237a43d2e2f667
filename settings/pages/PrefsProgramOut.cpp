/*
 * Offers two display switches whose keys and boxes are kept as pairs in boxes. The constructor
 * fills that list once, and LoadPrefs and SavePrefs both walk it, so the two cannot disagree about
 * a key.
 */
#include "settings/pages/PrefsProgramOut.h"

#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/base/ClassDef.h"
#include "settings/pages/PrefsHost.h"

namespace orvel {

namespace {

ClassDefT<PrefsProgramOut> s_ProgramOutPage(kPrefsPageGroup, "orvel.PrefsProgramOut", "Program Out");

} // namespace

PrefsProgramOut::PrefsProgramOut(TagList* creation) : PrefsPage(creation) {
    SetTitle("Program Out");
    View* column = NewVGroup(GroupTag::Spacing, 10, 0);
    // One more pair here gives another box that is also loaded and saved; the order sets the order
    // on the page.
    for (const auto& [key, title] :
         {std::pair{"ProgramOut.DisplayFrame", "Display current frame when in storyboard"},
          std::pair{"ProgramOut.ShowOverlays", "Show Overlays"}}) {
        CheckBox* box = NewCheckBox(ViewTag::Title, title, ViewTag::Weight, 0.0, 0);
        column->AddChild(box);
        boxes.emplace_back(key, box);
    }
    column->AddChild(NewGap(0));
    SetContent(column);
}

void PrefsProgramOut::LoadPrefs() {
    // Without a store the boxes stay as they are.
    if (PrefsStore* store = GetPrefsHost().Store()) LoadCheckBoxes(*store, boxes, false);
}

void PrefsProgramOut::SavePrefs() {
    if (PrefsStore* store = GetPrefsHost().Store()) SaveCheckBoxes(*store, boxes);
}

} // namespace orvel
