// The edit-script builders over the project document and the timeline graph. Every text addresses
// its objects by project name, sub name, track name and clip index, so that it still reaches them
// after the user switched projects; every name and path goes in as one quoted Lua literal, so that
// a name taken from a shared project file or from the file system can never run as code when the
// text is replayed.
#include "project/EditScripts.h"

#include "app/App_Plx.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/operations/ProjectOps.h"
#include "script/util/LuaQuote.h"
#include "settings/base/StereoModes.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The version's user frame (the frame shown for it) among the clip parameters.
constexpr int32_t kEditScriptsUserFrameParam = 7;

// ---- Text pieces ----

void EditScriptsAppendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = out.size();
        out.resize(at + size_t(length) + 1);
        std::vsnprintf(out.data() + at, size_t(length) + 1, format, again);
        out.resize(at + size_t(length));
    }
    va_end(again);
}

// One number in the format; a NaN or an infinity becomes an expression that Lua reads back as the
// same value (the C library's "nan" and "inf" would read as unset globals).
void EditScriptsAppendNumber(std::string& out, const char* format, double value) {
    if (std::isnan(value))
        out += "(0/0)";
    else if (std::isinf(value))
        out += value > 0 ? "(1/0)" : "(-1/0)";
    else
        EditScriptsAppendf(out, format, value);
}

// prefix, the text as a quoted literal (null: empty), suffix.
void EditScriptsAppendQuotedLine(std::string& out, const char* prefix, const char* text, const char* suffix) {
    out += prefix;
    AppendLuaQuoted(out, text ? text : "");
    out += suffix;
}

// ---- Locating ----

// The names by which a script reaches a track.
struct EditScriptsPlace {
    PlxProject* project = nullptr;
    Thumb_Item* sub = nullptr;
    _TrackM* track = nullptr;
};

// The project of a library: its owner, else the open project whose item owns it (open projects
// share one render engine, so the engine's list alone cannot tell them apart).
PlxProject* EditScriptsProjectOfLibrary(GraphLibB* library) {
    return InstalledProjectOperations().FindProjectOfGraph(library);
}

bool EditScriptsLocateTrack(_TrackM* track, EditScriptsPlace* place) {
    if (!track || !track->node) return false;
    PlxProject* project = EditScriptsProjectOfLibrary(GetNodeLibB(track->node));
    if (!project) return false;
    Thumb_Item* sub = project->FindItemByNodeGraph(track->node);
    if (!sub) return false;
    place->project = project;
    place->sub = sub;
    place->track = track;
    return true;
}

void EditScriptsProjectLine(std::string& out, PlxProject* project) {
    EditScriptsAppendQuotedLine(out, "proj = App():Project( ", project->Name.c_str(), " )\n");
}

void EditScriptsSubTrackLines(std::string& out, const EditScriptsPlace& place) {
    EditScriptsAppendQuotedLine(out, "sub = proj:SubGet( ", place.sub->Name(), " )\n");
    EditScriptsAppendQuotedLine(out, "track = sub:TrackGet( ", place.track->node->name.c_str(), " )\n");
}

// The track prologue of the track; false when it cannot be located.
bool EditScriptsTrackPrologue(std::string& out, _TrackM* track, EditScriptsPlace* place) {
    if (!EditScriptsLocateTrack(track, place)) return false;
    EditScriptsProjectLine(out, place->project);
    EditScriptsSubTrackLines(out, *place);
    return true;
}

// The clip prologue of the clip; false when it cannot be located.
bool EditScriptsClipPrologue(std::string& out, _Clip* clip, EditScriptsPlace* place = nullptr) {
    EditScriptsPlace local;
    if (!place) place = &local;
    if (!clip || !EditScriptsTrackPrologue(out, GetNodeTrack(clip), place)) return false;
    EditScriptsAppendf(out, "clip = track:ClipGet( %d )\n", TrackClipIndex(place->track, clip));
    return true;
}

// The item prologue: the item's own project and its name; false without either.
bool EditScriptsItemPrologue(std::string& out, void* item) {
    auto* media = static_cast<Thumb_Item*>(item);
    if (!media || !media->project) return false;
    EditScriptsProjectLine(out, media->project);
    EditScriptsAppendQuotedLine(out, "item = proj:ItemGet( ", media->Name(), " )\n");
    return true;
}

// ---- Version attributes ----

// The library the node stands for (a reference node), or null.
GraphLibB* EditScriptsReferencedLibrary(BaseNode* node) {
    return node && node->refGraph && node->refGraph->lib ? node->refGraph->lib->owner : nullptr;
}

// The project's media item behind the version source at the link position, or null.
Thumb_Item* EditScriptsSourceItem(PlxProject* project, _TrackV* stack, int32_t position) {
    GraphLibB* library = EditScriptsReferencedLibrary(VersionSourceAt(stack, position));
    return library ? project->FindItemByGraph(library) : nullptr;
}

const char* EditScriptsText(RenderNode* node, const char* name) {
    ParamValue* param = node->FindParam(name);
    return param ? param->GetString() : nullptr;
}

void EditScriptsUUIDLine(std::string& out, RenderNode* version, int32_t index) {
    if (!version->uuid.IsString()) return;
    EditScriptsAppendf(out, "clip:VersionUUID( %d, ", index);
    AppendLuaQuoted(out, version->uuid.ToString(""));
    out += " )\n";
}

void EditScriptsStatusLines(std::string& out, RenderNode* version, int32_t index) {
    struct Line {
        const char* param;
        const char* method;
    };
    static const Line lines[] = {
        {"status", "VersionStatus"},
        {"prevstatus", "VersionPrevStatus"},
        {"assign", "VersionAssign"},
        {"prevassign", "VersionPrevAssign"},
    };
    for (const Line& line : lines) {
        const char* text = EditScriptsText(version, line.param);
        if (!text) continue;
        EditScriptsAppendf(out, "clip:%s( %d, ", line.method, index);
        AppendLuaQuoted(out, text);
        out += " )\n";
    }
}

void EditScriptsColorLine(std::string& out, int32_t index, const float* values) {
    EditScriptsAppendf(out, "clip:VersionColorAdjust( %d", index);
    for (int i = 0; i < 13; ++i) {
        out += ", ";
        EditScriptsAppendNumber(out, "%f", double(values[i]));
    }
    out += " )\n";
}

void EditScriptsStereoLine(std::string& out, int32_t index, float shiftX, float shiftY, float zoom) {
    EditScriptsAppendf(out, "clip:VersionStereoAdjust( %d", index);
    for (float value : {shiftX, shiftY, zoom}) {
        out += ", ";
        EditScriptsAppendNumber(out, "%.8g", double(value));
    }
    out += " )\n";
}

// The colour, stereo and crop lines of a version as the restore builders write them.
void EditScriptsAdjustLines(std::string& out, _Clip* version, int32_t index) {
    ColorAdjustValues color;
    version->GetColorAdjust(color);
    EditScriptsColorLine(out, index, color);
    StereoAdjustValues stereo;
    version->GetStereoAdjust(stereo);
    EditScriptsStereoLine(out, index, stereo[0], stereo[1], stereo[2]);
    CropValues crop;
    version->GetCrop(crop);
    EditScriptsAppendf(out, "clip:VersionCrop( %d", index);
    for (float value : crop) {
        out += ", ";
        EditScriptsAppendNumber(out, "%0.8g", double(value));
    }
    out += "  )\n";
}

// ---- Items and their loaders ----

// "tempitem = proj:<drop call>" and one line per reference with a file, when the item has a loader
// that a drop call can make again; false otherwise (the item itself is inserted then).
bool EditScriptsTempItemLines(std::string& out, Thumb_Item* item, const char* refPrefix,
                              const char* refSuffix) {
    _Loader* loader = GetObjectLoader(item);
    if (!loader || !loader->node) return false;
    std::unique_ptr<StrBuf> drop = BuildItemDropScript(loader->node);
    // A loader without media has no drop call: "tempitem = proj:" alone would not even parse.
    if (!drop || drop->Length() == 0) return false;
    out += "tempitem = proj:";
    out += drop->Text();
    out += "\n";
    for (const LoaderRef* reference : loader->refs)
        if (reference && !reference->file.empty())
            EditScriptsAppendQuotedLine(out, refPrefix, reference->file.c_str(), refSuffix);
    return true;
}

// After an "item = proj:ItemGet( ... )" line: when the project no longer holds an item of that
// name, the lines make "item" a fresh one from the item's drop call. A restore or a redo so shows
// the very item the clip showed, and no copy of it piles up in the project with every replay.
void EditScriptsReuseItemLines(std::string& out, Thumb_Item* item, const char* refPrefix,
                               const char* refSuffix) {
    std::string made;
    if (!EditScriptsTempItemLines(made, item, refPrefix, refSuffix)) return;
    out += "if not item then\n" + made + "item = tempitem\nend\n";
}

// The frame-choice lines; userFrameLine is the last line, with the version index already in it.
void EditScriptsFrameChoice(std::string& out, int32_t choice, const char* userFrameLine) {
    out += "itemlen = item:Length()\n";
    if (choice == 0)
        out += "frame = itemlen / 2\n";
    else if (choice > 0)
        EditScriptsAppendf(out, "frame = %d\n", choice - 1);
    else
        EditScriptsAppendf(out, "frame = itemlen - %d\n", int32_t(-int64_t(choice) - 1));
    out += "if frame > itemlen then frame = itemlen - 1 end\n";
    out += "if frame < 0 then frame = 0 end\n";
    out += userFrameLine;
}

// ---- The restore family ----

// Re-creates the source clip with its versions at the index of the located track.
std::string EditScriptsRestoreClip(const EditScriptsPlace& place, _ClipM* source, int32_t index,
                                   std::string text) {
    // The items of the versions, each with the version it came from.
    struct Collected {
        Thumb_Item* item;
        _ClipV* version;
    };
    std::vector<Collected> collected;
    _TrackV* stack = GetClipVersionTrack(source);
    const int32_t count = VersionTrackCount(stack);
    for (int32_t position = 0; position < count; ++position) {
        Thumb_Item* item = EditScriptsSourceItem(place.project, stack, position);
        if (!item) continue;
        int32_t cursor = position;
        collected.push_back({item, VersionTrackNextVersion(stack, &cursor)});
    }
    const int32_t length = TrackRoundFrame(double(ClipGetRaw(source, "outPoint"))) -
                           TrackRoundFrame(double(ClipGetRaw(source, "inPoint")));
    if (collected.empty()) {
        EditScriptsAppendf(text, "clip = track:ItemInsert( 0, %d )\n", index);
        EditScriptsAppendf(text, "clip:OutPoint( clip:InPoint() + %d )\n", length);
        return text;
    }
    for (size_t j = 0; j < collected.size(); ++j) {
        const int32_t number = int32_t(j);
        EditScriptsAppendQuotedLine(text, "item = proj:ItemGet( ", collected[j].item->Name(), " )\n");
        if (j == 0) {
            EditScriptsReuseItemLines(text, collected[j].item, "tempitem:RefFilename(", ")\n");
            EditScriptsAppendf(text, "clip = track:ItemInsert( item, %d )\n", index);
            EditScriptsAppendf(text, "clip:OutPoint( clip:InPoint() + %d )\n", length);
        } else {
            EditScriptsAppendf(text, "clip:VersionInsert( item, %d )\n", number);
        }
        // The attributes of the version the item came from, given to the new version that holds it.
        _ClipV* version = collected[j].version;
        if (!version) continue;
        EditScriptsUUIDLine(text, version, number);
        EditScriptsAppendf(text, "clip:VersionInPoint( %d, %d )\n", number,
                           TrackRoundFrame(double(NodeGetValueAt(version, kClipParamMediaIn))));
        EditScriptsStatusLines(text, version, number);
        EditScriptsAppendf(text, "clip:VersionUserFrame( %d, %d )\n", number,
                           TrackClampFrame(double(NodeGetValueAt(version, kEditScriptsUserFrameParam))));
        EditScriptsAdjustLines(text, version, number);
    }
    return text;
}

std::string EditScriptsRestoreInto(_TrackM* track, _ClipM* source, int32_t index) {
    std::string text;
    EditScriptsPlace place;
    if (!source || !EditScriptsTrackPrologue(text, track, &place)) return {};
    return EditScriptsRestoreClip(place, source, index, std::move(text));
}

} // namespace

// ---- Clip values ----

std::string ScriptClipInPoint(_Clip* clip, int32_t frame, bool roll) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, roll ? "clip:InPoint( %d, \"roll\" )\n" : "clip:InPoint( %d )\n", frame);
    return text;
}

std::string ScriptClipOutPoint(_Clip* clip, int32_t frame, bool roll) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, roll ? "clip:OutPoint( %d, \"roll\" )\n" : "clip:OutPoint( %d )\n", frame);
    return text;
}

std::string ScriptVersionInPoint(_Clip* clip, int32_t version, int32_t frame) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:VersionInPoint( %d, %d )\n", version, frame);
    return text;
}

std::string ScriptVersionUserFrame(_Clip* clip, int32_t version, int32_t frame) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:VersionUserFrame( %d, %d )\n", version, frame);
    return text;
}

std::string ScriptClipDissolve(_Clip* clip, bool end, int32_t length) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:Dissolve( \"%s\", %d )\n", end ? "out" : "in", length);
    return text;
}

namespace {

std::string EditScriptsStatusPair(_Clip* clip, int32_t version, const char* status, const char* assignee,
                                  const char* statusMethod, const char* assignMethod) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    if (status) {
        EditScriptsAppendf(text, "clip:%s( %d, ", statusMethod, version);
        AppendLuaQuoted(text, status);
        text += " )\n";
    }
    if (assignee) {
        EditScriptsAppendf(text, "clip:%s( %d, ", assignMethod, version);
        AppendLuaQuoted(text, assignee);
        text += " )\n";
    }
    return text;
}

} // namespace

std::string ScriptVersionStatusAssign(_Clip* clip, int32_t version, const char* status,
                                      const char* assignee) {
    return EditScriptsStatusPair(clip, version, status, assignee, "VersionStatus", "VersionAssign");
}

std::string ScriptVersionPrevStatusAssign(_Clip* clip, int32_t version, const char* status,
                                          const char* assignee) {
    return EditScriptsStatusPair(clip, version, status, assignee, "VersionPrevStatus", "VersionPrevAssign");
}

std::string ScriptVersionUUID(_Clip* clip, int32_t version, const char* uuid) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:VersionUUID( %d, ", version);
    AppendLuaQuoted(text, uuid ? uuid : "");
    text += " )\n";
    return text;
}

std::string ScriptVersionColorAdjust(_Clip* clip, int32_t version, const float* values) {
    std::string text;
    if (!values || !EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsColorLine(text, version, values);
    return text;
}

std::string ScriptVersionStereoAdjust(_Clip* clip, int32_t version, float shiftX, float shiftY, float zoom) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsStereoLine(text, version, shiftX, shiftY, zoom);
    return text;
}

std::string ScriptVersionCrop(_Clip* clip, int32_t version, const float* values) {
    std::string text;
    if (!values || !EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:VersionCrop(%d", version);
    for (int i = 0; i < 16; ++i) {
        text += ", ";
        EditScriptsAppendNumber(text, "%.8g", double(values[i]));
    }
    text += ")\n";
    return text;
}

// ---- Item settings (no line end after the call) ----

std::string ScriptItemConversion(void* item, bool bypass, int32_t black, int32_t white, float stockGamma,
                                 float conversionGamma) {
    std::string text;
    if (!EditScriptsItemPrologue(text, item)) return {};
    EditScriptsAppendf(text, "item:Conversion( %d, %d, %d, ", bypass ? 1 : 0, black, white);
    EditScriptsAppendNumber(text, "%f", double(stockGamma));
    text += ", ";
    EditScriptsAppendNumber(text, "%f", double(conversionGamma));
    text += " )";
    return text;
}

std::string ScriptItemSettings(void* item, float aspectX, float aspectY, float speed) {
    std::string text;
    if (!EditScriptsItemPrologue(text, item)) return {};
    text += "item:Settings(";
    EditScriptsAppendNumber(text, "%.4f", double(aspectX));
    text += ", ";
    EditScriptsAppendNumber(text, "%.4f", double(aspectY));
    text += ", ";
    EditScriptsAppendNumber(text, "%.4f", double(speed));
    text += " )";
    return text;
}

std::string ScriptItemLUT(void* item, const char* lut) {
    std::string text;
    if (!EditScriptsItemPrologue(text, item)) return {};
    EditScriptsAppendQuotedLine(text, "item:LUT( ", lut, " )");
    return text;
}

std::string ScriptItemStereoMode(void* item, const char* storedMode) {
    std::string text;
    if (!EditScriptsItemPrologue(text, item)) return {};
    const std::string args = FormatStereoPairArgs(storedMode);
    if (args.empty()) return {};
    text += "item:StereoMode( " + args + " )";
    return text;
}

// ---- Clips, versions and gaps of a track ----

std::string ScriptRemoveInsertedClip(_TrackM* track, void*, int32_t index) {
    std::string text;
    EditScriptsPlace place;
    if (!EditScriptsTrackPrologue(text, track, &place)) return {};
    EditScriptsAppendf(text, "track:ClipDelete( %d )\n", index);
    return text;
}

std::string ScriptItemInsert(_TrackM* track, void* item, int32_t index, int32_t frameChoice, bool reuseItem) {
    EditScriptsPlace place;
    if (!EditScriptsLocateTrack(track, &place)) return {};
    auto* media = static_cast<Thumb_Item*>(item);
    std::string text;
    EditScriptsProjectLine(text, place.project);
    if (media)
        EditScriptsAppendQuotedLine(text, "item = proj:ItemGet( ", media->Name(), " )\n");
    else
        text += "item = 0\n";
    EditScriptsSubTrackLines(text, place);
    if (media && reuseItem) {
        EditScriptsReuseItemLines(text, media, "tempitem:RefFilename( ", " )\n");
        EditScriptsAppendf(text, "clip = track:ItemInsert( item, %d )\n", index);
    } else if (media && EditScriptsTempItemLines(text, media, "tempitem:RefFilename( ", " )\n")) {
        EditScriptsAppendf(text, "clip = track:ItemInsert( tempitem, %d )\n", index);
    } else {
        EditScriptsAppendf(text, "clip = track:ItemInsert( item, %d )\n", index);
    }
    if (media) EditScriptsFrameChoice(text, frameChoice, "clip:VersionUserFrame( 0, frame + 1 )\n");
    return text;
}

std::string ScriptRemoveInsertedVersion(_TrackM* track, void*, int32_t clipIndex, int32_t versionIndex) {
    std::string text;
    EditScriptsPlace place;
    if (!EditScriptsTrackPrologue(text, track, &place)) return {};
    EditScriptsAppendf(text, "clip = track:ClipGet( %d )\n", clipIndex);
    EditScriptsAppendf(text, "clip:VersionDelete( %d )\n", versionIndex);
    return text;
}

std::string ScriptVersionInsert(_TrackM* track, void* item, int32_t clipIndex, int32_t versionIndex,
                                int32_t frameChoice) {
    auto* media = static_cast<Thumb_Item*>(item);
    EditScriptsPlace place;
    // A version is always made of an item: without one there is nothing to insert.
    if (!media || !EditScriptsLocateTrack(track, &place)) return {};
    std::string text;
    EditScriptsProjectLine(text, place.project);
    EditScriptsAppendQuotedLine(text, "item = proj:ItemGet( ", media->Name(), " )\n");
    EditScriptsSubTrackLines(text, place);
    EditScriptsAppendf(text, "clip = track:ClipGet( %d )\n", clipIndex);
    text += "_slip = clip:VersionInPoint( 0 )\n";
    EditScriptsAppendf(text, "clip:VersionInsert( item, %d )\n", versionIndex);
    text += "clip:VersionInPoint( 0, _slip )\n";
    std::string last;
    EditScriptsAppendf(last, "clip:VersionUserFrame( %d, frame + 1 )\n", versionIndex);
    EditScriptsFrameChoice(text, frameChoice, last.c_str());
    return text;
}

std::string ScriptVersionRestore(_Clip* clip, int32_t version) {
    auto* main = dynamic_cast<_ClipM*>(clip);
    if (!main) return {};
    std::string text;
    EditScriptsPlace place;
    if (!EditScriptsClipPrologue(text, main, &place)) return {};
    Thumb_Item* item = EditScriptsSourceItem(place.project, GetClipVersionTrack(main), version);
    if (!item) return text;
    EditScriptsAppendQuotedLine(text, "item = proj:ItemGet( ", item->Name(), " )\n");
    EditScriptsAppendf(text, "clip:VersionInsert( item, %d )\n", version);
    _ClipV* found = ClipFindVersion(main, version);
    const int32_t mediaIn = found ? TrackRoundFrame(double(NodeGetValueAt(found, kClipParamMediaIn))) : 0;
    const int32_t userFrame =
        found ? TrackRoundFrame(double(NodeGetValueAt(found, kEditScriptsUserFrameParam))) : 0;
    EditScriptsAppendf(text, "clip:VersionInPoint( %d, %d )\n", version, mediaIn);
    EditScriptsAppendf(text, "clip:VersionUserFrame( %d, %d )\n", version, userFrame);
    if (!found) return text;
    EditScriptsUUIDLine(text, found, version);
    EditScriptsStatusLines(text, found, version);
    EditScriptsAdjustLines(text, found, version);
    return text;
}

std::string ScriptVersionDelete(_Clip* clip, int32_t version) {
    std::string text;
    if (!EditScriptsClipPrologue(text, clip)) return {};
    EditScriptsAppendf(text, "clip:VersionDelete( %d )\n", version);
    return text;
}

std::string ScriptGapInsert(_TrackM* track, int32_t index, int32_t length) {
    std::string text;
    EditScriptsPlace place;
    if (!EditScriptsTrackPrologue(text, track, &place)) return {};
    EditScriptsAppendf(text, "clip = track:ItemInsert( 0, %d )\n", index);
    EditScriptsAppendf(text, "clip:OutPoint( clip:InPoint() + %d )\n", length);
    return text;
}

std::string ScriptClipRestore(_TrackM* track, _Clip* clip) {
    auto* main = dynamic_cast<_ClipM*>(clip);
    return main ? EditScriptsRestoreInto(track, main, TrackClipIndex(track, main)) : std::string();
}

std::string ScriptClipDelete(_TrackM* track, _Clip* clip) {
    std::string text;
    EditScriptsPlace place;
    if (!clip || !EditScriptsTrackPrologue(text, track, &place)) return {};
    EditScriptsAppendf(text, "clip = track:ClipGet( %d )\n", TrackClipIndex(track, clip));
    text += "track:ClipDelete( clip )\n";
    return text;
}

std::string ScriptClipRestoreAt(_TrackM* track, int32_t index) {
    // TrackClipAt answers the last clip past the end; there is no clip to restore there.
    if (index < 0 || index >= TrackClipCount(track)) return {};
    return EditScriptsRestoreInto(track, TrackClipAt(track, index), index);
}

std::string ScriptClipDeleteAt(_TrackM* track, int32_t index) {
    std::string text;
    EditScriptsPlace place;
    if (!EditScriptsTrackPrologue(text, track, &place)) return {};
    EditScriptsAppendf(text, "clip = track:ClipGet( %d )\n", index);
    text += "track:ClipDelete( clip )\n";
    return text;
}

std::string ScriptClipCopy(_TrackM* track, _Clip* clip, int32_t index) {
    return EditScriptsRestoreInto(track, dynamic_cast<_ClipM*>(clip), index);
}

// ---- Projects and sounds ----

std::string ScriptProjectLoad(const char* path, bool lock, bool readOnly) {
    const char* mode = !lock ? "" : readOnly ? ", \"READONLYLOCK\"" : ", \"EDITLOCK\"";
    std::string text = "proj = App():ProjectLoad( ";
    AppendLuaQuoted(text, path ? path : "");
    text += mode;
    text += " )\n";
    text += "App():ProjectActivate( proj";
    text += mode;
    text += " )\n";
    return text;
}

std::string ScriptAudioSlip(PlxProject* project, void* sub, double seconds) {
    if (!project) return {};
    std::string text;
    EditScriptsProjectLine(text, project);
    if (sub)
        EditScriptsAppendQuotedLine(text, "sub = proj:SubGet( ", static_cast<Thumb_Item*>(sub)->Name(),
                                    " )\n");
    else
        text += "sub = proj:SubGet( 0 )\n";
    text += "sub:AudioSlip( ";
    EditScriptsAppendNumber(text, "%f", seconds);
    text += " )\n";
    return text;
}
