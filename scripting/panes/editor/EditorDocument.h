#pragma once
// The text of one editor control: bytes with a line index, one style byte per text byte, and per
// line its marker set, its annotation and the colouring state at its end. Lines end at "\n"
// ("\r\n" keeps its "\r" as the line's last byte). Positions are byte offsets. Undo lives in the
// control, which alone knows what a user's step is; the document only applies changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct EditorMarker {
    int handle;
    int number;
};

struct EditorLineData {
    std::vector<EditorMarker> markers; // in the order they were added
    std::string annotation;            // empty: none
    int annotationStyle = 0;
    int endState = 0; // the colouring state at the end of the line (long comment, long string)
};

class EditorDocument {
public:
    EditorDocument();

    size_t Length() const { return text_.size(); }
    const std::string& Text() const { return text_; }
    size_t LineCount() const { return lineStarts_.size(); }
    size_t LineStart(size_t line) const;
    // The end of the line's content (before its "\n"); the text's end for the last line.
    size_t LineEnd(size_t line) const;
    // The start of the next line (after the "\n"), the text's end for the last line.
    size_t LineEndWithBreak(size_t line) const;
    size_t LineFromPosition(size_t position) const;

    // Inserts at position (clamped to the length); inserted bytes get style 0. A line break
    // inserted at a line's start pushes that line, with its markers, down.
    void Insert(size_t position, std::string_view bytes);
    // Removes up to length bytes from position. Markers of removed lines move to the line that
    // takes their place; their annotations go.
    void Remove(size_t position, size_t length);
    // Empties the text and every line's markers and annotation.
    void Clear();

    uint8_t StyleAt(size_t position) const { return styles_[position]; }
    void SetStyles(size_t position, size_t length, uint8_t style);

    EditorLineData& Line(size_t line) { return lines_[line]; }
    const EditorLineData& Line(size_t line) const { return lines_[line]; }

    int AddMarker(size_t line, int number); // answers the new handle
    // The line holding the marker with this handle, or -1.
    long LineOfHandle(int handle) const;

private:
    std::string text_;
    std::vector<uint8_t> styles_;
    std::vector<size_t> lineStarts_; // lineStarts_[0] == 0; one entry per line
    std::vector<EditorLineData> lines_;
    int nextHandle_ = 1;
};
