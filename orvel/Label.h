#pragma once
// orvel::Label: a static text, on one line or over several with breaks at characters or at white
// space, placed by a nine-way alignment code. A text hook may rewrite the text before each draw
// (read-outs that change). Captions of dialogs, preference pages and panels.
#include "orvel/Control.h"

namespace orvel {

namespace LabelTag {
constexpr uint32_t MultiLine = 0x10040000; // byte; construction only
constexpr uint32_t WordWrap = 0x10040001;  // byte; construction only
constexpr uint32_t AutoWidth = 0x10040002; // byte; default: not word wrap
constexpr uint32_t Alignment =
    0x10020019; // high nibble 0 left, 1 centre, 2 right; low 1 top, 2 middle, 3 bottom
constexpr uint32_t TextHook = 0x60040000;   // pointer to a Hook; construction only
constexpr uint32_t HookBuffer = 0x60040001; // in the text hook's list: the StrBuf to rewrite
} // namespace LabelTag

class Label : public Control {
public:
    // Reads the construction-only tags; the label is one line of its font high.
    explicit Label(TagList* creation = nullptr);
    // The View's tags, then the widths again when the list holds the auto-width flag, the title or
    // the font (so the label's width wins over a preferred width of the same list).
    bool SetAttrs(TagList* tags) override;
    void DrawSelf() override;

    // The number of bytes of the line that starts at text, for the given width in pixels, with the
    // view's font already selected on the context; whole UTF-8 characters only. A line holds at
    // least one character unless it starts at the end of the text or at "\n". lineHeight receives
    // the measured height of the line.
    size_t LineLength(const char* text, int32_t limit, int32_t& lineHeight);

    bool multiLine = false;
    bool wordWrap = false;
    bool autoWidth = true;
    int32_t alignment = 2;
    Hook textHook;

private:
    void UpdateSize();
};

// Where a text with the alignment code is anchored in the view: 4 pixels inside its left, top,
// right or bottom edge, or at its middle (vertical 0 counts as top).
void TextAnchor(const View* view, int32_t alignment, float& anchorX, float& anchorY);

template <class... A> Label* NewLabel(const A&... args) {
    return NewObject<Label>(args...);
}

} // namespace orvel
