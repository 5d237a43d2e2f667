/*
 * Moves the play path between its curve and a plain list of double keys; writing clears the curve
 * first, so a new list replaces the old path and never merges with it.
 */
#include "render/TrackPlaylist.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

_trackPlaylist::_trackPlaylist() : curve(std::make_unique<AnimCurve>()) {
    _SetScriptInfo(this, ScriptClass());
    curve->beforeMode = 0;
    curve->afterMode = 0;
    curve->SetKey(0, 0.0f);
}

std::vector<_trackPlaylist::PlayPathKey> _trackPlaylist::PlayPathKeys() const {
    std::vector<PlayPathKey> out;
    out.reserve(curve->keys.size());
    for (const auto& key : curve->keys)
        out.push_back({double(key->time), double(key->value)});
    return out;
}

void _trackPlaylist::SetPlayPathKeys(const std::vector<PlayPathKey>& keys) {
    curve->Clear();
    for (const PlayPathKey& key : keys) {
        // Clip indexes and version numbers fit 32 bits; anything else cannot be a choice.
        const double time = std::floor(key.time + 0.5);
        // The comparisons are negated so that NaN, which fails every comparison, is skipped too.
        if (!(std::fabs(time) <= double(INT32_MAX)) || !(std::fabs(key.value) <= double(FLT_MAX))) continue;
        curve->SetKey(int64_t(time), float(key.value));
    }
}
