#pragma once
// KsPath: a multi-folder search path. An ordered list of folder texts (its segments), built from a
// semicolon-separated list with $(NAME) environment references resolved, then rewritten through a
// path map ("Name:" prefixes to folders), searched for files and listed.
//
// Segments are addressed 1 … count. A stored segment has no leading or trailing white space and
// no forward slash (each is stored as a backslash); it may be empty, and duplicates stay. A
// segment is a raw prefix: matching appends a name to it without a separator, so folder segments
// normally end with a backslash.
//
// Threads: every operation holds the path's own re-entrant lock, except GetNumSegments,
// GetSegment and operator==, which read without it (use them only while no other thread changes
// the path). Operations on two paths take this path's lock first, then the other's.
// The path owns its segment texts; GetSegment's text stays valid until that segment is replaced
// or removed, or the path is cleared, assigned, mapped or destroyed.
#include "script/ScriptApi.h"
#include "script/core/Lock.h"

class ScriptVal;
class KsPath;

ORVEL_API bool ReplacePath(KsPath& path, const char* from, const char* to); // see PathMaps.h

class ORVEL_API KsPath {
public:
    // Size in bytes, terminator included, of the fixed path buffers of matching and reverse
    // mapping: a segment followed by a looked-up name must fit in it.
    static const int k_MaxPath = 260;

    explicit KsPath(const char* list = nullptr);
    KsPath(const KsPath& other);
    ~KsPath();
    KsPath& operator=(const KsPath& other);
    // Same count and byte-for-byte equal segments (case counts).
    bool operator==(const KsPath& other) const;
    bool operator!=(const KsPath& other) const { return !(*this == other); }
    KsPath& operator+=(const KsPath& other);

    // ---- Segments -------------------------------------------------------------------------------
    bool AddSegments(const KsPath& other); // always true
    // Parses a semicolon list: trailing white space, then trailing semicolons are dropped; empty
    // pieces stay. False only for a null list.
    bool AddSegments(const char* list);
    // Adds one segment, or several when $(NAME) references expand to a list. False for a null
    // text and for a reference-only text that expands to nothing.
    bool AddSegment(const char* text);
    // Replaces one segment (trimmed, slashes turned; no expansion, no splitting).
    bool SetSegment(int index, const char* text);
    bool RemoveSegment(int index);
    void Clear();
    int GetNumSegments() const { return m_Count; }
    // The stored text, or null for an index outside 1 … count.
    const char* GetSegment(int index) const;
    // The segments joined by semicolons; a segment is written only while its length plus what is
    // written plus 2 is at most `size`. False at the first one that does not fit.
    bool GetAllSegments(char* buffer, int size) const;
    // Every segment of the other path equals some segment of this one (true for an empty other).
    bool Contains(const KsPath& other) const;

    // ---- Path maps (a ScriptVal table of from-prefix → to-prefix) ---------------------------------
    // Maps every segment, pass after pass, until a pass changes nothing; the number of successful
    // replacements. Maps that never settle (cycles, a prefix mapped onto itself) stop after a
    // bounded number of passes with the segments as they stand and a warning.
    int Map(const ScriptVal& map);
    // Replaces the longest mapped folder at the start of each segment by its prefix; positive when
    // anything was replaced.
    int ReverseMap(const ScriptVal& map);

    // ---- Matching (a candidate is a segment immediately followed by the name) -----------------
    bool Exists(const char* name) const;
    bool IsFile(const char* name) const;
    bool IsDir(const char* name) const;
    // The first existing candidate in canonical form, a backslash appended for a folder. `result`
    // holds k_MaxPath bytes and is written only on success.
    bool GetFirstMatch(const char* name, char* result) const;
    bool GetFirstMatch(const char* name, ScriptVal& result) const;
    // A table of every existing candidate as built, numbered from 1.
    bool GetAllMatches(const char* name, ScriptVal& result) const;
    // The first match, else the candidate under which the longest leading part exists (first
    // segment wins ties), in canonical form. Written only on success.
    bool GetClosestMatch(const char* name, char* result) const;
    bool GetClosestMatch(const char* name, ScriptVal& result) const;
    // Lists the entries that match the wildcard pattern in every segment into a numbered table of
    // entry tables; subfolders: also below, as nested tables by folder name, or (flat) numbered
    // on in the one table.
    bool ReadDir(const char* pattern, ScriptVal& result, bool subfolders, bool flat) const;

protected:
    void Init(const char* list);
    bool ReadSubDir(const char* root, const char* folder, const char* pattern, ScriptVal& result,
                    bool subfolders, bool flat) const;

private:
    friend bool ReplacePath(KsPath& path, const char* from, const char* to);
    struct Expansion; // the state of one top-level AddSegment (nesting depth, budget)
    void ParseList(const char* list, Expansion& expansion);
    bool AddSegmentAt(const char* text, Expansion& expansion);
    void Append(const char* text);
    void FreeAll();
    // Replaces the segments by the other path's (or by the texts), each added again through
    // AddSegment, under the lock.
    void ReplaceSegments(const KsPath& other);
    void ReplaceSegments(const char* const* texts, int count);
    // Runs passes of Map or ReverseMap: each pass gives every segment to `pass`, which adds its
    // result to the accumulating path and returns its count of changes; the accumulated segments
    // then replace the path's. Ends when a pass changes nothing or leaves the segments as they
    // were, and cuts maps that never settle. The total count.
    using SegmentPass = int (*)(const char* segment, const ScriptVal& map, KsPath& accumulated);
    int RunPasses(const ScriptVal& map, SegmentPass pass, const char* operation);

    mutable Lock m_Lock;
    int m_Count = 0;
    int m_Capacity = 0;
    char** m_Segments = nullptr; // m_Count heap texts (malloc), the array too
};
