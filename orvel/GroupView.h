#pragma once
// orvel::GroupView lays its shown children out in a row (orientation 0, HGroup) or a column
// (orientation 1, VGroup) with the weighted layout rule; hidden children take no space and keep
// their bounds. Its size hints sum the children's along the main axis.
#include "orvel/View.h"

namespace orvel {

namespace GroupTag {
constexpr uint32_t Spacing = 0x10030000; // pixels between neighbouring children
} // namespace GroupTag

class GroupView : public View {
public:
    using View::View;
    bool SetAttrs(TagList* tags) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;
    // The View's background and border, then the title colour becomes the current colour.
    void DrawSelf() override;
    virtual void SetOrientation(int32_t newOrientation);
    virtual int32_t GetOrientation();

    int32_t orientation = 0; // 0 a row, 1 a column
    int32_t spacing = 0;
};

class HGroup : public GroupView {
public:
    explicit HGroup(TagList* creation = nullptr) : GroupView(creation) { orientation = 0; }
};

class VGroup : public GroupView {
public:
    explicit VGroup(TagList* creation = nullptr) : GroupView(creation) { orientation = 1; }
};

template <class... A> HGroup* NewHGroup(const A&... args) {
    return NewObject<HGroup>(args...);
}
template <class... A> VGroup* NewVGroup(const A&... args) {
    return NewObject<VGroup>(args...);
}

// The last steps of a container's size hints: its own limits and weight, then the room its
// margins and borders take, then its own preferred size as the least.
void FinishContainerHints(View* view, SizeHints& hints);

// Sets the draw context's colour and text colour to the view's title colour (hot when IsHot).
void UseTitleColor(View* view);

} // namespace orvel
