// Placing and drawing the script editor control through the pane's draw context.
#include "EditorControl.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "script/util/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Every face name is drawn with the one monospaced bitmap font of the program.
constexpr const char* kFontName = "DejaVuSansMono";

struct Rgb {
    int r, g, b;
};
// Colours arrive as 0xBBGGRR.
Rgb FromBgr(uint32_t colour) {
    return {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
}

void Fill(Engine2D& engine, uint32_t colour, float x1, float y1, float x2, float y2) {
    const Rgb c = FromBgr(colour);
    engine.SetFillColor(c.r, c.g, c.b, 255);
    engine.FillRect(x1, y1, x2, y2);
}

// The size the font list always renders: sizes the device cannot load fall back to it.
constexpr int kListedSize = 13;

// The device may run a font change after the call returns, so the keys live as long as the
// program: one per pixel size (main thread only). Each size is loaded on a context the first time
// that context uses it.
const FontKey* FontOfSize(DrawContext& context, int pixelSize) {
    struct Entry {
        FontKey key;
        std::map<const DrawContext*, bool> loaded;
    };
    static std::map<int, Entry> keys;
    auto found = keys.find(pixelSize);
    if (found == keys.end()) found = keys.emplace(pixelSize, Entry{FontKey{kFontName, pixelSize}, {}}).first;
    auto [state, first] = found->second.loaded.emplace(&context, false);
    if (first) state->second = context.LoadFont(&found->second.key);
    if (!state->second && pixelSize != kListedSize) return FontOfSize(context, kListedSize);
    return &found->second.key;
}

bool IsLead(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

int EditorControl::TextWidth(int style, std::string_view text) const {
    const int pixels = PixelSize(style);
    if (measure_) return measure_(pixels, text);
    // Without the device's measure every character is 0.6 of the height wide, rounded up.
    const long characters = std::count_if(text.begin(), text.end(), IsLead);
    return int(characters) * ((pixels * 3 + 4) / 5);
}

int EditorControl::TabStopWidth() const {
    return std::max(1, TextWidth(STYLE_DEFAULT, " ") * std::max(1, tabWidth_));
}

int EditorControl::MarginsWidth() const {
    int width = 0;
    for (const EditorMargin& margin : margins_)
        width += std::max(0, margin.width);
    return width;
}

int EditorControl::ColumnX(size_t line, size_t position) const {
    const std::string& text = document_.Text();
    const size_t start = document_.LineStart(line);
    const size_t end = std::min(std::max(position, start), document_.LineEnd(line));
    const int tab = TabStopWidth();
    int x = 0;
    size_t run = start;
    for (size_t i = start; i < end; ++i) {
        if (text[i] != '\t') continue;
        x += TextWidth(document_.StyleAt(run), std::string_view(text).substr(run, i - run));
        x = (x / tab + 1) * tab;
        run = i + 1;
    }
    return x + TextWidth(run < end ? document_.StyleAt(run) : STYLE_DEFAULT,
                         std::string_view(text).substr(run, end - run));
}

size_t EditorControl::PositionAtX(size_t line, int x) const {
    const size_t start = document_.LineStart(line), end = document_.LineEnd(line);
    const std::string& text = document_.Text();
    int previousX = 0;
    for (size_t at = start; at < end;) {
        size_t next = at + 1;
        while (next < end && !IsLead(text[next]))
            ++next;
        const int nextX = ColumnX(line, next);
        if (x < (previousX + nextX) / 2 + 1) return at;
        previousX = nextX;
        at = next;
    }
    return end;
}

int EditorControl::WrapWidth() const {
    if (wrapMode_ == 0) return 0;
    return std::max(0, placeWidth_ - MarginsWidth() - (vScrollBar_ ? kScrollBarSize : 0));
}

// Rows break after the last blank that fits; a word wider than the row breaks between characters,
// and a blank at a row's end may pass its edge. Every row holds at least one character.
std::vector<size_t> EditorControl::RowStarts(size_t line) const {
    std::vector<size_t> starts{document_.LineStart(line)};
    const int width = WrapWidth();
    if (width <= 0) return starts;
    const std::string& text = document_.Text();
    const size_t end = document_.LineEnd(line);
    const int tab = TabStopWidth();
    int x = 0, rowX = 0;
    size_t afterBlank = 0; // the position after the row's last blank (0: none yet)
    int afterBlankX = 0;
    for (size_t at = starts[0]; at < end;) {
        size_t next = at + 1;
        while (next < end && !IsLead(text[next]))
            ++next;
        const bool blank = text[at] == ' ' || text[at] == '\t';
        const int nextX = text[at] == '\t' ? (x / tab + 1) * tab
                                           : x + TextWidth(document_.StyleAt(at),
                                                           std::string_view(text).substr(at, next - at));
        if (nextX - rowX > width && at > starts.back()) {
            if (blank) {
                // The blank stays at the end of its row.
                if (next < end) starts.push_back(next);
                rowX = nextX;
                afterBlank = 0;
                x = nextX;
                at = next;
                continue;
            }
            if (afterBlank > starts.back()) {
                starts.push_back(afterBlank);
                rowX = afterBlankX;
            }
            if (nextX - rowX > width && at > starts.back()) {
                starts.push_back(at);
                rowX = x;
            }
            afterBlank = 0;
        }
        if (blank) {
            afterBlank = next;
            afterBlankX = nextX;
        }
        x = nextX;
        at = next;
    }
    return starts;
}

size_t EditorControl::RowsOfLine(size_t line) const {
    size_t rows = RowStarts(line).size();
    const std::string& note = document_.Line(line).annotation;
    if (annotationVisible_ != 0 && !note.empty())
        rows += size_t(std::count(note.begin(), note.end(), '\n')) + 1;
    return rows;
}

// Annotations start at their line's indentation.
int EditorControl::AnnotationIndent(size_t line) const {
    const std::string& text = document_.Text();
    size_t at = document_.LineStart(line);
    const size_t end = document_.LineEnd(line);
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return ColumnX(line, at);
}

size_t EditorControl::PositionInRow(size_t line, const std::vector<size_t>& starts, size_t row, int x) const {
    const size_t from = starts[row];
    const size_t to = row + 1 < starts.size() ? starts[row + 1] : document_.LineEnd(line);
    const int rowX = ColumnX(line, from);
    const int wanted = x + (row == 0 ? 0 : rowX);
    // The character boundary nearest the x, within the row.
    const std::string& text = document_.Text();
    int previousX = row == 0 ? 0 : rowX;
    for (size_t at = from; at < to;) {
        size_t next = at + 1;
        while (next < to && !IsLead(text[next]))
            ++next;
        const int nextX = ColumnX(line, next);
        if (wanted < (previousX + nextX) / 2 + 1) return at;
        previousX = nextX;
        at = next;
    }
    // The end of a wrapped row is the next row's start: stay on this row before its break.
    if (row + 1 < starts.size() && to > from)
        return size_t(PrevUtf8Char(text.c_str() + from, text.c_str() + to) - text.c_str());
    return to;
}

size_t EditorControl::PositionAtPoint(int x, int y) const {
    const int lineHeight = LineHeight();
    const int textLeft = placeX_ + MarginsWidth();
    int top = placeY_;
    const size_t count = document_.LineCount();
    size_t line = std::min(firstVisibleLine_, count - 1);
    for (;; ++line) {
        const std::vector<size_t> starts = RowStarts(line);
        const size_t rows = RowsOfLine(line);
        const bool last = line + 1 >= count;
        if (y < top + int(rows) * lineHeight || last) {
            size_t row = y < top ? 0 : size_t((y - top) / lineHeight);
            // The rows of the line's annotation stand for the line's end; below the last line
            // the last row takes the x.
            if (row >= starts.size() && row < rows) return document_.LineEnd(line);
            row = std::min(row, starts.size() - 1);
            return PositionInRow(line, starts, row, x - textLeft + (WrapWidth() > 0 ? 0 : xOffset_));
        }
        top += int(rows) * lineHeight;
    }
}

void EditorControl::Place(int x, int y, int width, int height) {
    placeX_ = x;
    placeY_ = y;
    placeWidth_ = std::max(0, width);
    placeHeight_ = std::max(0, height);
    const int textHeight = placeHeight_ - (hScrollBar_ ? kScrollBarSize : 0);
    SetVisibleLines(size_t(std::max(1, textHeight / LineHeight())));
}

void EditorControl::Draw(Engine2D& engine, DrawContext& context, uint64_t nowMs, int surfaceX, int surfaceY) {
    // The placed rectangle is in window pixels; drawing is in the surface's.
    placeX_ -= surfaceX;
    placeY_ -= surfaceY;
    DrawPlaced(engine, context, nowMs);
    placeX_ += surfaceX;
    placeY_ += surfaceY;
}

void EditorControl::DrawPlaced(Engine2D& engine, DrawContext& context, uint64_t nowMs) {
    if (placeWidth_ <= 0 || placeHeight_ <= 0) return;
    DrawContext* measuring = &context;
    measure_ = [measuring](int pixelSize, std::string_view text) {
        if (text.empty()) return 0;
        measuring->SetFont(FontOfSize(*measuring, pixelSize));
        int width = 0;
        measuring->TextRectangle(text.data(), int(text.size()), 0, 0, nullptr, nullptr, &width, nullptr, 0);
        return width;
    };

    const int left = placeX_, top = placeY_;
    const int right = placeX_ + placeWidth_ - (vScrollBar_ ? kScrollBarSize : 0);
    const int bottom = placeY_ + placeHeight_ - (hScrollBar_ ? kScrollBarSize : 0);
    const int lineHeight = LineHeight();
    const int textLeft = left + MarginsWidth();
    const EditorStyle& base = styles_[STYLE_DEFAULT];
    context.SetScissor(float(left), float(top), float(placeX_ + placeWidth_), float(placeY_ + placeHeight_));
    Fill(engine, base.back, float(left), float(top), float(placeX_ + placeWidth_),
         float(placeY_ + placeHeight_));

    // Keep the caret's column in view (wrapped text never scrolls sideways).
    const size_t caretLine = document_.LineFromPosition(caret_);
    const int caretX = ColumnX(caretLine, caret_);
    const int textWidth = std::max(1, right - textLeft);
    if (WrapWidth() > 0) {
        xOffset_ = 0;
    } else {
        if (caretX < xOffset_) xOffset_ = std::max(0, caretX - textWidth / 4);
        if (caretX > xOffset_ + textWidth - caretWidth_) xOffset_ = caretX - textWidth * 3 / 4;
    }

    const std::string& text = document_.Text();
    const size_t selStart = SelectionStart(), selEnd = SelectionEnd();
    const Rgb selFore = FromBgr(selFore_);
    const bool caretOn = HasFocus() && (nowMs / 500) % 2 == 0;
    auto drawRun = [&](std::string_view bytes, int style, int x, int y, const Rgb* fore) {
        const EditorStyle& look = styles_[style];
        context.SetFont(FontOfSize(context, PixelSize(style)));
        const Rgb colour = fore ? *fore : FromBgr(look.fore);
        context.SetTextColor255(colour.r, colour.g, colour.b, 255);
        // The device draws from the glyph origin: shift it so the glyph box starts at y.
        int boxTop = 0;
        context.TextRectangle(" ", 1, 0, 0, nullptr, &boxTop, nullptr, nullptr, 0);
        context.TextDraw(bytes.data(), int(bytes.size()), float(x), float(y - boxTop));
    };

    int y = top;
    for (size_t line = firstVisibleLine_; line < document_.LineCount() && y < bottom; ++line) {
        const size_t start = document_.LineStart(line), end = document_.LineEnd(line);
        const std::vector<size_t> starts = RowStarts(line);
        for (size_t row = 0; row < starts.size() && y < bottom; ++row) {
            const size_t from = starts[row];
            const bool lastRow = row + 1 == starts.size();
            const size_t to = lastRow ? end : starts[row + 1];
            // Window x of a position of this row.
            const int rowX = textLeft - xOffset_ - (row == 0 ? 0 : ColumnX(line, from));
            auto xOf = [&](size_t position) { return rowX + ColumnX(line, position); };
            context.SetScissor(float(textLeft), float(top), float(right), float(bottom));
            // Style runs: backgrounds, then the text with tabs expanded to the tab stops.
            for (size_t run = from; run < to;) {
                const int style = document_.StyleAt(run);
                size_t runEnd = run + 1;
                while (runEnd < to && document_.StyleAt(runEnd) == style && text[runEnd] != '\t' &&
                       text[run] != '\t')
                    ++runEnd;
                const int x1 = xOf(run);
                const int x2 = xOf(runEnd);
                const EditorStyle& look = styles_[style];
                const bool eolFill = runEnd == end && look.eolFilled;
                Fill(engine, look.back, float(x1), float(y), float(eolFill ? right : x2),
                     float(y + lineHeight));
                // The selected part of the run in the selection colours.
                const size_t a = std::max(run, selStart), b = std::min(runEnd, selEnd);
                if (a < b)
                    Fill(engine, selBack_, float(xOf(a)), float(y), float(xOf(b)), float(y + lineHeight));
                if (text[run] != '\t') {
                    if (a >= b || !selForeSet_) {
                        drawRun(std::string_view(text).substr(run, runEnd - run), style, x1, y + 1, nullptr);
                    } else {
                        // Up to three pieces: before, inside and after the selection.
                        if (run < a)
                            drawRun(std::string_view(text).substr(run, a - run), style, x1, y + 1, nullptr);
                        drawRun(std::string_view(text).substr(a, b - a), style, xOf(a), y + 1, &selFore);
                        if (b < runEnd)
                            drawRun(std::string_view(text).substr(b, runEnd - b), style, xOf(b), y + 1,
                                    nullptr);
                    }
                }
                run = runEnd;
            }
            if (lastRow && end == start && start < text.size() && styles_[document_.StyleAt(start)].eolFilled)
                Fill(engine, styles_[document_.StyleAt(start)].back, float(textLeft), float(y), float(right),
                     float(y + lineHeight));
            // A selection that takes the line break shows one blank's width after the line.
            if (lastRow && selStart <= end && selEnd > end) {
                const int x = xOf(end);
                Fill(engine, selBack_, float(x), float(y), float(x + TextWidth(STYLE_DEFAULT, " ")),
                     float(y + lineHeight));
            }
            // A caret at a row break stands at the start of the next row.
            if (caretOn && line == caretLine && caret_ >= from && (caret_ < to || lastRow)) {
                const int x = xOf(caret_);
                Fill(engine, caretFore_, float(x), float(y), float(x + std::max(1, caretWidth_)),
                     float(y + lineHeight));
            }

            // The margins of the row: the line number and the markers on its first row.
            context.SetScissor(float(left), float(top), float(textLeft), float(bottom));
            int marginX = left;
            const EditorStyle& numbers = styles_[STYLE_LINENUMBER];
            for (const EditorMargin& margin : margins_) {
                if (margin.width <= 0) continue;
                const int x2 = marginX + margin.width;
                Fill(engine, numbers.back, float(marginX), float(y), float(x2), float(y + lineHeight));
                if (row != 0) {
                } else if (margin.type == SC_MARGIN_NUMBER) {
                    char label[24];
                    const int length = std::snprintf(label, sizeof label, "%zu", line + 1);
                    const int width = TextWidth(STYLE_LINENUMBER, std::string_view(label, size_t(length)));
                    drawRun(std::string_view(label, size_t(length)), STYLE_LINENUMBER, x2 - 3 - width, y + 1,
                            nullptr);
                } else {
                    // Symbols: markers in the order they were added, later ones on top.
                    const int size = std::min(margin.width, lineHeight) - 4;
                    const int cx = marginX + margin.width / 2, cy = y + lineHeight / 2;
                    for (const EditorMarker& marker : document_.Line(line).markers) {
                        const EditorMarkerLook& look = markerLooks_[marker.number & 31];
                        DrawMarker(engine, look, cx, cy, std::max(2, size));
                    }
                }
                marginX = x2;
            }
            y += lineHeight;
        }

        // The annotation: its lines under the document line, in its one style, from the line's
        // indentation on.
        if (annotationVisible_ != 0 && !document_.Line(line).annotation.empty()) {
            const EditorLineData& data = document_.Line(line);
            const std::string_view note(data.annotation);
            const int indent = AnnotationIndent(line);
            for (size_t from = 0; from <= note.size() && y < bottom;) {
                size_t to = note.find('\n', from);
                if (to == std::string_view::npos) to = note.size();
                context.SetScissor(float(textLeft), float(top), float(right), float(bottom));
                Fill(engine, styles_[data.annotationStyle].back, float(textLeft), float(y), float(right),
                     float(y + lineHeight));
                drawRun(note.substr(from, to - from), data.annotationStyle, textLeft - xOffset_ + indent,
                        y + 1, nullptr);
                context.SetScissor(float(left), float(top), float(textLeft), float(bottom));
                if (textLeft > left)
                    Fill(engine, styles_[STYLE_LINENUMBER].back, float(left), float(y), float(textLeft),
                         float(y + lineHeight));
                y += lineHeight;
                from = to + 1;
            }
        }
    }
    // Scroll bars: a track in the line-number background with a thumb in the default text colour.
    context.SetScissor(float(left), float(top), float(placeX_ + placeWidth_), float(placeY_ + placeHeight_));
    const uint32_t track = styles_[STYLE_LINENUMBER].back, thumb = base.fore;
    if (vScrollBar_) {
        const float x1 = float(right), x2 = float(placeX_ + placeWidth_);
        Fill(engine, track, x1, float(top), x2, float(bottom));
        const double lines = double(std::max<size_t>(document_.LineCount(), 1));
        const double span = bottom - top;
        const double page = std::min(1.0, double(visibleLines_) / lines);
        const double from = std::min(1.0 - page, double(firstVisibleLine_) / lines);
        Fill(engine, thumb, x1 + 2, float(top + span * from), x2 - 2, float(top + span * (from + page)));
    }
    if (hScrollBar_) {
        const float y1 = float(bottom), y2 = float(placeY_ + placeHeight_);
        Fill(engine, track, float(left), y1, float(right), y2);
        int widest = textWidth;
        for (size_t line = firstVisibleLine_;
             line < document_.LineCount() && line < firstVisibleLine_ + visibleLines_; ++line)
            widest = std::max(widest, ColumnX(line, document_.LineEnd(line)));
        const double span = right - textLeft;
        const double page = std::min(1.0, double(textWidth) / widest);
        const double from = std::min(1.0 - page, double(xOffset_) / widest);
        Fill(engine, thumb, float(textLeft + span * from), y1 + 2, float(textLeft + span * (from + page)),
             y2 - 2);
    }
    context.SetScissor(0, 0, 0, 0);
}

void EditorControl::DrawMarker(Engine2D& engine, const EditorMarkerLook& look, int cx, int cy, int size) {
    const Rgb back = FromBgr(look.back), fore = FromBgr(look.fore);
    const int half = size / 2;
    if (look.symbol == SC_MARK_CIRCLE) {
        // A filled disc in the back colour with a rim in the fore colour, one row of spans at a time.
        for (int dy = -half; dy <= half; ++dy) {
            int dx = 0;
            while ((dx + 1) * (dx + 1) + dy * dy <= half * half)
                ++dx;
            engine.SetFillColor(fore.r, fore.g, fore.b, 255);
            engine.FillRect(float(cx - dx), float(cy + dy), float(cx + dx + 1), float(cy + dy + 1));
            int inner = 0;
            while ((inner + 1) * (inner + 1) + dy * dy <= (half - 1) * (half - 1))
                ++inner;
            if (std::abs(dy) < half) {
                engine.SetFillColor(back.r, back.g, back.b, 255);
                engine.FillRect(float(cx - inner), float(cy + dy), float(cx + inner + 1), float(cy + dy + 1));
            }
        }
    } else if (look.symbol == SC_MARK_SHORTARROW) {
        // An arrow pointing right: a shaft and a head narrowing to the tip, filled, with its outline.
        for (int dy = -half; dy <= half; ++dy) {
            const int tip = cx + half - std::abs(dy);
            const int from = std::abs(dy) <= half / 2 ? cx - half : cx;
            engine.SetFillColor(fore.r, fore.g, fore.b, 255);
            engine.FillRect(float(from), float(cy + dy), float(tip + 1), float(cy + dy + 1));
            if (std::abs(dy) < half && tip - 1 > from) {
                engine.SetFillColor(back.r, back.g, back.b, 255);
                engine.FillRect(float(from + 1), float(cy + dy), float(tip), float(cy + dy + 1));
            }
        }
    } else {
        const int q = std::max(1, half / 2);
        engine.SetFillColor(fore.r, fore.g, fore.b, 255);
        engine.FillRect(float(cx - q - 1), float(cy - q - 1), float(cx + q + 2), float(cy + q + 2));
        engine.SetFillColor(back.r, back.g, back.b, 255);
        engine.FillRect(float(cx - q), float(cy - q), float(cx + q + 1), float(cy + q + 1));
    }
}
