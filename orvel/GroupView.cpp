/*
 * Arranges the shown children one after another along one axis, and supplies two helpers that the
 * grid uses too. SetBounds collects the children's main-axis hints, lets ViewLayout split the
 * inner length and then places each child; GetSizeHints folds the same hints into the group's own
 * and ends with FinishContainerHints. Both must skip hidden children alike, or the reported size
 * would not match the layout.
 */
#include "orvel/GroupView.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/ViewLayout.h"

#include <algorithm>
#include <vector>

namespace orvel {

void UseTitleColor(View* view) {
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    const float* c = view->IsHot() ? view->titleHotColor : view->titleColdColor;
    CurrentEngine->Context()->SetColor(c[0], c[1], c[2], c[3]);
    CurrentEngine->Context()->SetTextColor(c[0], c[1], c[2], c[3]);
}

void FinishContainerHints(View* view, SizeHints& h) {
    // The view's own limits apply to the content, before the insets are added. A content minimum
    // of 80 under a view minimum of 100, with insets of 6 on either side, reports 112.
    h.minWidth = std::max(h.minWidth, view->minWidth);
    h.maxWidth = std::min(h.maxWidth, view->maxWidth);
    h.minHeight = std::max(h.minHeight, view->minHeight);
    h.maxHeight = std::min(h.maxHeight, view->maxHeight);
    // Replaces any weight gathered from the children, which counts only inside the container.
    h.weight = view->weight;
    const BorderInsets borders = GetBorderInsets(view);
    const int32_t horizontal = ContainerInset(view, borders, 0) + ContainerInset(view, borders, 2);
    const int32_t vertical = ContainerInset(view, borders, 1) + ContainerInset(view, borders, 3);
    h.minWidth += horizontal, h.maxWidth += horizontal, h.preferredWidth += horizontal;
    h.minHeight += vertical, h.maxHeight += vertical, h.preferredHeight += vertical;
    // Compared after the insets, so the view's preferred size is an outer size: content of 90 plus
    // 12 of insets gives way to 120.
    h.preferredWidth = std::max(h.preferredWidth, view->preferredWidth);
    h.preferredHeight = std::max(h.preferredHeight, view->preferredHeight);
}

bool GroupView::SetAttrs(TagList* tags) {
    if (tags) spacing = tags->GetInt(GroupTag::Spacing, spacing);
    return View::SetAttrs(tags);
}

void GroupView::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    const bool row = orientation == 0;
    // Entry i of the arrays below belongs to placed[i], not children[i], since hidden children
    // leave no entry.
    std::vector<View*> placed;
    std::vector<int32_t> minimums, maximums, sizes;
    std::vector<float> weights;
    for (View* child : children) {
        if (!child->shown) continue;
        SizeHints hints;
        child->GetSizeHints(hints);
        placed.push_back(child);
        minimums.push_back(row ? hints.minWidth : hints.minHeight);
        maximums.push_back(row ? hints.maxWidth : hints.maxHeight);
        weights.push_back(hints.weight);
    }
    const BorderInsets borders = GetBorderInsets(this);
    const int32_t innerWidth = width - ContainerInset(this, borders, 0) - ContainerInset(this, borders, 2);
    const int32_t innerHeight = height - ContainerInset(this, borders, 1) - ContainerInset(this, borders, 3);
    sizes.resize(placed.size());
    ViewLayout(int32_t(placed.size()), row ? innerWidth : innerHeight, spacing, minimums.data(),
               maximums.data(), weights.data(), sizes.data());
    // The borders' Padding is kept free in the inner size but not added to the origin.
    const int32_t x0 = x + marginLeft + borders.margin[0] + borders.fill[0];
    const int32_t y0 = y + marginTop + borders.margin[1] + borders.fill[1];
    int32_t at = row ? x0 : y0;
    for (size_t i = 0; i < placed.size(); ++i) {
        // Across the axis each child is handed the whole inner extent, whatever its cross limits
        // say.
        if (row)
            placed[i]->SetBounds(at, y0, sizes[i], innerHeight);
        else
            placed[i]->SetBounds(x0, at, innerWidth, sizes[i]);
        at += sizes[i] + spacing;
    }
}

void GroupView::GetSizeHints(SizeHints& hints) {
    const bool row = orientation == 0;
    int32_t k = 0;
    // Main axis: sums. Cross axis: the tightest limits and the mean preferred size.
    int32_t mainMin = 0, mainMax = 0, mainPreferred = 0;
    // The cross limits start from the group's own, but the main sums start from 0, so a group with
    // no shown child has a main maximum of 0 before the insets.
    int32_t crossMin = row ? minHeight : minWidth, crossMax = row ? maxHeight : maxWidth, crossPreferred = 0;
    for (View* child : children) {
        if (!child->shown) continue;
        SizeHints c;
        child->GetSizeHints(c);
        ++k;
        mainMin += row ? c.minWidth : c.minHeight;
        mainMax += row ? c.maxWidth : c.maxHeight;
        mainPreferred += row ? c.preferredWidth : c.preferredHeight;
        crossMin = std::max(crossMin, row ? c.minHeight : c.minWidth);
        crossMax = std::min(crossMax, row ? c.maxHeight : c.maxWidth);
        crossPreferred += row ? c.preferredHeight : c.preferredWidth;
    }
    // A single child has no gap and is its own mean, and a count of zero must not reach the
    // division. Three children preferring 20, 30 and 40 along the axis with a spacing of 5 give
    // 100.
    if (k > 1) {
        const int32_t gaps = (k - 1) * spacing;
        mainMin += gaps;
        mainMax += gaps;
        mainPreferred += gaps;
        crossPreferred /= k;
    }
    SizeHints& h = hints;
    h.minWidth = row ? mainMin : crossMin;
    h.maxWidth = row ? mainMax : crossMax;
    h.preferredWidth = row ? mainPreferred : crossPreferred;
    h.minHeight = row ? crossMin : mainMin;
    h.maxHeight = row ? crossMax : mainMax;
    h.preferredHeight = row ? crossPreferred : mainPreferred;

    FinishContainerHints(this, h);
}

void GroupView::DrawSelf() {
    View::DrawSelf();
    UseTitleColor(this);
}

// Only stores the value; it takes effect when the hints and bounds are next worked out.
void GroupView::SetOrientation(int32_t newOrientation) {
    orientation = newOrientation;
}

int32_t GroupView::GetOrientation() {
    return orientation;
}

} // namespace orvel
