#pragma once
// Image-sequence detection. Files whose names differ only in a frame number form a sequence:
// SequenceList gathers paths, and Build groups them into FileSequence records, one per folder,
// prefix and suffix, sorted by frame, with a made-up entry for every missing frame between the
// lowest and the highest. A name that pairs with no other becomes a sequence of its own.
// BuildSingle serves callers that know that all given files form one sequence.
//
// A list and its sequences belong to one thread at a time. A FileSequence's folder expands through
// the path maps of the project that was current when it was made (see PathMapping.h).
#include "RenderDevices/LowLevel2/PathMapping.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Names compared with ASCII letters folded (A-Z equal a-z, every other byte as it is); <0, 0, >0.
int CompareNamesNoCase(const char* a, const char* b);

struct SequenceEntry {
    std::string name;  // the file-name part (no folder)
    int32_t frame = 0; // 0 for a file that is no member of a numbered sequence
};

class FileSequence {
public:
    FileSequence();
    FileSequence(const FileSequence& other); // independent copy; the cursor on the first entry
    FileSequence& operator=(const FileSequence&) = delete;
    ~FileSequence();

    int64_t GetCount() const { return static_cast<int64_t>(m_Entries.size()); }
    // The cursor to entry n (n <= 0: the first); null when empty (cursor kept) or n >= count
    // (cursor at the end).
    const char* Seek(int64_t n);
    // The cursor one entry on; null at the end, where it stays.
    const char* Next();
    int32_t GetFrame(int64_t n) const; // 0 outside 0 … count - 1
    int32_t GetCurrentFrame() const;   // the entry at the cursor (0 when it is at the end)
    // The real folder followed by entry n's name; a new block from the C heap (free it with free),
    // null outside 0 … count - 1.
    char* GetFullPath(int64_t n);
    // The digit count of the first entry's frame (its name length less prefix and suffix); 0 when
    // empty. Puts the cursor on the first entry.
    int32_t GetDigits();
    const char* GetFolder() const { return m_Folder.GetPath(); }
    const char* GetRealFolder() { return m_Folder.GetMapped(); }
    const char* GetPrefix() const { return m_Prefix ? m_Prefix->c_str() : nullptr; }
    const char* GetSuffix() const { return m_Suffix ? m_Suffix->c_str() : nullptr; }
    // True when an entry's name equals the path's file-name part (ASCII case ignored).
    bool HasFile(const char* path) const;

    // Building (used by SequenceList).
    void SetAffixes(const char* prefix, const char* suffix); // null: none
    void SetFolder(const char* folder, PlxProject* project) { m_Folder.Set(folder, project); }
    MappedPath& Folder() { return m_Folder; }
    void AddEntry(const char* name, int32_t frame) { m_Entries.push_back({name, frame}); }
    // The frame number in a file-name part of this sequence (see the source for the rules).
    int32_t ReadFrame(const char* name) const;
    // Sorts the entries by frame and adds a made-up entry for every missing frame, unless the
    // range is too large to fill.
    void SortAndFillGaps();
    const std::vector<SequenceEntry>& Entries() const { return m_Entries; }

    // Gaps are filled only while a sequence's range holds at most this many frames.
    static constexpr int64_t kMaxFilledRange = 100000;

private:
    std::optional<std::string> m_Prefix;
    std::optional<std::string> m_Suffix;
    MappedPath m_Folder;
    size_t m_Cursor = 0;
    std::vector<SequenceEntry> m_Entries;
};

class SequenceList {
public:
    SequenceList();
    ~SequenceList();
    SequenceList(const SequenceList&) = delete;
    SequenceList& operator=(const SequenceList&) = delete;

    // Gathers a path (a copy); null or empty is ignored.
    void AddName(const char* path);
    // Groups the gathered names into sequences and empties the name list.
    void Build();
    // Makes at most one sequence: the first path's partner decides prefix and suffix, and every
    // further path is added to it in the given order, without a test, sorting or gap filling.
    void BuildSingle(const std::vector<std::string>& paths);
    // The match step: when g is prefix, digits, suffix, adds the entry f to the sequence of folder
    // d with that prefix and suffix (made when missing), which becomes current. False otherwise.
    bool AddToSequence(const char* f, const char* prefix, const char* suffix, const char* g, const char* d);

    int64_t GetCount() const { return static_cast<int64_t>(m_Sequences.size()); }
    FileSequence* First();
    FileSequence* Next();
    // Takes the sequence at the cursor out of the list; the caller, who got it from First or
    // Next, owns it from now on and deletes it. The cursor then stands on the one that followed.
    void RemoveCurrent();

private:
    // Tries the digit runs of f, last to first, against the other file-name parts; true when one
    // matched. `others` are full paths; entries equal to f (ASCII case ignored) are passed over.
    bool PlaceByDigitRuns(const char* f, const std::string& folder, const std::vector<std::string>& others);
    void Clear();

    std::vector<std::string> m_Names;
    std::vector<std::unique_ptr<FileSequence>> m_Sequences;
    FileSequence* m_Current = nullptr;
    size_t m_Cursor = 0;
};
