/*
 * Runs a popup menu of up to ten stacked boxes inside one pane and reports what the user picks.
 * Opening fills level 0, empties the others and lays everything out around the pointer; submenu
 * contents are set after that, since opening would wipe them. Each input or draw pass then goes
 * through the same routine, which hit-tests the boxes, opens linked submenus on hover and returns
 * a clicked row, so a draw pass can also choose or close. A stopwatch shared by all menus closes
 * the menu once the pointer has stayed outside too long.
 */
#include "tools/MenuTool.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstring>

namespace {

orvel::SkinColor s_MenuTextColor("Tool.Menu.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MenuOverlayColor("Tool.Menu.OverlayColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_MenuFont("Tool.Menu.Font");

// How long the pointer stays outside every open box, shared by every menu.
LoopStopwatch& OutsideTime() {
    static LoopStopwatch stopwatch;
    return stopwatch;
}

// Sets the menu font for both measuring and drawing, so box widths match the drawn text. A null
// answer means no engine or context; Layout then keeps the minimum width.
DrawContext* MenuFont(Engine2D* engine) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return nullptr;
    s_MenuFont.Resolve();
    if (s_MenuFont.font) context->SetFont(s_MenuFont.font);
    return context;
}

// Moves [low, high) inside [0, limit); the low edge wins when the span is larger than the limit.
void BringInside(int32_t& low, int32_t& high, int32_t limit) {
    int32_t shift = 0;
    if (low < 0)
        shift = -low;
    else if (high > limit)
        shift = std::max(limit - high, -low);
    // With limit 400, a span 350 to 450 shifts by -50 to 300 to 400. A span 10 to 500 is too long,
    // so it shifts only by -10 and overhangs at the high end.
    low += shift;
    high += shift;
}

} // namespace

int32_t MenuItemLink(const char* text) {
    const char* arrow = text ? std::strstr(text, "->") : nullptr;
    if (!arrow) return -1;
    const char* digits = arrow + 2;
    int32_t number = 0, count = 0;
    while (digits[count] >= '0' && digits[count] <= '9') {
        // Two digits at most: a longer number names no submenu, whatever its value.
        if (count == 2) return -1;
        number = number * 10 + (digits[count] - '0');
        ++count;
    }
    // The limit is 8 because submenu n lives in level n + 1 and level 9 is the last. "More->3"
    // gives 3; "->12" and a bare "->" give -1.
    if (count == 0 || number > 8) return -1;
    return number;
}

void Menu_Tool::Fill(MenuLevel& level, const char* const* items, const uint8_t* enable, int32_t count) {
    level = MenuLevel();
    if (!items || count <= 0) return;
    level.count = count;
    for (int32_t k = 0; k < count; ++k) {
        // A null text becomes an empty row, so row indices still match the caller's list and the
        // enable flags.
        const std::string text = items[k] ? items[k] : "";
        const size_t arrow = text.find("->");
        level.items.push_back(text);
        level.shown.push_back(arrow == std::string::npos ? text : text.substr(0, arrow + 2));
        level.links.push_back(MenuItemLink(text.c_str()));
    }
    if (enable) level.enable.assign(enable, enable + count);
}

void Menu_Tool::Open(brelView* pane, int32_t menuKind, int32_t menuId, const char* const* items,
                     const uint8_t* enable, int32_t count, void* menuUser) {
    // The stopwatch is shared, so time left from an earlier menu could otherwise close this one on
    // its first pass.
    OutsideTime().Restart();
    open = true;
    kind = menuKind;
    id = menuId;
    user = menuUser;
    Fill(levels[0], items, enable, count);
    levels[0].open = true;
    for (int32_t j = 1; j < kLevels; ++j)
        levels[size_t(j)] = MenuLevel();
    view = pane;
    engine = PaneEngine(pane);
    CopyContentRect(pane);
    Layout();
}

void Menu_Tool::SetLevel(int32_t n, const char* const* items, const uint8_t* enable, int32_t count,
                         void* context) {
    if (n < 0 || n + 1 >= kLevels) return;
    // Refilling resets the level, including its open flag, so a submenu on display disappears
    // until its row is hovered again.
    Fill(levels[size_t(n + 1)], items, enable, count);
    contexts[size_t(n)] = context;
    Layout();
}

void Menu_Tool::Layout() {
    DrawContext* context = MenuFont(engine);
    const RectI content = ContentInPane(view);
    const PointI pointer = PanePointer(view);
    for (MenuLevel& level : levels) {
        const int32_t c = level.count;
        level.width = 50;
        for (const std::string& text : level.shown) {
            int measured = 0;
            if (context)
                context->TextRectangle(text.c_str(), int(text.size()), 0, 0, nullptr, nullptr, &measured,
                                       nullptr, 0);
            level.width = std::max(level.width, measured + 20);
        }
        level.left = -level.width / 2 + pointer.x;
        // The box is centred on the pointer so that it opens under it. Three items put the top 30
        // pixels above the pointer, which lands in the middle row.
        level.top = -20 * c / 2 + pointer.y;
        level.right = level.left + level.width;
        level.bottom = level.top + 20 * c + 12;
        BringInside(level.left, level.right, content.right);
        BringInside(level.top, level.bottom, content.bottom);
    }
    // Submenus of level 0 open beside the row that links them.
    const MenuLevel& first = levels[0];
    for (int32_t k = 0; k < first.count; ++k) {
        const int32_t n = first.links[size_t(k)];
        if (n < 0) continue;
        MenuLevel& sub = levels[size_t(n + 1)];
        const int32_t width = sub.right - sub.left, height = sub.bottom - sub.top;
        // The 10-pixel overlap lets the pointer cross from the row into the submenu without
        // leaving both boxes.
        sub.left = first.left + first.width - 10;
        sub.top = first.top + 20 * k + 6;
        sub.right = sub.left + width;
        sub.bottom = sub.top + height;
        BringInside(sub.left, sub.right, content.right);
        BringInside(sub.top, sub.bottom, content.bottom);
    }
}

// Only the open flags are cleared; the contents stay, so hovering can show a submenu again without
// another SetLevel.
void Menu_Tool::CloseSubmenus() {
    for (int32_t j = 1; j < kLevels; ++j)
        levels[size_t(j)].open = false;
}

// kind, id, user and contexts are left alone, so the caller can still read them after a choice has
// closed the menu.
void Menu_Tool::CloseMenu() {
    open = false;
    levels[0] = MenuLevel();
    for (MenuLevel& level : levels)
        level.open = false;
}

void Menu_Tool::Close() {
    CloseMenu();
}

Menu_Tool::Result Menu_Tool::Process(brelView* pane, int32_t mode) {
    Result result;
    if (!open || pane != view) return result;
    engine = PaneEngine(pane);
    const PointI pointer = PanePointer(pane);
    Window* window = PaneWindow(pane);
    const bool left = window && window->LeftClicked(6);
    const bool right = window && window->RightClicked(6);
    rightClick = right;
    const bool clicked = left || right;
    DrawContext* context = MenuFont(engine);

    auto inside = [&](const MenuLevel& level) {
        return PointInBox(pointer, {level.left, level.top}, {level.right, level.bottom});
    };
    // Searched from the deepest level down, so where boxes overlap the submenu gets the pointer,
    // not its parent.
    int32_t topmost = -1;
    for (int32_t j = kLevels - 1; j >= 0 && topmost < 0; --j) {
        const MenuLevel& level = levels[size_t(j)];
        if (level.count > 0 && level.open && inside(level)) topmost = j;
    }
    if (topmost < 0) {
        if (OutsideTime().Elapsed() > 1.0) {
            CloseMenu();
            result.consumed = true;
            return result;
        }
        // While the pointer is outside, input counts as consumed although nothing was chosen; a
        // choice is recognised by item being 0 or more.
        result.consumed = true;
    } else {
        OutsideTime().Restart();
    }

    if (mode == 1 && context) {
        s_MenuTextColor.Resolve();
        s_MenuOverlayColor.Resolve();
    }
    bool insideAny = false;
    for (int32_t j = 0; j < kLevels; ++j) {
        MenuLevel& level = levels[size_t(j)];
        if (level.count == 0 || !level.open) continue;
        insideAny = insideAny || inside(level);
        if (mode == 1 && engine)
            ListPopup::DrawPlainFrame(engine, {level.left, level.top}, {level.right, level.bottom});
        for (int32_t k = 0; k < level.count; ++k) {
            const bool enabled = level.Enabled(k);
            const RectI row{level.left + 5, level.top + 8 + 20 * k, level.right - 5, level.top + 24 + 20 * k};
            // Disabled rows are never hot, so they neither open a submenu nor answer a click, and
            // clicking one leaves the menu open.
            const bool hot = enabled && j == topmost && PointInRect(pointer, row);
            if (hot) {
                const int32_t link = level.links[size_t(k)];
                if (link >= 0) {
                    // Closing comes first, or it would shut the submenu being opened. A row with
                    // "->2" opens level 3 and reports level 3 with item still -1, even when
                    // clicked.
                    CloseSubmenus();
                    levels[size_t(link + 1)].open = true;
                    result.level = link + 1;
                } else {
                    // Restricted to level 0: done for a submenu's row, it would close the very box
                    // under the pointer.
                    if (j == 0) CloseSubmenus();
                    if (clicked) {
                        result.item = k;
                        result.level = j;
                        result.consumed = true;
                        // This empties level 0, which the loops may be walking, so the result is
                        // filled beforehand and the pass returns at once.
                        CloseMenu();
                        return result;
                    }
                }
            }
            if (mode == 1 && context) {
                const std::string& text = level.shown[size_t(k)];
                context->SetTextColor(s_MenuTextColor.red, s_MenuTextColor.green, s_MenuTextColor.blue,
                                      s_MenuTextColor.alpha * (enabled ? 1.0f : 0.25f));
                context->TextDraw(text.c_str(), int(text.size()), float(level.left + 13),
                                  float(level.top + 18 + 20 * k));
                if (hot) {
                    // The engine needs no null check here, because a context was obtained through
                    // it.
                    engine->SetFillColor(
                        int(s_MenuOverlayColor.red * 255.0f), int(s_MenuOverlayColor.green * 255.0f),
                        int(s_MenuOverlayColor.blue * 255.0f), int(s_MenuOverlayColor.alpha * 255.0f));
                    engine->FillRect(float(row.left), float(row.top), float(row.right), float(row.bottom));
                }
            }
        }
    }
    // A click outside every box closes the menu immediately instead of waiting for the one-second
    // timeout.
    if (!insideAny && clicked) {
        CloseMenu();
        result.consumed = true;
    }
    return result;
}
