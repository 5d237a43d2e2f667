#pragma once
// _trackPlaylist: a named choice of one version for every clip of one track of one sub, which the
// cut view can show and the players can play: names, the sub and track it belongs to, and its play
// path as a list of keys (clip index to version index; the project file keeps them as written).
// The players read the path as a curve that holds its end keys' values outside the keyed range
// (extrapolation 0). Scripts see the class as "PlayList", whose one attribute "Name" is inert.
//
// Ownership: reference counted (orvel::Object); the project holds one reference per playlist. The
// sub item and the track are not counted. Main thread only.
#include "orvel/base/Object.h"
#include "script/util/LiveObjects.h"

#include <string>
#include <vector>

class _trackPlaylist : public orvel::Object {
public:
    // One key of the play path.
    struct PlayPathKey {
        double time = 0.0;
        double value = 0.0;
        bool operator==(const PlayPathKey&) const = default;
    };

    _trackPlaylist() { _SetScriptInfo(this, ScriptClass()); }
    static ScriptInfo& ScriptClass();

    // The play path's keys in time order.
    const std::vector<PlayPathKey>& PlayPathKeys() const { return m_PlayPath; }
    void SetPlayPathKeys(std::vector<PlayPathKey> keys) { m_PlayPath = std::move(keys); }

    std::string name; // unique within the project
    std::string subName;
    std::string trackName;
    void* subItem = nullptr; // not counted
    void* track = nullptr;   // not counted

    // Scripts hold playlists by the handle of this mark.
    LiveMark liveMark{this, "_trackPlaylist"};

private:
    std::vector<PlayPathKey> m_PlayPath;
};
