#pragma once
// What the dialogs' library gives its openers. Linking it installs the player's version compare
// maker (view id 2); the mini-icon popups and the cut grid's right clicks open the status and
// assign dialogs and the custom-fields editor through OpenVersionDialog.
//
// Threads: main thread only.
#include <cstdint>

class _TrackM;
class orvel_Tool;

namespace orvel {
class View;
}

// The dialog form of a mini-icon: kind 0 the status dialog, 1 the assign dialog, 2 the custom
// fields editor. Made, added open to the window at its own place and size, then targeted at the
// version of the clip of the track (the custom editor at that version's node). Null without a
// window or for another kind.
enum class VersionDialogKind : int32_t { Status = 0, Assign = 1, Custom = 2 };
orvel::View* OpenVersionDialog(VersionDialogKind kind, orvel_Tool* window, _TrackM* track, int32_t clip,
                               int32_t version);

// The player's maker: view id 2 gives the version compare dialog with its id set; null otherwise.
orvel::View* MakePlayerDialog(int32_t id);
