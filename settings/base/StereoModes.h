#pragma once
// Stereo modes: how the left and right views of a stereo clip are found (pairs of texts that mark
// the views in file names) or laid out (the named modes, whose pair text starts with "$"). The
// table holds the five named modes from DefineSettings on, then the pair modes of "STEREOPAIR="
// lines and of items whose stereo mode a script sets. A mode's pair text ("L[::]R[::]" for each
// pair) is what items store and the project file keeps.
//
// Threads: main thread only; the table has no lock. Registered entries belong to the table until
// FreeStereoModes.
#include "platform/StrBuf.h"

#include <memory>
#include <string>
#include <vector>

struct StereoPair {
    StrBuf left;  // marks the left view in file names
    StrBuf right; // marks the right view
};

class StereoModeEntry {
public:
    // With a name ("$Horizontal"): a named mode whose pair text is the name and whose display text
    // is the given one, else the name without its first character. With null: an empty pair mode.
    explicit StereoModeEntry(const char* name = nullptr, const char* display = nullptr);

    bool named = false;
    std::vector<StereoPair> pairs; // empty for a named mode
    StrBuf displayText;            // what lists show
    StrBuf pairText;               // the stored form
};

// The registered modes in registration order.
extern std::vector<std::unique_ptr<StereoModeEntry>> StereoModeTable;

// Appends a pair; both texts with '/' turned into '\'.
void AddStereoPair(StereoModeEntry& entry, const char* left, const char* right);
// The table's entry equal to the given one (same pairs, or for modes without pairs the same pair
// text, case ignored), the given one being released; else the given one, appended (a pair mode
// gets its texts built from its pairs). Null for a null entry.
StereoModeEntry* RegisterStereoMode(std::unique_ptr<StereoModeEntry> entry);
// The five named modes, in their fixed order (DefineSettings).
void RegisterNamedStereoModes();
// A "STEREOPAIR=" value (raw): its quoted texts taken two by two as left and right (a text of 256
// characters or more reads as empty, a last text without partner is dropped), registered. Null,
// and nothing registered, when the value holds no pair.
StereoModeEntry* ReadStereoPairLine(const char* value);
// Cuts a pair text at each "[::]" (the piece after the last one is not used) and appends the odd
// pieces to left and the even ones to right, a last piece without partner dropped. True when both
// lists then hold a text.
bool SplitPairList(const char* text, std::vector<StrBuf>& left, std::vector<StrBuf>& right);
// The mode as arguments of a script call: a named mode as one quoted string, a pair mode as its
// quoted left and right texts, "left", "right", ... Every text is a Lua string literal that reads
// back byte for byte. Empty when the text gives no pair.
std::string FormatStereoPairArgs(const char* text);
// Releases every entry of the table.
void FreeStereoModes();
