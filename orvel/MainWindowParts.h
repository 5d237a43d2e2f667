#pragma once
// The views of the main window's work area that the main tool window makes, as far as the
// toolkit needs them until the cut view and the timeline panel bring their own: the makers of the
// cut view's menu bar and of the timeline panel, and the preference the main tool window reads.
#include "orvel/Dialog.h"
#include "orvel/Menus/Menu.h"

namespace orvel {

// The main window's menu bar belongs to the cut view, in a library above the toolkit; that
// library installs the maker the main tool window uses and the blink that makes the bar's
// edit-state entry flash after a refused edit. Without a maker the window holds a plain menu bar
// (and a blink does nothing), so that the toolkit runs on its own.
using MenuBarMaker = MenuBar* (*)();
using MenuBarBlink = void (*)(MenuBar* bar);
void SetMainMenuBarMaker(MenuBarMaker maker, MenuBarBlink blink);
// A new bar from the installed maker (a plain menu bar without one); no reference taken.
MenuBar* MakeMainMenuBar();
// The installed blink on the bar; nothing without one.
void BlinkMainMenuBar(MenuBar* bar);

// The timeline panel, docked at the bottom of the main window, lives in a library above the
// toolkit; that library installs the maker the main tool window uses, and the jog step that moves
// the panel's play head. Without a maker the window holds a plain dialog that lets every key pass
// on, so that the toolkit runs on its own.
using TrackViewMaker = Dialog* (*)();
using TrackViewJog = void (*)(Dialog* panel, int32_t step);
void SetTrackViewMaker(TrackViewMaker maker, TrackViewJog jog);
// A new panel from the installed maker (a plain dialog without one); one reference.
Dialog* MakeTrackView();
// Steps the panel's play head by a jog step; nothing without an installed jog step.
void JogTrackView(Dialog* panel, int32_t step);

// Reads a boolean preference; false when the key is missing. Set by the application once its
// preference store is open; until then every key is missing.
using BoolPreferenceReader = bool (*)(const char* key, bool* value);
extern BoolPreferenceReader ReadBoolPreference;

} // namespace orvel
