// Builders that give no text, for programs without the project operations.
#include "project/EditScripts.h"

std::string ScriptClipInPoint(_Clip*, int32_t, bool) {
    return {};
}
std::string ScriptClipOutPoint(_Clip*, int32_t, bool) {
    return {};
}
std::string ScriptVersionInPoint(_Clip*, int32_t, int32_t) {
    return {};
}
std::string ScriptVersionUserFrame(_Clip*, int32_t, int32_t) {
    return {};
}
std::string ScriptClipDissolve(_Clip*, bool, int32_t) {
    return {};
}
std::string ScriptVersionStatusAssign(_Clip*, int32_t, const char*, const char*) {
    return {};
}
std::string ScriptVersionPrevStatusAssign(_Clip*, int32_t, const char*, const char*) {
    return {};
}
std::string ScriptVersionUUID(_Clip*, int32_t, const char*) {
    return {};
}
std::string ScriptVersionColorAdjust(_Clip*, int32_t, const float*) {
    return {};
}
std::string ScriptVersionStereoAdjust(_Clip*, int32_t, float, float, float) {
    return {};
}
std::string ScriptVersionCrop(_Clip*, int32_t, const float*) {
    return {};
}
std::string ScriptItemConversion(void*, bool, int32_t, int32_t, float, float) {
    return {};
}
std::string ScriptItemSettings(void*, float, float, float) {
    return {};
}
std::string ScriptItemLUT(void*, const char*) {
    return {};
}
std::string ScriptItemStereoMode(void*, const char*) {
    return {};
}
std::string ScriptRemoveInsertedClip(_TrackM*, void*, int32_t) {
    return {};
}
std::string ScriptItemInsert(_TrackM*, void*, int32_t, int32_t) {
    return {};
}
std::string ScriptRemoveInsertedVersion(_TrackM*, void*, int32_t, int32_t) {
    return {};
}
std::string ScriptVersionInsert(_TrackM*, void*, int32_t, int32_t, int32_t) {
    return {};
}
std::string ScriptVersionRestore(_Clip*, int32_t) {
    return {};
}
std::string ScriptVersionDelete(_Clip*, int32_t) {
    return {};
}
std::string ScriptGapInsert(_TrackM*, int32_t, int32_t) {
    return {};
}
std::string ScriptClipRestore(_TrackM*, _Clip*) {
    return {};
}
std::string ScriptClipDelete(_TrackM*, _Clip*) {
    return {};
}
std::string ScriptClipRestoreAt(_TrackM*, int32_t) {
    return {};
}
std::string ScriptClipDeleteAt(_TrackM*, int32_t) {
    return {};
}
std::string ScriptClipCopy(_TrackM*, _Clip*, int32_t) {
    return {};
}
std::string ScriptProjectLoad(const char*, bool, bool) {
    return {};
}
std::string ScriptAudioSlip(PlxProject*, void*, double) {
    return {};
}
