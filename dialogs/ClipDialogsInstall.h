#pragma once
// What the dialogs' library gives its openers. Linking it installs the player's makers of the
// colour adjust dialogs (view ids 1 and 3), the version compare dialog (2), the metadata dialog (4),
// the crop dialog (5) and the stereo adjust dialog (6) with their targeters, and the cut view's
// openers of the metadata, colour adjust, stereo adjust and crop dialogs; the mini-icon popups and
// the cut grid's right clicks open the status and assign dialogs and the custom-fields editor
// through OpenVersionDialog.
//
// Threads: main thread only.
#include <cstdint>
#include <vector>

class PlxProject;
class RenderNode;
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

// The player's maker: view id 1 gives the player colour adjust dialog, 2 the version compare
// dialog, 3 the clip colour adjust dialog, 4 the metadata dialog, 5 the crop dialog, 6 the stereo
// adjust dialog, each with its id set; null otherwise.
orvel::View* MakePlayerDialog(int32_t id);
// The player's targeter of the clip dialogs: a colour, crop or stereo adjust dialog gets the version
// of the clip of the track (none without a track or such a version) and the project; other dialogs
// are left alone.
void SetPlayerDialogTarget(orvel::View* dialog, PlxProject* project, void* track, int32_t clip,
                           int32_t version);
// The player's targets of the metadata dialog: the version of the clip of the track (none when
// there is no such version).
void AimMetaDataDialog(orvel::View* dialog, PlxProject* project, void* track, int32_t clip, int32_t version);
// The cut view's opener of the metadata dialog.
void OpenMetaDataDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets);
// The cut view's openers of the colour adjust, stereo adjust and crop dialogs.
void OpenColorAdjustDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets, PlxProject* project);
void OpenStereoAdjustDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets, PlxProject* project);
void OpenCropDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets, PlxProject* project);
