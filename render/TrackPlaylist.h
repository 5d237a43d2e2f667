#pragma once
// _trackPlaylist: a named choice of one version for every clip of one track of one sub, which the
// cut view can show and the players can play: names, the sub and track it belongs to, and its play
// path, a curve over the clip index whose value rounded to the nearest whole number is the version
// chosen for that clip. The curve holds its end keys' values outside the keyed range (before and
// after extrapolation 0) and starts with the one key (0, 0): every clip plays its version 0.
// Scripts see the class as "PlayList", whose one attribute "Name" is inert.
//
// Ownership: reference counted (orvel::Object); the project holds one reference per playlist, the
// playlist owns its curve. The sub item and the track are not counted. Main thread only.
#include "graph/RenderNode.h"
#include "orvel/base/Object.h"
#include "script/util/LiveObjects.h"

#include <memory>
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

    _trackPlaylist();
    static ScriptInfo& ScriptClass();

    // The curve's keys in time order, as the project file keeps them.
    std::vector<PlayPathKey> PlayPathKeys() const;
    // Replaces the curve's keys. A key time is a clip index: a fractional one is taken to the
    // nearest whole number (floor(t + 0.5)); of keys that meet there, the last one given stays. A
    // key whose time or value is no finite number within 32 bits (or float range) is left out.
    void SetPlayPathKeys(const std::vector<PlayPathKey>& keys);

    std::string name; // unique within the project
    std::string subName;
    std::string trackName;
    void* subItem = nullptr; // not counted
    void* track = nullptr;   // not counted

    // The play path: clip index (time) to version index (value); never null.
    std::unique_ptr<AnimCurve> curve;

    // Scripts hold playlists by the handle of this mark.
    LiveMark liveMark{this, "_trackPlaylist"};
};
