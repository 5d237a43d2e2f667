#pragma once
// The canonical dump of a project's model for tests that compare it before and after an edit, an
// undo, a redo, a clone or a save and load: subs (with their audio), tracks, clips and versions,
// one line each, with every value a setter, a builder or the project file changes.
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectAudio.h"

#include <cstdio>
#include <optional>
#include <string>

namespace modeldump {

inline void Append(std::string& out, const char* format, double value) {
    char piece[64];
    std::snprintf(piece, sizeof piece, format, value);
    out += piece;
}

inline std::string Text(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "-";
}

inline std::string ParamText(RenderNode* node, const char* name) {
    ParamValue* param = node ? node->FindParam(name) : nullptr;
    if (!param) return "-";
    const char* text = param->GetString();
    return text ? "'" + std::string(text) + "'" : "nil";
}

// What an item shows, by its media and not by its name or identity (a clip restored after its item
// left the project gets a fresh item made by the same drop call): the drop call, the media,
// conversion, settings, LUT, stereo mode, audio and references.
inline std::string Media(Thumb_Item* item) {
    if (!item) return "none";
    BaseNode* loader = Graph().GetItemLoader(item);
    LoaderMedia media;
    if (!loader || !Graph().ReadLoader(loader, &media)) return "no loader";
    std::string described;
    const MediaDescription kind = DescribeLoaderMedia(media, described);
    std::string out = std::string("[") + BuildItemDropScript(loader)->Text() + "] " +
                      std::to_string(int(kind)) + " " + described + " conv " + std::to_string(media.bypass) +
                      "," + std::to_string(media.blackLevel) + "," + std::to_string(media.whiteLevel);
    Append(out, ",%g", media.stockGamma);
    Append(out, ",%g", media.conversionGamma);
    Append(out, " set %g", media.aspectX);
    Append(out, ",%g", media.aspectY);
    Append(out, ",%g", media.speed);
    out += " lut '" + media.lutFile + "' stereo '" + media.stereo + "' audio '" + media.audioFile + "'";
    for (const LoaderReference& reference : media.references)
        out += " ref '" + reference.fileName + "' " + std::to_string(reference.useCompRange) + " " +
               std::to_string(reference.compIn) + "-" + std::to_string(reference.compOut);
    return out;
}

// The tracks of a sub with their clips and versions. Without identifiers the tracks', clips' and
// versions' identifiers are left out (a clone or a copy gets identifiers of its own).
inline std::string SubTracks(Thumb_Item* sub, bool identifiers = true) {
    auto* rendered = dynamic_cast<Thumb_Render*>(sub);
    if (!rendered || !rendered->library) return "<no sub>\n";
    GraphServices& graph = Graph();
    std::string out;
    BaseGraph* main = graph.MainGraph(rendered->library);
    int32_t trackCursor = 0;
    while (_TrackM* track = graph.GraphNextTrack(main, &trackCursor)) {
        TrackRecord record;
        graph.ReadTrack(track, record);
        out += " track '" + record.name + "'";
        if (identifiers) out += " " + Text(record.identifier);
        Append(out, " edit %g", record.editLock);
        Append(out, " slip %g\n", ClipGetRaw(track, "slipLock"));
        int32_t clipCursor = 0;
        while (_ClipM* clip = graph.TrackNextClip(track, &clipCursor)) {
            ClipRecord clipRecord;
            graph.ReadClip(clip, clipRecord);
            out += "  clip";
            if (identifiers) out += " " + Text(clipRecord.identifier);
            Append(out, " in %g", clipRecord.inPoint);
            Append(out, " out %g", clipRecord.outPoint);
            Append(out, " diss %g", clipRecord.dissolveIn);
            Append(out, "/%g", clipRecord.dissolveOut);
            out += " status " + ParamText(clip, "status") + "\n";
            const int32_t count = graph.ClipVersionCount(clip);
            for (int32_t index = 0; index < count; ++index) {
                _ClipV* version = graph.ClipVersion(clip, index);
                if (!version) {
                    out += "   version " + std::to_string(index) + " missing\n";
                    continue;
                }
                VersionRecord v;
                graph.ReadVersion(version, v);
                // The stand-in version of a clip without a source is no part of the file.
                Thumb_Item* source = graph.SourceItemOf(version);
                out += "   version " + std::to_string(index);
                if (!source)
                    out += " (stand-in)";
                else if (identifiers)
                    out += " " + Text(v.identifier);
                Append(out, " in %g", v.mediaIn);
                Append(out, " user %g", v.userFrame);
                out += " status " + Text(v.status) + "/" + Text(v.prevStatus) + " assign " + Text(v.assign) +
                       "/" + Text(v.prevAssign) + " colour";
                for (float value : v.colorAdjust)
                    Append(out, " %g", value);
                out += " stereo";
                for (double value : v.stereo)
                    Append(out, " %g", value);
                out += " crop";
                for (double value : v.crop)
                    Append(out, " %g", value);
                out += " markers";
                for (int32_t frame : v.markers)
                    out += " " + std::to_string(frame);
                out += "\n    shows " + Media(source) + "\n";
            }
        }
    }
    return out;
}

// Every sub of the project by name, with its audio and its tracks.
inline std::string Project(PlxProject* project) {
    std::string out;
    int32_t cursor = 0;
    while (Thumb_Item* sub = project->NextSub(cursor)) {
        out += std::string("sub '") + (sub->Name() ? sub->Name() : "") + "'";
        if (const ProjectAudio* audio = project->FindItemAudio(sub)) {
            out += " audio '" + audio->fileName + "'";
            Append(out, " slip %.9g", audio->slip);
        }
        out += "\n" + SubTracks(sub);
    }
    return out;
}

} // namespace modeldump
