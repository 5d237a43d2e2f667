/*
 * Draws the title bar of a tool pane and turns left clicks on its text buttons into calls on the
 * window's script editor. Draw and HandleInput both have MeasureButtons build the button table
 * afresh, so the rectangles tested for a click match the text drawn at the current width. Only
 * kind 1 uses that table; kinds 3 and 4 draw one right-aligned hint. Measuring and drawing both
 * need an engine context, and the skin font is resolved before it is set on one.
 */
#include "scripting/panes/View_Title.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <cstring>

namespace {

orvel::SkinFont s_TitleFont("View.Title.Font");
orvel::SkinColor s_TextColdColor("View.Title.TextColdColor", 1, 1, 1, 1);
orvel::SkinColor s_TextHotColor("View.Title.TextHotColor", 1, 1, 1, 1);

constexpr const char* kSubmit = "Submit... (F9)";

// Scales a 0 to 1 channel to 0 to 255 and cuts off the fraction: 0.5 gives 127.
int Byte(float c) {
    return int(c * 255.0f);
}

// The view's own engine wins over the fallback. With neither the result is null, which callers
// must test.
DrawContext* ContextOf(brelView& view, Engine2D* fallback) {
    Engine2D* engine = view.GetEngine() ? view.GetEngine() : fallback;
    return engine ? engine->Context() : nullptr;
}

// The pointer relative to the pane's window rectangle.
PointI PanePointer(const brelView& view, Window* window) {
    int32_t x, y, width, height;
    view.GetWindowRect(x, y, width, height);
    const PointI mouse = window->GetMousePos();
    return {mouse.x - x, mouse.y - y};
}

} // namespace

void View_Title::Init(const char* viewName, Engine2D* drawEngine) {
    PaneView::Init(viewName, drawEngine);
    SetClearColorRGB(75.0f / 255.0f, 75.0f / 255.0f, 75.0f / 255.0f);
}

void View_Title::MeasureButtons(Button (&buttons)[kButtons]) {
    int32_t x, y, width, height;
    ComputeContentRect(x, y, width, height);
    // The order matters to HandleInput, which switches on the index. Zero sizes make Holds fail
    // for any point, so without a context no button can be hit.
    buttons[0] = {"Open (Ctrl+O)", 11, 0, 0, 0, 0};
    buttons[1] = {"Save (Ctrl+S)", 101, 0, 0, 0, 0};
    buttons[2] = {"Watch (Ctrl+W)", 191, 0, 0, 0, 0};
    // Placed from the right edge: a content width of 400 puts it at 350.
    buttons[3] = {"Run (F5)", width - 50, 0, 0, 0, 0};
    DrawContext* context = ContextOf(*this, engine);
    if (!context) return;
    s_TitleFont.Resolve();
    context->SetFont(s_TitleFont.font);
    for (Button& button : buttons) {
        context->TextRectangle(button.text, int(std::strlen(button.text)), button.x, kBaseline, &button.left,
                               &button.top, &button.width, &button.height, 0);
    }
}

bool View_Title::HandleInput() {
    const bool navigated = HandleNavigation();
    Window* window = target ? target->owner : nullptr;
    if (!window) return navigated || StartDrag();
    // Asked for whatever the kind, so a click on a bar without buttons is used up too and does not
    // start a drag.
    const bool clicked = window->LeftClicked(6);
    const PointI pointer = PanePointer(*this, window);
    if (kind == 1 && clicked) {
        Button buttons[kButtons];
        MeasureButtons(buttons);
        ScriptPaneHost* host = GetScriptPaneHost();
        View_Script* script = host ? host->FindScriptEditor(window) : nullptr;
        // With no script editor in the window the loop does not run, yet the click still counts as
        // handled.
        for (int each = 0; each < kButtons && script; ++each) {
            if (!buttons[each].Holds(pointer.x, pointer.y)) continue;
            switch (each) {
            case 0:
                script->LoadFile(nullptr);
                break;
            case 1:
                script->SaveFile();
                break;
            case 2:
                script->OpenWatch();
                break;
            default:
                script->Run(true);
                break;
            }
        }
    }
    if (clicked) return true;
    return navigated || StartDrag();
}

void View_Title::Draw() {
    SetFullViewport();
    PaneView::Draw();
    DrawContext* context = ContextOf(*this, engine);
    if (context && target) {
        context->SetTextColor255(255, 255, 255, 255);
        s_TitleFont.Resolve();
        context->SetFont(s_TitleFont.font);
        int32_t x, y, width, height;
        ComputeContentRect(x, y, width, height);
        if (kind == 1) {
            Button buttons[kButtons];
            MeasureButtons(buttons);
            const PointI pointer = target->owner ? PanePointer(*this, target->owner) : PointI{-1, -1};
            for (const Button& button : buttons) {
                orvel::SkinColor& colour =
                    button.Holds(pointer.x, pointer.y) ? s_TextHotColor : s_TextColdColor;
                colour.Resolve();
                context->SetTextColor255(Byte(colour.red), Byte(colour.green), Byte(colour.blue),
                                         Byte(colour.alpha));
                context->TextDraw(button.text, int(std::strlen(button.text)), float(button.x),
                                  float(kBaseline));
            }
        } else if (kind == 3 || kind == 4) {
            context->TextDrawRight(kSubmit, int(std::strlen(kSubmit)), float(width - 5), float(kBaseline));
        }
    }
    // Comes last so that the overlays lie over the text, and runs even without a context or
    // target.
    DrawToolOverlays();
}
