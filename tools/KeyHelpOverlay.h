#pragma once
// The keyboard help drawn in the middle of a pane: the two-column table of the page of the help
// context that lists the pane, on a 700-pixel panel, each row with a shadow. The application calls
// it for every pane it draws while the user has the help switched on (H; Esc switches it off).
//
// Threads: main thread, inside the window draw.
#include <cstdint>

class KeyHelp;
class brelView;

// Draws the first page, in creation order, whose id is the registry's current context and which
// lists the pane; nothing when there is none. Skin: "Help.BackColor", "Help.TextColor",
// "Help.Font".
void KeyHelpDraw(const KeyHelp& registry, brelView* view);
