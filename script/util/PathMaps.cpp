/*
 * Rewrites the start of paths from table entries, forwards from prefix to folder and backwards
 * from folder to prefix. PrefixMatches decides whether an entry applies and Join builds the new
 * text. KsPath::Map and KsPath::ReverseMap hand a per-segment pass to RunPasses, which repeats it
 * until the segments settle or a limit cuts it off, while MapPath and ReverseMapPath make a single
 * pass over a caller's buffer. The backward direction relies on the forward one: ReverseMapText
 * maps the table's keys to their folders and looks for the longest that starts the text.
 */
#include "script/util/PathMaps.h"

#include "script/core/AsciiCase.h"
#include "script/core/ScriptLog.h"
#include "script/util/NativePath.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Maps that never settle (an entry whose output starts with its own prefix, a cycle of entries,
// an empty from-prefix) are cut after this many passes, or once the mapped path has grown beyond
// this much text (a list-valued cycle doubles the segments on every pass).
constexpr int kMaxPasses = 32;
// The pass limit alone would not do: doubling on each of 32 passes could turn one segment into
// 2^32.
constexpr size_t kMaxMappedText = 65536;

// Prefixes match without regard to letter case or separator kind.
char FoldForPrefix(char c) {
    return c == '\\' ? '/' : AsciiFold(c);
}

// A true result also means that the text is at least as long as the prefix, which lets callers
// step over the prefix length without a check of their own.
bool PrefixMatches(const char* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (!*text || FoldForPrefix(*text) != FoldForPrefix(*prefix)) return false;
    return true;
}

// "D:\jobs" and "a.exr" give "D:\jobs\a.exr", and so do "D:\jobs\" and "\a.exr". An empty rest
// still gets its separator: "D:\jobs" becomes "D:\jobs\".
std::string Join(const std::string& replacement, const char* rest) {
    if (replacement.empty()) return rest;
    if (IsPathSeparator(replacement.back()))
        return replacement + (IsPathSeparator(rest[0]) ? rest + 1 : rest);
    if (IsPathSeparator(rest[0])) return replacement + rest;
    return replacement + "\\" + rest;
}

// Segment numbers start at 1. The texts are copied, so they outlive a later ReplaceSegments on the
// same path.
std::vector<std::string> SegmentsOf(const KsPath& path) {
    std::vector<std::string> segments;
    for (int i = 1; i <= path.GetNumSegments(); ++i)
        segments.push_back(path.GetSegment(i));
    return segments;
}

std::string JoinedSegments(const KsPath& path) {
    std::string joined;
    for (int i = 1; i <= path.GetNumSegments(); ++i) {
        if (i > 1) joined += ';';
        joined += path.GetSegment(i);
    }
    return joined;
}

bool CopyBack(const std::string& text, char* buffer, int size) {
    // The zero byte counts too: a text of 10 characters needs a size of 11.
    if (text.size() + 1 > size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void WarnUnsettledOnce(const char* operation) {
    // One flag for the whole process, shared by both mapping directions; the atomic exchange lets
    // just one thread log.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        ScriptLog(SCRIPTLOG_WARNING,
                  "WARNING: %s: the path maps do not settle (an entry maps onto its own prefix, entries form "
                  "a cycle, or a from-prefix is empty); mapping stopped after %d passes\n",
                  operation, kMaxPasses);
}

// Replaces the longest mapped folder at the start of the text by its key; the folder's length.
int ReverseMapText(std::string& text, const ScriptVal& map) {
    if (!map.IsTable()) return 0;
    size_t bestLength = 0;
    std::string bestKey;
    TableEntry* entry = nullptr;
    while (map.NextKey(entry)) {
        const char* key = entry->GetKey().ToString(nullptr);
        if (!key) continue;
        KsPath mapped(key);
        // The key is mapped through all passes, so an entry whose value starts with another prefix
        // is compared by its final folders. A list value gives several folders, each a candidate.
        mapped.Map(map);
        for (int i = 1; i <= mapped.GetNumSegments(); ++i) {
            const char* folder = mapped.GetSegment(i);
            size_t length = std::strlen(folder);
            // The strict comparison keeps the first key in table order when two folders are
            // equally long.
            if (length > bestLength && PrefixMatches(text.c_str(), folder)) {
                bestLength = length;
                bestKey = key;
            }
        }
    }
    if (bestLength == 0) return 0;
    // With key "Comp:" and the folder "D:\jobs" (length 7), "D:\jobs\a.exr" leaves the rest
    // "\a.exr" and becomes "Comp:\a.exr".
    text = Join(bestKey, text.c_str() + bestLength);
    return int(bestLength);
}

} // namespace

bool _ReplacePath(char* path, const char* from, const char* to, int size) {
    if (!path || !from || !to || !PrefixMatches(path, from)) return false;
    // Join builds a separate string first, so the buffer can be overwritten although the rest was
    // read from it.
    return CopyBack(Join(to, path + std::strlen(from)), path, size);
}

bool ReplacePath(KsPath& path, const char* from, const char* to) {
    if (!from || !to) return false;
    KsPath folders(to);
    if (folders.GetNumSegments() == 0) return false;
    const size_t fromLength = std::strlen(from);
    std::vector<std::string> replaced;
    bool matched = false;
    for (int i = 1; i <= path.GetNumSegments(); ++i) {
        const char* segment = path.GetSegment(i);
        if (!PrefixMatches(segment, from)) {
            replaced.push_back(segment);
            continue;
        }
        matched = true;
        // Each matching segment fans out in place, so search order is kept: "Comp:a;D:\x" with the
        // to-list "E:\p;F:\q" becomes "E:\p\a", "F:\q\a", "D:\x".
        for (int j = 1; j <= folders.GetNumSegments(); ++j)
            replaced.push_back(Join(folders.GetSegment(j), segment + fromLength));
    }
    if (!matched) return false;
    // These pointers refer into the strings of `replaced`, which must not change until
    // ReplaceSegments has returned.
    std::vector<const char*> texts;
    for (const std::string& text : replaced)
        texts.push_back(text.c_str());
    path.ReplaceSegments(texts.data(), int(texts.size()));
    return true;
}

int MapPath(char* path, const ScriptVal& map, int size) {
    if (!path) return 0;
    KsPath parsed(path);
    int count = 0;
    if (map.IsTable()) {
        TableEntry* entry = nullptr;
        while (map.NextKey(entry)) {
            const char* from = entry->GetKey().ToString(nullptr);
            const char* to = entry->GetValue().ToString(nullptr);
            // Later entries see the output of earlier ones. If "Comp:" gives "Jobs:comp" and a
            // later "Jobs:" gives "D:\jobs", "Comp:a.exr" ends as "D:\jobs\comp\a.exr" with a
            // count of 2. In the other order it would stop at "Jobs:comp\a.exr". An entry counts
            // once, however many segments it changed.
            if (from && to && ReplacePath(parsed, from, to)) ++count;
        }
    }
    parsed.GetAllSegments(path, size);
    return count;
}

int ReverseMapPath(char* path, const ScriptVal& map, int size) {
    if (!path || !map.IsTable()) return 0;
    std::string text(path);
    int length = ReverseMapText(text, map);
    if (length == 0 || !CopyBack(text, path, size)) return 0;
    return length;
}

int KsPath::RunPasses(const ScriptVal& map, SegmentPass pass, const char* operation) {
    if (!map.IsTable()) return 0;
    // Held over all passes, so a thread that takes the same lock cannot change the segments
    // between the snapshot and the replacement.
    std::scoped_lock lock(m_Lock);
    int total = 0;
    for (int passes = 1;; ++passes) {
        std::vector<std::string> before = SegmentsOf(*this);
        int changes = 0;
        KsPath accumulated;
        for (const std::string& segment : before)
            changes += pass(segment.c_str(), map, accumulated);
        ReplaceSegments(accumulated);
        // The sum of what the passes return: applied entries for Map, but lengths of replaced
        // folders for ReverseMap.
        total += changes;
        if (changes == 0) break;
        // A pass that leaves every segment as it was would repeat itself: the result is final.
        std::vector<std::string> after = SegmentsOf(*this);
        // The count alone would not end the loop: an entry from "D:\jobs" to "D:\jobs" reports a
        // change on every pass.
        if (after == before) break;
        size_t text = 0;
        for (const std::string& segment : after)
            text += segment.size() + 1;
        // Tested after the pass has been stored, so the path keeps the result of the last pass,
        // which may be longer than the limit.
        if (passes >= kMaxPasses || text > kMaxMappedText) {
            WarnUnsettledOnce(operation);
            break;
        }
    }
    return total;
}

int KsPath::Map(const ScriptVal& map) {
    return RunPasses(
        map,
        [](const char* segment, const ScriptVal& table, KsPath& accumulated) {
            // The segment may itself be a list; each entry of two strings is applied in key order.
            KsPath pieces(segment);
            int changes = 0;
            TableEntry* entry = nullptr;
            while (table.NextKey(entry)) {
                const char* from = entry->GetKey().ToString(nullptr);
                const char* to = entry->GetValue().ToString(nullptr);
                if (from && to && ReplacePath(pieces, from, to)) ++changes;
            }
            // Joined with semicolons, the folders of a to-list become separate segments, which the
            // next pass maps one by one.
            accumulated.AddSegments(JoinedSegments(pieces).c_str());
            return changes;
        },
        "KsPath::Map");
}

int KsPath::ReverseMap(const ScriptVal& map) {
    return RunPasses(
        map,
        [](const char* segment, const ScriptVal& table, KsPath& accumulated) {
            std::string text = segment;
            // At most one folder is replaced per segment and pass; a segment without a match is
            // added unchanged and returns 0.
            int replaced = ReverseMapText(text, table);
            accumulated.AddSegments(text.c_str());
            return replaced;
        },
        "KsPath::ReverseMap");
}
