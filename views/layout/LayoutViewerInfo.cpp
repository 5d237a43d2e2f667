// The information overlay's lines of a viewer: per output of the frame on screen its metadata,
// the user's custom fields, the resolution, the frame numbers and the file name.
#include "views/layout/PlayerLayout.h"

#include "engine/RenderPicture.h"
#include "graph/GPULib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/metadata/MetaData.h"
#include "script/core/TableEntry.h"
#include "views/PlayerHost.h"

#include <cmath>
#include <cstdio>

namespace {

// Metadata and custom-field texts come from files: a line is cut at 256 bytes, never inside a
// UTF-8 sequence, so that a hostile value cannot make the overlay draw without end.
constexpr size_t kInfoLineBytes = 256;

std::string InfoLineCap(std::string line) {
    if (line.size() <= kInfoLineBytes) return line;
    size_t end = kInfoLineBytes;
    while (end > 0 && (uint8_t(line[end]) & 0xC0) == 0x80)
        --end;
    line.resize(end);
    return line;
}

// The label of a "File" key: the schema entry's "Name" when the entry is a table ("???" when the
// name is no text), else the key itself.
std::string InfoKeyLabel(const ScriptVal& key, const ScriptVal& schemaEntry) {
    if (schemaEntry.IsTable()) {
        const ScriptVal& name = schemaEntry.FindKeyConst("Name");
        return name.IsString() ? name.ToString("???") : "???";
    }
    if (key.IsNumber()) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", key.ToNumber());
        return text;
    }
    if (key.IsString()) return key.ToString("???");
    return "???";
}

void InfoMetadataLines(MetaData* record, std::vector<std::string>& lines) {
    ScriptVal* data = record->GetData("File");
    ScriptVal* schema = record->GetSchema("File");
    if (data && data->IsTable()) {
        TableEntry* cursor = nullptr;
        while (data->NextKey(cursor)) {
            const ScriptVal& key = cursor->GetKey();
            static const ScriptVal nil;
            const ScriptVal& schemaEntry = schema ? schema->FindKeyConst(key) : nil;
            StrBuf value;
            const char* text = MetaData::FormatValue(&value, schemaEntry, cursor->GetValue());
            lines.push_back(InfoLineCap(InfoKeyLabel(key, schemaEntry) + ": " + (text ? text : "")));
        }
    }
    // The MIcon lock is taken inside the record's lock, the order every reader keeps.
    ThePlayerHost().CustomFields([&](const ScriptVal& custom) {
        if (!custom.IsTable()) return;
        ScriptVal* whole = record->GetData(nullptr);
        ScriptVal* wholeSchema = record->GetSchema(nullptr);
        for (int index = 1;; ++index) {
            const ScriptVal& field = custom.FindKeyConst(double(index));
            if (field.IsNil()) break;
            if (!field.IsTable()) continue;
            const ScriptVal& path = field.FindKeyConst("Metadata");
            if (!path.IsString()) continue;
            const ScriptVal& name = field.FindKeyConst("Name");
            std::string line = std::string(name.IsString() ? name.ToString("?") : "?") + ": ";
            const ScriptVal* value = whole ? whole->FindKeyNestConst(path.ToString("")) : nullptr;
            if (value && !value->IsNil()) {
                const ScriptVal* schemaEntry =
                    wholeSchema ? wholeSchema->FindKeyNestConst(path.ToString("")) : nullptr;
                StrBuf text;
                const char* shown =
                    MetaData::FormatValue(&text, schemaEntry ? *schemaEntry : ScriptVal(), *value);
                if (shown) line += shown;
            }
            lines.push_back(InfoLineCap(line));
        }
    });
}

} // namespace

void layoutViewer::BuildInfoLines() {
    infoLines.clear();
    if (!renders || !renders->main[0]) return;
    RenderInstance* instance = renders->main[0];
    RenderLib* engine = Engine();

    // A result of its own: the fetch reads the slot's result state between its calls.
    FrameResult result;
    RenderRequest request;
    request.kind = 32;
    if (RenderPicture* picture = TheViewerEngine().Render(engine, instance, &result, &request)) {
        TheViewerEngine().ReleasePicture(engine, picture);
        TheViewerEngine().ReleaseOutput(engine, instance);
    }

    inputsComplete = true;
    for (uint8_t complete : renders->currentComplete)
        if (!complete) inputsComplete = false;

    _TrackM* track = nullptr;
    GetSourceTrack(nullptr, &track);
    int32_t timelineFrame = 0, clipIndex = -1, clipFrame = 0;
    if (track) {
        const double t = instance->time;
        timelineFrame = int32_t(t);
        const int32_t rounded = TrackRoundFrame(t);
        if (_ClipM* clip = TrackClipAtFrame(track, rounded, &clipIndex))
            clipFrame = rounded - TrackRoundFrame(ClipGetRaw(clip, "inPoint"));
        else
            clipIndex = -1;
    }

    for (FrameOutput* output : result.outputs) {
        if (!output) continue;
        MetaData* record = dynamic_cast<MetaData*>(output->metaData);
        if (record) {
            record->IncRef();
            if (record->GetState() == kMetaStateComplete) {
                record->ObtainLock();
                InfoMetadataLines(record, infoLines);
                record->ReleaseLock();
            }
        }
        char line[160];
        int32_t width = renders->currentSize[0][0], height = renders->currentSize[0][1];
        if (renders->current[0] && renders->current[0]->texture) {
            width = int32_t(renders->current[0]->texture->desc.width);
            height = int32_t(renders->current[0]->texture->desc.height);
        }
        std::snprintf(line, sizeof line, "Resolution: %d x %d", width, height);
        infoLines.push_back(line);
        std::string frameLine;
        std::snprintf(line, sizeof line, "Frame: %d ", timelineFrame);
        frameLine = line;
        if (clipIndex != -1) {
            std::snprintf(line, sizeof line, ", Clip: %d ", clipIndex + 1);
            frameLine += line;
            std::snprintf(line, sizeof line, ", Clip frame: %d ", clipFrame);
            frameLine += line;
        }
        std::snprintf(line, sizeof line, ", Media frame: %d", output->frame);
        frameLine += line;
        infoLines.push_back(frameLine);
        infoLines.push_back(InfoLineCap(output->name));
        if (record) record->DecRef();
    }
}
