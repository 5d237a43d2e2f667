#pragma once
// The script editor control: a text editor with styles, markers, annotations and Lua colouring
// that the script panes drive with numbered messages (EditorMessages.h) through Send. It has no
// native window of its own: a pane makes it for its Window, places it, hands it the pointer's input
// (HandleMouse) and draws it; its keys come from the application's input step (HandleKeys) while
// it has the keyboard focus. Main thread only. The pane owns the control and keeps it no longer
// than its window; the direct pointer and function stay valid while it lives.
#include "EditorDocument.h"
#include "EditorMessages.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class DrawContext;
class Engine2D;

// The editing keys the control takes, each with Shift where it extends the selection.
enum class EditorKey {
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    DocumentStart, // Ctrl+Home
    DocumentEnd,   // Ctrl+End
    WordLeft,      // Ctrl+Left
    WordRight,     // Ctrl+Right
    Backspace,
    Delete,
    Enter,
    Tab,
    SelectAll, // Ctrl+A
    Copy,      // Ctrl+C
    Cut,       // Ctrl+X
    Paste,     // Ctrl+V
    Undo,      // Ctrl+Z
    Redo,      // Ctrl+Y
};

struct EditorStyle {
    uint32_t fore = 0x000000; // 0xBBGGRR
    uint32_t back = 0xFFFFFF;
    int size = 8; // points
    std::string font = "Consolas";
    bool eolFilled = false;
};

struct EditorMarkerLook {
    int symbol = SC_MARK_CIRCLE;
    uint32_t fore = 0x000000;
    uint32_t back = 0xFFFFFF;
};

struct EditorMargin {
    int type = SC_MARGIN_SYMBOL;
    int width = 0;
};

// The plain function SCI_GETDIRECTFUNCTION answers: it sends to the control SCI_GETDIRECTPOINTER
// answered. A pointer that is not a live control answers 0.
using EditorDirectFunction = intptr_t (*)(void* control, unsigned message, uintptr_t wParam, intptr_t lParam);

class EditorControl final : public KeyboardControl {
public:
    explicit EditorControl(Window* window = nullptr);
    ~EditorControl();
    EditorControl(const EditorControl&) = delete;
    EditorControl& operator=(const EditorControl&) = delete;

    // Answers a message by its published meaning; any other message answers 0 and changes nothing.
    // Pointers in wParam/lParam are the caller's buffers and texts (zero-terminated unless a length
    // comes with them).
    intptr_t Send(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    static intptr_t DirectFunction(void* control, unsigned message, uintptr_t wParam, intptr_t lParam);

    // Keyboard editing, as the key handling of the window hands it on. A typed code point from 32
    // on is inserted as UTF-8 in place of the selection; a run of typed characters is one undo step.
    void TypeCharacter(uint32_t codePoint);
    void DoKey(EditorKey key, bool shift = false);

    // Selection: the anchor stays, the caret moves; both are byte offsets at character starts.
    size_t Caret() const { return caret_; }
    size_t Anchor() const { return anchor_; }
    void SetSelection(size_t anchor, size_t caret);
    size_t SelectionStart() const { return std::min(anchor_, caret_); }
    size_t SelectionEnd() const { return std::max(anchor_, caret_); }

    // Pixel widths of UTF-8 text in a font of the given pixel height. Until a pane sets the
    // device's measure, every character is taken as 0.6 of the height, rounded up.
    using TextMeasure = std::function<int(int pixelSize, std::string_view text)>;
    void SetTextMeasure(TextMeasure measure) { measure_ = std::move(measure); }
    // The font's pixel height for a style: its point size at 96 dots per inch, rounded.
    int PixelSize(int style) const;
    int LineHeight() const;

    // The clipboard behind Ctrl+C, Ctrl+X and Ctrl+V: the process's text clipboard (the desktop's
    // while a window is open) unless other functions are set here.
    void SetClipboard(std::function<std::string()> get, std::function<void(const std::string&)> set);

    // Placing and drawing. Place sets the rectangle (window pixels) the control covers; Draw paints
    // it through the pane's engine and draw context, clipped to that rectangle: the margins, the
    // style runs of the visible lines, the selection, the caret (while focused, on for 500 ms
    // of every second of nowMs), the visible annotations and the scroll bars. Draw also makes the
    // context the measure of TEXTWIDTH and of positions, so the context must outlive the control.
    // surfaceX and surfaceY are the window position of the surface's top-left corner (a pane's
    // own surface starts at the pane).
    void Place(int x, int y, int width, int height);
    void Draw(Engine2D& engine, DrawContext& context, uint64_t nowMs, int surfaceX = 0, int surfaceY = 0);
    int PlacedX() const { return placeX_; }
    int PlacedY() const { return placeY_; }
    int PlacedWidth() const { return placeWidth_; }
    int PlacedHeight() const { return placeHeight_; }
    // Input from the control's window. HandleMouse takes the pointer's input while the pointer is
    // over the pane: a left click inside gives the control the keyboard focus and places the caret
    // (a double click selects a word, a drag selects), the wheel scrolls 3 lines a step.
    // HandleKeys, while the control has the keyboard focus, takes the typed characters in order and
    // the editing keys (EditorKey) with Window::KeyHit, which consumes them; every other key stays
    // in the window for the pane. TakeKeys does the same without asking for the focus (for a
    // window that routes its keys here). Both answer whether they took a key.
    void HandleMouse();
    bool HandleKeys() override;
    bool TakeKeys();
    // The control has the keyboard focus: its window has the desktop's focus and names the control
    // as its focused control. The caret is drawn only then.
    bool HasFocus() const;
    void TakeFocus();
    Window* GetWindow() const { return window_; }
    // The document position under a point of the window (clamped into the visible text).
    size_t PositionAtPoint(int x, int y) const;
    // The display rows of a document line: the position each starts at (one row unless wrapping).
    std::vector<size_t> RowStarts(size_t line) const;
    // The x of a byte position on its line relative to the text area's left edge, with tabs
    // expanded (before horizontal scrolling), and the position nearest a text-area x on a line.
    int ColumnX(size_t line, size_t position) const;
    size_t PositionAtX(size_t line, int x) const;
    // The left edge of the text area (the sum of the margin widths) and the scroll bar thickness.
    int MarginsWidth() const;
    static constexpr int kScrollBarSize = 12;

    const EditorDocument& Document() const { return document_; }
    const EditorStyle& Style(int style) const { return styles_[style & 0xFF]; }
    const EditorMarkerLook& MarkerLook(int marker) const { return markerLooks_[marker & 31]; }
    const EditorMargin& Margin(int margin) const { return margins_[margin]; }
    size_t FirstVisibleLine() const { return firstVisibleLine_; }
    void SetVisibleLines(size_t lines) { visibleLines_ = lines > 0 ? lines : 1; }

private:
    struct EditAction {
        bool insert;
        size_t position;
        std::string bytes;
    };
    struct UndoStep {
        std::vector<EditAction> actions;
        bool typing = false;
    };

    bool SetText(const char* text);
    void BeginStep(bool typing);
    void Insert(size_t position, std::string_view bytes);
    void Remove(size_t position, size_t length);
    void ApplyInsert(size_t position, std::string_view bytes);
    void ApplyRemove(size_t position, size_t length);
    void ReplaceSelection(std::string_view bytes, bool typing);
    void Restyle(size_t firstLine, size_t lastLine);
    void Undo();
    void Redo();
    void MoveCaret(size_t position, bool extend);
    size_t CharLeft(size_t position) const;
    size_t CharRight(size_t position) const;
    size_t VerticalMove(size_t position, long lines) const;
    // The position nearest x (pixels from the row's left edge) on a display row of a line.
    size_t PositionInRow(size_t line, const std::vector<size_t>& starts, size_t row, int x) const;
    size_t WordLeft(size_t position) const;
    size_t WordRight(size_t position) const;
    void ScrollToCaret();
    void ScrollBy(long lines);
    size_t RowsOfLine(size_t line) const; // display rows with the visible annotation lines
    int WrapWidth() const;                // 0: no wrapping
    int AnnotationIndent(size_t line) const;
    void SelectWordAt(size_t position);
    bool ValidLine(uintptr_t line) const { return line < document_.LineCount(); }

    EditorDocument document_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    bool readOnly_ = false;

    std::vector<UndoStep> steps_;
    size_t applied_ = 0;     // steps_[0, applied_) are in the text; the rest can be redone
    long savePoint_ = 0;     // applied_ when last saved; -1 once that state cannot come back
    bool typingRun_ = false; // the last step is typing that the next typed character may extend

    EditorStyle styles_[STYLE_COUNT];
    bool selForeSet_ = false, selBackSet_ = false;
    uint32_t selFore_ = 0x000000, selBack_ = 0xC0C0C0;
    size_t stylingPosition_ = 0;
    EditorMarkerLook markerLooks_[MARKER_COUNT];
    EditorMargin margins_[MARGIN_COUNT] = {
        {SC_MARGIN_NUMBER, 0}, {SC_MARGIN_SYMBOL, 16}, {SC_MARGIN_SYMBOL, 0}};
    int annotationVisible_ = 0;
    int wrapMode_ = 0;
    bool hScrollBar_ = true, vScrollBar_ = true;
    int caretWidth_ = 1;
    uint32_t caretFore_ = 0x000000;
    int tabWidth_ = 8;
    int lexer_ = SCLEX_CONTAINER;
    std::set<std::string, std::less<>> keywords_;
    intptr_t bufferedDraw_ = 1, technology_ = 0, cursor_ = -1, hotspotSingleLine_ = 1;

    void DrawPlaced(Engine2D& engine, DrawContext& context, uint64_t nowMs);
    int TextWidth(int style, std::string_view text) const;
    static void DrawMarker(Engine2D& engine, const EditorMarkerLook& look, int cx, int cy, int size);
    int TabStopWidth() const;

    int placeX_ = 0, placeY_ = 0, placeWidth_ = 0, placeHeight_ = 0;
    Window* window_ = nullptr;
    bool selecting_ = false; // a left press inside: a drag moves the caret
    int xOffset_ = 0;        // pixels the text is scrolled to the left

    size_t firstVisibleLine_ = 0;
    size_t visibleLines_ = 30;
    TextMeasure measure_;
    std::function<std::string()> getClipboard_;
    std::function<void(const std::string&)> setClipboard_;
};
