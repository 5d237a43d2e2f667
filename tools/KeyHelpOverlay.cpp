/*
 * Centres a two-column key table on a pane's content area. The pane, its engine's draw context and
 * the registry's page for it are looked up first, and a missing one ends the call before anything
 * is painted. Panel and rows then come from the same centre point and row count, so a change to
 * the 15-pixel row step has to be made in both.
 */
#include "tools/KeyHelpOverlay.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Skin.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"

#include <algorithm>
#include <string>

namespace {

orvel::SkinColor s_HelpBackColor("Help.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_HelpTextColor("Help.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_HelpFont("Help.Font");

int HelpByte(float component) {
    return int(component * 255.0f);
}

} // namespace

void KeyHelpDraw(const KeyHelp& registry, brelView* view) {
    auto* pane = dynamic_cast<PaneView*>(view);
    if (!pane) return;
    const KeyHelpPage* page = registry.ShownPage(view);
    Engine2D* engine = pane->GetEngine() ? pane->GetEngine() : pane->engine;
    DrawContext* drawContext = engine ? engine->Context() : nullptr;
    if (!page || !drawContext) return;

    // The middle of the content rectangle in the pane's drawing coordinates.
    const ViewRect window = pane->mainViewport.GetWindowRect();
    const ViewRect content = pane->mainViewport.GetContentRect();
    const int32_t cx = (content.x - window.x + content.width) / 2;
    const int32_t cy = (content.y - window.y + content.height) / 2;
    // Keys and descriptions are paired by index; the shorter list sets the row count, so neither
    // is read past its end.
    const int32_t n = int32_t(std::min(page->keys.size(), page->descriptions.size()));
    // Whole rows above the centre. With n = 5, h is 2 and the panel runs from cy - 45 to cy + 60:
    // 75 pixels of rows and 15 of margin at each end.
    const int32_t h = n / 2;

    s_HelpFont.Resolve();
    s_HelpBackColor.Resolve();
    s_HelpTextColor.Resolve();
    if (s_HelpFont.font) drawContext->SetFont(s_HelpFont.font);
    engine->SetFillColor(HelpByte(s_HelpBackColor.red), HelpByte(s_HelpBackColor.green),
                         HelpByte(s_HelpBackColor.blue), HelpByte(s_HelpBackColor.alpha));
    engine->FillRect(float(cx - 350), float(cy - 15 * h - 15), float(cx + 350),
                     float(cy - 15 * h + 15 * n + 15));

    // The rows twice: a shadow 2 pixels right and down, then the text in place.
    for (int pass = 0; pass < 2; ++pass) {
        // The shadow pass has to come first, or it would cover the text.
        const int32_t shift = pass == 0 ? 2 : 0;
        if (pass == 0)
            drawContext->SetTextColor255(0, 0, 0, 160);
        else
            drawContext->SetTextColor(s_HelpTextColor.red, s_HelpTextColor.green, s_HelpTextColor.blue,
                                      s_HelpTextColor.alpha);
        for (int32_t j = 0; j < n; ++j) {
            const float y = float(cy - 15 * h + 3 + 15 * j + shift);
            const std::string& key = page->keys[size_t(j)];
            const std::string& description = page->descriptions[size_t(j)];
            drawContext->TextDraw(key.c_str(), int(key.size()), float(cx - 300 + shift), y);
            drawContext->TextDraw(description.c_str(), int(description.size()), float(cx + shift), y);
        }
    }
}
