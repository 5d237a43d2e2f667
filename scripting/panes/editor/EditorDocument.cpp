/*
 * Keeps the text, its per-byte styles, the line starts and the per-line data in step through every
 * edit. Insert and Remove find the affected line before touching the text, then shift the later
 * starts by the byte count and add or drop line records to match. Line lookups read the start
 * index instead of scanning the text.
 */
#include "EditorDocument.h"

#include <algorithm>

EditorDocument::EditorDocument() : lineStarts_{0}, lines_(1) {}

size_t EditorDocument::LineStart(size_t line) const {
    return line < lineStarts_.size() ? lineStarts_[line] : text_.size();
}

size_t EditorDocument::LineEndWithBreak(size_t line) const {
    return line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : text_.size();
}

// The next line's start less one is the offset of the "\n"; the last line has no break to leave
// out.
size_t EditorDocument::LineEnd(size_t line) const {
    return line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : text_.size();
}

size_t EditorDocument::LineFromPosition(size_t position) const {
    // The last line whose start is at or before position.
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    // The first start is 0, so the subtraction cannot wrap; a position past the end gives the last
    // line.
    return size_t(it - lineStarts_.begin()) - 1;
}

void EditorDocument::Insert(size_t position, std::string_view bytes) {
    if (bytes.empty()) return;
    position = std::min(position, text_.size());
    const size_t line = LineFromPosition(position);
    const bool atLineStart = lineStarts_[line] == position;
    text_.insert(position, bytes);
    styles_.insert(styles_.begin() + position, bytes.size(), 0);
    for (size_t i = line + 1; i < lineStarts_.size(); ++i)
        lineStarts_[i] += bytes.size();
    std::vector<size_t> newStarts;
    // Each new line starts just after its "\n": "x\ny" inserted at 4 adds a start at 6.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') newStarts.push_back(position + i + 1);
    if (newStarts.empty()) return;
    lineStarts_.insert(lineStarts_.begin() + line + 1, newStarts.begin(), newStarts.end());
    // The new lines' data goes after the line, or before it when the break came at its start, so
    // that a line's markers stay with its text.
    const size_t dataAt = atLineStart ? line : line + 1;
    lines_.insert(lines_.begin() + dataAt, newStarts.size(), EditorLineData{});
}

void EditorDocument::Remove(size_t position, size_t length) {
    if (position >= text_.size()) return;
    length = std::min(length, text_.size() - position);
    if (length == 0) return;
    const size_t first = LineFromPosition(position);
    const size_t last = LineFromPosition(position + length);
    text_.erase(position, length);
    styles_.erase(styles_.begin() + position, styles_.begin() + position + length);
    if (last > first) {
        EditorLineData& kept = lines_[first];
        for (size_t line = first + 1; line <= last; ++line)
            for (const EditorMarker& marker : lines_[line].markers)
                kept.markers.push_back(marker);
        // The joined line now ends where the last one did, so it takes that line's state.
        kept.endState = lines_[last].endState;
        lines_.erase(lines_.begin() + first + 1, lines_.begin() + last + 1);
        lineStarts_.erase(lineStarts_.begin() + first + 1, lineStarts_.begin() + last + 1);
    }
    // The starts left here all lay beyond the removed bytes, so the subtraction cannot wrap.
    for (size_t i = first + 1; i < lineStarts_.size(); ++i)
        lineStarts_[i] -= length;
}

// The handle counter runs on, so new markers do not take the handles of cleared ones.
void EditorDocument::Clear() {
    text_.clear();
    styles_.clear();
    lineStarts_.assign(1, 0);
    lines_.assign(1, EditorLineData{});
}

void EditorDocument::SetStyles(size_t position, size_t length, uint8_t style) {
    if (position >= styles_.size()) return;
    length = std::min(length, styles_.size() - position);
    std::fill_n(styles_.begin() + position, length, style);
}

int EditorDocument::AddMarker(size_t line, int number) {
    const int handle = nextHandle_++;
    lines_[line].markers.push_back({handle, number});
    return handle;
}

long EditorDocument::LineOfHandle(int handle) const {
    for (size_t line = 0; line < lines_.size(); ++line)
        for (const EditorMarker& marker : lines_[line].markers)
            if (marker.handle == handle) return long(line);
    return -1;
}
