/*
 * Edits text held as a list of UTF-8 lines, with the caret and both selection ends given as a line
 * and a byte column. Keys and mouse move the caret or change the lines; the caret's column is then
 * snapped to a character start and measured, and the view scrolls to show it. scrollX and scrollY
 * are in pixels, while the scroll bar of a multi-line editor counts lines, and ScrollBarHook
 * converts between them. An edit by key ends with the change hook, after the caret and the
 * selection are settled.
 */
#include "orvel/StringEdit.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/ScrollBar.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/StrBuf.h"
#include "script/util/UtilOps.h"
#include "script/util/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel {

namespace {

// Shared by the editors, which hold the Border objects inside; a newly loaded skin changes those
// objects in place.
SkinBorder s_EditBorderCold("StringEdit.Border.Cold");
SkinBorder s_EditBorderHot("StringEdit.Border.Hot");

using ScrollBarTag::Page;
using ScrollBarTag::Position;
using ScrollBarTag::Range;
constexpr int32_t kBarWidth = 12;

constexpr uint32_t kShift = 1, kCtrl = 2;
constexpr uint32_t kCursorText = 10;

// The insets of the text box inside the view, and the rows kept free below it.
constexpr int32_t kInset = 4;
constexpr int32_t kVerticalRoom = 6;

// Bytes of 128 and up are not word bytes, so a character outside ASCII ends a word for Ctrl+Left
// and Ctrl+Right.
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Rounds up: 21 over 10 gives 30 / 10 = 3, and 20 over 10 gives 29 / 10 = 2.
int32_t CeilDiv(int32_t a, int32_t b) {
    return (a + b - 1) / b; // a >= 0, b > 0
}

} // namespace

StringEdit::StringEdit(TagList* creation) : Control(creation) {
    // There is at least one line at any time, even for empty text. Clamp, lines.back() and the
    // caret rely on it.
    lines.emplace_back();
    textWidth = width;
    if (DrawContext* dc = Measurer()) {
        dc->SetFont(font);
        int32_t h = 0;
        dc->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &h, 0);
        // At least 1, because scrolling and hit tests divide by it. A measured height of 16 gives
        // rows of 18 and a minimum height of 26, which leaves 26 - 6 = 20 for text, enough for one
        // row.
        lineHeight = std::max(h + 2, 1);
        minHeight = preferredHeight = h + 10;
    } else {
        lineHeight = 2;
        minHeight = preferredHeight = 10;
    }
    if (creation) {
        multiLine = creation->GetBool(StringEditTag::MultiLine, false);
        password = creation->GetBool(StringEditTag::Password, false);
    }
    if (multiLine) {
        // A local hook will do, as ScrollBar::Setup copies it. The bar starts hidden with page
        // equal to range; UpdateScrollBar gives it real values once there are lines and a size.
        Hook hook{this, &StringEdit::ScrollBarHook, 0, nullptr};
        scrollBar =
            NewScrollBar(ViewTag::Shown, false, ScrollBarTag::Orientation, 1, ScrollBarTag::WholeSteps, true,
                         Range, 1.0, Page, 1.0, Position, 0.0, ScrollBarTag::Hook, &hook, 0);
        AddChild(scrollBar);
        scrollBar->SetSize(kBarWidth, 0);
    }
    if (creation) {
        using namespace StringEditTag;
        // The order of the tags must match the order of the members below. A tag that is not given
        // leaves its hook as it was built.
        const uint32_t tags[3] = {FocusLostHook, ChangeHook, EnterHook};
        Hook* hooks[3] = {&focusLostHook, &changeHook, &enterHook};
        for (int i = 0; i < 3; ++i)
            if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(tags[i], nullptr)))
                *hooks[i] = *hook;
    }
    s_EditBorderCold.Resolve();
    s_EditBorderHot.Resolve();
    borderCold = s_EditBorderCold.border;
    borderHot = s_EditBorderHot.border;
}

StringEdit::~StringEdit() = default;

// ---- Measuring -----------------------------------------------------------------------------------

DrawContext* StringEdit::Measurer() {
    // Falls back to CurrentEngine, so text can be measured before the view is in a window. With no
    // engine or context the result is null and Width answers 0.
    Engine2D* engine = window && window->drawEngine ? window->drawEngine : CurrentEngine;
    return engine ? engine->Context() : nullptr;
}

int32_t StringEdit::Width(const char* text, int32_t bytes) {
    if (bytes <= 0) return 0;
    DrawContext* dc = Measurer();
    if (!dc) return 0;
    dc->SetFont(font);
    int32_t w = 0;
    if (password) {
        // One "*" per character of the measured bytes.
        int32_t count = 0;
        // Counts characters, not bytes, so a two-byte letter is measured as one star, just as
        // DrawSelf shows it.
        for (const char* p = text; p < text + bytes; p = NextUtf8Char(p))
            ++count;
        // The mask only grows and is shared with DrawSelf; callers pass the count, so a longer
        // mask does no harm.
        if (int32_t(mask.size()) < count) mask.assign(size_t(count), '*');
        dc->TextRectangle(mask.c_str(), count, 0, 0, nullptr, nullptr, &w, nullptr, 0);
    } else {
        dc->TextRectangle(text, bytes, 0, 0, nullptr, nullptr, &w, nullptr, 0);
    }
    return w;
}

int32_t StringEdit::WidthOf(int32_t line, int32_t column) {
    if (line < 0 || line >= LineCount()) return 0;
    const std::string& text = lines[size_t(line)];
    return Width(text.c_str(), std::min(column, int32_t(text.size())));
}

// Lists the byte offset of each character and, last, the line's length: "aé" gives {0, 1, 3}, and
// an empty line gives {0}. The final entry lets a search land behind the last character.
std::vector<int32_t> StringEdit::CharacterStarts(int32_t line) const {
    const std::string& text = lines[size_t(line)];
    std::vector<int32_t> starts{0};
    for (const char* p = text.c_str(); *p;) {
        p = NextUtf8Char(p);
        starts.push_back(int32_t(p - text.c_str()));
    }
    return starts;
}

// Returns an index into starts, not a column, and starts.size() when the whole line fits within
// the limit. A password is measured as stars here too, because WidthOf goes through Width.
size_t StringEdit::FirstWiderThan(int32_t line, const std::vector<int32_t>& starts, int32_t limit) {
    // Widths grow with the column: a binary search measures a long line a few times only.
    return size_t(std::partition_point(starts.begin(), starts.end(),
                                       [&](int32_t column) { return WidthOf(line, column) <= limit; }) -
                  starts.begin());
}

int32_t StringEdit::ColumnAt(int32_t line, int32_t x) {
    if (x <= 0 || line < 0 || line >= LineCount()) return 0;
    const std::vector<int32_t> starts = CharacterStarts(line);
    // The index is at least 1, since column 0 has width 0 and x is above 0. With characters 8 wide
    // and x = 20 the widths run 0, 8, 16, 24: index 3 is the first wider one, so the third
    // character's start at 16 is taken. An x past the text gives the line's length.
    return starts[FirstWiderThan(line, starts, x) - 1];
}

int32_t StringEdit::NextColumn(int32_t line, int32_t column) const {
    const std::string& text = lines[size_t(line)];
    if (column >= int32_t(text.size())) return int32_t(text.size());
    return int32_t(NextUtf8Char(text.c_str() + column) - text.c_str());
}

int32_t StringEdit::PrevColumn(int32_t line, int32_t column) const {
    const std::string& text = lines[size_t(line)];
    if (column <= 0) return 0;
    return int32_t(PrevUtf8Char(text.c_str(), text.c_str() + column) - text.c_str());
}

// Walks from the start of the line, so it agrees with NextColumn on where characters begin even
// among stray bytes. In "aé" column 2 lies inside the second character: the walk reaches 1, sees
// that the next start is 3, and returns 1.
int32_t StringEdit::SnapColumn(int32_t line, int32_t column) const {
    const int32_t length = int32_t(lines[size_t(line)].size());
    if (column <= 0) return 0;
    if (column >= length) return length;
    int32_t at = 0;
    for (int32_t next = NextColumn(line, 0); next <= column; next = NextColumn(line, next)) {
        at = next;
        if (next >= length) break;
    }
    return at;
}

TextPos StringEdit::Clamp(TextPos at) const {
    // The line is clamped first, because snapping the column reads that line.
    at.line = std::clamp(at.line, 0, LineCount() - 1);
    at.column = SnapColumn(at.line, at.column);
    return at;
}

void StringEdit::SnapCaret() {
    // Removing or inserting bytes may join stray bytes on both sides of the caret into one
    // character: the caret then goes to that character's start.
    caretColumn = SnapColumn(caretLine, caretColumn);
}

void StringEdit::MeasureCaret() {
    // caretX is measured from the start of the line, without scrolling. Up and Down do not call
    // this, which lets them aim at the same x from line to line.
    caretX = caretColumn == 0 ? 0 : WidthOf(caretLine, caretColumn);
}

// ---- The text ------------------------------------------------------------------------------------

void StringEdit::SplitCaretLine() {
    // The tail is copied before the insertion, which may move the vector's storage and leave this
    // reference dangling. Callers update the scroll bar and caretX.
    std::string& line = lines[size_t(caretLine)];
    std::string rest = line.substr(size_t(caretColumn));
    line.erase(size_t(caretColumn));
    lines.insert(lines.begin() + caretLine + 1, std::move(rest));
    ++caretLine;
    caretColumn = 0;
}

// Inserts at the caret in place of any selection and splits at each newline. With the caret after
// "x" in "xy", the text "ab\ncd" first gives "xaby", then "xab" and "y", then "cdy", with the
// caret at column 2 of the second line. The change hook is not called here; the paste key calls it
// itself, so filling the field from code is silent.
void StringEdit::InsertText(const char* text) {
    DeleteSelection();
    if (!text) text = "";
    const int32_t countBefore = LineCount();
    for (const char* piece = text;;) {
        const char* stop = std::strchr(piece, '\n');
        const size_t n = stop ? size_t(stop - piece) : std::strlen(piece);
        lines[size_t(caretLine)].insert(size_t(caretColumn), piece, n);
        caretColumn += int32_t(n);
        if (!stop) break;
        SplitCaretLine();
        piece = stop + 1;
    }
    // Before the caret is brought into view, because showing or hiding the bar changes textWidth.
    if (LineCount() != countBefore) UpdateScrollBar();
    SnapCaret();
    CollapseSelection();
    MeasureCaret();
    EnsureCaretVisible();
}

void StringEdit::GetText(StrBuf& out) const {
    out.Set(GetText().c_str());
}

std::string StringEdit::GetText() const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// A start of -1, -1 selects the whole text, whatever the end is. TextPos holds the column first,
// then the line. The two ends may come in either order; they are stored sorted, with the caret at
// the later one.
void StringEdit::SetSelection(TextPos start, TextPos end) {
    if (start.column == -1 && start.line == -1) {
        start = {0, 0};
        end = {int32_t(lines.back().size()), LineCount() - 1};
    }
    start = Clamp(start);
    end = Clamp(end);
    if (end.line < start.line || (end.line == start.line && end.column < start.column)) std::swap(start, end);
    anchor = start;
    selectionEnd = end;
    caretColumn = end.column;
    caretLine = end.line;
}

void StringEdit::DeleteSelection() {
    if (!HasSelection()) return;
    TextPos from = anchor, to = selectionEnd;
    // A selection made backwards has its anchor behind its end, so local copies are put in order
    // first.
    if (to.line < from.line || (to.line == from.line && to.column < from.column)) std::swap(from, to);
    from = Clamp(from);
    to = Clamp(to);
    if (from.line == to.line) {
        lines[size_t(from.line)].erase(size_t(from.column), size_t(to.column - from.column));
    } else {
        std::string& first = lines[size_t(from.line)];
        first.erase(size_t(from.column));
        first += lines[size_t(to.line)].substr(size_t(to.column));
        lines.erase(lines.begin() + from.line + 1, lines.begin() + to.line + 1);
        UpdateScrollBar();
    }
    caretColumn = from.column;
    caretLine = from.line;
    // caretX is not measured here; InsertText and EditEnd do that after the deletion.
    SnapCaret();
    CollapseSelection();
}

// At or past the end of a line this joins the next line to it, and at the end of the last line it
// does nothing. The caret is left alone, so Backspace must move it first.
void StringEdit::DeleteCharAt(int32_t column, int32_t line) {
    if (line < 0 || line >= LineCount() || column < 0) return;
    std::string& text = lines[size_t(line)];
    if (column >= int32_t(text.size())) {
        if (line == LineCount() - 1) return;
        text += lines[size_t(line) + 1];
        lines.erase(lines.begin() + line + 1);
        UpdateScrollBar();
        return;
    }
    // A column inside a character is taken back to its start, so the whole character goes.
    const int32_t at = SnapColumn(line, column);
    text.erase(size_t(at), size_t(NextColumn(line, at) - at));
}

std::string StringEdit::SelectedText() const {
    TextPos from = anchor, to = selectionEnd;
    if (to.line < from.line || (to.line == from.line && to.column < from.column)) std::swap(from, to);
    from = Clamp(from);
    to = Clamp(to);
    if (from.line == to.line)
        return lines[size_t(from.line)].substr(size_t(from.column), size_t(to.column - from.column));
    std::string text = lines[size_t(from.line)].substr(size_t(from.column)) + "\n";
    for (int32_t i = from.line + 1; i < to.line; ++i)
        text += lines[size_t(i)] + "\n";
    text += lines[size_t(to.line)].substr(0, size_t(to.column));
    return text;
}

void StringEdit::CollapseSelection() {
    // Equal ends mean that nothing is selected, and the next Shift move extends from here.
    anchor = selectionEnd = Caret();
}

// ---- Scrolling -----------------------------------------------------------------------------------

void StringEdit::UpdateScrollBar() {
    if (!multiLine || !scrollBar) return;
    // Whole rows that fit: a height of 100 with rows of 18 gives 94 / 18 = 5, so the bar shows
    // from the sixth line on. Page and range are both in lines, so a page click moves by one line
    // less than what is visible.
    const int32_t visible = (height - kVerticalRoom) / lineHeight;
    const bool shows = visible < LineCount();
    scrollBar->SetTags(ViewTag::Shown, shows, Page, double(visible), Range, double(LineCount()), 0);
    textWidth = width - (shows ? scrollBar->width : 0);
}

// Scrolls back when more than a line of room is left below the last line.
void StringEdit::PullBackVertical() {
    // With height 100, scrollY 90, rows of 18 and 8 lines the spare room is 100 + 90 - 144 - 6 =
    // 40, which is two rows, so scrollY becomes 54. Moving by whole rows keeps the top row
    // aligned.
    const int32_t spare = height + scrollY - lineHeight * LineCount() - kVerticalRoom;
    if (spare >= lineHeight) scrollY = std::max(0, scrollY - lineHeight * (spare / lineHeight));
}

void StringEdit::EnsureCaretVisible() {
    if (!IsOpen()) return;
    const int32_t n = lineHeight;
    // A single-line editor shows line 0 only: it never scrolls vertically.
    if (multiLine) {
        const int32_t top = n * caretLine - scrollY;
        if (top < 0)
            scrollY -= n * CeilDiv(-top, n);
        else if (top + n > height - kVerticalRoom)
            scrollY += n * CeilDiv(top + n - (height - kVerticalRoom), n);
        PullBackVertical();
    }
    const int32_t usable = textWidth - 2 * kInset;
    // The caret keeps 15 pixels from either side, or half the width in a narrow box, where two
    // full margins would overlap. With usable 100 and caretX 200 scrollX becomes 115, which puts
    // the caret at 85.
    const int32_t margin = std::min(usable / 2, 15);
    const int32_t d = caretX - scrollX;
    if (d < margin)
        scrollX = std::max(0, caretX - margin);
    else if (d > usable - margin)
        scrollX = caretX + margin - usable;
    const int32_t lineWidth = WidthOf(caretLine, int32_t(lines[size_t(caretLine)].size()));
    // Takes back scrolling that a shorter line no longer needs: with usable 100, a width of 120
    // and scrollX 105, the 85 pixels left over bring scrollX down to 35.
    if (usable + scrollX - lineWidth >= margin) scrollX = std::max(0, lineWidth + margin - usable);
    if (multiLine) {
        PullBackVertical();
        // The bar wants lines, not pixels. Setting its position does not call its hook, so this
        // does not come back through ScrollBarHook.
        if (scrollBar && scrollBar->shown) scrollBar->SetTags(Position, double(scrollY / n), 0);
    }
}

intptr_t StringEdit::ScrollBarHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    // The position arrives in lines and is rounded to a whole one, so scrollY stays a multiple of
    // the row height. Without a position in the list the current one is used.
    auto* edit = static_cast<StringEdit*>(target);
    const double current = double(edit->scrollY) / double(edit->lineHeight);
    const double position = tags ? tags->GetDouble(Position, current) : current;
    edit->scrollY = int32_t(std::floor(position + 0.5)) * edit->lineHeight;
    return 0;
}

// ---- Keys ----------------------------------------------------------------------------------------

bool StringEdit::IsWordAt(int32_t line, int32_t column) const {
    const std::string& text = lines[size_t(line)];
    // False at the end of the line, which stops the word loops there.
    return column < int32_t(text.size()) && IsWordByte(static_cast<unsigned char>(text[size_t(column)]));
}

void StringEdit::WordLeft() {
    if (caretColumn == 0 && caretLine > 0) {
        --caretLine;
        caretColumn = int32_t(lines[size_t(caretLine)].size());
        return;
    }
    // First skips what is not part of a word, then the word itself: in "foo bar" the caret goes
    // from 7 to 4 and then to 0.
    while (caretColumn > 0 && !IsWordAt(caretLine, PrevColumn(caretLine, caretColumn)))
        caretColumn = PrevColumn(caretLine, caretColumn);
    // Nothing but separators lay to the left, so the move goes on to the end of the line above, as
    // it does from column 0.
    if (caretColumn == 0 && caretLine > 0 && !IsWordAt(caretLine, 0)) {
        --caretLine;
        caretColumn = int32_t(lines[size_t(caretLine)].size());
        return;
    }
    while (caretColumn > 0 && IsWordAt(caretLine, PrevColumn(caretLine, caretColumn)))
        caretColumn = PrevColumn(caretLine, caretColumn);
}

void StringEdit::WordRight() {
    // Skips the rest of the word and the separators after it: in "foo  bar" the caret goes from 1
    // past 3 to 5. From the end of a line it goes to the next line and passes just the separators
    // at its start.
    const int32_t length = int32_t(lines[size_t(caretLine)].size());
    if (caretColumn >= length && caretLine < LineCount() - 1) {
        ++caretLine;
        caretColumn = 0;
    } else {
        while (caretColumn < length && IsWordAt(caretLine, caretColumn))
            caretColumn = NextColumn(caretLine, caretColumn);
    }
    // Taken again, because the caret may have moved to the next line.
    const int32_t end = int32_t(lines[size_t(caretLine)].size());
    while (caretColumn < end && !IsWordAt(caretLine, caretColumn))
        caretColumn = NextColumn(caretLine, caretColumn);
}

// Closes a caret move. Without Shift the anchor follows the caret and the selection is gone; with
// Shift it stays, and the selection reaches from it to the caret. caretX must be up to date before
// the call, except in Up and Down, which keep the old one on purpose.
void StringEdit::MoveEnd(uint32_t modifiers) {
    EnsureCaretVisible();
    if (!(modifiers & kShift)) anchor = Caret();
    selectionEnd = Caret();
}

// The order matters: the snapped column is what gets measured, and the measured x is what gets
// scrolled into view. The hook comes last, so its owner sees the finished state.
void StringEdit::EditEnd() {
    SnapCaret();
    MeasureCaret();
    EnsureCaretVisible();
    CollapseSelection();
    CallHook(this, StringEditTag::ChangeHook, &changeHook);
}

// Returns true for a key that was used here, even when it changed nothing, and false for one that
// neither edits nor moves.
bool StringEdit::KeyDown(uint32_t key, uint32_t modifiers) {
    // Restarts the blink in its visible half, so the caret can be seen while it moves.
    blinkCounter = 0;
    const bool ctrl = (modifiers & kCtrl) != 0;
    switch (key) {
    case 8: // Backspace
        if (HasSelection()) {
            DeleteSelection();
        } else if (caretColumn == 0 && caretLine == 0) {
            return true;
        } else if (caretColumn == 0) {
            // The caret goes to the end of the line above first; deleting at that place joins the
            // two lines and leaves the caret at the seam.
            --caretLine;
            caretColumn = int32_t(lines[size_t(caretLine)].size());
            DeleteCharAt(caretColumn, caretLine);
        } else {
            caretColumn = PrevColumn(caretLine, caretColumn);
            DeleteCharAt(caretColumn, caretLine);
        }
        EditEnd();
        return true;
    case 46: // Delete
        if (HasSelection())
            DeleteSelection();
        else
            DeleteCharAt(caretColumn, caretLine);
        EditEnd();
        return true;
    case 13: // Enter
        if (!multiLine) {
            // The hook comes after the focus is cleared and is the last step, because it may close
            // the dialog that holds this editor, as in StringDlg.
            if (window) window->ClearFocus(this);
            CallHook(this, StringEditTag::EnterHook, &enterHook);
            return true;
        }
        DeleteSelection();
        SplitCaretLine();
        UpdateScrollBar();
        caretX = 0;
        EditEnd();
        return true;
    case 35: // End
        if (ctrl) caretLine = LineCount() - 1;
        caretColumn = int32_t(lines[size_t(caretLine)].size());
        MeasureCaret();
        MoveEnd(modifiers);
        return true;
    case 36: // Home
        if (ctrl) caretLine = 0;
        caretColumn = 0;
        caretX = 0;
        MoveEnd(modifiers);
        return true;
    case 37: // Left
        if (ctrl) {
            WordLeft();
        } else if (caretColumn > 0) {
            caretColumn = PrevColumn(caretLine, caretColumn);
        } else if (caretLine > 0) {
            --caretLine;
            caretColumn = int32_t(lines[size_t(caretLine)].size());
        }
        MeasureCaret();
        MoveEnd(modifiers);
        return true;
    case 39: // Right
        if (ctrl) {
            WordRight();
        } else if (caretColumn < int32_t(lines[size_t(caretLine)].size())) {
            caretColumn = NextColumn(caretLine, caretColumn);
        } else if (caretLine < LineCount() - 1) {
            ++caretLine;
            caretColumn = 0;
        }
        MeasureCaret();
        MoveEnd(modifiers);
        return true;
    case 38: // Up
    case 40: // Down
    {
        // At the first or last line the key is used up without touching the caret or the
        // selection. Otherwise the column comes from the kept caretX, so passing over a short line
        // does not lose the place in the longer one after it.
        const int32_t target = caretLine + (key == 38 ? -1 : 1);
        if (target < 0 || target >= LineCount()) return true;
        caretLine = target;
        caretColumn = ColumnAt(caretLine, caretX); // caret x stays: a run of moves keeps it
        MoveEnd(modifiers);
        return true;
    }
    default:
        break;
    }
    if (ctrl && (key == 'C' || key == 'X')) {
        if (HasSelection()) {
            // A password is not copied to the clipboard, though Ctrl+X still deletes the
            // selection.
            if (!password) SetClipboardText(SelectedText().c_str());
            if (key == 'X') DeleteSelection();
        }
        if (key == 'X') EditEnd();
        return true;
    }
    if (ctrl && key == 'V') {
        std::string text;
        // InsertText snaps, measures and scrolls by itself, so the hook is called directly instead
        // of through EditEnd.
        if (GetClipboardText(text)) InsertText(text.c_str());
        CallHook(this, StringEditTag::ChangeHook, &changeHook);
        return true;
    }
    const uint32_t typed = window ? window->GetTypedChar(key) : 0;
    // What passes is a single byte in UTF-8, so one byte is inserted and the column grows by one.
    if (typed < 32 || typed > 127) return false;
    DeleteSelection();
    lines[size_t(caretLine)].insert(size_t(caretColumn), 1, char(typed));
    ++caretColumn;
    EditEnd();
    return true;
}

// ---- Mouse ---------------------------------------------------------------------------------------

bool StringEdit::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    // Must be set before the MouseMove call, which places the caret only during a drag. That call
    // also stretches the selection from the old anchor, so it is collapsed afterwards and the drag
    // starts at the pressed place.
    dragging = true;
    if (window) window->SetCapture(this);
    MouseMove(modifiers);
    CollapseSelection();
    return true;
}

bool StringEdit::LeftButtonUp(uint32_t) {
    if (dragging) {
        dragging = false;
        if (window) window->ReleaseCapture(this);
    }
    return true;
}

void StringEdit::CaptureLost() {
    // The release of the button goes elsewhere now: the drag ends here.
    dragging = false;
}

bool StringEdit::LeftDoubleClick(uint32_t) {
    // A double click selects the whole text and puts the caret at its end.
    anchor = {0, 0};
    caretLine = LineCount() - 1;
    caretColumn = int32_t(lines.back().size());
    selectionEnd = Caret();
    MeasureCaret();
    return true;
}

bool StringEdit::MouseMove(uint32_t) {
    if (dragging && window) {
        int32_t mouseX = 0, mouseY = 0;
        window->GetMousePos(mouseX, mouseY);
        const int32_t line = std::clamp((mouseY + scrollY - y - kInset) / lineHeight, 0, LineCount() - 1);
        // The text starts 4 pixels inside the view but only 2 are taken off, so a click up to 2
        // pixels left of a character already counts as on it.
        const int32_t c = mouseX + scrollX - x - 2;
        caretLine = line;
        caretColumn = ColumnAt(line, c);
        selectionEnd = Caret();
        MeasureCaret();
        // A mouse held beyond the box puts the caret there, and this scrolls the text after it on
        // each move.
        EnsureCaretVisible();
        blinkCounter = 0;
    }
    if (window) window->SetCursorShape(kCursorText);
    return true;
}

bool StringEdit::MouseWheel(int32_t notches, uint32_t) {
    if (!multiLine) return true; // line 0 is all there is to see
    // Positive notches scroll towards the start. The limit at the top is applied below, and
    // PullBackVertical supplies the one at the bottom.
    scrollY -= notches * lineHeight;
    if (IsOpen()) {
        scrollY = std::max(0, scrollY);
        PullBackVertical();
        if (scrollBar && scrollBar->shown) scrollBar->SetTags(Position, double(scrollY / lineHeight), 0);
    }
    return true;
}

void StringEdit::FocusLost() {
    CallHook(this, StringEditTag::FocusLostHook, &focusLostHook);
}

void StringEdit::Notify(uint32_t counter) {
    View::Notify(counter);
    // Runs from 0 to 9, and DrawSelf shows the caret below 5, so it is visible for half of the
    // cycle.
    blinkCounter = (blinkCounter + 1) % 10;
}

// ---- Geometry ------------------------------------------------------------------------------------

void StringEdit::SetSize(int32_t w, int32_t h) {
    View::SetSize(w, h);
    if (multiLine)
        UpdateScrollBar();
    else
        textWidth = width;
    MeasureCaret();
    EnsureCaretVisible();
}

void StringEdit::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    // Lays the bar along the right edge over the full height, the strip that UpdateScrollBar takes
    // off textWidth while the bar is shown.
    if (scrollBar) scrollBar->SetBounds(x + width - scrollBar->width, y, scrollBar->width, height);
}

// ---- Drawing -------------------------------------------------------------------------------------

void StringEdit::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const bool isHot = IsHot();
    const float* color = isHot ? titleColdColor : titleHotColor;
    const float factor = isHot ? 1.5f : 0.75f;
    dc->SetColor(color[0], color[1], color[2], color[3]);
    dc->SetTextColor(color[0], color[1], color[2], color[3]);
    dc->SetFont(font);
    if (const char* text = GetTitle())
        dc->TextDrawAligned(text, -1, float(x + textWidth / 2), float(y + height / 2), 0x12);

    const int32_t boxLeft = x + kInset, boxTop = y + kInset;
    const int32_t boxRight = x + textWidth - kInset, boxBottom = y + height - kInset;
    // Rows and runs may stick out of the box by part of a character, and the clip cuts them. A
    // return added further down would skip the matching PopClip.
    if (window) window->PushClip(boxLeft, boxTop, boxRight, boxBottom);
    int32_t spaceTop = 0, spaceHeight = 0;
    // spaceTop is taken off when text is drawn, so that the measured rectangle of the text starts
    // at the top of the row.
    dc->TextRectangle(" ", 1, 0, 0, nullptr, &spaceTop, nullptr, &spaceHeight, 0);

    TextPos from = anchor, to = selectionEnd;
    // Only the copies are put in order; the members keep their direction, so a drag can still turn
    // round at the anchor.
    if (to.line < from.line || (to.line == from.line && to.column < from.column)) std::swap(from, to);
    const int32_t textLeft = x + kInset - scrollX;
    const int32_t lastLine = multiLine ? LineCount() - 1 : 0;
    for (int32_t i = 0; i <= lastLine; ++i) {
        const int32_t top = boxTop - scrollY + i * lineHeight;
        // Rows outside the box are skipped before the costly measuring.
        if (top + lineHeight < boxTop || top > boxBottom + 2) continue;
        const std::string& text = lines[size_t(i)];
        const int32_t length = int32_t(text.size());
        if (HasSelection() && from.line <= i && i <= to.line) {
            // The first and last lines are marked from or up to their columns, and those between
            // over their full length. The extra pixel on the right lets an empty selected line
            // show a thin mark while the text is not scrolled sideways.
            const int32_t first = i == from.line ? from.column : 0;
            const int32_t last = i == to.line ? to.column : length;
            const int32_t left = std::max(boxLeft, textLeft + WidthOf(i, first));
            const int32_t right = std::min(boxRight, textLeft + WidthOf(i, last) + 1);
            const int32_t bottom = std::min(boxBottom, top + lineHeight);
            if (left < right && top < bottom) {
                CurrentEngine->SetFillColor(int(0.285f * factor * 255), int(0.315f * factor * 255),
                                            int(0.4f * factor * 255), 255);
                CurrentEngine->FillRect(float(left), float(top), float(right), float(bottom));
            }
        }
        // The visible run: from the first character that reaches into the box to the first one
        // that reaches past its right edge.
        const std::vector<int32_t> starts = CharacterStarts(i);
        // With characters 8 wide, scrollX 20 and a box 100 wide, the limits are 20 and 120. The
        // run starts at the character that begins at 16, cut by the left edge, and stops at 128,
        // the first place beyond the right edge. A line that ends left of the box gets start =
        // length, so nothing is drawn.
        const size_t first = FirstWiderThan(i, starts, boxLeft - textLeft);
        const int32_t start = first == 0 ? 0 : first >= starts.size() ? length : starts[first - 1];
        const size_t beyond = FirstWiderThan(i, starts, boxRight - textLeft);
        const int32_t stop = beyond >= starts.size() ? length : starts[beyond];
        if (stop > start) {
            const int32_t runX = textLeft + WidthOf(i, start);
            if (password) {
                // The stars stand for the characters of the visible run, not for its bytes.
                int32_t count = 0;
                for (const char* p = text.c_str() + start; p < text.c_str() + stop; p = NextUtf8Char(p))
                    ++count;
                if (int32_t(mask.size()) < count) mask.assign(size_t(count), '*');
                dc->TextDraw(mask.c_str(), count, float(runX), float(top - spaceTop));
            } else {
                dc->TextDraw(text.c_str() + start, stop - start, float(runX), float(top - spaceTop));
            }
        }
    }
    if (window && window->GetFocusView() == this && blinkCounter < 5 && caretLine <= lastLine) {
        const int32_t caretLeft = textLeft + WidthOf(caretLine, caretColumn);
        const int32_t caretTop = boxTop + caretLine * lineHeight - scrollY;
        if (caretLeft >= boxLeft && caretLeft <= boxRight && caretTop + spaceHeight > boxTop &&
            caretTop < boxBottom)
            dc->Line(float(caretLeft), float(caretTop), float(caretLeft), float(caretTop + spaceHeight));
    }
    if (window) window->PopClip();
}

} // namespace orvel
