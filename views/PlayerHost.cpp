/*
 * Keeps the player's link to the application: one pointer to the current host, and two tables,
 * indexed by dialog id, of the functions that make and aim the player's dialogs. The player's
 * calls go through ThePlayerHost, and the base-class dialog methods look their function up in the
 * tables, so a host that overrides them bypasses what was installed. The state is plain globals
 * without a lock, so calls must stay on one thread.
 */
#include "views/PlayerHost.h"
#include "views/PlayerHostDefaults.h"

#include "engine/RenderSystem.h"
#include "orvel/View.h"
#include "settings/ConfigKeys.h"
#include "views/DropStore.h"

#include <algorithm>

namespace {
PlayerHost s_NoPlayerHost;
// Never null: it starts at the fallback and SetPlayerHost puts the fallback back for null, so
// ThePlayerHost can dereference it unchecked.
PlayerHost* s_PlayerHost = &s_NoPlayerHost;
// One more than the highest id, so that ids index the tables directly; slot 0 stays empty.
constexpr int32_t kPlayerDialogIds = 7; // ids 1 to 6
PlayerDialogMaker s_PlayerDialogMakers[kPlayerDialogIds] = {};
PlayerDialogTargeter s_PlayerDialogTargeters[kPlayerDialogIds] = {};
} // namespace

void SetPlayerDialogTargeter(int32_t id, PlayerDialogTargeter targeter) {
    if (id > 0 && id < kPlayerDialogIds) s_PlayerDialogTargeters[id] = targeter;
}

void PlayerHost::SetDialogTargets(orvel::View* dialog, PlxProject* project, void* track, int32_t clip,
                                  int32_t version) {
    // A null dialog becomes id 0, which the range check below turns into no targeter.
    const int32_t id = dialog ? dialog->id : 0;
    PlayerDialogTargeter targeter = id > 0 && id < kPlayerDialogIds ? s_PlayerDialogTargeters[id] : nullptr;
    if (targeter) targeter(dialog, project, track, clip, version);
}

void SetPlayerDialogMaker(int32_t id, PlayerDialogMaker maker) {
    if (id > 0 && id < kPlayerDialogIds) s_PlayerDialogMakers[id] = maker;
}

orvel::View* PlayerHost::NewPlayerDialog(int32_t id) {
    PlayerDialogMaker maker = id > 0 && id < kPlayerDialogIds ? s_PlayerDialogMakers[id] : nullptr;
    return maker ? maker(id) : nullptr;
}

PlayerHost& ThePlayerHost() {
    return *s_PlayerHost;
}

void SetPlayerHost(PlayerHost* host) {
    // Only the pointer is kept, so a host must be uninstalled before it is destroyed.
    s_PlayerHost = host ? host : &s_NoPlayerHost;
}

int32_t PlayerBufferedFrames() {
    const AppConfigValues* config = ThePlayerHost().Config();
    // A configured 1 gives 3 and 250 gives 100; the 12 without a configuration skips the clamp.
    return config ? std::clamp(config->bufferedFrames, int32_t(3), int32_t(100)) : 12;
}

bool PlayerPreBufferingOn() {
    const AppConfigValues* config = ThePlayerHost().Config();
    return config ? config->preBufferingOn : true;
}

FileCache* PlayerHost::FrameCache() {
    return SharedFileCache();
}

void PlayerHost::TakeDroppedFiles(std::vector<std::string>& files, std::vector<std::string>& sequences) {
    std::vector<std::string> taken;
    DropGroups groups;
    TakeDrops(taken, groups, nullptr, false);
    files.insert(files.end(), taken.begin(), taken.end());
    // Sequences from every group run together into one list, so the grouping is lost to the
    // caller.
    for (auto& group : groups)
        sequences.insert(sequences.end(), group->names.begin(), group->names.end());
}

std::vector<std::string> PlayerDialogHooksOnDefault() {
    static const char* const names[kPlayerDialogIds] = {
        "", "PlayerColorAdjust", "VersionCompare", "ColorAdjust", "MetaData", "StereoCrop", "StereoAdjust"};
    std::vector<std::string> listed;
    // Starts at 1 because id 0 can never be installed and would otherwise always be listed.
    for (int32_t id = 1; id < kPlayerDialogIds; ++id) {
        if (!s_PlayerDialogMakers[id]) listed.push_back(std::string("PlayerDialogMaker::") + names[id]);
        if (!s_PlayerDialogTargeters[id]) listed.push_back(std::string("PlayerDialogTargeter::") + names[id]);
    }
    return listed;
}
