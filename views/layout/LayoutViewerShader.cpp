// A viewer's per-slot fragment programs: built again only when an input of their text changed,
// their uniforms sent on every draw; and the dissolve weight of a track at a frame.
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/layout/ViewerShader.h"

#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "project/ProjectServices.h"
#include "views/lut/LutEntry.h"

namespace {

// The layout's project wins whenever the viewer has a layout, even if that project is null. The
// source's project is consulted only for a viewer that stands outside a layout.
PlxProject* ShaderProjectOf(const layoutViewer& viewer) {
    return viewer.layout ? viewer.layout->Project() : viewer.source.project;
}

// Every early return hands back the default-constructed size, so a LUT without a device texture,
// or with a texture of depth 0, looks the same to the text builder as no LUT.
ViewerLutSize ShaderLutSize(const LutEntry* entry) {
    ViewerLutSize size;
    if (!entry || !entry->texture || !entry->texture->deviceTexture) return size;
    const TextureDesc& desc = entry->texture->desc;
    if (!desc.depth) return size;
    size.width = desc.width;
    size.height = desc.height;
    size.depth = desc.depth;
    return size;
}

// The colour adjustment of the viewer's project, whether it is active, and whether it applies to
// the eye.
bool ShaderColorAdjust(const layoutViewer& viewer, int32_t eye, float values[13], bool* active) {
    const bool on = Projects().ColorAdjust(ShaderProjectOf(viewer), values);
    *active = ColorAdjustActive(on, values);
    // Element 11 switches the adjustment for eye 0 and element 12 for eye 1. An inactive
    // adjustment applies to neither, whatever these two hold.
    return *active && values[eye == 1 ? 12 : 11] > 0.0f;
}

int32_t ShaderFrameRound(float value) {
    return TrackRoundFrame(value);
}

// The clip's points are rounded to whole frames here, so that DissolveWeight can set them against
// an integer frame.
DissolveClip ShaderClipPoints(_ClipM* clip) {
    DissolveClip points;
    points.in = ShaderFrameRound(ClipGetRaw(clip, "inPoint"));
    points.out = ShaderFrameRound(ClipGetRaw(clip, "outPoint"));
    points.front = ShaderFrameRound(ClipGetRaw(clip, "dissFront"));
    points.end = ShaderFrameRound(ClipGetRaw(clip, "dissEnd"));
    return points;
}

} // namespace

void layoutViewer::RebuildShaders() {
    if (!renders) return;
    // Slots that hold no program are left alone; BuildShader fills them when they are drawn.
    for (int32_t slot = 0; slot < 4; ++slot)
        if (renders->shader[slot]) RebuildShader(slot);
}

// Stereo mode and eye swap come from what BuildShader last recorded for the slot, while the
// channel, alpha setting, LUT and adjustment are read as they are now. The record is not updated
// here, so BuildShader still sees a changed channel as a change and builds again.
void layoutViewer::RebuildShader(int32_t slot) {
    if (!renders || slot < 0 || slot > 3) return;
    ReleaseShader(slot);
    RenderLib* engine = Engine();
    RenderSystem* system = engine ? engine->GetRenderSystem() : nullptr;
    if (!system) return;
    const ShaderInputs& cached = shaderInputs[slot];
    // The inverse of the slot formula in BuildShader: slots 0 and 1 belong to eye 0, slots 2 and 3
    // to eye 1.
    const int32_t eye = slot / 2;
    float values[13];
    bool active = false;
    ViewerShaderInput input;
    input.stereoMode = cached.stereoMode;
    input.eye = eye;
    input.swapEyes = cached.swapEyes;
    input.mediaLut = ShaderLutSize(renders->mediaLut[slot]);
    input.viewerLut = ShaderLutSize(lut);
    input.channel = channel;
    input.colorAdjust = ShaderColorAdjust(*this, eye, values, &active);
    input.keepAlpha = keepAlpha != 0;
    const std::string text = BuildViewerShaderText(input);
    renders->shader[slot] = system->CreateShader("lut", text.c_str(), int(text.size()));
}

// Prepares the program of one eye and input and returns the weight it was given. The result is 0
// when the viewer has no renders, an index is out of range or no program could be made. Eye 1 with
// input 0 uses slot 2.
float layoutViewer::BuildShader(int32_t stereoMode, int32_t eye, int32_t input, int32_t frame) {
    const int32_t slot = eye * 2 + input;
    if (!renders || eye < 0 || eye > 1 || input < 0 || input > 1) return 0.0f;
    PlxProject* project = ShaderProjectOf(*this);

    // A reference into the slot's entry, so the lookup below also updates what RebuildShader
    // reads. It is cleared first because the lookup is skipped for a name shorter than two
    // characters.
    LutEntry*& mediaLut = renders->mediaLut[slot];
    mediaLut = nullptr;
    if (renders->currentLut[slot].size() > 1)
        mediaLut = Projects().FindLut(project, renders->currentLut[slot].c_str());

    // An empty slot counts as changed, so a released program is built again even when its inputs
    // are the same.
    bool changed = renders->shader[slot] == nullptr;
    if (mediaLut != renders->lastMediaLut[slot]) {
        renders->lastMediaLut[slot] = mediaLut;
        changed = true;
    }
    ShaderInputs& cached = shaderInputs[slot];
    if (lut != cached.viewerLut) {
        cached.viewerLut = lut;
        if (lut) lut->reload = 1; // a LUT chosen again is read again when its file changed
        changed = true;
    }
    float values[13];
    bool active = false;
    const bool adjustThisEye = ShaderColorAdjust(*this, eye, values, &active);
    const bool swapEyes = ThePlayerDisplay().swapEyes;
    // The text holds the adjustment's lines only when it applies to this slot's eye: switching an
    // eye's flag changes the text even while the adjustment as a whole stays active.
    if (cached.channel != channel || cached.stereoMode != stereoMode || cached.swapEyes != swapEyes ||
        cached.keepAlpha != (keepAlpha != 0) || cached.colorAdjust != adjustThisEye) {
        cached.channel = channel;
        cached.stereoMode = stereoMode;
        cached.swapEyes = swapEyes;
        cached.keepAlpha = keepAlpha != 0;
        cached.colorAdjust = adjustThisEye;
        changed = true;
    }

    // Loading comes after the comparisons but before the text is built, because ShaderLutSize
    // reads the dimensions from the loaded texture.
    if (mediaLut) mediaLut->Load();
    if (lut) lut->Load();

    if (changed) {
        ReleaseShader(slot);
        RenderLib* engine = Engine();
        RenderSystem* system = engine ? engine->GetRenderSystem() : nullptr;
        if (system) {
            ViewerShaderInput text;
            text.stereoMode = stereoMode;
            text.eye = eye;
            text.swapEyes = swapEyes;
            text.mediaLut = ShaderLutSize(mediaLut);
            text.viewerLut = ShaderLutSize(lut);
            text.channel = channel;
            text.colorAdjust = adjustThisEye;
            text.keepAlpha = keepAlpha != 0;
            const std::string source = BuildViewerShaderText(text);
            renders->shader[slot] = system->CreateShader("lut", source.c_str(), int(source.size()));
        }
    }

    ShaderProgram* program = renders->shader[slot];
    if (!program) return 0.0f;
    // The adjustment's values travel as uniforms on each draw, so changing a value needs no new
    // program unless it switches the adjustment on or off for this eye.
    if (active) {
        const ColorAdjustUniforms u = MakeColorAdjustUniforms(values);
        program->SetFloat4("gggs", u.gggs[0], u.gggs[1], u.gggs[2], u.gggs[3]);
        program->SetFloat4("bbbt", u.bbbt[0], u.bbbt[1], u.bbbt[2], u.bbbt[3]);
        program->SetFloat4("ppp", u.ppp[0], u.ppp[1], u.ppp[2], u.ppp[3]);
    }
    const float d = GetDissolve(frame);
    // Input 1 gets the complement of the dissolve; input 0 gets the dissolve itself only in stereo
    // mode 1 and full weight otherwise. With d = 0.25, input 1 gets 0.75 and input 0 gets 0.25 in
    // mode 1, or 1.0 in another mode.
    const float weight = input == 1 ? 1.0f - d : (stereoMode == 1 ? d : 1.0f);
    // The member holds the weight of the slot built last, not one weight per slot.
    dissolve = weight;
    program->SetFloat("dissolve", weight);
    program->SetFloat("opacity", opacity);
    return weight;
}

// Finds the clip under the frame and passes its points, with those of its neighbours, to
// DissolveWeight. Where there is no track, no clip or an unreadable neighbour, the result is full
// weight, 1.
float layoutViewer::GetDissolve(int32_t frame) {
    _TrackM* track = nullptr;
    GetSourceTrack(nullptr, &track);
    if (!track) return 1.0f;
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, frame, &index);
    if (!clip) return 1.0f;
    const DissolveClip points = ShaderClipPoints(clip);
    const int32_t count = TrackClipCount(track);
    // Declared outside the branches below because previous and next point at them until the final
    // call. A null pointer tells DissolveWeight that the clip has no neighbour on that side: clip
    // 0 of 3 has only a next one.
    DissolveClip before, after;
    const DissolveClip* previous = nullptr;
    const DissolveClip* next = nullptr;
    if (index > 0) {
        _ClipM* other = TrackClipAt(track, index - 1);
        if (!other) return 1.0f;
        before = ShaderClipPoints(other);
        previous = &before;
    }
    if (index + 1 < count) {
        _ClipM* other = TrackClipAt(track, index + 1);
        if (!other) return 1.0f;
        after = ShaderClipPoints(other);
        next = &after;
    }
    return DissolveWeight(frame, points, previous, next);
}
