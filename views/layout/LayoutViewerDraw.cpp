// A viewer's draw pass: pass 0 tracks the pointer and selects the viewer pressed, pass 1 fetches
// the frame, fits each slot's picture into the viewer's rectangle and draws it through the
// slot's program in the stereo mode, then the crop-mask bars, guides, outline, information
// overlay and proxy label.
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/layout/ViewerShader.h"

#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "orvel/Skin.h"
#include "platform/Cursor.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "settings/base/CropMasks.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDrawPi = 3.14159265358979f;

struct DrawSkin {
    orvel::SkinColor back{"Tool.PlayerLayout.Gizmo.BackColor", 1, 1, 1, 1};
    orvel::SkinColor text{"Tool.PlayerLayout.Gizmo.TextColor", 1, 1, 1, 1};
    orvel::SkinColor error{"Tool.PlayerLayout.Gizmo.TextErrorColor", 1, 1, 1, 1};
    orvel::SkinFont font{"Tool.PlayerLayout.Gizmo.Font"};
    bool resolved = false;
    // Once: a skin without the keys reports them once, not on every frame.
    void Resolve() {
        if (resolved) return;
        resolved = true;
        back.Resolve();
        text.Resolve();
        error.Resolve();
        font.Resolve();
    }
};

DrawSkin& TheDrawSkin() {
    static DrawSkin skin;
    return skin;
}

bool DrawSideBySide(int32_t mode) {
    return mode == 3 || mode == 4 || mode == 6 || mode == 7;
}

// The remainder of division by 2 with the sign kept.
float DrawOddOffset(int32_t value) {
    return float(value % 2);
}

const char* const kProxyLabels[] = {"Base", "MIRRORED", "PROXY: 1", "PROXY: 2", "PROXY: 3", "PROXY: 4"};

// Fills the rectangle {x0, y0, x1, y1} except the inside of the picture's rectangle drawn over it
// next: the bands around it reach one pixel into the picture, so that no pixel of the rectangle
// is left out whichever way its edge pixels round (the picture covers that pixel again).
void FillAroundQuad(Engine2D& engine, const std::array<float, 4>& whole, const float picture[4]) {
    const float x0 = std::clamp(picture[0] + 1.0f, whole[0], whole[2]),
                y0 = std::clamp(picture[1] + 1.0f, whole[1], whole[3]),
                x1 = std::clamp(picture[2] - 1.0f, whole[0], whole[2]),
                y1 = std::clamp(picture[3] - 1.0f, whole[1], whole[3]);
    if (x1 <= x0 || y1 <= y0) {
        engine.FillRect(whole[0], whole[1], whole[2], whole[3]);
        return;
    }
    if (y0 > whole[1]) engine.FillRect(whole[0], whole[1], whole[2], y0);
    if (y1 < whole[3]) engine.FillRect(whole[0], y1, whole[2], whole[3]);
    if (x0 > whole[0]) engine.FillRect(whole[0], y0, x0, y1);
    if (x1 < whole[2]) engine.FillRect(x1, y0, whole[2], y1);
}

} // namespace

void layoutViewer::ComputeQuad(RenderPicture* picture, const int32_t size[2], int32_t eye) {
    maskBars.clear();
    PaneView* view = layout && layout->tool ? layout->tool->View() : nullptr;
    int32_t W = 0, H = 0;
    GetSize(&W, &H);
    float usedU = 1.0f, usedV = 1.0f;
    if (picture && picture->texture) {
        // The device may allocate more texels than the picture holds (sizes rounded up): the
        // texture coordinates span only the picture's part.
        TextureLock info;
        picture->texture->GetInfo(&info);
        const TextureDesc& desc = picture->texture->desc;
        if (info.width > 0 && uint32_t(info.width) > desc.width)
            usedU = float(desc.width) / float(info.width);
        if (info.height > 0 && uint32_t(info.height) > desc.height)
            usedV = float(desc.height) / float(info.height);
    }
    const CropMask* mask = cropMask.empty() ? nullptr : FindCropMask(nullptr, cropMask.c_str());
    const ViewerQuad q = ComputeViewerQuad(float(W), float(H), float(size[0]), float(size[1]), usedU, usedV,
                                           flip != 0, flop != 0, mask);
    auto toX = [&](float x) { return view ? view->WorldToWindowX(position[0] + x) : position[0] + x; };
    auto toY = [&](float y) { return view ? view->WorldToWindowY(position[1] + y) : position[1] + y; };
    for (int i = 0; i < 4; ++i) {
        quad.x[i] = toX(q.corners[i].x);
        quad.y[i] = toY(q.corners[i].y);
        quad.u[i] = q.corners[i].u;
        quad.v[i] = q.corners[i].v;
    }
    for (int i = 0; i < q.barCount; ++i) {
        const ViewerMaskBar& bar = q.bars[i];
        maskBars.push_back({toX(bar.x0), toY(bar.y0), toX(bar.x1), toY(bar.y1), bar.alpha});
    }

    // Side by side ignores the layout's pan and zoom: each eye takes half the pane.
    const int32_t mode = ThePlayerDisplay().stereoMode.load();
    if (!view || !DrawSideBySide(mode)) return;
    const ViewRect pane = view->mainViewport.GetContentRect();
    const float quadWidth = quad.x[1] - quad.x[0], quadHeight = quad.y[3] - quad.y[0];
    if (quadWidth <= 0 || quadHeight <= 0) return;
    const float ratio = quadHeight / quadWidth;
    const bool first = eye == (ThePlayerDisplay().swapEyes ? 1 : 0);
    float x0, x1, y0, y1;
    if (mode == 3 || mode == 6) {
        x0 = first ? 0.0f : pane.width / 2.0f;
        x1 = first ? pane.width / 2.0f : float(pane.width);
        const float h = (x1 - x0) * ratio;
        y0 = pane.height / 2.0f - h / 2;
        y1 = y0 + h;
    } else {
        y0 = first ? 0.0f : pane.height / 2.0f;
        y1 = first ? pane.height / 2.0f : float(pane.height);
        const float w = (y1 - y0) / ratio;
        x0 = pane.width / 2.0f - w / 2;
        x1 = x0 + w;
    }
    quad.x[0] = quad.x[3] = x0;
    quad.x[1] = quad.x[2] = x1;
    quad.y[0] = quad.y[1] = y0;
    quad.y[2] = quad.y[3] = y1;
}

// The paint tool's annotation of the media frame at the playhead, over this viewer.
void layoutViewer::DrawAnnotationOverlay(PaneView* view) {
    if (!ReviewTools().ToolExists(ReviewToolServices::Tool::Paint)) return;
    auto* track = static_cast<_TrackM*>(ThePlayerHost().PanelTrack());
    if (!track) return;
    double playhead = 0;
    ProjectOps().GetPlayPosition(PP_Frame, &playhead);
    const int32_t frame = int32_t(playhead);
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, frame, &index);
    if (!clip) return;
    const int32_t version = GetClipVersion(clip, index);
    PlxProject* project = layout ? layout->Project() : nullptr;
    const int32_t mediaFrame = GlobalFrameToMediaFrame(project, track, clip, version, frame, true);
    void* item = GetTrackItemAtFrame(track, frame, version);
    if (!item) return;
    ReviewTools().DrawAnnotation(view, item, mediaFrame, screenImageRect);
}

bool layoutViewer::Draw(int32_t pass) {
    PaneView* view = layout && layout->tool ? layout->tool->View() : nullptr;
    if (!view) return false;
    PlayerDisplay& display = ThePlayerDisplay();
    const int32_t stereoMode = display.stereoMode.load();
    PlxProject* project = layout->Project();
    Engine2D* engine2d = view->engine;
    DrawContext* context = engine2d ? engine2d->Context() : nullptr;
    DrawSkin& skin = TheDrawSkin();
    if (pass == 1) skin.Resolve();

    int32_t W = 0, H = 0;
    GetSize(&W, &H);
    float lx0, ly0, lx1, ly1;
    GetLayoutRect(&lx0, &ly0, &lx1, &ly1);
    const float wx0 = view->WorldToWindowX(lx0), wy0 = view->WorldToWindowY(ly0);
    const float wx1 = view->WorldToWindowX(lx1), wy1 = view->WorldToWindowY(ly1);

    // Hover: the topmost viewer under the pointer.
    const PointI pointer = view->ToPaneCoords(view->GetMousePos());
    const float mx = view->ScreenToWorldX(pointer.x), my = view->ScreenToWorldY(pointer.y);
    layoutViewer* hovered = nullptr;
    for (auto it = layout->viewers.rbegin(); it != layout->viewers.rend() && !hovered; ++it) {
        float x0, y0, x1, y1;
        (*it)->GetLayoutRect(&x0, &y0, &x1, &y1);
        if (mx >= x0 && mx < x1 && my >= y0 && my < y1) hovered = it->get();
    }
    const bool isFirst = !layout->viewers.empty() && layout->viewers.front().get() == this;
    int32_t zone = 0;
    if (hovered == this && layout->tool->IsOpen() && !isFirst) {
        if (std::fabs(mx - position[0]) <= W / 4.0f && std::fabs(my - position[1]) <= H / 4.0f) {
            zone = 1;
        } else {
            const float cx[2] = {wx0, wx1}, cy[2] = {wy0, wy1};
            for (float x : cx)
                for (float y : cy)
                    if (std::fabs(pointer.x - x) <= 10.0f && std::fabs(pointer.y - y) <= 10.0f) zone = 2;
        }
    }

    // Outline colour.
    int32_t grey = layout->selectedViewer == this ? 125 : 15;
    int32_t outline[4] = {grey, grey, grey, 100};
    if (hovered == this) {
        Window* window = view->GetNativeHandle();
        if (pass == 0 && window && window->LeftDown()) layout->selectedViewer = this;
        double playhead = 0;
        const int32_t playState = ProjectOps().GetPlayPosition(PP_Frame, &playhead);
        if (!IsCursorHidden() && !isFirst && (playState != 4 || zone != 0)) {
            if (zone == 1) {
                outline[0] = 0, outline[1] = 255, outline[2] = 255, outline[3] = 255;
            } else if (zone == 2) {
                outline[0] = 0, outline[1] = 0, outline[2] = 255, outline[3] = 255;
            } else {
                grey += 100;
                outline[0] = outline[1] = outline[2] = grey;
            }
        }
    }
    lastOutline[0] = outline[0], lastOutline[1] = outline[1], lastOutline[2] = outline[2];
    lastOutline[3] = outline[3];

    if (pass == 1) {
        if (!renders || !renders->main[0]) EnsureRenders(wholeTrack != 0);
        if (renders) {
            ViewerRenders& r = *renders;
            double playhead = 0;
            ProjectOps().GetPlayPosition(PP_Frame, &playhead);
            const int32_t eyes = stereoMode > 0 ? 2 : 1;
            const int32_t inputs = wholeTrack ? 2 : 1;
            FetchViewerFrame(renders.get(), Engine(), int32_t(playhead) + GetStartFrame(),
                             Projects().FPS(project), stereoMode, display.stereoView.load(), eyes, inputs);
            view->RenderContinue();

            // The back colour under the viewer. In mono the first picture covers its quad
            // opaquely (its alpha is the first input's dissolve weight, 1, times the opacity, 1),
            // so whatever lies under it never shows: the colour is filled only around it, and
            // filling under it would cost a second pass over the whole picture on a software
            // renderer. The fill waits for the first picture; with none it fills the whole
            // rectangle.
            bool fillPending = !DrawSideBySide(stereoMode) && !layout->sliceActive && !keepAlpha &&
                               opacity == 1.0f && engine2d;
            auto fillBack = [&](const float* around) {
                fillPending = false;
                engine2d->SetFillColor(int(skin.back.red * 255), int(skin.back.green * 255),
                                       int(skin.back.blue * 255), int(skin.back.alpha * 255));
                if (!around) {
                    engine2d->FillRect(wx0, wy0, wx1, wy1);
                    return;
                }
                FillAroundQuad(
                    *engine2d,
                    {std::min(wx0, wx1), std::min(wy0, wy1), std::max(wx0, wx1), std::max(wy0, wy1)}, around);
            };
            if (fillPending && stereoMode != 0) fillBack(nullptr);

            // Where the view's pixels sit on the screen, so that row and column cuts follow the
            // physical pixels.
            int32_t originX = view->mainViewport.GetContentRect().x,
                    originY = view->mainViewport.GetContentRect().y;
            if (Window* window = view->GetNativeHandle()) {
                originX += window->GetScreenX();
                originY += window->GetScreenY();
            }
            const int32_t shownFrame = r.frameQueue[0].empty() ? 0 : r.frameQueue[0].front();
            // Quad-buffer stereo needs a surface with left and right buffers; without one (as
            // under a virtual display) only eye 0 draws, into the back buffer.
            const bool stereoBuffers = stereoMode == 5 && view->Target() && view->Target()->surfaceStereo;
            const bool oneEye = stereoMode == 9 || (stereoMode == 5 && !stereoBuffers);
            for (int32_t eye = 0; eye < (oneEye ? 1 : eyes); ++eye)
                for (int32_t input = 0; input < inputs; ++input) {
                    const int32_t slot = eye * 2 + input;
                    RenderPicture* picture = r.current[slot];
                    if (!picture) continue;
                    int32_t size[2] = {r.currentSize[slot][0], r.currentSize[slot][1]};
                    if (stereoMode == 6) size[0] /= 2;
                    if (stereoMode == 7) size[1] /= 2;
                    ComputeQuad(picture, size, eye);
                    SetScreenImageRect(quad.x[0], quad.y[0], quad.x[2], quad.y[2]);
                    picture->pivot[0] = picture->pivot[1] = 0;
                    BuildShader(stereoMode, eye, input, shownFrame);
                    // The first picture of a mono viewer (the fill is still pending only in
                    // mono) is opaque, so its blend would give its own colour all the same: drawn
                    // without blending, a software renderer need not read the pixels below it,
                    // and drops what was drawn under it (the pane's clear) instead of drawing
                    // both. It writes alpha 1 where the blend kept the alpha below, which the
                    // pane's opaque clear made 1 as well.
                    const bool opaque = fillPending && slot == 0 && r.shader[0] && picture->texture;
                    if (picture->material)
                        picture->material->blendCode = stereoMode == 1 ? 4 : opaque ? 12 : 9;
                    picture->SetShader(r.shader[slot]);
                    RenderTexture* viewerLut = lut ? lut->texture : nullptr;
                    picture->SetTexture(1, viewerLut);
                    picture->SetTexture(2, viewerLut);
                    if (stereoMode == 9)
                        picture->SetTexture(3,
                                            r.current[2 + input] ? r.current[2 + input]->texture : nullptr);
                    if (r.mediaLut[slot]) picture->SetTexture(1, r.mediaLut[slot]->texture);

                    const float ox = DrawOddOffset(originX) + 0.5f, oy = DrawOddOffset(originY) + 0.5f;
                    const float rectangle[4] = {quad.x[0] + ox, quad.y[0] + oy, quad.x[2] + ox,
                                                quad.y[2] + oy};
                    DeviceVertex corners[4];
                    for (int i = 0; i < 4; ++i) {
                        corners[i].x = quad.x[i];
                        corners[i].y = quad.y[i];
                        corners[i].u0 = quad.u[i];
                        corners[i].v0 = quad.v[i];
                    }
                    if (fillPending) {
                        const float drawn[4] = {
                            std::min(quad.x[0], quad.x[2]), std::min(quad.y[0], quad.y[2]),
                            std::max(quad.x[0], quad.x[2]), std::max(quad.y[0], quad.y[2])};
                        fillBack(opaque ? drawn : nullptr);
                    }
                    if (stereoBuffers) {
                        const bool left = (eye == 0) != display.swapEyes;
                        view->SetDrawBuffer(left ? 1 : 2);
                    }
                    if (layout->sliceActive) {
                        const float a = layout->sliceAngle * kDrawPi / 180.0f;
                        const float cx = layout->sliceCenter[0], cy = layout->sliceCenter[1];
                        const float ax = view->WorldToWindowX(cx - 3000 * std::cos(a));
                        const float ay = view->WorldToWindowY(cy - 3000 * std::sin(a));
                        const float bx = view->WorldToWindowX(cx + 3000 * std::cos(a));
                        const float by = view->WorldToWindowY(cy + 3000 * std::sin(a));
                        picture->DrawClipped(corners, ax, ay, bx, by, layout->sliceViewer == this, rectangle);
                    } else {
                        picture->DrawQuad(corners, rectangle);
                    }
                    // The picture goes back to the render engine as it came.
                    picture->SetShader(nullptr);
                    for (int unit = 1; unit <= 3; ++unit)
                        picture->SetTexture(unit, nullptr);
                }
            if (fillPending) fillBack(nullptr);
            if (DrawSideBySide(stereoMode)) return false;
            if (engine2d)
                for (const DrawnBar& bar : maskBars) {
                    engine2d->SetFillColor(0, 0, 0, int(bar.alpha * 255.0f + 0.5f));
                    engine2d->FillRect(bar.x0, bar.y0, bar.x1, bar.y1);
                }
            if (engine2d) {
                GuideFrame frame;
                frame.left = wx0, frame.top = wy0, frame.right = wx1, frame.bottom = wy1;
                frame.pixelX = W > 0 ? (wx1 - wx0) / W : 1.0f;
                frame.pixelY = H > 0 ? (wy1 - wy0) / H : 1.0f;
                DrawGuideSlots(*engine2d, project, frame);
            }
            if (stereoBuffers) view->SetDrawBuffer(0);
        }
    }
    if (DrawSideBySide(stereoMode)) return false;
    if (pass != 1) return false;
    if (display.viewerOverlaysOn) {
        const bool hidden = ThePlayerHost().ControlsHidden();
        const ViewRect pane = view->mainViewport.GetContentRect();
        const bool coversX = wx0 <= 2 && wx1 >= pane.width - 2, coversY = wy0 <= 2 && wy1 >= pane.height - 2;
        // A viewer that covers the window has no outline: with the controls hidden covering one
        // axis is enough, otherwise it must cover both.
        const bool leaveOut = hidden ? (coversX || coversY) : (coversX && coversY);
        if (context && !leaveOut) {
            context->SetColor255(outline[0], outline[1], outline[2], outline[3]);
            context->Rect(wx0 - 1, wy0 - 1, wx1 + 1, wy1 + 1);
        }
        if (layout->infoOverlay) {
            BuildInfoLines();
            if (context && !infoLines.empty()) {
                if (skin.font.font) context->SetFont(skin.font.font);
                context->SetTextColor255(255, 255, 255, 255);
                int32_t y = int32_t(wy1) + 3 - 15 * int32_t(infoLines.size());
                for (const std::string& line : infoLines) {
                    context->TextDrawShadow(line.c_str(), int(line.size()), int32_t(wx0) + 10, y);
                    y += 15;
                }
            }
        }
        if (context && !hidden) {
            const int32_t level = Projects().ProxyLevel(project);
            const char* label = kProxyLabels[level >= 0 && level <= 5 ? level : 0];
            const orvel::SkinColor& colour = inputsComplete ? skin.text : skin.error;
            if (skin.font.font) context->SetFont(skin.font.font);
            context->SetTextColor(colour.red, colour.green, colour.blue, colour.alpha);
            context->TextDrawShadow(label, int(std::strlen(label)), int32_t(wx0) + 4, int32_t(wy0) + 13);
        }
    }
    DrawAnnotationOverlay(view);
    return false;
}
