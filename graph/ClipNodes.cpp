// The clip and version nodes: colour, stereo and crop values read and written by parameter name,
// markers, the per-frame metadata record of a version, and the clip's shader code (crop and colour
// correction in the fragment text, media time and stereo shift and zoom in the vertex text).
#include "graph/GPULib.h"
#include "platform/StrBuf.h"
#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "project/ProjectServices.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

// Clip adjustments are groups of float parameters found by name, and one shared reader fills a
// caller's array and reports whether any value left its default. That answer drives the shader
// side: gpuEval writes crop and colour lines into the fragment text, gpuTform writes the stereo
// lines into the vertex text, and gpuKeepsPicture is true when neither would add such lines. The
// setters write the values first and then refresh the views once. Markers and metadata records are
// counted by hand, so each returned pointer carries a reference that the caller must release.
const char* const kColorAdjustNames[13] = {
    "redGain",    "redOffset", "redGamma",   "greenGain",   "greenOffset", "greenGamma", "blueGain",
    "blueOffset", "blueGamma", "saturation", "temperature", "cadjLeft",    "cadjRight"};
// The positions are used as bare numbers further down: gain, offset and gamma for red at 0 to 2,
// green at 3 to 5, blue at 6 to 8, then saturation 9, temperature 10, and the left and right eye
// switches at 11 and 12. Reordering the names means changing the defaults and those indexes too.
const float kColorAdjustDefaults[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
const char* const kStereoAdjustNames[3] = {"shiftX", "shiftY", "zoom"};
// Zoom is used as a divisor, so its neutral value is 1 while the shifts rest at 0.
const float kStereoAdjustDefaults[3] = {0, 0, 1};

namespace {

// A value differs from its default when it is not equal as floats; a NaN always differs.
bool ClipNodesDiffers(float value, float defaultValue) {
    return !(value == defaultValue);
}

// A parameter the node lacks yields its default, so out is completely filled whatever the return
// value. The loop does not stop at the first difference for the same reason.
bool ClipNodesRead(const RenderNode* node, const char* const* names, const float* defaults, size_t count,
                   float* out) {
    bool differs = false;
    for (size_t i = 0; i < count; ++i) {
        const ParamValue* param = node->FindParam(names[i]);
        out[i] = param ? param->GetNumber() : defaults[i];
        differs = ClipNodesDiffers(out[i], defaults[i]) || differs;
    }
    return differs;
}

// Parameters the node lacks are skipped, not created, so such a value is dropped and reads back as
// its default.
void ClipNodesWrite(RenderNode* node, const char* const* names, size_t count, const float* values) {
    for (size_t i = 0; i < count; ++i)
        if (ParamValue* param = node->FindParam(names[i])) param->SetFloat(values[i]);
}

// The array is static so that the returned pointer stays valid after the call. Its order is that
// of CropParamTable, the same as in the defaults below, which keeps names and values paired by
// index.
const char* const* ClipNodesCropNames() {
    static const char* names[16];
    for (size_t i = 0; i < 16; ++i)
        names[i] = CropParamTable[i].name;
    return names;
}

const float* ClipNodesCropDefaults() {
    static float defaults[16];
    for (size_t i = 0; i < 16; ++i)
        defaults[i] = CropParamTable[i].defaultValue;
    return defaults;
}

// A number of the shader text: a value that is not finite ("nan", "inf" would not build) is
// written as the parameter's default.
double ClipNodesNumber(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Returns the shader variable of the first input, or an empty string when there is none. With
// needCopy, a source without a copy also counts as no input; the vertex side asks for this, the
// fragment text does not.
std::string ClipNodesInput(GPUNode* passNode, bool needCopy) {
    GPUInputLink* record = passNode ? passNode->LinkOf(kSlotInput, 0) : nullptr;
    if (!record || !record->source || (needCopy && !record->source->copy)) return std::string();
    return record->source->VarName();
}

// Without a pass the flags are 0, which the callers treat as the left eye and as no stereo.
uint32_t ClipNodesViewFlags(GPUNode* passNode) {
    return passNode && passNode->pass ? passNode->pass->request.viewFlags : 0;
}

// Whether the clip's colour adjustment writes lines for the eye: switched on for it, with a
// value differing from its default. The values go into raw.
bool ClipNodesColourLines(const _Clip* clip, bool right, ColorAdjustValues raw) {
    if (!clip->GetColorAdjust(raw)) return false;
    // A NaN in the switch fails this comparison and so counts as off.
    if (!(raw[right ? 12 : 11] > 0)) return false;
    // The loop ends at 10 so that the switches do not count as a correction. With the right switch
    // at 0 and everything else at default, GetColorAdjust returns true, yet the left eye gets no
    // lines.
    for (int i = 0; i <= 10; ++i)
        if (ClipNodesDiffers(raw[i], kColorAdjustDefaults[i])) return true;
    return false;
}

// Whether a version shifts and zooms the texture coordinates of an eye. The values go into raw.
bool ClipNodesStereoLines(const _Clip* clip, uint32_t view, bool hasInput, StereoAdjustValues raw) {
    // The tests run from left to right, so raw is filled only when the clip is a version, the view
    // has one of the eye bits and there is an input. Callers may read raw only after a true
    // result.
    return dynamic_cast<const _ClipV*>(clip) && (view & 12) && hasInput && clip->GetStereoAdjust(raw);
}

// The cut view renews the version's thumbnail, and the players render again.
void ClipNodesRefresh(_Clip* clip) {
    GraphHost& host = AppHost();
    if (host.HasCutView()) {
        if (auto* version = dynamic_cast<_ClipV*>(clip)) {
            int32_t clipIndex = -1, versionIndex = -1;
            if (LocateVersion(version, &clipIndex, &versionIndex))
                host.RefreshCutThumb(clipIndex, versionIndex);
        }
    }
    if (host.PlayerViewShown()) Projects().InvalidateViewers(Projects().ActiveProject());
}

} // namespace

// ---- Values ----

bool _Clip::GetColorAdjust(ColorAdjustValues out) const {
    return ClipNodesRead(this, kColorAdjustNames, kColorAdjustDefaults, 13, out);
}

void _Clip::SetColorAdjust(const ColorAdjustValues values) {
    ClipNodesWrite(this, kColorAdjustNames, 13, values);
    ClipNodesRefresh(this);
}

bool _Clip::GetStereoAdjust(StereoAdjustValues out) const {
    return ClipNodesRead(this, kStereoAdjustNames, kStereoAdjustDefaults, 3, out);
}

void _Clip::SetStereoAdjust(const StereoAdjustValues values) {
    ClipNodesWrite(this, kStereoAdjustNames, 3, values);
    ClipNodesRefresh(this);
}

// Holds eight values for the left eye followed by eight for the right. The result covers both eyes
// together.
bool _Clip::GetCrop(CropValues out) const {
    return ClipNodesRead(this, ClipNodesCropNames(), ClipNodesCropDefaults(), 16, out);
}

void _Clip::SetCrop(const CropValues values) {
    ClipNodesWrite(this, ClipNodesCropNames(), 16, values);
    ClipNodesRefresh(this);
}

// ---- Markers ----

Marker* _Clip::AddMarker(int32_t frame) {
    auto* marker = new Marker(frame);
    marker->IncRef(); // the map's
    // Indexing the map creates a null entry for a new frame. For a frame that already has a
    // marker, the old one loses the map's reference and is replaced, so a frame never holds two.
    Marker*& entry = markers[frame];
    if (entry) entry->DecRef();
    entry = marker;
    marker->IncRef(); // the caller's
    return marker;
}

void _Clip::RemoveMarker(int32_t frame) {
    auto found = markers.find(frame);
    if (found == markers.end()) return;
    Marker* marker = found->second;
    // The entry leaves the map before the reference is dropped, so the map never holds a pointer
    // to a marker that may already be gone.
    markers.erase(found);
    if (marker) marker->DecRef();
}

// Counts in the map's own order and returns null outside the range. The caller owns the reference
// taken here.
Marker* _Clip::GetMarker(int32_t n) const {
    if (n < 0 || size_t(n) >= markers.size()) return nullptr;
    auto it = markers.begin();
    std::advance(it, n);
    if (it->second) it->second->IncRef();
    return it->second;
}

Marker* _Clip::GetMarkerAt(int32_t frame) const {
    auto found = markers.find(frame);
    if (found == markers.end() || !found->second) return nullptr;
    found->second->IncRef();
    return found->second;
}

// ---- Frame metadata ----

void _Clip::MetadataAt(MetaData** out, MetaData* metadata, int32_t frame, BaseNode* input) {
    if (!out) {
        if (metadata) metadata->DecRef();
        return;
    }
    // Above a clip of this kind the incoming record goes through untouched, together with its
    // reference, and nothing is cached.
    if (input && dynamic_cast<_ClipM*>(input->renderNode)) {
        *out = metadata;
        return;
    }
    // One record is kept, for the last frame asked for. A repeated request shares it without
    // another load, and the incoming record is released because the kept one already has its own.
    if (frame == metaDataFrame && metaData) {
        metaData->IncRef();
        if (metadata) metadata->DecRef();
        *out = metaData;
        return;
    }
    MetaData* record = NewMetaData();
    record->IncRef();
    record->frame = frame;
    record->SetPending(metadata); // takes over the incoming reference
    record->SetProject(GetNodeProject(this), true);
    // Without an input the clip describes itself, so the fields below come from its own node.
    BaseNode* base = input ? input : node;
    // The table is filled under the record's lock, which is released before the load is requested.
    if (base && dynamic_cast<_ClipV*>(base->renderNode)) {
        record->ObtainLock();
        record->GetSchema("Clip");
        ScriptVal* table = record->GetData("Clip");
        BaseNode* source = GetSourceNode(base);
        GraphLibB* library =
            source && source->refGraph && source->refGraph->lib ? source->refGraph->lib->owner : nullptr;
        if (library && table) {
            (*table)["Name"] = library->name.c_str();
            record->clipName.Set(library->name.c_str());
        }
        static const char* const kTexts[4][2] = {{"Status", "status"},
                                                 {"PrevStatus", "prevstatus"},
                                                 {"Assign", "assign"},
                                                 {"PrevAssign", "prevassign"}};
        const RenderNode* values = base->renderNode;
        // A parameter that is missing or has no text sets no key.
        for (const auto& [key, param] : kTexts) {
            const ParamValue* value = values ? values->FindParam(param) : nullptr;
            const char* text = value ? value->GetString() : nullptr;
            if (text && table) (*table)[key] = text;
        }
        record->ReleaseLock();
    }
    // Three references are in play: the one from creation stays with the cache, this one goes to
    // the load, and the last goes to the caller. Without this one the load would use up the
    // cache's.
    record->IncRef(); // RequestLoad takes this one over
    record->RequestLoad();
    // The record and its frame number change together, since the test for a repeated frame relies
    // on both.
    if (metaData) metaData->DecRef();
    metaData = record; // the reference taken at creation
    metaDataFrame = frame;
    record->IncRef();
    *out = record;
}

// ---- Shader code ----

void _Clip::gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) {
    if (!passNode || !code || passNode->evaluated) return;
    // Set before the inputs are evaluated, so that reaching this node again by another path does
    // not declare its variable twice.
    passNode->evaluated = 1;
    // The inputs write their text first, because the lines below read the variable of the first
    // one.
    if (passNode->pass && passNode->pass->owner) passNode->pass->owner->EvalInputs(passNode, code);
    const std::string input = ClipNodesInput(passNode, false);
    const std::string name = passNode->VarName();
    const char* v = name.c_str();
    const uint32_t device = passNode->pass && passNode->pass->owner ? passNode->pass->owner->deviceKind : 0;
    // Kind 3 gets the full GLSL text. Kind 1 gets only the variable with the input's value, and
    // other kinds get nothing.
    if (device != 3) {
        if (device == 1)
            code[2] += input.empty() ? FormatString("  float4 %s = 0.0f;\n", v)
                                     : FormatString("  float4 %s = %s;\n", v, input.c_str());
        return;
    }
    code[2] += input.empty() ? FormatString("  vec4 %s = vec4( 0.0, 0.0, 0.0, 0.0 );\n", v)
                             : FormatString("  vec4 %s = %s;\n", v, input.c_str());
    const bool right = (ClipNodesViewFlags(passNode) & 4) != 0;

    CropValues crop;
    // A crop on one eye alone also writes the test for the other eye, using that eye's own values.
    if (GetCrop(crop)) {
        const float* eye = crop + (right ? 8 : 0);
        const float* defaults = ClipNodesCropDefaults() + (right ? 8 : 0);
        double c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = ClipNodesNumber(eye[i], defaults[i]);
        const double tlx = c[0], tly = c[1], trx = c[2], try_ = c[3], blx = c[4], bly = c[5], brx = c[6],
                     bry = c[7];
        // Each edge is a straight line between two corners, so the crop may be slanted. With tlx
        // 0.1 and blx 0.3 the left limit at y = 0.5 is 0.1 + 0.2 * 0.5 = 0.2.
        code[2] += FormatString("  if (gl_TexCoord[0].x < %f + %f*gl_TexCoord[0].y || ", tlx, blx - tlx);
        // Right and bottom values are insets from the far side, hence the 1 - and the swapped
        // difference: the limit runs from 1 - trx at y = 0 to 1 - brx at y = 1.
        code[2] += FormatString("      gl_TexCoord[0].x > %f + %f*gl_TexCoord[0].y || ", 1 - trx, trx - brx);
        code[2] += FormatString("      gl_TexCoord[0].y < %f + %f*gl_TexCoord[0].x || ", tly, try_ - tly);
        code[2] += FormatString("      gl_TexCoord[0].y > %f + %f*gl_TexCoord[0].x )\n", 1 - bly, bly - bry);
        code[2] += FormatString("    %s = vec4(0.0,0.0,0.0,0.0);\n", v);
    }

    ColorAdjustValues raw;
    if (!ClipNodesColourLines(this, right, raw)) return;
    double c[13];
    for (int i = 0; i < 13; ++i)
        c[i] = ClipNodesNumber(raw[i], kColorAdjustDefaults[i]);
    // Which lines go in is decided on the stored values (a NaN differs); the numbers written are
    // finite.
    auto differs = [&raw](std::initializer_list<int> which) {
        for (int i : which)
            if (ClipNodesDiffers(raw[i], kColorAdjustDefaults[i])) return true;
        return false;
    };
    // Gain is applied before offset: 0.3 with gain 2 and offset 0.1 becomes 0.7. Alpha is
    // multiplied by 1 and keeps its value.
    if (differs({0, 3, 6, 1, 4, 7}))
        code[2] += FormatString("%s = %s * vec4(%f, %f, %f, 1.0) + vec4(%f, %f, %f, 0.0);\n", v, v, c[0],
                                c[3], c[6], c[1], c[4], c[7]);
    // The exponent is the inverse of gamma, so gamma 2 turns 0.25 into 0.5. The floor of 0.001
    // prevents a division by zero, and the max in the shader is there because pow is undefined for
    // a negative base.
    if (differs({2, 5, 8}))
        code[2] +=
            FormatString("%s = pow(max(%s, 0.0), vec4(%f, %f, %f, 1.0));\n", v, v, 1 / std::max(c[2], 0.001),
                         1 / std::max(c[5], 0.001), 1 / std::max(c[8], 0.001));
    // The weights add up to 1, so grey stays as it is. Saturation 0 gives pure grey, values above
    // 1 push colours away from it, and negative ones are held at 0.
    if (differs({9})) {
        code[2] += FormatString("float lum = %s.r * 0.2125 + %s.g * 0.7154 + %s.b * 0.0721;\n", v, v, v);
        code[2] +=
            FormatString("%s = mix(vec4(lum, lum, lum, %s.a), %s, %f);\n", v, v, v, std::max(c[9], 0.0));
    }
    // Red and blue move in opposite directions: 0.2 scales red by 0.8 and blue by 1.2.
    if (differs({10}))
        code[2] += FormatString("%s = %s * vec4(%f, 1.0, %f, 1.0);\n", v, v, 1 - c[10], 1 + c[10]);
}

// Repeats the conditions under which gpuEval and gpuTform write their adjustment lines. An
// adjustment added there must be tested here as well, or the clip would be reported as leaving the
// picture alone.
bool _Clip::gpuKeepsPicture(GPUNode* passNode) {
    const uint32_t view = ClipNodesViewFlags(passNode);
    CropValues crop;
    ColorAdjustValues colour;
    StereoAdjustValues stereo;
    return !GetCrop(crop) && !ClipNodesColourLines(this, (view & 4) != 0, colour) &&
           !ClipNodesStereoLines(this, view, !ClipNodesInput(passNode, true).empty(), stereo);
}

void _Clip::gpuTform(GPUNode* passNode, ShaderBuildContext* context) {
    if (!passNode || !context) return;
    ShaderBuildContext child;
    child.pass = context->pass;
    BaseNode* base = passNode->node;
    if (auto* live = base ? dynamic_cast<_ClipV*>(base->renderNode) : nullptr) {
        const ParamValue* mediaIn = live->FindParam("mediaIn");
        const ParamValue* speed = live->FindParam("speed");
        _ClipM* clip = GetVersionClip(live);
        const ParamValue* in = clip ? clip->FindParam("inPoint") : nullptr;
        if (mediaIn && speed && in) {
            // Turns timeline time into media time. With mediaIn 20 and inPoint 100, the offset is
            // -80, so time 110 becomes media time 30 at a context scale of 1.
            child.time = double(mediaIn->GetNumber()) - double(in->GetNumber());
            child.timeScale = speed->GetNumber();
        }
    }
    // The scale applied here is the one the context arrived with; this version's own speed only
    // travels on in child.
    child.time = context->time * context->timeScale + child.time;

    GPUInputLink* record = passNode->LinkOf(kSlotInput, 0);
    if (record && record->source && record->source->copy) {
        record->source->copy->gpuTform(record->source, &child);
    } else if (passNode->pass && passNode->pass->owner) {
        // The viewport of the pass's library: the pass's own.
        std::copy(std::begin(passNode->pass->viewport), std::end(passNode->pass->viewport), child.bounds);
        child.boundsSet = true;
    }
    std::copy(std::begin(child.viewport), std::end(child.viewport), context->viewport);
    context->UnionBounds(child);
    // The input's vertex code goes in ahead of the clip's own lines, so the shift and zoom below
    // work on the coordinates it leaves.
    context->AppendVertexCode(child);

    const std::string input = ClipNodesInput(passNode, true);
    const uint32_t view = ClipNodesViewFlags(passNode);
    {
        StereoAdjustValues raw;
        if (ClipNodesStereoLines(this, view, !input.empty(), raw)) {
            const double x = ClipNodesNumber(raw[0], 0), y = ClipNodesNumber(raw[1], 0),
                         z = ClipNodesNumber(raw[2], 1);
            // The eyes shift in opposite directions, and coordinate set 3 moves against set 0. For
            // the right eye a shiftX of 0.01 adds 0.01 to set 0 and takes 0.01 from set 3.
            const double sign = (view & 4) ? 1.0 : -1.0;
            // Scaling is about the centre: zoom 2 maps coordinates 0 and 1 to 0.25 and 0.75 before
            // the shift, which enlarges the middle half.
            context->vertexBody.Append(
                FormatString("  gl_TexCoord[0] = (gl_TexCoord[0]-vec4(0.5,0.5,0,0)) / vec4(%f, %f, 1,1) + "
                             "vec4(0.5,0.5,0,0) + vec4(%f, %f, 0,0);\n",
                             z, z, sign * x, sign * y)
                    .c_str());
            context->vertexBody.Append(
                FormatString("  gl_TexCoord[3] = (gl_TexCoord[3]-vec4(0.5,0.5,0,0)) / vec4(%f, %f, 1,1) + "
                             "vec4(0.5,0.5,0,0) + vec4(%f, %f, 0,0);\n",
                             z, z, -sign * x, -sign * y)
                    .c_str());
        }
    }
    const std::string name = passNode->VarName();
    context->vertexBody.Append(
        input.empty() ? FormatString("  vec4 %s = vec4( 0.0, 0.0, 0.0, 0.0 );\n", name.c_str()).c_str()
                      : FormatString("  vec4 %s = %s;\n", name.c_str(), input.c_str()).c_str());

    GPULib* gpu = passNode->pass ? passNode->pass->owner : nullptr;
    FrameOutput* output = gpu ? gpu->LastFrameOutput() : nullptr;
    if (output && output->metaData) {
        auto* incoming = dynamic_cast<MetaData*>(output->metaData);
        if (incoming) {
            // MetadataAt consumes the incoming reference, so the output must let go of it first;
            // the result then brings a reference of its own. The frame comes from the context's
            // time, not from the media time in child.
            output->metaData = nullptr; // its reference goes in
            MetaData* result = nullptr;
            MetadataAt(&result, incoming, TrackClampFrame(context->time), base);
            output->metaData = result;
        }
    }
}
