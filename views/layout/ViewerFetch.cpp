// The frame fetch of a viewer: a frame queue of at most three frames (shown, being fetched,
// newest asked for), pending pictures per slot, and one promotion of all slots in use so that
// the eyes of a pair and the inputs of a dissolve never tear.
#include "views/layout/PlayerLayout.h"

#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "media/movies/MovieFlags.h"
#include "orvel/MainWindowParts.h"
#include "settings/base/SettingsRegistry.h"

#include <cmath>

// Moves a viewer from one shown frame to the next without mixing frames between slots. Each fetch
// queues the asked frame, renders it for the slots that lack it, and keeps finished pictures
// pending until the slots in use are all ready; then it makes them current together. Until that
// happens it returns false, and a later call carries on from the state kept in ViewerRenders. A
// slot's number is eye * 2 + input. The record holds each picture until it is given back to the
// engine, except a slot's black picture, which is made once and reused.
void ViewerEngine::ReleaseOutput(RenderLib* engine, RenderInstance* instance) {
    if (engine && instance) engine->ReleaseOutput(instance);
}

// Copies the texture description of the given picture, so the black one matches it in size and
// format. Null comes back when there is nothing to copy from, and the caller then leaves the old
// picture in place.
RenderPicture* ViewerEngine::MakeBlackPicture(RenderPicture* like) {
    if (!like || !like->system || !like->texture) return nullptr;
    TextureDesc desc = like->texture->desc;
    RenderPicture* black = like->system->CreateRenderPicture(desc);
    if (black && black->texture) black->texture->Clear(0, 0, 0, 0);
    return black;
}

void ViewerEngine::FreeBlackPicture(RenderPicture* picture) {
    if (picture && picture->system) picture->system->ReleaseRenderPicture(picture);
}

namespace {

// Hands a slot picture back; the slot's black picture stays with the slot.
void FetchGiveBack(ViewerRenders& r, int32_t slot, RenderLib* engine, RenderPicture* picture) {
    if (picture && picture != r.black[slot]) TheViewerEngine().ReleasePicture(engine, picture);
}

bool FetchFallback() {
    bool value = false;
    // The reader is a hook that may be unset. The value is put back to false when the read fails,
    // whatever the failed call left in it.
    if (orvel::ReadBoolPreference && !orvel::ReadBoolPreference("Playback.Fallback", &value)) value = false;
    return value;
}

} // namespace

bool ViewerRenders::Unfinished() const {
    // Only slots with an instance that a fetch has asked for count, so a right eye instance that a
    // mono viewer has never rendered does not make it look unfinished.
    for (int32_t slot = 0; slot < 4; ++slot)
        if (main[slot] && asked[slot] && !main[slot]->done) return true;
    return false;
}

bool FetchViewerFrame(ViewerRenders* renders, RenderLib* engine, int32_t frame, double framesPerSecond,
                      int32_t /*stereoMode*/, int32_t stereoView, int32_t eyes, int32_t inputs) {
    if (!renders) return false;
    ViewerRenders& r = *renders;
    // Clamping both counts to 1 or 2 keeps the slot numbers below within 0 to 3.
    eyes = eyes >= 2 ? 2 : 1;
    inputs = inputs >= 2 ? 2 : 1;
    std::vector<int32_t>& queue = r.frameQueue[0];

    // 1. Queue the frame.
    switch (queue.size()) {
    case 0:
        // The first frame goes in twice, as shown and as wanted, so that it is rendered like any
        // other and the erase at the end still leaves one entry.
        queue.assign(2, frame);
        break;
    case 1:
        if (frame != queue[0]) queue.push_back(frame);
        break;
    case 2:
        if (frame != queue[1]) queue.push_back(frame);
        break;
    default:
        // Only the newest request is kept. With 10 shown and 11 being fetched, asking for 12 gives
        // [10, 11, 12], and asking for 13 then gives [10, 11, 13]. Frame 11 is still finished
        // first, so a fast run of requests cannot keep restarting the fetch.
        queue[2] = frame;
        break;
    }
    const int32_t wanted = queue.size() >= 2 ? queue[1] : queue[0];

    // 2. Render what each slot lacks.
    bool loading[4] = {};
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < inputs; ++input) {
            const int32_t slot = eye * 2 + input;
            RenderInstance* instance = r.main[slot];
            if (!instance) {
                // A slot without an instance has nothing to wait for, so it must not block the
                // others.
                r.ready[slot] = 1;
                r.fresh[slot] = 1;
                continue;
            }
            r.asked[slot] = 1;
            if (!r.result[slot]) r.result[slot] = std::make_unique<FrameResult>();
            FrameResult& result = *r.result[slot];
            bool render = !r.current[slot] || queue.size() >= 2;
            if (r.current[slot] && r.currentFrame[slot] == wanted) {
                if (queue.size() == 3) queue.erase(queue.begin() + 1);
                r.ready[slot] = 1;
                r.fresh[slot] = 1;
                render = false;
            }
            // A changed instance is rendered again even if the wanted frame is already current,
            // because the same frame number may now give another picture.
            if (instance->dirty || instance->rebuildPending) render = true;
            if (render) {
                instance->SetTime(float(wanted), float(framesPerSecond));
                r.fresh[slot] = 0;
                RenderRequest request;
                request.kind = 10;
                // The flags are distinct bits, so adding them combines them: the second input of
                // the right eye in a pair gets 2 + 4 = 6, the first input of the left eye gets 8.
                // With a single eye, stereoView picks 8 or 4, or neither.
                request.viewFlags = input == 1 ? 2u : 0u;
                if (eyes == 2)
                    request.viewFlags += eye == 1 ? 4u : 8u;
                else if (stereoView == 1)
                    request.viewFlags += 8u;
                else if (stereoView == 2)
                    request.viewFlags += 4u;
                request.level = MovieQualityLevel.Get();
                request.param = 0.0f;
                request.sourceFlag = instance->requestFlag;
                request.skipFailed = FetchFallback() ? 1 : 0;
                request.exactFrame = 1;
                // The viewer only draws the picture: a plain frame may skip the output pass.
                request.directInput = 1;
                RenderPicture* picture = TheViewerEngine().Render(engine, instance, &result, &request);
                if (picture) {
                    float scale[2] = {1.0f, 1.0f};
                    std::string lutName;
                    if (!result.outputs.empty() && result.outputs[0]) {
                        scale[0] = result.outputs[0]->scale[0];
                        scale[1] = result.outputs[0]->scale[1];
                        lutName = result.outputs[0]->text;
                    }
                    // Only a finished picture becomes pending. An unfinished one is given back at
                    // once and does not by itself make the slot ready, so a later call can render
                    // it again.
                    if (result.done) {
                        r.pendingScale[slot][0] = scale[0];
                        r.pendingScale[slot][1] = scale[1];
                        r.pendingLut[slot] = lutName;
                        // An earlier picture may still be pending here if another slot held the
                        // promotion back; it must be given back before its pointer is overwritten.
                        FetchGiveBack(r, slot, engine, r.pending[slot]);
                        r.pending[slot] = picture;
                        r.pendingFrame[slot] = wanted;
                        r.ready[slot] = 1;
                        r.pendingComplete[slot] = request.exactFrame;
                        const RenderTexture* texture = picture->texture;
                        const double width = texture ? texture->desc.width : 0;
                        const double height = texture ? texture->desc.height : 0;
                        // Rounds to the nearest whole size: 1440 * 1.3333 + 0.5 is about 1920.45,
                        // which gives 1920.
                        r.pendingSize[slot][0] = int32_t(std::floor(width * scale[0] + 0.5));
                        r.pendingSize[slot][1] = int32_t(std::floor(height * scale[1] + 0.5));
                    } else {
                        TheViewerEngine().ReleasePicture(engine, picture);
                    }
                    // Scale and LUT name were copied above, so nothing reads the output after
                    // this.
                    TheViewerEngine().ReleaseOutput(engine, instance);
                } else if (result.state == 3 || (result.state == 1 && result.done)) {
                    // Finished without a picture: the slot counts as ready but has nothing
                    // pending, so the promotion keeps its current picture.
                    r.ready[slot] = 1;
                }
            }
            // The result outlives the call, so a slot not rendered this time still answers with
            // its last state.
            if (result.state == 3) r.ready[slot] = 1;
            if (result.state == 2) {
                r.ready[slot] = 1;
                // The slot lets the others go on, and the promotion below puts black in it unless
                // HOLDPREVIOUS is on.
                loading[slot] = true;
            }
        }

    // 3. Slots out of use never hold the promotion back, nor the layout's readiness: a mono
    // viewer keeps the right eye's instance it never renders, and a slot counted as not showing
    // its frame would keep the layout from ever being ready (every-frame playback would stall
    // and the sound would never start).
    if (eyes == 1) r.ready[2] = r.ready[3] = r.fresh[2] = r.fresh[3] = 1;
    if (inputs == 1) r.ready[1] = r.ready[3] = r.fresh[1] = r.fresh[3] = 1;

    // 4. Every slot in use must be ready.
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < inputs; ++input)
            if (!r.ready[eye * 2 + input]) return false;

    // 5. Promote.
    bool hold = false;
    if (!GetSettingBool("HOLDPREVIOUS", hold)) hold = false;
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < inputs; ++input) {
            const int32_t slot = eye * 2 + input;
            r.fresh[slot] = 1;
            r.ready[slot] = 0;
            bool givenBack = false;
            if (loading[slot] && r.current[slot] && !hold) {
                // Black is made from the current picture, so this must come before that picture is
                // given back. If it cannot be made, the old picture stays.
                if (!r.black[slot]) r.black[slot] = TheViewerEngine().MakeBlackPicture(r.current[slot]);
                if (r.black[slot]) {
                    FetchGiveBack(r, slot, engine, r.current[slot]);
                    r.current[slot] = nullptr;
                    givenBack = true;
                    FetchGiveBack(r, slot, engine, r.pending[slot]);
                    r.pending[slot] = r.black[slot];
                    // The -1 moves on to currentFrame, so black is not taken for a frame already
                    // shown. Size, scale and LUT are carried over to keep the geometry unchanged.
                    r.pendingFrame[slot] = -1;
                    r.pendingSize[slot][0] = r.currentSize[slot][0];
                    r.pendingSize[slot][1] = r.currentSize[slot][1];
                    r.pendingScale[slot][0] = r.currentScale[slot][0];
                    r.pendingScale[slot][1] = r.currentScale[slot][1];
                    r.pendingLut[slot] = r.currentLut[slot];
                }
            }
            if (r.pending[slot]) {
                if (!givenBack) FetchGiveBack(r, slot, engine, r.current[slot]);
                r.current[slot] = r.pending[slot];
                r.currentFrame[slot] = r.pendingFrame[slot];
                r.currentScale[slot][0] = r.pendingScale[slot][0];
                r.currentScale[slot][1] = r.pendingScale[slot][1];
                r.currentSize[slot][0] = r.pendingSize[slot][0];
                r.currentSize[slot][1] = r.pendingSize[slot][1];
                r.currentLut[slot] = r.pendingLut[slot];
                r.currentComplete[slot] = r.pendingComplete[slot];
                r.pendingComplete[slot] = 1;
                // Ownership has passed to current; clearing the pointer keeps the picture from
                // being given back twice.
                r.pending[slot] = nullptr;
                r.pendingFrame[slot] = -1;
            }
        }

    // 6. The fetched frame becomes the frame shown.
    if (queue.size() >= 2) queue.erase(queue.begin());
    return true;
}
