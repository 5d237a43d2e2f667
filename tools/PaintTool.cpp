/*
 * Turns pointer input over the player's image into annotation strokes and keeps them in one of two
 * slots, 0 for the frame and 1 for the clip. Process runs in two modes: mode 0 reads the clicks
 * and collects stroke samples, mode 1, entered through Draw, paints the panel, answers most of its
 * buttons and turns the samples into brush dabs on a shared canvas. The canvas belongs to one slot
 * and one kind of stroke, draw or erase, so Save runs before either changes. Init must come before
 * the passes, and a normal close goes through FinishClose, which saves before Close lets the
 * canvas go.
 */
#include "tools/PaintTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/RenderLib.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "platform/Log.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/util/DataFolders.h"
#include "tools/ReviewToolsInstall.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// These skin entries are resolved in the draw pass of Process before they are used. A new colour
// has to join the list there as well.
orvel::SkinColor s_PaintTitleColor("Tool.Paint.TitleColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintTextColor("Tool.Paint.TextColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintTextHotColor("Tool.Paint.TextHotColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintTextColdColor("Tool.Paint.TextColdColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintBoxColdColor("Tool.Paint.BoxColdColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintBoxHotColor("Tool.Paint.BoxHotColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintCloseColdColor("Tool.Paint.CloseColdColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintCloseHotColor("Tool.Paint.CloseHotColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintTimerToDoColor("Tool.Paint.TimerToDoColor", 1, 1, 1, 1);
orvel::SkinColor s_PaintTimerDoneColor("Tool.Paint.TimerDoneColor", 1, 1, 1, 1);
orvel::SkinFont s_PaintLargeFont("Tool.Paint.LargeFont");
orvel::SkinFont s_PaintFont("Tool.Paint.Font");
orvel::SkinPicture s_PaintRed("Tool.Paint.Color.RedImage", 0, 0);
orvel::SkinPicture s_PaintGreen("Tool.Paint.Color.GreenImage", 0, 0);
orvel::SkinPicture s_PaintBlue("Tool.Paint.Color.BlueImage", 0, 0);
orvel::SkinPicture s_PaintDeleteRed("Tool.Paint.Delete.RedImage", 0, 0);
orvel::SkinPicture s_PaintDeleteGreen("Tool.Paint.Delete.GreenImage", 0, 0);
orvel::SkinPicture s_PaintDeleteBlue("Tool.Paint.Delete.BlueImage", 0, 0);
orvel::SkinPicture s_PaintSelected("Tool.Paint.SelectedImage", 0, 0);

// The index is the colour number: 0 red, 1 green, 2 blue. The erase swatches, kTints, the keys 1
// to 3 and the shader choice in EraseColor rely on the same order.
orvel::SkinPicture* const kSwatches[3] = {&s_PaintRed, &s_PaintGreen, &s_PaintBlue};
orvel::SkinPicture* const kEraseSwatches[3] = {&s_PaintDeleteRed, &s_PaintDeleteGreen, &s_PaintDeleteBlue};

// The slot in use when the tool last closed.
int32_t s_RememberedSlot = 0;

// The brush tints of the three colours.
constexpr int kTints[3][3] = {{255, 100, 100}, {100, 255, 100}, {100, 100, 255}};

// Pairs of key and description, handed to the key help by Init in this order.
const char* const kKeyRows[][2] = {
    {"                                                       --- Paint tool ---", ""},
    {"1, 2, 3", "Select color"},
    {"Key Left/Right", "Step frame back/forward"},
    {"Q or Esc", "Close view"},
    {"Delete", "Delete annotation from disk"},
    {"G", "Toggle draw mode clip/frame"},
    {"                                                       --- Global keys ---", ""},
    {"Ctrl + Q", "Close window/Quit"},
    {"H", "Close this help"},
};

// Resolves the skin item before reading it and gives null when it has no picture, so callers must
// check the result.
Sprite* SkinSprite(orvel::SkinPicture& item) {
    item.Resolve();
    return item.picture ? item.picture->sprite : nullptr;
}

void SetTextColour(DrawContext* context, const orvel::SkinColor& c) {
    context->SetTextColor(c.red, c.green, c.blue, c.alpha);
}

void SetLineColour(DrawContext* context, const orvel::SkinColor& c) {
    context->SetColor(c.red, c.green, c.blue, c.alpha);
}

bool Inside(PointI p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return PointInRect(p, RectI{x1, y1, x2, y2});
}

// The box of a sprite at (x, y): its texture's size.
bool OnSprite(PointI p, Sprite* sprite, int32_t x, int32_t y) {
    // A sprite without a texture has no size to test against, so it counts as not hit.
    if (!sprite || !sprite->texture) return false;
    return Inside(p, x, y, x + int32_t(sprite->texture->width), y + int32_t(sprite->texture->height));
}

} // namespace

// The value is shared by all instances and is 0 until a first Close stores another slot.
int32_t Paint_Tool::RememberedSlot() {
    return s_RememberedSlot;
}

Paint_Tool::Paint_Tool() {
    slots[0].owner = slots[1].owner = this;
}

// Binds the tool to a pane, a viewer and a media frame, and goes back to the slot that was in use
// at the last Close.
void Paint_Tool::Init(brelView* pane, RenderLib* renderLibrary, layoutViewer* onViewer, int32_t mediaFrame) {
    if (ThePlx) ThePlx->annotationsShown = true;
    library = renderLibrary;
    // Comes before PrepareResources, so that pictures made with a different render system have
    // already been dropped by then.
    UseDevice(library ? library->GetRenderSystem() : nullptr);
    viewer = onViewer;
    view = pane;
    engine = PaneEngine(pane);
    active = true;
    slot = s_RememberedSlot;
    frame = mediaFrame;
    PrepareResources();
    if (ThePlx && ThePlx->keyHelp && ThePlx->keyHelp->AddContext(tool_pages::kPaintKeys, pane))
        for (const auto& row : kKeyRows)
            ThePlx->keyHelp->AddKey(tool_pages::kPaintKeys, row[0], row[1]);
}

// Stores the pane in view before calling Process, because ContinueRender works on view and not on
// the argument of Process.
void Paint_Tool::Draw(brelView* pane) {
    BeginToolDraw(tool_pages::kPaintKeys);
    view = pane;
    engine = PaneEngine(pane);
    const RectI content = ContentInPane(pane);
    // The panel is 280 pixels wide and centred: a content right edge of 1000 gives 360 to 640.
    // Process repeats the same sums, as it is also entered without Draw.
    panelLeft = content.right / 2 - 140;
    panelRight = content.right / 2 + 140;
    panelTop = 30;
    panelBottom = 150;
    Process(pane, 1);
}

void Paint_Tool::ContinueRender() {
    // Back to the pane's own target after drawing into a picture; a save in the input pass draws
    // outside the pane's render and has nothing to go back to.
    auto* pane = dynamic_cast<PaneView*>(view);
    if (pane && pane->Target() && pane->Target()->rendering) pane->RenderContinue();
}

// Mode 0 is the input pass and mode 1 the draw pass. A true result means the pass handled
// something and ended early, which also skips Rasterise or CaptureSample for that pass.
bool Paint_Tool::Process(brelView* pane, int32_t mode) {
    BeginToolProcess(pane, tool_pages::kPaintManual);
    const RectI content = ContentInPane(pane);
    panelLeft = content.right / 2 - 140;
    panelRight = content.right / 2 + 140;
    panelTop = 30;
    panelBottom = 150;
    engine = PaneEngine(pane);
    Window* window = PaneWindow(pane);
    const PointI pointer = PanePointer(pane);
    // Clicks are read only in mode 0 but kept in members, because the layer rows, the erase
    // swatches and "Close" are tested in mode 1. Whichever control takes a click clears both
    // flags, so that no later control or stroke uses it again.
    if (mode == 0 && window) {
        leftClick = window->LeftClicked(6);
        rightClick = window->RightClicked(6);
    }

    Sprite* swatches[3];
    Sprite* eraseSwatches[3];
    for (int i = 0; i < 3; ++i) {
        swatches[i] = SkinSprite(*kSwatches[i]);
        eraseSwatches[i] = SkinSprite(*kEraseSwatches[i]);
    }
    Sprite* selected = SkinSprite(s_PaintSelected);
    // The code below uses these sprites without further checks, so the pass ends before any
    // drawing or key handling if one is missing.
    for (int i = 0; i < 3; ++i)
        if (!swatches[i] || !eraseSwatches[i]) return false;
    if (!selected) return false;

    const int32_t L = panelLeft, T = panelTop, Rt = panelRight;
    DrawContext* context = engine ? engine->Context() : nullptr;
    bool result = false;
    bool closeNow = false;
    if (mode == 1 && context) {
        for (orvel::SkinColor* c :
             {&s_PaintTitleColor, &s_PaintTextColor, &s_PaintTextHotColor, &s_PaintTextColdColor,
              &s_PaintBoxColdColor, &s_PaintBoxHotColor, &s_PaintCloseColdColor, &s_PaintCloseHotColor,
              &s_PaintTimerToDoColor, &s_PaintTimerDoneColor})
            c->Resolve();
        s_PaintFont.Resolve();
        s_PaintLargeFont.Resolve();
        ContinueRender();
        ListPopup::DrawFrame(engine, {panelLeft, panelTop}, {panelRight, panelBottom});
        if (s_PaintLargeFont.font) context->SetFont(s_PaintLargeFont.font);
        SetTextColour(context, s_PaintTitleColor);
        context->TextDrawCentred("Paint tool", -1, float((L + Rt) / 2), float(T + 25));
        if (s_PaintFont.font) context->SetFont(s_PaintFont.font);

        // The two layer rows, each with its delete box.
        const struct {
            const char* label;
            int32_t row; // the slot of the row
            int32_t y;
        } rows[2] = {{"Frame annotation", 0, T + 61}, {"Clip annotation", 1, T + 91}};
        // With the panel top at 30 and its right edge at 640, the first row's label box spans 476
        // to 596 by 80 to 100 and its X box 606 to 629. The second row lies 30 pixels lower, so
        // the boxes never overlap.
        for (const auto& row : rows) {
            SetTextColour(context, slot == row.row ? s_PaintTextHotColor : s_PaintTextColdColor);
            context->TextDraw(row.label, -1, float(Rt - 160), float(row.y));
            const int32_t top = row.y - 11, bottom = row.y + 9;
            const bool inRow = Inside(pointer, Rt - 164, top, Rt - 44, bottom);
            SetLineColour(context, inRow ? s_PaintBoxHotColor : s_PaintBoxColdColor);
            context->Rect(float(Rt - 164), float(top), float(Rt - 44), float(bottom));
            if (leftClick && inRow && slot != row.row) {
                // The strokes on the canvas belong to the old slot, so they are saved before slot
                // changes.
                Save();
                slot = row.row;
                leftClick = rightClick = false;
                return true;
            }
            SetTextColour(context, s_PaintTextColor);
            context->TextDraw("X", -1, float(Rt - 30), float(row.y));
            const bool inX = Inside(pointer, Rt - 34, top, Rt - 11, bottom);
            SetLineColour(context, inX ? s_PaintBoxHotColor : s_PaintBoxColdColor);
            context->Rect(float(Rt - 34), float(top), float(Rt - 11), float(bottom));
            if (leftClick && inX) {
                leftClick = rightClick = false;
                // The frame row passes its frame number and the clip row passes -1. A true result
                // closes the tool further down in this same pass.
                if (DeleteStored(row.row == 0 ? frame : -1)) closeRequested = true;
            }
        }

        // The autosave bar during the second after the last stroke.
        const double elapsed = autosave.Elapsed();
        // The full line is drawn first and the finished part over it. For a panel from 360 to 640,
        // 0.25 s gives floor(0.25 * 270 + 365.5) = 433 as the end of the finished part.
        if (modified && elapsed < 1.0) {
            SetLineColour(context, s_PaintTimerToDoColor);
            context->Line(float(L + 5), float(T + 5), float(Rt - 5), float(T + 5));
            SetLineColour(context, s_PaintTimerDoneColor);
            const float done = std::floor(float(elapsed) * float(Rt - L - 10) + float(L + 5) + 0.5f);
            context->Line(float(L + 5), float(T + 5), done, float(T + 5));
        }
    }

    // Colour swatches.
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t x = L + 20 + 20 * i, y = T + 58;
        // The first swatch's texture sets the hit size for all three, so the boxes stay equal even
        // if the images differ.
        const bool hot = OnSprite(pointer, swatches[0], x, y);
        if (mode == 1) {
            swatches[i]->DrawAt(x, y);
            if (hot || colour == i) {
                selected->a = 0.5f;
                selected->DrawAt(x - 2, y - 2);
            }
        }
        if (leftClick && hot) {
            std::printf("Select color %d\n", i);
            colour = i;
            leftClick = rightClick = false;
            result = true;
        }
    }
    // Erase-colour swatches.
    if (mode == 1)
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t x = L + 20 + 20 * j, y = T + 80;
            eraseSwatches[j]->DrawAt(x, y);
            if (!OnSprite(pointer, eraseSwatches[0], x, y)) continue;
            selected->a = 0.5f;
            selected->DrawAt(x - 2, y - 2);
            if (leftClick) {
                // Called only in the draw pass, since EraseColor draws into the canvas and then
                // resumes the pane's render.
                EraseColor(j);
                leftClick = rightClick = false;
                result = true;
            }
        }
    // "Close".
    if (mode == 1 && context) {
        int left = 0, top = 0, width = 0, height = 0;
        // The text is measured before it is drawn, because the hit box follows the current font
        // and the hit decides the colour.
        context->TextRectangle("Close", -1, L + 20, T + 21, &left, &top, &width, &height, 0);
        const bool hot = Inside(pointer, left, top, left + width, top + height);
        SetTextColour(context, hot ? s_PaintCloseHotColor : s_PaintCloseColdColor);
        context->TextDraw("Close", -1, float(L + 20), float(T + 21));
        if (hot && leftClick) {
            leftClick = rightClick = false;
            closeNow = true;
        }
    }

    // Keys.
    if (window && !closeNow &&
        (window->KeyHit('Q', 0) || window->KeyHit(VK_ESCAPE, 0) || window->KeyHit(VK_TAB, 0)))
        closeNow = true;
    // Only the request is recorded here. A later pass that gets as far as the closeRequested check
    // below does the saving and the teardown.
    if (closeNow) {
        closeRequested = true;
        return true;
    }
    if (window) {
        for (int32_t i = 0; i < 3; ++i)
            if (window->KeyHit(uint32_t('1' + i), 0)) {
                colour = i;
                result = true;
            }
        if (mode == 1)
            for (int32_t i = 0; i < 3; ++i)
                if (window->KeyHit(uint32_t('1' + i), 4)) {
                    EraseColor(i);
                    result = true;
                }
        // Up and Down do nothing here but are reported as handled.
        if (window->KeyHit(VK_UP, 0) || window->KeyHit(VK_DOWN, 0)) result = true;
        // Stepping works only in a player view. In other panes controls is null, yet Left and
        // Right still count as handled.
        orvel::PlayerControls* controls =
            dynamic_cast<View_Player*>(pane) ? View_Player::Controls() : nullptr;
        if (window->KeyHit(VK_LEFT, 0)) {
            if (controls) controls->DoCommand(3);
            result = true;
        }
        if (window->KeyHit(VK_RIGHT, 0)) {
            if (controls) controls->DoCommand(5);
            result = true;
        }
        if (window->KeyHit(VK_DELETE, 0)) {
            if (DeleteStored(slot == 0 ? frame : -1)) closeRequested = true;
            result = true;
        }
    }
    if (closeRequested) {
        FinishClose();
        return true;
    }
    if (result) return true;

    if (mode == 1) {
        Rasterise();
        // Rasterise leaves the last sample in the list as the start of the next segment. Dropping
        // it once both buttons are up keeps the next stroke from being joined to this one.
        if (!window || (!window->LeftDown() && !window->RightDown())) points.clear();
        return false;
    }
    if (dynamic_cast<View_Player*>(pane)) CaptureSample(pane);
    return false;
}

// Adds at most one sample per input pass, in canvas coordinates, for Rasterise to use in the next
// draw pass that reaches it.
void Paint_Tool::CaptureSample(brelView* pane) {
    Window* window = PaneWindow(pane);
    auto* paneView = dynamic_cast<PaneView*>(pane);
    if (!window || !paneView) return;
    const PointI pointer = PanePointer(pane);
    // A stroke can start only with a click outside the panel, but once started it continues across
    // the panel until the buttons are released.
    if ((leftClick || rightClick) && !PointInRect(pointer, Panel())) drawing = true;
    if (!drawing) return;
    PenData pen{};
    bool left = window->LeftDown(&pen);
    bool right = false;
    // The left button wins when both are down, and the pen data comes from the button that was
    // asked last.
    if (!left) right = window->RightDown(&pen);
    if (!left && !right) {
        drawing = false;
        return;
    }
    const PointF at = window->GetMousePosF();
    const ViewRect origin = paneView->mainViewport.GetWindowRect();
    const float fx = std::floor(at.x - float(origin.x) + 0.5f);
    const float fy = std::floor(at.y - float(origin.y) + 0.5f);
    const bool erase = right || window->KeyDown(VK_SPACE);
    // The canvas is stretched over the viewer's image (pane pixels, as the overlay draws it).
    float ax = imageRect[0], ay = imageRect[1], bx = imageRect[2], by = imageRect[3];
    if (viewer) viewer->GetScreenImageRect(&ax, &ay, &bx, &by);
    // An empty image rectangle would make the divisions below divide by zero.
    if (bx - ax <= 0 || by - ay <= 0) return;
    StrokePoint point;
    point.erase = erase;
    // For an image from 100 to 1060 across the pane, a pointer at 580 lands at half of
    // kCanvasWidth. Positions outside the image are not clamped.
    point.x = (fx - ax) / ((bx - ax) / float(kCanvasWidth));
    point.y = (fy - ay) / ((by - ay) / float(kCanvasHeight));
    point.size = erase ? 0.7f : 0.3f;
    // A pen replaces both fixed sizes with its squared pressure, so light touches become much
    // finer: 0.5 gives 0.25.
    if (pen.pen) point.size = pen.values.pressure * pen.values.pressure;
    point.slot = slot;
    points.push_back(point);
}

void Paint_Tool::Rasterise() {
    // A segment needs two samples; a single one waits in the list for its successor.
    if (points.size() < 2) return;
    if (points.front().erase != eraseMode) {
        // The canvas holds one kind of stroke at a time.
        Save();
        // Changed only after Save, so that during the save eraseMode still describes what the
        // canvas holds.
        eraseMode = points.front().erase;
    }
    if (!canvas || !canvas->BeginTarget()) return;
    const float aspect = float(kCanvasWidth) / float(kCanvasHeight);
    Sprite* sprite = eraseMode ? eraser : brush;
    if (sprite && !eraseMode) {
        const int* tint = kTints[colour % 3];
        sprite->SetColor(tint[0], tint[1], tint[2], 255);
    }
    // Each batch of segments starts the one-second bar in the panel again.
    autosave.Restart();
    while (points.size() >= 2) {
        modified = true;
        // This has to be a copy, as the next line removes the element from the list.
        const StrokePoint p0 = points.front();
        points.erase(points.begin());
        const StrokePoint& p1 = points.front();
        const float dx = p1.x - p0.x, dy = p1.y - p0.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        const int32_t n = int32_t(std::floor(d));
        // Places a dab about every canvas pixel and leaves the end point to the next segment. From
        // (10,10) to (13,14), d and n are 5, and k = 2 gives (11.2, 11.6), rounded to (11, 12).
        // Two equal samples give n = 0, so the division by d is never reached.
        for (int32_t k = 0; k < n && sprite; ++k) {
            const float x = p0.x + float(k) * dx / d, y = p0.y + float(k) * dy / d;
            const float s = p0.size + float(k) * (p1.size - p0.size) / d;
            sprite->scaleX = s * aspect;
            sprite->scaleY = s;
            sprite->DrawAt(int(std::floor(x + 0.5f)), int(std::floor(y + 0.5f)));
        }
    }
    canvas->EndTarget();
    ContinueRender();
}

void Paint_Tool::EraseColor(int32_t colourIndex) {
    AnnotationSlot& layer = slots[slot];
    // Refused while the canvas holds unsaved strokes, because this draws the slot's whole picture
    // into that same canvas.
    if (modified || !layer.picture || !canvas || colourIndex < 0 || colourIndex > 2) return;
    ShaderProgram* key = Shader(2 + colourIndex);
    if (canvas->BeginTarget()) {
        RenderPicture* picture = layer.picture;
        // The slot's picture is borrowed for this draw, so its placement is saved here and put
        // back afterwards. In between it is stretched to fill the canvas: a texture half as wide
        // gets a horizontal scale of 2.
        const float saved[4] = {picture->position[0], picture->position[1], picture->scale[0],
                                picture->scale[1]};
        picture->position[0] = picture->position[1] = 0;
        picture->scale[0] = float(kCanvasWidth) / float(picture->texture->desc.width);
        picture->scale[1] = float(kCanvasHeight) / float(picture->texture->desc.height);
        if (picture->material) picture->material->blendCode = 4;
        picture->SetShader(key);
        picture->Draw();
        picture->SetShader(nullptr);
        picture->position[0] = saved[0], picture->position[1] = saved[1];
        picture->scale[0] = saved[2], picture->scale[1] = saved[3];
        canvas->EndTarget();
    }
    ContinueRender();
    eraseMode = true;
    // Two equal erase points make the next Rasterise restart the autosave timer without drawing a
    // dab, since their distance is 0. They match eraseMode, so they do not force a Save when they
    // head the list.
    for (int i = 0; i < 2; ++i)
        points.push_back(StrokePoint{true, 0, 0, 0.0001f, slot});
    modified = true;
}

void Paint_Tool::FinishClose() {
    // Must come first: Close releases the canvas, forgets the frame and clears modified.
    Save();
    Close();
}

// Drops the session without saving and remembers the slot for the next Init.
void Paint_Tool::Close() {
    s_RememberedSlot = slot;
    closeRequested = false;
    active = false;
    item = nullptr;
    // Differs from the -1 that stands for the clip when a stored annotation is deleted.
    frame = -2;
    points.clear();
    drawing = false;
    slots[0].Empty();
    slots[1].Empty();
    if (brush && spriteEngine) spriteEngine->ReleaseSprite(brush);
    brush = nullptr;
    // The release needs device, which is why that pointer is cleared only at the end.
    if (canvas && device) device->ReleaseRenderPicture(canvas);
    canvas = nullptr;
    modified = false;
    library = nullptr;
    device = nullptr;
}

void Paint_Tool::UseDevice(RenderSystem* system) {
    // Pictures of another render system are that system's: they go with it, whether it still
    // exists or not.
    if (system && madeWith && system != madeWith) {
        canvas = nullptr;
        for (AnnotationSlot& layer : slots) {
            layer.picture = nullptr;
            layer.entry = nullptr;
            layer.frame = -2;
        }
    }
    // A null system leaves madeWith alone, so a change is still noticed after a gap: A, null, A
    // keeps the pictures, while A, null, B drops them.
    if (system) madeWith = system;
    device = system;
}

Paint_Tool::~Paint_Tool() {
    // The application deletes the player's tools after its engines and render systems: what they
    // made (sprites, pictures, the shared shaders) goes with them, and nothing is released here.
    device = nullptr;
    // These pointers must be null before Close runs, because its release calls are guarded by
    // them. Close then only resets the state and stores the slot.
    spriteEngine = nullptr;
    brush = eraser = nullptr;
    canvas = nullptr;
    for (AnnotationSlot& layer : slots)
        layer.picture = nullptr;
    Close();
}
