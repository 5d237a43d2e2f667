/*
 * Fills in the path and display name of the LUT and guide records without opening either file; a
 * null path is stored as empty text.
 */
#include "views/ProjectSlots.h"

#include "RenderDevices/LowLevel2/PathStrings.h"

LutEntry::LutEntry(PlxProject* owner, const char* path) : owner(owner), path(path ? path : "") {}

const char* LutEntry::Name() const {
    return FindFileName(path.c_str());
}

bool ProjectGuide::Load(const char* guidePath) {
    path = guidePath ? guidePath : "";
    name = FindFileName(path.c_str());
    return true;
}
