#pragma once
// What the grid's display test and its benchmark share: a mini-icon list entry with a colour, and
// a frame cache that only makes proxy paths (the cut view fixture's render engine has no device,
// so no cache of its own).
#include "media/cache/base/FileCache.h"
#include "script/core/ScriptVal.h"

// An entry of a mini-icon list ("Status", "Assign"): its "Name" and its "Color" { r, g, b }.
inline ScriptVal CutMiconEntry(const char* name, double r, double g, double b) {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Name") = name;
    ScriptVal colour(SVT_Table);
    colour.FindKey(1.0) = r;
    colour.FindKey(2.0) = g;
    colour.FindKey(3.0) = b;
    entry.FindKey("Color") = colour;
    return entry;
}

// The frame cache without its threads: mirror folders and proxy paths only.
class MirrorOnlyCache : public FileCache {
public:
    MirrorOnlyCache() = default;
};
