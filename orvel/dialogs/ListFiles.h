#pragma once
// Colour decision lists (".cdl", ASC CDL in "urn:ASC:CDL:v1.2"), stereo adjust lists (".sal",
// "urn:Plx:SAL:v1.0") and stereo crop lists (".scl", "urn:Plx:SCL:v1.0"): one version's primary colour
// correction stereo adjustment or stereo crop, read from and written to a plain file path (no path-map
// prefix). Choosing the file and applying the values to a version are the callers' work. No log lines, no
// messages: the result says it all.
//
// The values are plain float arrays so that this layer needs nothing of the timeline graph; their
// order is that of the clip node's parameters:
//   colour (kCdlValueCount): redGain, redOffset, redGamma, greenGain, greenOffset, greenGamma,
//     blueGain, blueOffset, blueGamma, saturation, temperature, cadjLeft, cadjRight;
//   stereo (kSalValueCount): shiftX, shiftY, zoom;
//   crop (kSclValueCount): cropL_TLX, cropL_TLY, cropL_TRX, cropL_TRY, cropL_BLX, cropL_BLY,
//     cropL_BRX, cropL_BRY, then cropR_ in the same order (fractions of the frame, not percents).
// A CDL maps slope, offset and power onto gain, offset and gamma (power = 1 / gamma, each held at
// least at 0.001) plus the saturation; temperature and the two eye switches are not in the file.
//
// A read is refused (false, nothing set) when any number in the file is not finite or lies outside
// what the dialogs hold: their sliders' 32-bit range, saturation not below 0, and stereo and crop
// fractions whose percent (a hundred times the value) stays within that range.
//
// Any thread may call these; each call works only on its own document.

constexpr int kCdlValueCount = 13;
constexpr int kSalValueCount = 3;
constexpr int kSclValueCount = 16;

// True when a correction was read. Only then are entries 0 to 10 set (temperature to 0);
// entries 11 and 12 keep what the caller put there. A failed read changes nothing.
bool ReadCdlFile(const char* path, float values[kCdlValueCount]);
// Writes entries 0 to 9 with the description (e.g. the media item's name), replacing an existing
// file. False when the document or the file cannot be made. Every writer refuses (false, no file
// touched) a description holding a control byte, a line break among them.
bool WriteCdlFile(const char* path, const char* description, const float values[kCdlValueCount]);

// True when an adjustment was read; then all three entries are set, else none.
bool ReadSalFile(const char* path, float values[kSalValueCount]);
bool WriteSalFile(const char* path, const char* description, const float values[kSalValueCount]);

// True when all sixteen crop values were read (both eyes, every corner's "X" and "Y" holding a
// number); only then are the values set. Element order, the namespace and the description do
// not matter; names are compared exactly.
bool ReadSclFile(const char* path, float values[kSclValueCount]);
// Writes the values with the description, replacing an existing file. False when the document or
// the file cannot be made.
bool WriteSclFile(const char* path, const char* description, const float values[kSclValueCount]);
