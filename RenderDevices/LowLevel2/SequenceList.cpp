/*
 * Groups file names that differ only in one run of digits into numbered sequences. Names are
 * collected first; Build then sorts them, tries the digit runs of each name from right to left,
 * and puts the name into a sequence as soon as another name fits the same prefix and suffix. Names
 * without a partner become sequences of one entry, and at the end each sequence is ordered by
 * frame and its gaps are filled. BuildSingle instead lets the first path alone decide the pattern.
 * The list owns its sequences, and both classes keep a cursor for walking through them.
 */
#include "RenderDevices/LowLevel2/SequenceList.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of the text, as the C runtime reads it (stops at the first
// non-digit), kept within 32 bits.
int32_t ReadDecimal(const char* text) {
    // strtoll stops at its own limits on overflow, so "99999999999" and far longer numbers all end
    // up as INT32_MAX.
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

PlxProject* CurrentProject() {
    PathMapHost* host = GetPathMapHost();
    return host ? host->CurrentProject() : nullptr;
}

void SortByFrame(std::vector<SequenceEntry>& entries) {
    // Stable, so entries with the same frame keep the order in which they were added.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SequenceEntry& a, const SequenceEntry& b) { return a.frame < b.frame; });
}

} // namespace

int CompareNamesNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Bytes are compared unsigned, so characters above 127 sort after ASCII. The closing zero
        // takes part: "img1" comes before "IMG10" because 0 is less than '0'.
        int d =
            int(static_cast<unsigned char>(AsciiFold(*a))) - int(static_cast<unsigned char>(AsciiFold(*b)));
        if (d != 0 || *a == 0) return d;
    }
}

// ---------------------------------------------------------------------------------------------
// FileSequence

FileSequence::FileSequence() {
    m_Entries.reserve(100);
}

// The cursor is not carried over from the other sequence.
FileSequence::FileSequence(const FileSequence& other)
    : m_Prefix(other.m_Prefix), m_Suffix(other.m_Suffix), m_Entries(other.m_Entries) {
    m_Folder.Set(other.m_Folder.GetPath(), other.m_Folder.GetProject());
}

FileSequence::~FileSequence() = default;

// A negative index means the first entry. An index past the end parks the cursor there, so that
// Next gives null and GetCurrentFrame gives 0.
const char* FileSequence::Seek(int64_t n) {
    if (m_Entries.empty()) return nullptr;
    if (n < 0) n = 0;
    if (n >= GetCount()) {
        m_Cursor = m_Entries.size();
        return nullptr;
    }
    m_Cursor = static_cast<size_t>(n);
    return m_Entries[m_Cursor].name.c_str();
}

const char* FileSequence::Next() {
    if (m_Cursor < m_Entries.size()) ++m_Cursor;
    return m_Cursor < m_Entries.size() ? m_Entries[m_Cursor].name.c_str() : nullptr;
}

int32_t FileSequence::GetFrame(int64_t n) const {
    return n >= 0 && n < GetCount() ? m_Entries[static_cast<size_t>(n)].frame : 0;
}

int32_t FileSequence::GetCurrentFrame() const {
    return m_Cursor < m_Entries.size() ? m_Entries[m_Cursor].frame : 0;
}

// Folder and name are joined without adding a separator, because the list stores folders with
// their closing one. The caller frees the result.
char* FileSequence::GetFullPath(int64_t n) {
    if (n < 0 || n >= GetCount()) return nullptr;
    std::string path = m_Folder.GetMapped();
    path += m_Entries[static_cast<size_t>(n)].name;
    return strdup(path.c_str());
}

int32_t FileSequence::GetDigits() {
    if (m_Entries.empty()) return 0;
    // Asking for the width also rewinds the cursor, so a walk with Next starts over. For
    // "img_007.png" with prefix "img_" and suffix ".png" the result is 11 - 8 = 3.
    m_Cursor = 0;
    size_t affixes = (m_Prefix ? m_Prefix->size() : 0) + (m_Suffix ? m_Suffix->size() : 0);
    return static_cast<int32_t>(m_Entries[0].name.size()) - static_cast<int32_t>(affixes);
}

// Only the file name is compared; the folder in the path plays no part.
bool FileSequence::HasFile(const char* path) const {
    const char* name = path ? FindFileName(path) : nullptr;
    if (!name || !*name) return false;
    for (const SequenceEntry& entry : m_Entries)
        if (CompareNamesNoCase(entry.name.c_str(), name) == 0) return true;
    return false;
}

void FileSequence::SetAffixes(const char* prefix, const char* suffix) {
    m_Prefix = prefix ? std::optional<std::string>(prefix) : std::nullopt;
    m_Suffix = suffix ? std::optional<std::string>(suffix) : std::nullopt;
}

int32_t FileSequence::ReadFrame(const char* name) const {
    if (!m_Prefix || !m_Suffix) return 0;
    size_t prefixLength = m_Prefix->size();
    size_t nameLength = strlen(name);
    if (m_Suffix->empty()) {
        // Digits end the name: the number follows the prefix.
        return nameLength > prefixLength ? ReadDecimal(name + prefixLength) : 0;
    }
    // The suffix is only checked for presence; the number is read right after the prefix and ends
    // at the first non-digit.
    const char* found = FindLastNoCase(name, m_Suffix->c_str());
    if (!found) {
        LogPrintf(2, "ERROR: _getFrame '%s'\n", name);
        return 0;
    }
    // The suffix was found inside the prefix: with prefix "a.png_" and suffix ".png", the name
    // "a.png_7" has it at index 1, and the frame is 0.
    if (size_t(found - name) < prefixLength) return 0;
    return ReadDecimal(name + prefixLength);
}

void FileSequence::SortAndFillGaps() {
    SortByFrame(m_Entries);
    if (m_Entries.size() < 2) return;
    // Computed in 64 bits, since the distance between two 32-bit frames may not fit in 32. The
    // limit keeps two far-apart numbers from producing a huge list of names.
    int64_t range = int64_t(m_Entries.back().frame) - m_Entries.front().frame + 1;
    if (range > kMaxFilledRange) {
        LogPrintf(1, "WARNING: sequence '%s%s' in '%s' spans %lld frames: its gaps are not filled\n",
                  GetPrefix() ? GetPrefix() : "", GetSuffix() ? GetSuffix() : "", GetFolder(),
                  static_cast<long long>(range));
        return;
    }
    int width = GetDigits();
    std::string prefix = m_Prefix ? *m_Prefix : std::string();
    std::string suffix = m_Suffix ? *m_Suffix : std::string();
    // The count is fixed before names are appended, so the loop compares only the sorted
    // originals. Frames 1 and 4 of width 3 add "002" and "003" between the affixes; equal or
    // adjacent frames add nothing. The new entries land at the end, which is why a second sort
    // follows.
    size_t count = m_Entries.size();
    for (size_t i = 0; i + 1 < count; ++i) {
        for (int64_t j = int64_t(m_Entries[i].frame) + 1; j < m_Entries[i + 1].frame; ++j) {
            char digits[32];
            snprintf(digits, sizeof digits, "%0*d", width, static_cast<int>(j));
            m_Entries.push_back({prefix + digits + suffix, static_cast<int32_t>(j)});
        }
    }
    SortByFrame(m_Entries);
}

// ---------------------------------------------------------------------------------------------
// SequenceList

SequenceList::SequenceList() {
    m_Names.reserve(100);
    m_Sequences.reserve(100);
}

SequenceList::~SequenceList() = default;

void SequenceList::AddName(const char* path) {
    if (path && *path) m_Names.emplace_back(path);
}

// Names still waiting in m_Names are kept. m_Current must be reset because it points into the
// sequences just destroyed.
void SequenceList::Clear() {
    m_Sequences.clear();
    m_Current = nullptr;
    m_Cursor = 0;
}

// Tests whether g is prefix, digits and suffix, and if so files f, not g, under that pattern; g
// gets its own turn in Build. The match against g is case-sensitive, while the search for an
// existing sequence ignores case.
bool SequenceList::AddToSequence(const char* f, const char* prefix, const char* suffix, const char* g,
                                 const char* d) {
    size_t prefixLength = strlen(prefix), suffixLength = strlen(suffix), gLength = strlen(g);
    // Without this check a short g could match prefix and suffix with the same characters, and the
    // digit range below would run backwards.
    if (gLength < prefixLength + suffixLength) return false;
    if (strncmp(g, prefix, prefixLength) != 0) return false;
    if (memcmp(g + gLength - suffixLength, suffix, suffixLength) != 0) return false;
    if (!IsAllDigits(g + prefixLength, g + gLength - suffixLength)) return false;

    FileSequence* found = nullptr;
    for (auto& sequence : m_Sequences) {
        const char* seqPrefix = sequence->GetPrefix();
        const char* seqSuffix = sequence->GetSuffix();
        if (!seqPrefix || !seqSuffix) continue;
        if (CompareNamesNoCase(seqPrefix, prefix) != 0 || CompareNamesNoCase(seqSuffix, suffix) != 0)
            continue;
        if (CompareNamesNoCase(sequence->GetFolder(), d) != 0 &&
            CompareNamesNoCase(sequence->GetRealFolder(), d) != 0)
            continue;
        found = sequence.get();
        break;
    }
    if (!found) {
        auto made = std::make_unique<FileSequence>();
        made->SetAffixes(prefix, suffix);
        made->SetFolder(d, CurrentProject());
        found = made.get();
        m_Sequences.push_back(std::move(made));
    }
    // BuildSingle reads m_Current to learn which sequence its first name went into.
    m_Current = found;
    found->AddEntry(f, found->ReadFrame(f));
    return true;
}

// Beside "s01_f004.png", the name "s01_f003.png" is placed by its last run, with prefix "s01_f"
// and suffix ".png". If the only other name is "s02_f003.png", that run fails and the next one to
// the left gives prefix "s" and suffix "_f003.png".
bool SequenceList::PlaceByDigitRuns(const char* f, const std::string& folder,
                                    const std::vector<std::string>& others) {
    size_t length = strlen(f);
    if (length == 0) return false;
    const char* position = f + length - 1;
    for (;;) {
        const char* runStart = FindDigitRunStart(position, f);
        if (!runStart) return false;
        const char* runEnd = runStart;
        while (IsDigit(*runEnd))
            ++runEnd;
        std::string prefix(f, runStart);
        std::string suffix(runEnd);
        for (const std::string& other : others) {
            const char* g = FindFileName(other.c_str());
            // A name always fits its own pattern, so it must not count as its own partner.
            if (CompareNamesNoCase(g, f) == 0) continue;
            if (AddToSequence(f, prefix.c_str(), suffix.c_str(), g, folder.c_str())) return true;
        }
        if (runStart == f) return false;
        position = runStart - 1;
    }
}

void SequenceList::Build() {
    Clear();
    if (m_Names.empty()) return;
    if (m_Names.size() > 1) {
        std::stable_sort(m_Names.begin(), m_Names.end(), [](const std::string& a, const std::string& b) {
            return CompareNamesNoCase(a.c_str(), b.c_str()) < 0;
        });
    }

    // These point into m_Names, which therefore must not change until the singles have been turned
    // into sequences. They are added after the loop and so stand behind the numbered sequences.
    std::vector<const std::string*> singles;
    for (const std::string& name : m_Names) {
        const char* f = FindFileName(name.c_str());
        std::string folder(name.c_str(), f);
        if (!FindFirstDigit(f) || !PlaceByDigitRuns(f, folder, m_Names)) singles.push_back(&name);
    }
    for (const std::string* name : singles) {
        const char* f = FindFileName(name->c_str());
        auto single = std::make_unique<FileSequence>();
        single->SetFolder(std::string(name->c_str(), f).c_str(), CurrentProject());
        single->AddEntry(f, 0);
        m_Sequences.push_back(std::move(single));
    }
    m_Names.clear();

    // Filling waits until all names are placed; done earlier, it would invent entries for frames
    // whose files were still to come.
    for (auto& sequence : m_Sequences)
        sequence->SortAndFillGaps();
}

// The remaining paths are added unchecked and in the given order, with no sorting or gap filling.
// If the first name has no digits or finds no partner, the list stays empty.
void SequenceList::BuildSingle(const std::vector<std::string>& paths) {
    Clear();
    if (paths.empty()) return;
    const char* f = FindFileName(paths[0].c_str());
    std::string folder(paths[0].c_str(), f);
    if (FindFirstDigit(f)) PlaceByDigitRuns(f, folder, paths);
    if (!m_Current) return;
    for (size_t i = 1; i < paths.size(); ++i) {
        const char* name = FindFileName(paths[i].c_str());
        m_Current->AddEntry(name, m_Current->ReadFrame(name));
    }
}

FileSequence* SequenceList::First() {
    m_Cursor = 0;
    return m_Sequences.empty() ? nullptr : m_Sequences[0].get();
}

// At the end the cursor stays one past the last sequence, so further calls keep giving null. The
// pointer still belongs to the list.
FileSequence* SequenceList::Next() {
    if (m_Cursor < m_Sequences.size()) ++m_Cursor;
    return m_Cursor < m_Sequences.size() ? m_Sequences[m_Cursor].get() : nullptr;
}

void SequenceList::RemoveCurrent() {
    if (m_Cursor >= m_Sequences.size()) return;
    FileSequence* taken = m_Sequences[m_Cursor].release();
    if (m_Current == taken) m_Current = nullptr;
    m_Sequences.erase(m_Sequences.begin() + static_cast<std::ptrdiff_t>(m_Cursor));
}
