/*
 * Places children in a fixed grid of cells and derives the container's own size limits from them.
 * SetBounds and GetSizeHints both start from Measure, which folds the children's hints into limits
 * for each column and row. SetBounds then turns these into pixel sizes with one ViewLayout call
 * per axis, while GetSizeHints adds them up and leaves borders and the view's own limits to
 * FinishContainerHints. Nothing measured is kept between calls, so the children are asked again
 * each time.
 */
#include "orvel/GridView.h"

#include "orvel/GroupView.h"
#include "orvel/ViewLayout.h"

#include <algorithm>
#include <vector>

namespace orvel {

namespace {

// The limits and weight of each column and row, over the children that have a cell.
struct Tracks {
    std::vector<int32_t> columnMin, columnMax, rowMin, rowMax;
    std::vector<float> columnWeight, rowWeight;
    int32_t preferredWidthSum = 0, preferredHeightSum = 0;
};

// Both counts must be at least 1, which the two callers ensure with std::max: columns is a divisor
// here, and a negative count would turn into a huge size_t.
Tracks Measure(GridView* grid, int32_t rows, int32_t columns) {
    Tracks t;
    t.columnMin.assign(size_t(columns), 0);
    // A column without children keeps the range 0 to 1000000 and weight 0.
    t.columnMax.assign(size_t(columns), 1000000);
    t.columnWeight.assign(size_t(columns), 0.0f);
    t.rowMin.assign(size_t(rows), 0);
    t.rowMax.assign(size_t(rows), 1000000);
    t.rowWeight.assign(size_t(rows), 0.0f);
    const size_t cells = size_t(rows) * size_t(columns);
    for (size_t k = 0; k < grid->children.size() && k < cells; ++k) {
        SizeHints h;
        grid->children[k]->GetSizeHints(h);
        const size_t r = k / size_t(columns), c = k % size_t(columns);
        // A track has to suit each child in it, so the largest minimum and the smallest maximum
        // win, while weights add up. Minimums of 20 and 35 with maximums of 100 and 80 give a
        // column of 35 to 80.
        t.columnMin[c] = std::max(t.columnMin[c], h.minWidth);
        t.columnMax[c] = std::min(t.columnMax[c], h.maxWidth);
        t.columnWeight[c] += h.weight;
        t.rowMin[r] = std::max(t.rowMin[r], h.minHeight);
        t.rowMax[r] = std::min(t.rowMax[r], h.maxHeight);
        t.rowWeight[r] += h.weight;
        t.preferredWidthSum += h.preferredWidth;
        t.preferredHeightSum += h.preferredHeight;
    }
    return t;
}

} // namespace

bool GridView::SetAttrs(TagList* tags) {
    if (tags) {
        columnSpacing = tags->GetInt(GridTag::ColumnSpacing, columnSpacing);
        rowSpacing = tags->GetInt(GridTag::RowSpacing, rowSpacing);
        columns = tags->GetInt(GridTag::Columns, columns);
        rows = tags->GetInt(GridTag::Rows, rows);
    }
    return View::SetAttrs(tags);
}

void GridView::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    // The base call comes first because the inner size and the origin below are read from the
    // view's own fields.
    View::SetBounds(newX, newY, w, h);
    const int32_t rowCount = std::max(rows, 1), columnCount = std::max(columns, 1);
    Tracks t = Measure(this, rowCount, columnCount);
    const BorderInsets borders = GetBorderInsets(this);
    const int32_t innerWidth = width - ContainerInset(this, borders, 0) - ContainerInset(this, borders, 2);
    const int32_t innerHeight = height - ContainerInset(this, borders, 1) - ContainerInset(this, borders, 3);
    std::vector<int32_t> columnWidths(static_cast<size_t>(columnCount)),
        rowHeights(static_cast<size_t>(rowCount));
    ViewLayout(columnCount, innerWidth, columnSpacing, t.columnMin.data(), t.columnMax.data(),
               t.columnWeight.data(), columnWidths.data());
    ViewLayout(rowCount, innerHeight, rowSpacing, t.rowMin.data(), t.rowMax.data(), t.rowWeight.data(),
               rowHeights.data());
    // Unlike a group, the grid's own margins are kept free in the inner size only.
    const int32_t x0 = x + borders.margin[0] + borders.fill[0];
    const int32_t y0 = y + borders.margin[1] + borders.fill[1];
    size_t k = 0;
    int32_t cy = y0;
    for (int32_t r = 0; r < rowCount && k < children.size(); ++r) {
        int32_t cx = x0;
        for (int32_t c = 0; c < columnCount && k < children.size(); ++c, ++k) {
            children[k]->SetBounds(cx, cy, columnWidths[size_t(c)], rowHeights[size_t(r)]);
            // With x0 at 10, widths of 40 and 60 and a spacing of 5, the cells start at 10 and 55.
            cx += columnWidths[size_t(c)] + columnSpacing;
        }
        cy += rowHeights[size_t(r)] + rowSpacing;
    }
}

void GridView::GetSizeHints(SizeHints& hints) {
    const int32_t rowCount = std::max(rows, 1), columnCount = std::max(columns, 1);
    Tracks t = Measure(this, rowCount, columnCount);
    auto sum = [](const std::vector<int32_t>& v) {
        int32_t total = 0;
        for (int32_t value : v)
            total += value;
        return total;
    };
    // Gaps lie only between tracks: 3 columns with a spacing of 4 take 8 pixels, a single column
    // none.
    const int32_t columnGaps = (columnCount - 1) * columnSpacing, rowGaps = (rowCount - 1) * rowSpacing;
    SizeHints& h = hints;
    h.minWidth = columnGaps + sum(t.columnMin);
    h.maxWidth = columnGaps + sum(t.columnMax);
    h.preferredWidth = (columnGaps + t.preferredWidthSum) / rowCount;
    h.minHeight = rowGaps + sum(t.rowMin);
    h.maxHeight = rowGaps + sum(t.rowMax);
    h.preferredHeight = (rowGaps + t.preferredHeightSum) / columnCount;
    FinishContainerHints(this, h);
}

void GridView::DrawSelf() {
    View::DrawSelf();
    UseTitleColor(this);
}

} // namespace orvel
