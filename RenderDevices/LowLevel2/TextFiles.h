#pragma once
// Whole-file text reads and writes of small files (lock holders' names, edit decision lists).
#include <vector>

// Text null: the whole file as a new zero-terminated block (free it with free), the file created
// empty when missing. Text given: becomes the file's whole content (the file is cut after it);
// null is returned.
char* ReadOrWriteTextFile(const char* path, const char* text);
// Appends the file's lines (CR LF read as LF; CR or LF ends a line; the text after the last line
// break is a line too) as new heap strings that the caller frees.
void ReadTextLines(const char* path, std::vector<char*>& lines);
