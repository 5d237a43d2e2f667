// The composition of a normal output's frame: the viewer's pictures placed by the rescale and
// stereo modes in the output's target, the burn-ins over them, and the read-back into the
// writers with the frame's share of the source audio.
#include "render/RenderStep.h"

#include "engine/AudioClip.h"
#include "engine/DrawContext.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/formats/output/OutputWriter.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "project/edl/EdlTimecode.h"
#include "render/FitAspectRect.h"
#include "render/PicturePlacement.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/lut/LutEntry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// The share is the gap between two truncated sample positions, so one frame's end is the next
// frame's start and no rounding builds up over a long render. At 48000 Hz and 29.97 fps, frame 0
// runs from 0 to 1601 and frame 1 from 1601 to 3203: 1601 then 1602 samples, or 6404 then 6408
// bytes in 16-bit stereo.
int64_t QueueFrameAudioBytes(uint32_t sampleRate, uint32_t channels, uint32_t bits, int32_t frame,
                             double fps) {
    // Negating the comparison also turns away a NaN rate; the zero makes WriteRenderFrame skip the
    // sound.
    if (!(fps > 0.0)) return 0;
    const double rate = double(sampleRate);
    const int64_t from = int64_t(std::trunc(rate * double(frame) / fps));
    const int64_t to = int64_t(std::trunc(rate * (double(frame) + 1.0) / fps));
    return int64_t(bits / 8) * int64_t(channels) * (to - from);
}

// Above 100 fps the frame field needs three digits: the fields 1, 2, 3, 4 read "01:02:03:004"
// there and "01:02:03:04" at lower rates.
std::string QueueTimecodeText(int32_t frame, double fps) {
    EdlTimecode timecode;
    timecode.SetFromFrames(frame, float(fps));
    char text[64];
    std::snprintf(text, sizeof text, fps > 100.0 ? "%02d:%02d:%02d:%03d  " : "%02d:%02d:%02d:%02d  ",
                  timecode.hours, timecode.minutes, timecode.seconds, timecode.frames);
    return text;
}

namespace {

orvel::SkinFont& BurnInFont() {
    static orvel::SkinFont font("Controls.Queue.LargeFont");
    return font;
}

// The text in black and then in white 2 pixels up and left, both at alpha 215; right-aligned
// at x when right is set.
void BurnInText(DrawContext* context, const char* text, int32_t x, int32_t y, bool right) {
    // Black goes first at the given point, so the white copy covers it and leaves a shadow to the
    // lower right.
    for (int copy = 0; copy < 2; ++copy) {
        const int grey = copy == 0 ? 0 : 255;
        context->SetTextColor255(grey, grey, grey, 215);
        const float px = float(x - 2 * copy), py = float(y - 2 * copy);
        if (right)
            context->TextDrawRight(text, -1, px, py);
        else
            context->TextDraw(text, -1, px, py);
    }
}

} // namespace

// Draws into whichever target is open, so ComposeOutputFrame calls it between BeginTarget and
// EndTarget. The paint goes down first and the texts land over it; a null item leaves out the
// paint and the comments but not the timecode.
void BurnInOverlays(QueueControls*, DrawContext* context, layoutViewer* viewer, void* item,
                    int32_t mediaFrame, int32_t shotIndex, _Queue3Out* output) {
    if (!context || !output) return;
    const int32_t width = output->targetWidth, height = output->targetHeight;
    RenderLib* library = output->queue ? output->queue->renderLibrary : nullptr;
    if (output->burnPaint) {
        // In modes 2 and 3 the target holds two full frames side by side or stacked, so the
        // annotation is sized to one of them: a 3840 wide target in mode 2 gives it 1920.
        if (item)
            RenderHost().DrawBurnIn(library, context, item, 0, 0, output->stereoMode == 2 ? width / 2 : width,
                                    output->stereoMode == 3 ? height / 2 : height);
        else
            LogPrintf(0, "Annotation not found\n");
    }
    // The text positions below are pixels of the whole target, both eyes included.
    context->SetViewRect(0, 0, width, height);
    // Without the skin's font the context's current font draws.
    if (output->burnComments || output->burnTimecode) {
        // Resolved on first use and kept in the static; while no font is found, each call tries
        // again.
        if (!BurnInFont().font) BurnInFont().Resolve();
        if (BurnInFont().font) context->SetFont(BurnInFont().font);
    }

    if (output->burnComments) {
        int left = 0, top = 0, w = 0, lineHeight = 0;
        // A single space is measured just for its line height; the other results are not used.
        context->TextRectangle(" ", 1, 0, 0, &left, &top, &w, &lineHeight, 0);
        PlxProject* project = Projects().ActiveProject();
        if (item && project) {
            // The 40 leaves a margin of 20 on both sides, matching the x of 20 the lines are drawn
            // at.
            const std::vector<std::string> lines = RenderHost().ChatLines(project, item, width - 40);
            int32_t y = height - 15;
            // Runs from the last line to the first, so the block grows upward from a fixed bottom.
            // With a height of 1080 and a line height of 30, the lines "a", "", "b" put b at 1065
            // and a at 1020, the empty line taking only 15.
            for (size_t n = lines.size(); n-- > 0;) {
                if (lines[n].empty()) {
                    y -= lineHeight / 2;
                    continue;
                }
                BurnInText(context, lines[n].c_str(), 20, y, false);
                y -= lineHeight;
            }
        }
    }

    if (output->burnTimecode) {
        const std::string timecode = QueueTimecodeText(output->currentFrame, output->frameRate);
        BurnInText(context, timecode.c_str(), 20, 25, false);
        char frameText[64];
        int length = std::snprintf(frameText, sizeof frameText, "Frame %d  ", output->currentFrame);
        // ComposeOutputFrame sets the index only while paint burns in, so without paint no shot
        // number shows. The index counts from 0, the text from 1.
        if (shotIndex != -1)
            std::snprintf(frameText + length, sizeof frameText - size_t(length), "Shot %d  ", shotIndex + 1);
        BurnInText(context, frameText, width - 6, 25, true);
        // The source's name, bottom right.
        const std::string sourceName = viewer ? viewer->source.nodeName : std::string();
        const std::string shown =
            !sourceName.empty() || !output->queue ? sourceName : output->queue->SourceName();
        if (!shown.empty()) BurnInText(context, shown.c_str(), width - 6, height - 5, true);
    }
}

// Copies the target's texture to the read-back picture, maps that and hands the pixels to the
// slot's writer. ComposeOutputFrame closes the target before calling this; a slot outside 0 to 3
// or without a writer does nothing.
void WriteRenderFrame(QueueControls*, DrawContext* context, _Queue3Out* output, int32_t slot) {
    OutputWriter* writer = slot >= 0 && slot < 4 ? output->writers[slot] : nullptr;
    if (!writer) return;
    const LoopStopwatch wait;
    // The wait is bounded, so a busy writer holds the render for about 30 seconds at most.
    while (!writer->IsReady() && wait.Elapsed() < 30.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!output->renderTarget || !output->readback ||
        !output->renderTarget->texture->CopyTo(output->readback))
        LogPrintf(2, "FAILED: Sys pic copy failed\n");
    LogPrintf(0, "frame %d of [%d .. %d]   (hold Esc on main window to cancel)\n", output->currentFrame,
              output->FirstFrame(), output->LastFrame());
    TextureLock lock;
    void* pixels = output->readback ? output->readback->WriteStart(&lock, 0) : nullptr;
    if (!pixels) {
        LogPrintf(2, "FAILED: Couldn't lock image for writing.\n");
        return;
    }
    const ImageInfo image =
        QueueMappedImage(lock, pixels, output->readback->desc.width, output->readback->desc.height);
    int error = 0;
    // Must run before WriteEnd, because the image points into the locked pixels. A failure is
    // shown but does not return, so the lock is still released.
    if (!writer->WriteFrame(image, output->currentFrame, &error))
        RenderHost().ShowError(writer->type == 0 ? writer->path.c_str() : writer->frameName.c_str(), error);
    output->readback->WriteEnd();

    _Queue3* queue = output->queue;
    AudioClip* clip = queue ? queue->audio.clip : nullptr;
    // In mode 5 this runs twice for one frame, with slots 0 and 2. ReadBlock is given no position,
    // so only slot 0 reads, or the second eye would take a further share of the sound.
    if (slot != 0 || !clip || !output->processAudio) return;
    LogPrintf(0, "Encoding Audio\n");
    const int64_t count = QueueFrameAudioBytes(clip->GetRate(), clip->GetChannels(), clip->GetBits(),
                                               output->currentFrame, output->frameRate);
    // The upper bound keeps the cast to the int32_t size of WriteMovieAudio from overflowing.
    if (count <= 0 || count > int64_t(INT32_MAX)) return;
    uint8_t* block = nullptr;
    uint32_t size = uint32_t(count);
    // The block comes zeroed: sound read short at the clip's end is padded with silence.
    if (!clip->ReadBlock(&block, &size)) return;
    writer->WriteMovieAudio(block, int32_t(size));
    if (output->saveRawAudio) writer->WriteAudio(block, size);
    // Released only after both audio writes have used the block.
    clip->ReleaseBlock();
}

namespace {

// Places a picture by the rescale mode and the stereo mode for its eye.
void ComposePlace(RenderPicture* picture, const _Queue3Out* output, const int32_t contentSize[2],
                  int32_t eye) {
    // These are the size of one eye's frame. The rescale mode places the picture in it first, and
    // the stereo mode then moves or squeezes that result.
    const int32_t W = output->frameWidth, H = output->frameHeight;
    // Scales are relative to the texture, whose size can differ from the content's. A 960 wide
    // texture shown in a 1280 wide rectangle needs a scale of 1.333, whatever the content size.
    const float tw = float(picture->texture->desc.width), th = float(picture->texture->desc.height);
    float x = 0, y = 0, sx = 1, sy = 1;
    switch (output->rescaleMode) {
    case 1: // FIT
        sx = tw > 0 ? float(W) / tw : 1.0f;
        sy = th > 0 ? float(H) / th : 1.0f;
        break;
    case 2: // NOSCALE
        // Floor keeps the origin on whole pixels, and content larger than the frame is cropped
        // evenly: 2048 in 1920 starts at -64.
        x = std::floor(float(W) / 2.0f - float(contentSize[0]) / 2.0f);
        y = std::floor(float(H) / 2.0f - float(contentSize[1]) / 2.0f);
        break;
    default: { // ASPECT
        // Content of 2048x858 in a 1920x1080 frame gets a height of 804 and a y of 138, leaving
        // bars above and below.
        const FittedRect r = FitAspectRect(contentSize[0], contentSize[1], W, H);
        if (r.width > 1 || r.height > 1) {
            x = float(r.x), y = float(r.y);
            sx = tw > 0 ? float(r.width) / tw : 1.0f;
            sy = th > 0 ? float(r.height) / th : 1.0f;
        }
        break;
    }
    }
    switch (output->stereoMode) {
    case 2: // Horizontal
        if (eye == 1) x += float(W);
        break;
    case 3: // Vertical
        if (eye == 1) y += float(H);
        break;
    case 6: // HorizScaled
        // Both eyes share one frame here, so position and scale are halved before the second eye
        // is shifted. With W 1920, x 240 and scale 1, the eyes land at 120 and 1080 with scale
        // 0.5.
        x /= 2, sx /= 2;
        if (eye == 1) x += float(W / 2);
        break;
    case 7: // VertScaled
        y /= 2, sy /= 2;
        if (eye == 1) y += float(H / 2);
        break;
    default:
        break;
    }
    // x and y were worked out for the top left corner, so the pivot has to be there too.
    picture->pivot[0] = picture->pivot[1] = 0;
    picture->position[0] = x, picture->position[1] = y;
    picture->scale[0] = sx, picture->scale[1] = sy;
}

} // namespace

// Draws up to two eyes of two inputs each into the target, burns the overlays in and passes the
// result to WriteRenderFrame. The output, the viewer and its renders must exist, as they are used
// without a check.
void ComposeOutputFrame(QueueControls* controls, DrawContext* context, _Queue3Out* output,
                        layoutViewer* viewer) {
    _Queue3* queue = output->queue;
    RenderLib* library = queue ? queue->renderLibrary : nullptr;
    // 1-2. The item at the frame of the timeline panel's track, with the shot while paint burns in.
    auto* track = static_cast<_TrackM*>(ThePlayerHost().PanelTrack());
    void* itemAtFrame = nullptr;
    int32_t shotIndex = -1, mediaFrame = 0;
    if (track) {
        int32_t index = -1;
        _ClipM* clip = TrackClipAtFrame(track, output->currentFrame, &index);
        itemAtFrame = GetTrackItemAtFrame(track, output->currentFrame, 0);
        if (clip && output->burnPaint) {
            shotIndex = index;
            mediaFrame = GlobalFrameToMediaFrame(Projects().ActiveProject(), track, clip, 0,
                                                 output->currentFrame, true);
        }
    }
    // The annotation is loaded before the target opens; BurnInOverlays draws it later, inside the
    // target.
    if (output->burnPaint && itemAtFrame) {
        if (!output->renderTarget) LogPrintf(1, "WARNING: GpuPic not yet when creating annotation\n");
        RenderHost().LoadBurnIn(library, context, itemAtFrame, mediaFrame);
    } else if (output->burnPaint) {
        LogPrintf(2, track ? "ERROR: Clip not found\n" : "ERROR: Track not found\n");
    }

    RenderPicture* target = output->renderTarget;
    const bool dual = output->stereoMode == 5;
    if (!target || !target->BeginTarget()) {
        LogPrintf(2, "FAILED: Render target not found and not locked\n");
        WriteRenderFrame(controls, context, output, 0);
        return;
    }
    // Parts no picture covers, such as the bars of an aspect fit, stay black with zero alpha.
    target->texture->Clear(0, 0, 0, 0);
    ViewerRenders& r = *viewer->renders;
    const int32_t stereoCode = QueueStereoCode(output->stereoMode);
    const int32_t eyes = output->stereoMode == 0 || output->stereoMode == 9 ? 1 : 2;
    for (int32_t eye = 0; eye < eyes; ++eye) {
        for (int32_t input = 0; input < 2; ++input) {
            // Slots 0 and 1 are the first eye's inputs, 2 and 3 the second's.
            const int32_t slot = 2 * eye + input;
            RenderPicture* picture = r.current[slot];
            const FrameResult* result = r.result[slot].get();
            if (!picture || !picture->texture || !r.main[slot] || (result && result->state == 3)) continue;
            // Must come before ComposePlace, which overwrites the pivot, position and scale that
            // this restores at the end of the pass.
            const PicturePlacementKeep kept(picture);
            viewer->BuildShader(stereoCode, eye, input, output->currentFrame);
            if (picture->material) picture->material->blendCode = output->stereoMode == 1 ? 4 : 1;
            picture->SetShader(r.shader[slot]);
            // Cleared first, so a picture without a media LUT does not draw with a texture left in
            // these units.
            picture->SetTexture(1, nullptr);
            picture->SetTexture(2, nullptr);
            if (r.mediaLut[slot] && r.mediaLut[slot]->texture)
                picture->SetTexture(1, r.mediaLut[slot]->texture);
            // This mode also needs the same input of the opposite eye: for eye 0 and input 1 that
            // is slot 3.
            if (output->stereoMode == 10) {
                RenderPicture* other = r.current[2 * (1 - eye) + input];
                picture->SetTexture(3, other ? other->texture : nullptr);
            }
            ComposePlace(picture, output, r.currentSize[slot], eye);
            picture->Draw();
            // The picture goes back to the render engine as it came (its placement at the
            // keeper's end).
            picture->SetShader(nullptr);
            for (int unit = 1; unit <= 3; ++unit)
                picture->SetTexture(unit, nullptr);
        }
        // Each eye becomes a frame of its own, with its own overlays, written to slot 0 or 2. The
        // target is then reopened and cleared so the second eye does not land on the first.
        if (dual) {
            BurnInOverlays(controls, context, viewer, itemAtFrame, mediaFrame, shotIndex, output);
            target->EndTarget();
            WriteRenderFrame(controls, context, output, 2 * eye);
            if (!target->BeginTarget()) return;
            target->texture->Clear(0, 0, 0, 0);
        }
    }
    // The loop reopened the target after the second eye too, so it only needs closing; both eyes
    // are already written.
    if (dual) {
        target->EndTarget();
        return;
    }
    // Outside mode 5 the eyes share one picture, so the overlays go on once, after both are drawn.
    BurnInOverlays(controls, context, viewer, itemAtFrame, mediaFrame, shotIndex, output);
    target->EndTarget();
    WriteRenderFrame(controls, context, output, 0);
}
