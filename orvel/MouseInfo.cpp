/*
 * Keeps the text lines of a single hint box and paints them beside the pointer through the
 * engine's drawing context. The state is static and shared by its callers: Begin drops the old
 * lines and names the owning pane, AddText fills in new ones, and Draw compares the first line
 * with the one Begin saved. That order matters in a pass, since only an unchanged first line lets
 * the time added by Update grow past the half second.
 */
#include "orvel/MouseInfo.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Skin.h"

#include <algorithm>
#include <cmath>

namespace {

orvel::SkinColor s_HintBackColor("MouseInfo.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_HintFont("MouseInfo.Font");

} // namespace

void MouseInfo::Begin(const void* ownerView) {
    // Saved before the clear because Draw compares the new first line with it. fadeTime stays as
    // it is, so a rebuilt but equal line keeps its time.
    if (!lines.empty()) lastFirstLine = lines.front().text;
    lines.clear();
    owner = ownerView;
    measured = false;
}

void MouseInfo::AddText(const char* text) {
    if (!text || !*text) return;
    measured = false;
    s_HintFont.Resolve();
    const char* start = text;
    for (;;) {
        // Each round takes the piece up to the next line feed or the terminator: "a\n\nb" gives
        // the three lines "a", "" and "b".
        const char* end = start;
        while (*end && *end != '\n')
            ++end;
        Line line;
        line.font = s_HintFont.font;
        line.text.assign(start, size_t(end - start));
        lines.push_back(std::move(line));
        if (!*end) break;
        start = end + 1; // a closing line feed leaves an empty last line
    }
}

void MouseInfo::Draw(const void* view, Engine2D* engine, PointI pointer, const RectI& windowRect,
                     const RectI& contentRect) {
    if ((pointer.x == 0 && pointer.y == 0) || view != owner) return;
    if (lines.empty() || lines.front().text != lastFirstLine) {
        fadeTime = 0;
        opacity = 1.0f;
        return;
    }
    if (fadeTime <= 0.5f) {
        opacity = 1.0f;
        return;
    }
    // Ramps the factor from 0 to 1: at 0.6 seconds it is (0.6 - 0.5) * 4 = 0.4. Past 0.75 seconds
    // opacity is used as SetOpacity left it.
    if (fadeTime <= 0.75f) opacity *= (fadeTime - 0.5f) * 4.0f;
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) {
        opacity = 1.0f;
        return;
    }

    // The size is kept between draws until Begin, AddText or Clear resets measured. Each line's
    // font is set first, because the measurement depends on it.
    if (!measured) {
        int32_t widest = 0, total = 0;
        for (Line& line : lines) {
            if (line.font) context->SetFont(line.font);
            int left = 0, top = 0;
            context->TextRectangle(line.text.c_str(), int(line.text.size()), 0, 0, &left, &top, &line.width,
                                   &line.height, 0);
            widest = std::max(widest, line.width);
            total += line.height;
        }
        boxWidth = widest + 10;
        boxHeight = total + 10;
        measured = true;
    }

    // The box sits 20 pixels right of and below the pointer, moved back inside the content
    // rectangle at the right and bottom, and never to a negative window coordinate.
    int32_t left = windowRect.left + pointer.x + 20, top = windowRect.top + pointer.y + 20;
    int32_t right = left + boxWidth, bottom = top + boxHeight;
    if (right > contentRect.right) {
        const int32_t excess = right - contentRect.right;
        left -= excess;
        right -= excess;
    }
    if (bottom > contentRect.bottom) {
        const int32_t excess = bottom - contentRect.bottom;
        top -= excess;
        bottom -= excess;
    }
    // Done after the right and bottom limits, so a box too large for the content rectangle keeps
    // its left and top edges at 0 or more.
    if (left < 0) {
        right -= left;
        left = 0;
    }
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    left -= windowRect.left;
    right -= windowRect.left;
    top -= windowRect.top;
    bottom -= windowRect.top;

    s_HintBackColor.Resolve();
    engine->SetFillColor(orvel::ColorByte(s_HintBackColor.red), orvel::ColorByte(s_HintBackColor.green),
                         orvel::ColorByte(s_HintBackColor.blue),
                         orvel::ColorByte(s_HintBackColor.alpha * opacity));
    engine->FillRect(float(left), float(top), float(right), float(bottom));

    // The first line's middle, with the divisions done unsigned.
    const uint32_t count = uint32_t(lines.size());
    // The early return for no lines keeps count above zero. Two lines of 16 give a boxHeight of
    // 42, so y starts at 32 / 2 / 2 + 5 = 13 below the top.
    int32_t y = top + int32_t(uint32_t(boxHeight - 10) / count / 2u) + 5;
    const float x = float(left + 5);
    for (const Line& line : lines) {
        if (line.font) context->SetFont(line.font);
        context->SetTextColor(line.colour[0], line.colour[1], line.colour[2], line.colour[3] * opacity);
        context->TextDrawAligned(line.text.c_str(), int(line.text.size()), x, float(y), 2);
        y += line.height;
    }
    opacity = 1.0f;
}

void MouseInfo::Clear() {
    lines.clear();
    measured = false;
    boxWidth = boxHeight = 0;
    opacity = 1.0f;
    fadeTime = 0;
    owner = nullptr;
    lastFirstLine.clear();
    helpContext = 0;
}

std::vector<std::string> MouseInfo::Texts() {
    std::vector<std::string> texts;
    for (const Line& line : lines)
        texts.push_back(line.text);
    return texts;
}
