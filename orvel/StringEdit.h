#pragma once
// orvel::StringEdit: the toolkit's text entry field, single-line or multi-line, drawn with the
// view's font through the current engine. It has a caret, a selection made with Shift and the
// mouse, word-wise caret moves with Ctrl, cut, copy and paste through the process clipboard, a
// password mode that shows and measures one "*" per character, and a vertical scroll bar child in
// multi-line mode. It reports through three hooks: focus lost, text changed, Enter pressed (in
// single-line mode).
//
// Text is UTF-8. Columns are byte offsets into a line, but they only ever stand at the start of a
// character: every caret move, deletion, mouse position and selection steps over whole
// characters. A word character is an ASCII letter or digit, or "_"; no other character is one.
// Typed keys insert only the characters 32 to 127; other text comes in by paste or InsertText.
//
// Built with NewStringEdit (construct, Setup, SetAttrs, reference count 0). The editor's own tags
// are read at construction only. Main thread only.
#include "orvel/Control.h"

#include <cstdint>
#include <string>
#include <vector>

class DrawContext;
class StrBuf;

namespace orvel {

class ScrollBar;

namespace StringEditTag {
constexpr uint32_t MultiLine = 0x10040000;     // bool: Enter splits lines, a scroll bar is made
constexpr uint32_t Password = 0x10040001;      // bool: shown as "*", never copied
constexpr uint32_t FocusLostHook = 0x60040000; // Hook pointer, copied
constexpr uint32_t ChangeHook = 0x60040001;    // Hook pointer, copied
constexpr uint32_t EnterHook = 0x60040002;     // Hook pointer, copied
} // namespace StringEditTag

// A place in the text: a byte column at a character start, and a line.
struct TextPos {
    int32_t column = 0, line = 0;
    bool operator==(const TextPos&) const = default;
};

class StringEdit : public Control {
public:
    explicit StringEdit(TagList* creation);
    ~StringEdit() override;

    // ---- The text
    // Deletes the selection, then inserts text at the caret; each "\n" splits the caret line
    // (also in single-line mode), "\r" is kept as an ordinary character. Leaves the caret after
    // the text with the selection collapsed there. Does not call the change hook.
    void InsertText(const char* text);
    // The whole text, lines joined by "\n", no "\n" after the last.
    void GetText(StrBuf& out) const;
    std::string GetText() const;
    // Selects from start to end, stored in order; the caret goes to the later point. A start of
    // (-1, -1) selects the whole text (end is then ignored). Points outside the text are clamped
    // into it, and columns inside a character move to its start.
    void SetSelection(TextPos start, TextPos end);
    // Removes the selected text; the caret and the collapsed selection go to its start.
    void DeleteSelection();
    // Removes the character at (column, line); at the end of a line joins the next line to it;
    // at or past the end of the last line (or outside the text) does nothing.
    void DeleteCharAt(int32_t column, int32_t line);
    // Scrolls so that the caret lies inside the text box, with a margin of up to 15 pixels at the
    // sides; nothing while the editor is not open.
    void EnsureCaretVisible();
    // The scroll bar's hook: scrolls to the whole line the bar's position names.
    static intptr_t ScrollBarHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);

    // ---- View
    void SetSize(int32_t w, int32_t h) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool LeftDoubleClick(uint32_t modifiers) override;
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override;
    void CaptureLost() override;
    void FocusLost() override;
    void Notify(uint32_t counter) override;

    // ---- Measuring (the view's font, or the mask in password mode)
    // Pixel width of the first `column` bytes of a line; 0 for none.
    int32_t WidthOf(int32_t line, int32_t column);
    // The largest column (at a character start) of the line whose width is at most x.
    int32_t ColumnAt(int32_t line, int32_t x);
    TextPos Caret() const { return {caretColumn, caretLine}; }
    TextPos SelectionAnchor() const { return anchor; }
    TextPos SelectionEnd() const { return selectionEnd; }
    bool HasSelection() const { return !(anchor == selectionEnd); }
    int32_t LineCount() const { return int32_t(lines.size()); }

    std::vector<std::string> lines; // at least one; no line breaks inside
    int32_t lineHeight = 1;         // text height of " " plus 2
    int32_t caretColumn = 0, caretLine = 0;
    int32_t caretX = 0; // width before the caret; the x that Up and Down keep
    TextPos anchor, selectionEnd;
    int32_t textWidth = 0; // the view's width less a shown scroll bar
    int32_t scrollX = 0, scrollY = 0;
    bool multiLine = false, password = false, dragging = false;
    uint32_t blinkCounter = 0;      // 0 to 9; the caret shows below 5
    ScrollBar* scrollBar = nullptr; // child in multi-line mode, else null
    Hook focusLostHook, changeHook, enterHook;

private:
    DrawContext* Measurer();
    int32_t Width(const char* text, int32_t bytes);
    // The column of every character start of a line, and the line's length last.
    std::vector<int32_t> CharacterStarts(int32_t line) const;
    // The index of the first of those columns whose width exceeds limit (their count if none).
    size_t FirstWiderThan(int32_t line, const std::vector<int32_t>& starts, int32_t limit);
    int32_t NextColumn(int32_t line, int32_t column) const;
    int32_t PrevColumn(int32_t line, int32_t column) const;
    int32_t SnapColumn(int32_t line, int32_t column) const;
    TextPos Clamp(TextPos at) const;
    void SnapCaret();
    void MeasureCaret();
    void SplitCaretLine();
    void UpdateScrollBar();
    void PullBackVertical();
    void MoveEnd(uint32_t modifiers);
    void EditEnd();
    void CollapseSelection();
    std::string SelectedText() const;
    void WordLeft();
    void WordRight();
    bool IsWordAt(int32_t line, int32_t column) const;

    std::string mask; // "*" per character, for measuring and drawing in password mode
};

template <class... A> StringEdit* NewStringEdit(const A&... args) {
    return NewObject<StringEdit>(args...);
}

} // namespace orvel
