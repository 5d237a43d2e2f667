// Builders that give no text, for programs without the project operations. They are weak: a
// program that links the operations (whole, see project/operations/) gets their bodies instead.
#include "project/EditScripts.h"

// The signature must match the header's exactly: another parameter type would define a separate
// overload, and callers of the declared one would fail to link. A strong definition here would
// clash with the operations' own. Because a weak body already satisfies the symbol, the linker
// does not fetch an archive member just to replace it, which is why the operations must be linked
// whole.
__attribute__((weak)) std::string ScriptClipInPoint(_Clip*, int32_t, bool) {
    return {};
}
__attribute__((weak)) std::string ScriptClipOutPoint(_Clip*, int32_t, bool) {
    return {};
}
// The result is an empty string, not a null pointer. AddUndoScript and AddRedoScript test only the
// pointer, so a caller has to pass null for an empty result if the history is to be emptied.
__attribute__((weak)) std::string ScriptVersionInPoint(_Clip*, int32_t, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionUserFrame(_Clip*, int32_t, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptClipDissolve(_Clip*, bool, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionStatusAssign(_Clip*, int32_t, const char*, const char*) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionPrevStatusAssign(_Clip*, int32_t, const char*, const char*) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionUUID(_Clip*, int32_t, const char*) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionColorAdjust(_Clip*, int32_t, const float*) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionStereoAdjust(_Clip*, int32_t, float, float, float) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionCrop(_Clip*, int32_t, const float*) {
    return {};
}
__attribute__((weak)) std::string ScriptItemConversion(void*, bool, int32_t, int32_t, float, float) {
    return {};
}
__attribute__((weak)) std::string ScriptItemSettings(void*, float, float, float) {
    return {};
}
__attribute__((weak)) std::string ScriptItemLUT(void*, const char*) {
    return {};
}
__attribute__((weak)) std::string ScriptItemStereoMode(void*, const char*) {
    return {};
}
__attribute__((weak)) std::string ScriptRemoveInsertedClip(_TrackM*, void*, int32_t) {
    return {};
}
// The default for reuseItem stands in the header alone; repeating it in this definition would not
// compile.
__attribute__((weak)) std::string ScriptItemInsert(_TrackM*, void*, int32_t, int32_t, bool) {
    return {};
}
__attribute__((weak)) std::string ScriptRemoveInsertedVersion(_TrackM*, void*, int32_t, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionInsert(_TrackM*, void*, int32_t, int32_t, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionRestore(_Clip*, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptVersionDelete(_Clip*, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptGapInsert(_TrackM*, int32_t, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptClipRestore(_TrackM*, _Clip*) {
    return {};
}
__attribute__((weak)) std::string ScriptClipDelete(_TrackM*, _Clip*) {
    return {};
}
// Empty whatever the index, so with this body the result does not tell whether the track has a
// clip there.
__attribute__((weak)) std::string ScriptClipRestoreAt(_TrackM*, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptClipDeleteAt(_TrackM*, int32_t) {
    return {};
}
__attribute__((weak)) std::string ScriptClipCopy(_TrackM*, _Clip*, int32_t) {
    return {};
}
// Empty here too, although the operations' builder always gives a text: callers that may run with
// the stubs still have to handle the empty case.
__attribute__((weak)) std::string ScriptProjectLoad(const char*, bool, bool) {
    return {};
}
__attribute__((weak)) std::string ScriptAudioSlip(PlxProject*, void*, double) {
    return {};
}
