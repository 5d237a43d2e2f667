#pragma once
// orvel::GridView places its children row by row in rows x columns cells (child k in row
// k / columns, column k mod columns), hidden children included. Column widths and row heights
// come from the weighted layout rule over the children of each column and row. Only the first
// rows x columns children are placed; the rest keep their bounds. Rows and columns below 1 count
// as 1.
#include "orvel/View.h"

namespace orvel {

namespace GridTag {
constexpr uint32_t ColumnSpacing = 0x10030000;
constexpr uint32_t RowSpacing = 0x10030001;
constexpr uint32_t Rows = 0x10030002;
constexpr uint32_t Columns = 0x10030003;
} // namespace GridTag

class GridView : public View {
public:
    using View::View;
    bool SetAttrs(TagList* tags) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;
    void DrawSelf() override;

    int32_t rows = 1;
    int32_t columns = 1;
    int32_t columnSpacing = 0;
    int32_t rowSpacing = 0;
};

template <class... A> GridView* NewGridView(const A&... args) {
    return NewObject<GridView>(args...);
}

} // namespace orvel
