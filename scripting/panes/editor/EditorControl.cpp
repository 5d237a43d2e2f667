/*
 * Implements a text editor control driven by Scintilla messages, the mouse and the keyboard. Send
 * decodes messages while HandleMouse and HandleKeys read the window, and all of them work on one
 * document, selection and undo list. An edit calls BeginStep, then Insert or Remove, which record
 * the change and pass it to ApplyInsert or ApplyRemove. Undo and Redo replay the records through
 * the Apply pair alone, so nothing is recorded twice. The Apply pair also shifts caret and anchor
 * and recolours the touched lines. Positions are byte offsets into UTF-8 text, and the first
 * applied_ entries of steps_ are the changes now in effect.
 */
#include "EditorControl.h"

#include "LuaColouring.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/util/UtilOps.h"
#include "script/util/Utf8.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// The live controls, so that the direct function refuses a pointer that is not one.
std::mutex liveLock;
std::unordered_set<const void*> liveControls;

// The lead byte carries the length and the top bits, each later byte six more bits: U+20AC becomes
// E2 82 AC. The range is not checked here; TypeCharacter drops surrogates and values above
// 0x10FFFF first.
void AppendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Word characters: ASCII letters and digits and "_" (never the user's locale).
bool IsWordChar(char c) {
    // The bytes of a multi-byte UTF-8 character fail these tests, so an accented letter ends a
    // word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

const char* TextArg(intptr_t lParam) {
    return reinterpret_cast<const char*>(lParam);
}

} // namespace

// Registering the address is what lets DirectFunction accept it; the destructor takes it out
// again.
EditorControl::EditorControl(Window* window) : window_(window) {
    std::scoped_lock lock(liveLock);
    liveControls.insert(this);
}

EditorControl::~EditorControl() {
    // The window must not go on naming a control that is gone.
    if (window_ && window_->focusedControl == this) window_->focusedControl = nullptr;
    std::scoped_lock lock(liveLock);
    liveControls.erase(this);
}

intptr_t EditorControl::DirectFunction(void* control, unsigned message, uintptr_t wParam, intptr_t lParam) {
    {
        // The lookup compares the address without reading through it, so an unknown pointer is
        // reported and answered with 0. The lock ends with this block, and Send runs without it.
        std::scoped_lock lock(liveLock);
        if (!liveControls.count(control)) {
            std::fprintf(stderr, "ERROR: editor message %u sent to something that is not an editor\n",
                         message);
            return 0;
        }
    }
    return static_cast<EditorControl*>(control)->Send(message, wParam, lParam);
}

// Points to pixels at 96 dpi, rounded: size 10 gives 13.33 and so 13. The mask brings the style
// number into 0 to 255.
int EditorControl::PixelSize(int style) const {
    return int(std::lround(styles_[style & 0xFF].size * 96.0 / 72.0));
}

// Taken from the default style alone, so a larger size in another style does not raise it. Size 9
// is 12 pixels and gives 15.
int EditorControl::LineHeight() const {
    return PixelSize(STYLE_DEFAULT) + 3;
}

// These replace the system clipboard. DoKey tests each one on its own, so an empty function leaves
// that direction with the system's.
void EditorControl::SetClipboard(std::function<std::string()> get,
                                 std::function<void(const std::string&)> set) {
    getClipboard_ = std::move(get);
    setClipboard_ = std::move(set);
}

// Anchor and caret may come in either order and past the end; both are clamped. Ending the typing
// run makes the next typed character start its own undo step. Nothing scrolls here, so callers
// that need the caret in view call ScrollToCaret afterwards.
void EditorControl::SetSelection(size_t anchor, size_t caret) {
    anchor_ = std::min(anchor, document_.Length());
    caret_ = std::min(caret, document_.Length());
    typingRun_ = false;
}

intptr_t EditorControl::Send(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // A negative argument arrives as a huge unsigned value. The signed copy lets a case treat it
    // as zero or refuse it before std::min would turn it into the document's end.
    const intptr_t wSigned = intptr_t(wParam);
    switch (message) {
    // Text.
    case SCI_SETTEXT:
        SetText(TextArg(lParam));
        return 0;
    case SCI_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        // A null buffer asks for the length. Otherwise wParam is the buffer size including the
        // terminator: with 5 and the text "abcdefgh", four bytes and a zero are written and 4 is
        // returned.
        if (!buffer) return intptr_t(document_.Length());
        if (wParam == 0) return 0;
        const size_t count = std::min<size_t>(wParam - 1, document_.Length());
        std::memcpy(buffer, document_.Text().data(), count);
        buffer[count] = 0;
        return intptr_t(count);
    }
    case SCI_GETLENGTH:
        return intptr_t(document_.Length());
    case SCI_GETLINE: {
        if (!ValidLine(wParam)) return 0;
        const size_t start = document_.LineStart(wParam);
        const size_t length = document_.LineEndWithBreak(wParam) - start;
        // No terminator is written and the line break is included. The caller sizes the buffer
        // from the returned length, which a null buffer gives without copying.
        if (char* buffer = reinterpret_cast<char*>(lParam))
            std::memcpy(buffer, document_.Text().data() + start, length);
        return intptr_t(length);
    }
    case SCI_GETLINECOUNT:
        return intptr_t(document_.LineCount());
    case SCI_APPENDTEXT:
        // Read-only is tested here because BeginStep and Insert do not test it.
        if (!readOnly_ && lParam && wSigned > 0) {
            BeginStep(false);
            Insert(document_.Length(), std::string_view(TextArg(lParam), wParam));
        }
        return 0;
    case SCI_ADDTEXT:
        if (!readOnly_ && lParam && wSigned > 0) {
            BeginStep(false);
            const size_t at = caret_;
            Insert(at, std::string_view(TextArg(lParam), wParam));
            // ApplyInsert leaves a caret at the insertion point before the new text, so it is
            // moved past it here. A selection is collapsed, not replaced.
            anchor_ = caret_ = at + wParam;
            ScrollToCaret();
        }
        return 0;
    case SCI_CLEARALL:
        SetText("");
        return 0;
    // Positions.
    case SCI_GETCURRENTPOS:
        return intptr_t(caret_);
    case SCI_LINEFROMPOSITION:
        return wSigned <= 0 ? 0 : intptr_t(document_.LineFromPosition(std::min(wParam, document_.Length())));
    case SCI_GOTOLINE: {
        const size_t line = wSigned <= 0 ? 0 : std::min<size_t>(wParam, document_.LineCount() - 1);
        SetSelection(document_.LineStart(line), document_.LineStart(line));
        ScrollToCaret();
        return 0;
    }
    case SCI_GOTOPOS: {
        const size_t position = wSigned <= 0 ? 0 : std::min(wParam, document_.Length());
        SetSelection(position, position);
        ScrollToCaret();
        return 0;
    }
    // Read-only and undo.
    case SCI_SETREADONLY:
        // Blocks text changes, undo and redo; styles, markers and annotations can still be set.
        readOnly_ = wParam != 0;
        return 0;
    case SCI_GETREADONLY:
        return readOnly_;
    case SCI_EMPTYUNDOBUFFER:
        steps_.clear();
        applied_ = 0;
        // With no steps left, the present text becomes the unmodified state.
        savePoint_ = 0;
        typingRun_ = false;
        return 0;
    case SCI_GETMODIFY:
        // The save point is a count of applied steps, or -1 once that state can no longer be
        // reached. Saved at 3, an undo to 2 reads as modified and a redo back to 3 as unmodified.
        return savePoint_ != long(applied_);
    case SCI_SETSAVEPOINT:
        savePoint_ = long(applied_);
        typingRun_ = false;
        return 0;
    // Styles.
    case SCI_STYLECLEARALL:
        // Overwrites styles set earlier, so the default style is set up first, then this message
        // is sent, then the single styles follow.
        for (int style = 0; style < STYLE_COUNT; ++style)
            styles_[style] = styles_[STYLE_DEFAULT];
        return 0;
    case SCI_STYLESETFORE:
    case SCI_STYLESETBACK:
    case SCI_STYLESETSIZE:
    case SCI_STYLESETFONT:
    case SCI_STYLESETEOLFILLED: {
        if (wParam >= STYLE_COUNT) return 0;
        EditorStyle& style = styles_[wParam];
        if (message == SCI_STYLESETFORE)
            style.fore = uint32_t(lParam) & 0xFFFFFF;
        else if (message == SCI_STYLESETBACK)
            style.back = uint32_t(lParam) & 0xFFFFFF;
        else if (message == SCI_STYLESETSIZE && lParam > 0 && lParam <= 500)
            style.size = int(lParam);
        else if (message == SCI_STYLESETFONT && lParam)
            style.font = TextArg(lParam);
        else if (message == SCI_STYLESETEOLFILLED)
            style.eolFilled = lParam != 0;
        return 0;
    }
    case SCI_SETSELFORE:
        selForeSet_ = wParam != 0;
        selFore_ = uint32_t(lParam) & 0xFFFFFF;
        return 0;
    case SCI_SETSELBACK:
        selBackSet_ = wParam != 0;
        selBack_ = uint32_t(lParam) & 0xFFFFFF;
        return 0;
    case SCI_STARTSTYLING:
        stylingPosition_ = wSigned <= 0 ? 0 : std::min(wParam, document_.Length());
        return 0;
    case SCI_SETSTYLING:
        if (wSigned > 0) {
            // Runs follow one another: after a start at 10, lengths 4 and 3 style bytes 10 to 13
            // and 14 to 16.
            const size_t length = std::min(wParam, document_.Length() - stylingPosition_);
            document_.SetStyles(stylingPosition_, length, uint8_t(lParam));
            stylingPosition_ += length;
        }
        return 0;
    // Markers.
    case SCI_MARKERDEFINE:
    case SCI_MARKERSETFORE:
    case SCI_MARKERSETBACK:
        if (wParam < MARKER_COUNT) {
            EditorMarkerLook& look = markerLooks_[wParam];
            if (message == SCI_MARKERDEFINE)
                look.symbol = int(lParam);
            else if (message == SCI_MARKERSETFORE)
                look.fore = uint32_t(lParam) & 0xFFFFFF;
            else
                look.back = uint32_t(lParam) & 0xFFFFFF;
        }
        return 0;
    case SCI_MARKERADD:
        if (!ValidLine(wParam) || lParam < 0 || lParam >= MARKER_COUNT) return -1;
        return document_.AddMarker(wParam, int(lParam));
    case SCI_MARKERDELETE:
        if (ValidLine(wParam)) {
            auto& markers = document_.Line(wParam).markers;
            if (lParam == -1) {
                markers.clear();
            } else {
                // Removes just the first marker with the number, so one added twice needs two
                // deletes.
                for (auto it = markers.begin(); it != markers.end(); ++it)
                    if (it->number == lParam) {
                        markers.erase(it);
                        break;
                    }
            }
        }
        return 0;
    case SCI_MARKERDELETEALL:
        for (size_t line = 0; line < document_.LineCount(); ++line) {
            auto& markers = document_.Line(line).markers;
            std::erase_if(markers,
                          [&](const EditorMarker& m) { return wSigned == -1 || m.number == wSigned; });
        }
        return 0;
    case SCI_MARKERGET: {
        if (!ValidLine(wParam)) return 0;
        // One bit per marker number: markers 1 and 3 give 2 + 8 = 10. A number added twice still
        // sets one bit.
        uint32_t bits = 0;
        for (const EditorMarker& marker : document_.Line(wParam).markers)
            bits |= 1u << marker.number;
        return bits;
    }
    case SCI_MARKERLINEFROMHANDLE:
        return document_.LineOfHandle(int(wSigned));
    // Annotations.
    case SCI_ANNOTATIONSETTEXT:
        if (ValidLine(wParam)) document_.Line(wParam).annotation = lParam ? TextArg(lParam) : "";
        return 0;
    case SCI_ANNOTATIONSETSTYLE:
        if (ValidLine(wParam)) document_.Line(wParam).annotationStyle = int(lParam) & 0xFF;
        return 0;
    case SCI_ANNOTATIONCLEARALL:
        for (size_t line = 0; line < document_.LineCount(); ++line)
            document_.Line(line).annotation.clear();
        return 0;
    case SCI_ANNOTATIONSETVISIBLE:
        annotationVisible_ = int(wParam);
        return 0;
    // Margins.
    case SCI_SETMARGINTYPEN:
        if (wParam < MARGIN_COUNT) margins_[wParam].type = int(lParam);
        return 0;
    case SCI_SETMARGINWIDTHN:
        if (wParam < MARGIN_COUNT && lParam >= 0)
            margins_[wParam].width = int(std::min<intptr_t>(lParam, 10000));
        return 0;
    case SCI_TEXTWIDTH: {
        if (wParam >= STYLE_COUNT || !lParam) return 0;
        return TextWidth(int(wParam), TextArg(lParam));
    }
    // View settings.
    case SCI_SETWRAPMODE:
        wrapMode_ = int(wParam);
        return 0;
    case SCI_SETHSCROLLBAR:
        hScrollBar_ = wParam != 0;
        return 0;
    case SCI_SETVSCROLLBAR:
        vScrollBar_ = wParam != 0;
        return 0;
    case SCI_SETCARETWIDTH:
        caretWidth_ = int(std::clamp<intptr_t>(wSigned, 0, 20));
        return 0;
    case SCI_SETCARETFORE:
        caretFore_ = uint32_t(wParam) & 0xFFFFFF;
        return 0;
    case SCI_SETTABWIDTH:
        if (wSigned > 0 && wSigned <= 256) tabWidth_ = int(wSigned);
        return 0;
    // Colouring.
    case SCI_SETLEXER:
        lexer_ = int(wSigned);
        return 0;
    case SCI_SETKEYWORDS:
        if (wParam == 0) {
            keywords_.clear();
            std::string word;
            // The terminator is handled like a space before the loop ends, so that the last word
            // is stored too. Text already coloured keeps its colours until it is next restyled.
            for (const char* at = lParam ? TextArg(lParam) : "";; ++at) {
                if (*at && !std::isspace((unsigned char)*at)) {
                    word += *at;
                    continue;
                }
                if (!word.empty()) keywords_.insert(word);
                word.clear();
                if (!*at) break;
            }
        }
        return 0;
    case SCI_COLOURISE:
        if (lexer_ == SCLEX_LUA) {
            // Positions widen to whole lines, and a negative end means the last line.
            const size_t first =
                document_.LineFromPosition(wSigned <= 0 ? 0 : std::min(wParam, document_.Length()));
            const size_t last =
                lParam < 0 ? document_.LineCount() - 1
                           : document_.LineFromPosition(std::min<size_t>(lParam, document_.Length()));
            ColouriseLua(document_, first, last, keywords_);
        }
        return 0;
    case SCI_SETBUFFEREDDRAW:
        bufferedDraw_ = wSigned;
        return 0;
    case SCI_SETTECHNOLOGY:
        technology_ = wSigned;
        return 0;
    case SCI_SETCURSOR:
        cursor_ = wSigned;
        return 0;
    case SCI_SETHOTSPOTSINGLELINE:
        hotspotSingleLine_ = wSigned;
        return 0;
    case SCI_GETDIRECTPOINTER:
        // Callers hand this back as the first argument of DirectFunction, which looks it up among
        // the live controls.
        return reinterpret_cast<intptr_t>(this);
    case SCI_GETDIRECTFUNCTION:
        return reinterpret_cast<intptr_t>(&EditorControl::DirectFunction);
    default:
        return 0;
    }
}

bool EditorControl::SetText(const char* text) {
    // False means that nothing changed and no undo step was made: read-only, null, or empty text
    // into an empty document.
    if (readOnly_ || !text || (!*text && document_.Length() == 0)) return false;
    BeginStep(false);
    // The old text is recorded as a removal at 0 in the same step as the insertion below, so one
    // undo brings it back. It has to be copied before Clear.
    if (document_.Length() > 0) steps_.back().actions.push_back({false, 0, document_.Text()});
    // New text starts without markers and annotations.
    document_.Clear();
    caret_ = anchor_ = 0;
    firstVisibleLine_ = 0;
    Insert(0, text);
    return true;
}

// Starts the undo step the next changes go into; a typed character extends a run of typing.
void EditorControl::BeginStep(bool typing) {
    // A new change drops the undone steps. Saved at 5 and undone to 3, the saved state goes with
    // them and the save point becomes -1, so the text reads as modified until a new one is set.
    if (applied_ < steps_.size()) {
        steps_.resize(applied_);
        if (savePoint_ > long(applied_)) savePoint_ = -1;
    }
    // A run is not extended across the save point; otherwise undo would jump past the saved state
    // without being able to stop at it.
    if (typing && typingRun_ && applied_ > 0 && savePoint_ != long(applied_)) {
        return;
    }
    steps_.push_back({});
    steps_.back().typing = typing;
    // The step counts as applied before it has any actions. From here steps_.back() is the one
    // that Insert and Remove fill.
    applied_ = steps_.size();
    typingRun_ = typing;
}

// Needs a step from BeginStep, since it appends to steps_.back(). Empty text leaves no action.
void EditorControl::Insert(size_t position, std::string_view bytes) {
    if (bytes.empty()) return;
    steps_.back().actions.push_back({true, position, std::string(bytes)});
    ApplyInsert(position, bytes);
}

void EditorControl::Remove(size_t position, size_t length) {
    if (length == 0) return;
    // Copied before the removal, since undo needs the bytes that go.
    steps_.back().actions.push_back({false, position, document_.Text().substr(position, length)});
    ApplyRemove(position, length);
}

void EditorControl::ApplyInsert(size_t position, std::string_view bytes) {
    document_.Insert(position, bytes);
    // A caret at the insertion point stays before the new text (appended console output leaves it).
    if (caret_ > position) caret_ += bytes.size();
    // For 3 bytes inserted at 10, an anchor at 12 moves to 15 and one at 10 stays.
    if (anchor_ > position) anchor_ += bytes.size();
    // Inserted text may hold line breaks, so the lines from its first to its last byte are
    // recoloured.
    Restyle(document_.LineFromPosition(position), document_.LineFromPosition(position + bytes.size()));
}

void EditorControl::ApplyRemove(size_t position, size_t length) {
    document_.Remove(position, length);
    auto adjust = [&](size_t& at) {
        // Removing 4 bytes at 10 moves 20 to 16, and 12, which lay inside, to 10.
        if (at > position) at = at >= position + length ? at - length : position;
    };
    adjust(caret_);
    adjust(anchor_);
    // SCI_SETSTYLING subtracts this from the length in unsigned arithmetic, so a removal must not
    // leave it past the new end.
    stylingPosition_ = std::min(stylingPosition_, document_.Length());
    const size_t line = document_.LineFromPosition(position);
    // A removal joins what is left into one line, however many it spanned.
    Restyle(line, line);
}

void EditorControl::Restyle(size_t firstLine, size_t lastLine) {
    // With another lexer the styles are left alone, so those set through SCI_SETSTYLING are not
    // overwritten.
    if (lexer_ == SCLEX_LUA) ColouriseLua(document_, firstLine, lastLine, keywords_);
}

void EditorControl::ReplaceSelection(std::string_view bytes, bool typing) {
    // Leaving before BeginStep matters: an empty step would throw away the redo steps.
    if (readOnly_ || (bytes.empty() && anchor_ == caret_)) return;
    BeginStep(typing);
    const size_t start = SelectionStart();
    // Removal and insertion share one step, so one undo restores the replaced text. Removing first
    // keeps start valid as the place to insert.
    Remove(start, SelectionEnd() - start);
    Insert(start, bytes);
    anchor_ = caret_ = start + bytes.size();
    ScrollToCaret();
}

void EditorControl::TypeCharacter(uint32_t codePoint) {
    // Control codes, delete, surrogate halves and values beyond Unicode are dropped. Enter and Tab
    // therefore come in through the key table.
    if (codePoint < 32 || codePoint == 127 || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint < 0xE000))
        return;
    std::string bytes;
    AppendUtf8(bytes, codePoint);
    ReplaceSelection(bytes, true);
}

void EditorControl::Undo() {
    if (readOnly_ || applied_ == 0) return;
    // The reference stays valid during the replay because the Apply pair does not touch steps_.
    const UndoStep& step = steps_[--applied_];
    size_t caret = caret_;
    // Backwards, because each position belongs to the text as it was when the action ran. Where
    // "abc" at 5 was replaced by "x", the x is taken out first, then abc goes back and the caret
    // lands at 8.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) {
        if (it->insert) {
            ApplyRemove(it->position, it->bytes.size());
            caret = it->position;
        } else {
            ApplyInsert(it->position, it->bytes);
            caret = it->position + it->bytes.size();
        }
    }
    SetSelection(caret, caret);
    ScrollToCaret();
}

void EditorControl::Redo() {
    if (readOnly_ || applied_ >= steps_.size()) return;
    const UndoStep& step = steps_[applied_++];
    size_t caret = caret_;
    // Forwards, in the order the actions were made; redoing the replacement of "abc" at 5 by "x"
    // ends with the caret at 6.
    for (const EditAction& action : step.actions) {
        if (action.insert) {
            ApplyInsert(action.position, action.bytes);
            caret = action.position + action.bytes.size();
        } else {
            ApplyRemove(action.position, action.bytes.size());
            caret = action.position;
        }
    }
    SetSelection(caret, caret);
    ScrollToCaret();
}

// Without extend the anchor follows and the selection collapses; with it the anchor stays as the
// fixed end. Ending the typing run keeps text typed at two places in separate undo steps.
void EditorControl::MoveCaret(size_t position, bool extend) {
    caret_ = std::min(position, document_.Length());
    if (!extend) anchor_ = caret_;
    typingRun_ = false;
    ScrollToCaret();
}

size_t EditorControl::CharLeft(size_t position) const {
    if (position == 0) return 0;
    const char* text = document_.Text().c_str();
    // A CR LF pair is one step. In the four bytes a, CR, LF, b the move goes from 3 to 1, and
    // CharRight goes from 1 to 3.
    if (text[position - 1] == '\n' && position >= 2 && text[position - 2] == '\r') return position - 2;
    return size_t(PrevUtf8Char(text, text + position) - text);
}

size_t EditorControl::CharRight(size_t position) const {
    const char* text = document_.Text().c_str();
    if (position >= document_.Length()) return document_.Length();
    // For a CR as the last byte, the read after it finds the terminating zero of c_str, not a line
    // feed.
    if (text[position] == '\r' && text[position + 1] == '\n') return position + 2;
    // A zero byte inside the text (a damaged file) is one step, not the end of the text.
    if (text[position] == 0) return position + 1;
    return size_t(NextUtf8Char(text + position) - text);
}

// Moves by lines keeping the column counted in characters, clamped to the target line's end;
// wrapped text moves by display rows keeping the caret's x.
size_t EditorControl::VerticalMove(size_t position, long lines) const {
    if (WrapWidth() > 0) {
        size_t line = document_.LineFromPosition(position);
        std::vector<size_t> starts = RowStarts(line);
        // Finds the last row start that is not after the position. With starts 0, 10 and 20,
        // position 5 is in row 0 and position 10 in row 1. Searching from the second start keeps
        // the row from falling below 0.
        size_t row =
            size_t(std::upper_bound(starts.begin() + 1, starts.end(), position) - starts.begin()) - 1;
        // The x is measured within the row, so a later row takes off the x of its own first
        // character.
        const int x = ColumnX(line, position) - (row == 0 ? 0 : ColumnX(line, starts[row]));
        for (; lines < 0; ++lines) {
            // Rows of the same line come first, then the last row of the line above.
            if (row > 0) {
                --row;
            } else if (line > 0) {
                starts = RowStarts(--line);
                row = starts.size() - 1;
            } else {
                break; // the first row keeps the x
            }
        }
        for (; lines > 0; --lines) {
            if (row + 1 < starts.size()) {
                ++row;
            } else if (line + 1 < document_.LineCount()) {
                starts = RowStarts(++line);
                row = 0;
            } else {
                break;
            }
        }
        return PositionInRow(line, starts, row, x);
    }
    const size_t line = document_.LineFromPosition(position);
    // Counted in characters, so multi-byte text does not shift the column. From column 8, a target
    // line of 5 characters gives its end.
    size_t column = 0;
    for (size_t at = document_.LineStart(line); at < position; at = CharRight(at))
        ++column;
    // Clamping the line lets a page move near either end of the document stop at the first or last
    // line with its column kept.
    const long target = std::clamp<long>(long(line) + lines, 0, long(document_.LineCount()) - 1);
    size_t at = document_.LineStart(target);
    const size_t end = document_.LineEnd(target);
    for (; column > 0 && at < end; --column)
        at = CharRight(at);
    return std::min(at, end);
}

size_t EditorControl::WordLeft(size_t position) const {
    const std::string& text = document_.Text();
    const size_t line = document_.LineFromPosition(position);
    const size_t start = document_.LineStart(line);
    if (position == start) return line > 0 ? document_.LineEnd(line - 1) : 0;
    // Skips the gap, then the word: in "foo  bar" position 8 goes to 5, and 5 goes to 0.
    while (position > start && !IsWordChar(text[position - 1]))
        --position;
    // Only a gap lay before the position, so the move goes on to the line above instead of
    // stopping at column 0.
    if (position == start && line > 0 && !IsWordChar(text[start])) return document_.LineEnd(line - 1);
    while (position > start && IsWordChar(text[position - 1]))
        --position;
    return position;
}

size_t EditorControl::WordRight(size_t position) const {
    const std::string& text = document_.Text();
    const size_t line = document_.LineFromPosition(position);
    size_t end = document_.LineEnd(line);
    // From the end of a line the move goes to the next line's first word character, or to that
    // line's end if it has none.
    if (position >= end && line + 1 < document_.LineCount()) {
        position = document_.LineStart(line + 1);
        end = document_.LineEnd(line + 1);
        while (position < end && !IsWordChar(text[position]))
            ++position;
        return position;
    }
    // In "foo  bar" position 0 goes to 5, and 5 goes to 8. The line's end stops both loops, so a
    // line break is crossed only by the branch above.
    while (position < end && IsWordChar(text[position]))
        ++position;
    while (position < end && !IsWordChar(text[position]))
        ++position;
    return position;
}

// Brings the caret's display row into the visible rows, moving the first visible line as little
// as it can.
void EditorControl::ScrollToCaret() {
    const size_t line = document_.LineFromPosition(caret_);
    if (line < firstVisibleLine_) {
        firstVisibleLine_ = line;
        return;
    }
    // Every line takes at least one row, so no more than visibleLines_ lines above the caret's
    // can share the view with it.
    if (line >= firstVisibleLine_ + visibleLines_) firstVisibleLine_ = line - visibleLines_ + 1;
    const std::vector<size_t> starts = RowStarts(line);
    const size_t caretRow =
        size_t(std::upper_bound(starts.begin() + 1, starts.end(), caret_) - starts.begin()) - 1;
    for (;;) {
        size_t rows = caretRow + 1;
        for (size_t above = firstVisibleLine_; above < line && rows <= visibleLines_; ++above)
            rows += RowsOfLine(above);
        if (rows <= visibleLines_ || firstVisibleLine_ >= line) return;
        ++firstVisibleLine_;
    }
}

void EditorControl::ScrollBy(long lines) {
    const long last = long(document_.LineCount()) - 1;
    // The last line may become the first visible one. The caret stays where it is, even out of
    // view.
    firstVisibleLine_ = size_t(std::clamp(long(firstVisibleLine_) + lines, 0L, last));
}

// Inside a word the selection grows both ways, but not past the line. In "foo(bar)" position 1
// selects 0 to 3 and position 3 selects just the bracket. At the end of a line without a word
// before it the selection is empty.
void EditorControl::SelectWordAt(size_t position) {
    const std::string& text = document_.Text();
    const size_t line = document_.LineFromPosition(position);
    const size_t start = document_.LineStart(line), end = document_.LineEnd(line);
    size_t from = position, to = position;
    if (position < end && IsWordChar(text[position])) {
        while (from > start && IsWordChar(text[from - 1]))
            --from;
        while (to < end && IsWordChar(text[to]))
            ++to;
    } else if (position < end) {
        to = CharRight(position); // not in a word: the character itself
    } else if (position > start && IsWordChar(text[position - 1])) {
        while (from > start && IsWordChar(text[from - 1])) // after a word at the line's end
            --from;
    }
    SetSelection(from, to);
    ScrollToCaret();
}

// The window must have the focus and also name this control; TakeFocus sets only the second.
bool EditorControl::HasFocus() const {
    return window_ && window_->focusedControl == this && window_->HasFocus();
}

void EditorControl::TakeFocus() {
    if (window_) window_->focusedControl = this;
}

void EditorControl::HandleMouse() {
    if (!window_) return;
    // Taken before the pointer is tested, so the wheel scrolls even with the pointer outside the
    // control. Two steps give -6, six lines toward the start.
    if (const int16_t steps = window_->TakeWheel()) ScrollBy(-3L * steps);
    const PointI p = window_->GetMousePos();
    const bool inside =
        p.x >= placeX_ && p.x < placeX_ + placeWidth_ && p.y >= placeY_ && p.y < placeY_ + placeHeight_;
    bool doubleClick = false;
    if (inside && window_->LeftClicked(1, &doubleClick)) {
        TakeFocus();
        // The text area ends where a shown scroll bar begins, and a press beyond it must not move
        // the caret.
        const int textRight = placeX_ + placeWidth_ - (vScrollBar_ ? kScrollBarSize : 0);
        const int textBottom = placeY_ + placeHeight_ - (hScrollBar_ ? kScrollBarSize : 0);
        if (p.x >= textRight && p.y < textBottom) {
            // The vertical scroll bar: a page up or down from where the press is.
            const double lines = double(std::max<size_t>(document_.LineCount(), 1));
            const double thumb = placeY_ + (textBottom - placeY_) * double(firstVisibleLine_) / lines;
            ScrollBy(p.y < thumb ? -long(visibleLines_) : long(visibleLines_));
            selecting_ = false;
            return;
        }
        // A press on the strip along the bottom takes the focus but leaves text and selection as
        // they are.
        if (p.y >= textBottom) {
            selecting_ = false;
            return;
        }
        const size_t position = PositionAtPoint(p.x, p.y);
        if (doubleClick) {
            SelectWordAt(position);
            selecting_ = false;
        } else {
            // Sets anchor and caret together. A drag then moves only the caret, so the press point
            // stays the fixed end.
            SetSelection(position, position);
            selecting_ = true;
        }
        return;
    }
    // From here on a drag continues even with the pointer outside the control, until the button is
    // up.
    if (!selecting_) return;
    if (!window_->LeftDown()) {
        selecting_ = false;
        return;
    }
    if (!window_->Dragging()) return;
    // Past the top or bottom edge the text scrolls a line a step toward the pointer.
    const int textBottom = placeY_ + placeHeight_ - (hScrollBar_ ? kScrollBarSize : 0);
    if (p.y < placeY_) ScrollBy(-1);
    if (p.y >= textBottom) ScrollBy(1);
    // The y is held inside the text, so a pointer beyond an edge is looked up at that edge. The
    // inner max keeps clamp's upper bound from falling below its lower one when the control is
    // shorter than its scroll bar.
    caret_ = PositionAtPoint(p.x, std::clamp(p.y, placeY_, std::max(placeY_, textBottom - 1)));
    typingRun_ = false;
}

namespace {

// One row of the key table. Because the modifiers must match exactly, each combination needs its
// own row: Home has four, for 0 to 3. The shift field tells DoKey to keep the anchor, so it is set
// just on the rows that move the caret with Shift held.
struct KeyBinding {
    uint32_t key;
    uint32_t modifiers; // 1 Shift, 2 Ctrl, 4 Alt: exactly these held
    EditorKey action;
    bool shift; // extends the selection
};

// The keys the control takes; every other key stays in the window for the pane.
constexpr KeyBinding kKeys[] = {
    {VK_LEFT, 0, EditorKey::Left, false},
    {VK_LEFT, 1, EditorKey::Left, true},
    {VK_RIGHT, 0, EditorKey::Right, false},
    {VK_RIGHT, 1, EditorKey::Right, true},
    {VK_UP, 0, EditorKey::Up, false},
    {VK_UP, 1, EditorKey::Up, true},
    {VK_DOWN, 0, EditorKey::Down, false},
    {VK_DOWN, 1, EditorKey::Down, true},
    {VK_HOME, 0, EditorKey::Home, false},
    {VK_HOME, 1, EditorKey::Home, true},
    {VK_END, 0, EditorKey::End, false},
    {VK_END, 1, EditorKey::End, true},
    {VK_PRIOR, 0, EditorKey::PageUp, false},
    {VK_PRIOR, 1, EditorKey::PageUp, true},
    {VK_NEXT, 0, EditorKey::PageDown, false},
    {VK_NEXT, 1, EditorKey::PageDown, true},
    {VK_HOME, 2, EditorKey::DocumentStart, false},
    {VK_HOME, 3, EditorKey::DocumentStart, true},
    {VK_END, 2, EditorKey::DocumentEnd, false},
    {VK_END, 3, EditorKey::DocumentEnd, true},
    {VK_LEFT, 2, EditorKey::WordLeft, false},
    {VK_LEFT, 3, EditorKey::WordLeft, true},
    {VK_RIGHT, 2, EditorKey::WordRight, false},
    {VK_RIGHT, 3, EditorKey::WordRight, true},
    {VK_BACK, 0, EditorKey::Backspace, false},
    {VK_DELETE, 0, EditorKey::Delete, false},
    {VK_RETURN, 0, EditorKey::Enter, false},
    {VK_TAB, 0, EditorKey::Tab, false},
    {'A', 2, EditorKey::SelectAll, false},
    {'C', 2, EditorKey::Copy, false},
    {'X', 2, EditorKey::Cut, false},
    {'V', 2, EditorKey::Paste, false},
    {'Z', 2, EditorKey::Undo, false},
    {'Y', 2, EditorKey::Redo, false},
};

} // namespace

// The focus is tested once per call, and TakeKeys does not test it itself.
bool EditorControl::HandleKeys() {
    return HasFocus() && TakeKeys();
}

bool EditorControl::TakeKeys() {
    if (!window_) return false;
    bool tookAny = false;
    // Typed characters and editing keys in the order they came, until the window waits at an
    // event that is neither.
    for (;;) {
        // Zero means that no character is waiting. A character that the document refuses still
        // counts as taken.
        if (const uint32_t typed = window_->TakeTypedChar()) {
            TypeCharacter(typed);
            tookAny = true;
            continue;
        }
        bool took = false;
        // At most one binding acts per pass, then characters are tried again. Trying two keys in a
        // row could move a later key ahead of a character typed before it.
        for (const KeyBinding& binding : kKeys) {
            if (!window_->KeyHit(binding.key, binding.modifiers)) continue;
            DoKey(binding.action, binding.shift);
            took = true;
            break;
        }
        if (!took) return tookAny;
        tookAny = true;
    }
}

void EditorControl::DoKey(EditorKey key, bool shift) {
    const bool hasSelection = anchor_ != caret_;
    switch (key) {
    case EditorKey::Left:
        // With a selection and no Shift the arrows only collapse it: for 3 to 8, Left goes to 3
        // and Right to 8.
        MoveCaret(hasSelection && !shift ? SelectionStart() : CharLeft(caret_), shift);
        break;
    case EditorKey::Right:
        MoveCaret(hasSelection && !shift ? SelectionEnd() : CharRight(caret_), shift);
        break;
    case EditorKey::Up:
        MoveCaret(VerticalMove(caret_, -1), shift);
        break;
    case EditorKey::Down:
        MoveCaret(VerticalMove(caret_, 1), shift);
        break;
    case EditorKey::PageUp:
        MoveCaret(VerticalMove(caret_, -long(visibleLines_)), shift);
        break;
    case EditorKey::PageDown:
        MoveCaret(VerticalMove(caret_, long(visibleLines_)), shift);
        break;
    case EditorKey::Home:
        // Home and End work on the whole line, not on the wrapped row.
        MoveCaret(document_.LineStart(document_.LineFromPosition(caret_)), shift);
        break;
    case EditorKey::End:
        MoveCaret(document_.LineEnd(document_.LineFromPosition(caret_)), shift);
        break;
    case EditorKey::DocumentStart:
        MoveCaret(0, shift);
        break;
    case EditorKey::DocumentEnd:
        MoveCaret(document_.Length(), shift);
        break;
    case EditorKey::WordLeft:
        MoveCaret(WordLeft(caret_), shift);
        break;
    case EditorKey::WordRight:
        MoveCaret(WordRight(caret_), shift);
        break;
    case EditorKey::Backspace:
    case EditorKey::Delete:
        // Tested here as well as in ReplaceSelection, because moving the anchor below would
        // otherwise leave one character selected.
        if (readOnly_) break;
        if (!hasSelection) {
            const size_t other = key == EditorKey::Backspace ? CharLeft(caret_) : CharRight(caret_);
            if (other == caret_) break;
            // The neighbouring character becomes the selection, so both cases go through
            // ReplaceSelection.
            anchor_ = other;
        }
        ReplaceSelection({}, false);
        typingRun_ = false;
        break;
    case EditorKey::Enter:
        // Passed as typing, like Tab below, so undo takes it back together with the run of text
        // around it.
        ReplaceSelection("\n", true);
        break;
    case EditorKey::Tab:
        ReplaceSelection("\t", true);
        break;
    case EditorKey::SelectAll:
        SetSelection(0, document_.Length());
        break;
    case EditorKey::Copy:
    case EditorKey::Cut:
        // Without a selection the clipboard keeps its content. In a read-only document Cut still
        // copies, and ReplaceSelection refuses the removal.
        if (hasSelection) {
            const std::string selected =
                document_.Text().substr(SelectionStart(), SelectionEnd() - SelectionStart());
            if (setClipboard_)
                setClipboard_(selected);
            else
                SetClipboardText(selected.c_str());
            if (key == EditorKey::Cut) {
                ReplaceSelection({}, false);
                typingRun_ = false;
            }
        }
        break;
    case EditorKey::Paste: {
        std::string pasted;
        if (getClipboard_)
            pasted = getClipboard_();
        else if (!GetClipboardText(pasted))
            break;
        // Not passed as typing, so the paste is an undo step of its own. When the system clipboard
        // gives no text, the break above leaves the document and selection as they were.
        ReplaceSelection(pasted, false);
        typingRun_ = false;
        break;
    }
    case EditorKey::Undo:
        Undo();
        break;
    case EditorKey::Redo:
        Redo();
        break;
    }
}
