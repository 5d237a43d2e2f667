#pragma once
// Where font files are: "system/skins/<skin>/fonts/<name>_<size>.dfnt", else
// "system/fonts/<name>_<size>.dfnt", relative to the program folder (the current folder once
// the program has started).

#include <cstdint>
#include <string>
#include <vector>

// The skin's font path, or the common one when skin is null or empty.
std::string FontFilePath(const char* skin, const char* name, int size);
// The whole file; false when it cannot be read or is empty.
bool ReadFontFile(const char* path, std::vector<uint8_t>* bytes);
