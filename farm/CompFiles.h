#pragma once
// Reading comps, the documents of the compositing application: one Lua table constructor in a
// text file. What the rest of the program takes from a comp: its render and global ranges, its
// Saver outputs with their file patterns, and the chat path in its custom data. The readers work
// on the text and on the file system alone.
//
// Comps lie on shared folders and are outside bytes: a comp larger than kMaxCompBytes is not
// read, ranges are read by a checked text search, and tables are evaluated only in the value
// reader's private Lua state (no file access, bounded instructions and memory).
//
// "Comp:" at the start of a path inside a comp stands for the comp's own folder (ASCII case
// ignored). Paths are in the internal form (backslashes).
//
// Threads: any; each call reads its own copy of the file.
#include "platform/DateTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SequenceList;

// Larger comps are refused before a byte is read.
constexpr int64_t kMaxCompBytes = int64_t{64} << 20;

// One Saver tool of a comp.
struct CompSaver {
    CompSaver() = default;
    // Takes the digit count, the pattern and the name; the start frame and pass-through start clear.
    CompSaver(const CompSaver& other) : digits(other.digits), pattern(other.pattern), name(other.name) {}
    CompSaver& operator=(const CompSaver&) = delete;

    // The files the Saver should have written for the frame offsets first .. last (from its start
    // frame): a movie output lists its file alone; an image output one name per frame, at most
    // FileSequence::kMaxFilledRange of them (a longer range is cut with a warning). The names are
    // grouped into sequences; the caller owns the list.
    std::unique_ptr<SequenceList> ScanFiles(int32_t first, int32_t last) const;

    int32_t digits = 4;       // frame digits of the names; 0 for a movie output
    std::string pattern;      // real path; '#' stands for the frame number of an image output
    std::string name;         // the tool's name in the comp, at most 255 characters
    int32_t startFrame = 0;   // the Saver's "SequenceStartFrame"
    bool passThrough = false; // the Saver's "PassThrough"
};

using CompSaverList = std::vector<std::unique_ptr<CompSaver>>;

struct CompRange {
    int32_t first = 0;
    int32_t last = 0;
};

// Reads "RenderRange" and "GlobalRange" (each "= { a, b }", the comma after b optional) into the
// ranges that were found (the others stay as they are). A range whose numbers do not fit the
// 32-bit frame numbers is not taken, with a warning. Without a list: true when either range
// was found. With a list and a range found, the list is emptied and filled with the comp's
// Savers, and the result is whether there is any. False for a comp that cannot be read.
bool ReadCompRanges(const char* path, CompRange* render, CompRange* global, CompSaverList* outputs);
// The Savers of a comp's text (its file path gives the folder for "Comp:"): each "Saver {" table
// whose braces balance is evaluated (one pass over the text finds them all, however many are
// left open); one with a text at Inputs.Clip.Value.Filename gives a
// CompSaver. The first Saver named "thumb" or "default" comes first. True when any was found.
bool ParseCompSavers(const char* path, const std::string& text, CompSaverList& outputs);
// The chat path of the comp's custom data ("CustomData.Pallex.ChatPath"), resolved: "Comp:"
// through the active project's maps and the comp's folder, a relative path under the comp's
// folder. Nullopt when the comp cannot be read or parsed, holds none, or it names a folder (it
// ends in a separator or ':'). The path is returned as read: whoever writes into it checks it.
std::optional<std::string> ReadCompChatPath(const char* path);

// The comp's folder with its closing backslash, path maps expanded; empty when the path has no
// folder.
std::string CompFolder(const char* path);
// The path mapped through the active project's map table with "Comp:" added as a map to the
// comp folder; the first candidate.
std::string MapProjectPathWith(const char* path, const char* compFolder);

// The comp's whole text (its path expanded first); false for a missing, empty or unreadable comp
// and for one larger than kMaxCompBytes.
bool ReadCompText(const char* path, std::string& text);

// The files of the comp's Loader tools: every string "Filename" of every table in "Clips" of every
// tool built as "Loader", in the order written, each printed ("    fname: '%s'\n") and resolved as
// the chat path is. The comp is evaluated by the value reader as the other readers do. True
// whenever the comp could be read (also when it cannot be parsed: the list stays as it was).
bool ReadCompLoaderFiles(const char* path, std::vector<std::string>& files);

// Frame marks of one Saver output for the frames from `start` on, held by their offset from it
// (so a range near the top of the frame numbers costs what its length costs): 1 the frame exists
// and is new enough (or was not asked about), 0 it has to be rendered. Reading outside the marks
// gives 0; writing past their end first grows them to that offset plus 10, zero-filled. Negative
// frames and frames before the start are ignored.
struct FrameFlags {
    uint8_t Get(int64_t frame) const {
        const int64_t offset = frame - start;
        return frame >= 0 && offset >= 0 && uint64_t(offset) < bytes.size() ? bytes[size_t(offset)] : 0;
    }
    void Set(int64_t frame, uint8_t value);
    // The frames held: from start to start + Length() - 1.
    size_t Length() const { return bytes.size(); }

    int64_t start = 0;
    std::vector<uint8_t> bytes;
};

// A clip point as the comp code takes it: rounded to a whole frame (x + 0.5, then down), clamped to
// the int range; 0 for a value that is not finite.
int32_t CompFrameOf(double value);
// The frames of a comp that a clip shows: media in + the render range's first frame on for the
// clip's length (at least one frame); with useCompRange the comp's own render range. Both ends
// are raised to 0 when below it.
void CompClipFrames(const CompRange& render, bool useCompRange, int32_t clipIn, int32_t clipOut,
                    int32_t mediaIn, int32_t* first, int32_t* last);

// Diagnostics: the folder entries FindCompMissingFrames has read in this process, from any thread
// (tests follow a listing's progress with it).
uint64_t CompListedEntries();

// The longest run of frames the missing-frame search marks; a wider request is refused.
constexpr int32_t kMaxCompFrameSpan = 100000;

// Which frames first .. last of one Saver of the comp are still to be rendered (the marks start
// at first, or at 0 when first is negative). The Saver at
// saverIndex is used (the first when the index is out of range); flags is emptied and receives
// one FrameFlags for it. A frame counts as present when its file was written later (to the
// second) than the reference time: the comparison time when given, else the comp's own time.
// newest receives the latest output time seen, at least the reference time; a missing movie
// output makes it the current time. False when the comp cannot be read, names no ranges or
// Savers, asks for more than kMaxCompFrameSpan frames or for frames past the 32-bit frame
// numbers (both with a warning), or the cancel flag is (or becomes) set.
bool FindCompMissingFrames(const char* path, int32_t first, int32_t last, std::vector<FrameFlags>& flags,
                           DateTime& newest, const DateTime* comparison, int32_t saverIndex,
                           const std::atomic<bool>* cancel);
