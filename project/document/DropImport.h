#pragma once
// Importing the pending drops on the main thread: one single file and one folder group per call,
// so that a large drop does not stall a frame; a lone WAV becomes the sound of the sub shown in
// the timeline panel. The views call it on every update with the lists they took (TakeDrops), and
// the media requester through ProjectServices::ImportDrop.
//
// Threads: main thread.
#include "views/DropStore.h"

#include <string>
#include <vector>

class Thumb_Item;

// Rewrites the lists into the mapped form, then hands the first file and the first group to the
// active project (DropItems), appending the items made; with noAudio clear a WAV file (or a group
// of one WAV) is loaded as the sub's sound instead and the project marked as needing saving. What
// is taken leaves the lists; without an active project it is only dropped.
void ImportDrop(std::vector<std::string>& files, DropGroups& groups, std::vector<Thumb_Item*>& items,
                bool noAudio);
