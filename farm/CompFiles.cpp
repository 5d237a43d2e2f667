// Comp readers: the ranges by a checked text search, the Saver tables and the custom data through
// the value reader's private state, and the file list a Saver should have written.
#include "farm/CompFiles.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "media/formats/ImageTypes.h"
#include "platform/Log.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"
#include "script/util/FolderSearch.h"
#include "script/util/KsPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace {

std::atomic<uint64_t> gCompListedEntries{0};

bool CompFilesIsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string CompFilesExpanded(const char* path) {
    StrBuf expanded;
    ExpandPathMaps(expanded, path);
    return expanded.Text() ? expanded.Text() : "";
}

// The whole comp as text, or false: missing, empty, unreadable, or larger than kMaxCompBytes
// (asked before reading, and checked again on what was read, for a file that grew meanwhile).
bool CompFilesRead(const char* path, std::string& text) {
    text.clear();
    if (!path || !*path) return false;
    const std::string real = CompFilesExpanded(path);
    if (real.empty() || GetFileLength(real.c_str()) > kMaxCompBytes) return false;
    char* block = nullptr;
    const int64_t count = ReadTextFile(real.c_str(), &block, false);
    if (!block || count <= 0 || count > kMaxCompBytes) {
        std::free(block);
        return false;
    }
    text.assign(block, size_t(count));
    std::free(block);
    return true;
}

int32_t CompFilesClamp(long long value) {
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// One decimal number of the text between begin and end (blanks before it allowed); false when no
// digit is there. *fits is false for a number outside the int32 range (*value then clamped).
bool CompFilesNumber(const std::string& text, size_t begin, size_t end, int32_t* value, bool* fits) {
    if (begin >= end || end > text.size()) return false;
    const std::string part = text.substr(begin, end - begin);
    const char* start = part.c_str();
    char* stop = nullptr;
    errno = 0;
    const long long number = std::strtoll(start, &stop, 10);
    if (stop == start) return false;
    *fits = errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX;
    *value = CompFilesClamp(number);
    return true;
}

// "KEY ... = { a, b }": the two numbers before the next "}" (the comma after b optional). A range
// beyond the 32-bit frame numbers is no range of frames: it is not taken, with a warning.
bool CompFilesRange(const char* path, const std::string& text, const char* key, CompRange* out) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const size_t open = text.find("= {", at + std::strlen(key));
    if (open == std::string::npos) return false;
    const size_t begin = open + 3;
    const size_t close = text.find('}', begin);
    const size_t comma = text.find(',', begin);
    if (close == std::string::npos || comma == std::string::npos || comma > close) return false;
    CompRange range;
    bool firstFits = true, lastFits = true;
    if (!CompFilesNumber(text, begin, comma, &range.first, &firstFits)) return false;
    if (!CompFilesNumber(text, comma + 1, close, &range.last, &lastFits)) return false;
    if (!firstFits || !lastFits) {
        LogPrintf(1, "WARNING: comp '%s': %s = {%s} lies outside the frame numbers, not read\n",
                  path ? path : "", key, text.substr(begin, std::min<size_t>(close - begin, 64)).c_str());
        return false;
    }
    if (out) *out = range;
    return true;
}

// The end of a Lua long bracket "[=*[" opening at pos (its level in *level), or npos.
size_t CompFilesLongOpen(const std::string& text, size_t pos, size_t* level) {
    if (text[pos] != '[') return std::string::npos;
    size_t p = pos + 1;
    while (p < text.size() && text[p] == '=')
        ++p;
    if (p >= text.size() || text[p] != '[') return std::string::npos;
    *level = p - pos - 1;
    return p + 1;
}

// The matching "}" of each "{" at the given positions (ascending), npos for one whose braces do
// not close: braces are counted, passing over quoted strings (a backslash skips the next
// character) and long strings. One pass from the first position serves them all; a string that
// never ends closes none of the positions before it, and the pass starts afresh at the next
// position after it (that string's kind is known not to end from there on, so no part of the text
// is searched twice). A position the pass finds inside a string is no brace and gets npos.
std::vector<size_t> CompFilesMatchBraces(const std::string& text, const std::vector<size_t>& opens) {
    std::vector<size_t> closes(opens.size(), std::string::npos);
    struct Open {
        size_t index;
        int64_t depth;
    };
    std::vector<Open> pending; // the opens not closed yet, innermost last
    int64_t depth = 0;
    size_t next = 0; // the next open to meet
    // Where a quote of each kind, or a long string of each level, was found never to end.
    size_t quoteEndless[2] = {std::string::npos, std::string::npos};
    std::map<size_t, size_t> longEndless;
    size_t p = opens.empty() ? text.size() : opens.front();
    while (p < text.size()) {
        while (next < opens.size() && opens[next] < p)
            ++next; // passed inside a string
        const char c = text[p];
        size_t stringEnd = std::string::npos; // the last character of a string starting here
        bool isString = false;
        size_t level = 0;
        if (c == '"' || c == '\'') {
            isString = true;
            size_t& endless = quoteEndless[c == '"' ? 0 : 1];
            if (endless == std::string::npos || p < endless) {
                size_t q = p + 1;
                while (q < text.size() && text[q] != c)
                    q += text[q] == '\\' ? 2 : 1;
                if (q < text.size())
                    stringEnd = q;
                else
                    endless = p;
            }
        } else if (const size_t body = c == '[' ? CompFilesLongOpen(text, p, &level) : std::string::npos;
                   body != std::string::npos) {
            isString = true;
            const auto known = longEndless.find(level);
            if (known == longEndless.end() || p < known->second) {
                const std::string closing = "]" + std::string(level, '=') + "]";
                const size_t found = text.find(closing, body);
                if (found != std::string::npos)
                    stringEnd = found + closing.size() - 1;
                else
                    longEndless[level] = p;
            }
        }
        if (isString) {
            if (stringEnd != std::string::npos) {
                p = stringEnd + 1;
                continue;
            }
            // The rest of the text is that string: what is open stays open; the next position
            // after it starts a pass of its own.
            pending.clear();
            depth = 0;
            while (next < opens.size() && opens[next] <= p)
                ++next;
            p = next < opens.size() ? opens[next] : text.size();
            continue;
        }
        if (c == '{') {
            ++depth;
            if (next < opens.size() && opens[next] == p) pending.push_back({next++, depth});
        } else if (c == '}') {
            if (!pending.empty() && pending.back().depth == depth) {
                closes[pending.back().index] = p;
                pending.pop_back();
            }
            --depth;
        }
        ++p;
    }
    return closes;
}

// Runs of separators become one.
void CompFilesFoldSeparators(std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (CompFilesIsSeparator(c) && !out.empty() && CompFilesIsSeparator(out.back())) continue;
        out += c;
    }
    path.swap(out);
}

bool CompFilesHasCompPrefix(const std::string& path) {
    for (size_t i = 0; i + 5 <= path.size(); ++i)
        if (strncasecmp(path.c_str() + i, "Comp:", 5) == 0) return true;
    return false;
}

// A file name read from a comp as a real path: "Comp:" through the project's maps and the comp's
// folder, a relative name under the comp's folder, anything else as it is; separators folded.
std::string CompFilesResolve(const std::string& value, const std::string& folder) {
    std::string resolved;
    if (CompFilesHasCompPrefix(value))
        resolved = MapProjectPathWith(value.c_str(), folder.c_str());
    else if (!value.empty() && !CompFilesIsSeparator(value.front()) && value.find(':') == std::string::npos)
        resolved = folder + value;
    else
        resolved = value;
    CompFilesFoldSeparators(resolved);
    return resolved;
}

// The text evaluated as a Lua value with unknown names as constructors.
bool CompFilesEvaluate(const std::string& text, ScriptVal& out) {
    char error[256] = "";
    return out.FromText(text.c_str(), GetSerializePrologue(), error, int(sizeof error));
}

std::unique_ptr<CompSaver> CompFilesSaver(const ScriptVal& table, const std::string& name) {
    if (!table.IsTable()) return nullptr;
    const ScriptVal& inputs = table.FindKeyConst("Inputs");
    if (!inputs.IsTable()) return nullptr;
    const ScriptVal& clip = inputs.FindKeyConst("Clip");
    const ScriptVal& value = clip.IsTable() ? clip.FindKeyConst("Value") : clip;
    const ScriptVal& file = value.IsTable() ? value.FindKeyConst("Filename") : value;
    if (!clip.IsTable() || !value.IsTable() || !file.IsString()) return nullptr;
    auto saver = std::make_unique<CompSaver>();
    saver->name = name;
    const ScriptVal& start = inputs.FindKeyConst("SequenceStartFrame");
    const ScriptVal& startValue = start.IsTable() ? start.FindKeyConst("Value") : start;
    if (start.IsTable() && startValue.IsNumber()) {
        const double number = startValue.ToNumber();
        saver->startFrame = std::isnan(number) ? 0 : CompFilesClamp((long long)std::clamp(number, -3e9, 3e9));
    }
    const ScriptVal& passThrough = table.FindKeyConst("PassThrough");
    saver->passThrough = passThrough.IsBoolean() && passThrough.ToBoolean();
    const char* fileName = file.ToString("");
    if (MovieTypeFromName(fileName) != 0) {
        saver->digits = 0;
        saver->pattern = fileName;
    } else {
        int32_t digits = 4;
        saver->pattern = SplitFrameNumber(fileName, &digits);
        saver->digits = digits;
    }
    return saver;
}

} // namespace

std::string CompFolder(const char* path) {
    if (!path) return {};
    std::string real = CompFilesExpanded(path);
    for (char& c : real)
        if (c == '/') c = '\\';
    const size_t slash = real.rfind('\\');
    return slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
}

std::string MapProjectPathWith(const char* path, const char* compFolder) {
    if (!path) return {};
    ScriptVal table(SVT_Table);
    if (PathMapHost* host = GetPathMapHost()) host->BuildMapTable(host->CurrentProject(), table);
    if (!table.IsTable()) table = ScriptVal(SVT_Table);
    table["Comp:"] = compFolder ? compFolder : "";
    KsPath mapped(path);
    mapped.Map(table);
    const char* first = mapped.GetSegment(1);
    return first ? first : "";
}

bool ReadCompRanges(const char* path, CompRange* render, CompRange* global, CompSaverList* outputs) {
    std::string text;
    if (!CompFilesRead(path, text)) return false;
    const bool renderFound = CompFilesRange(path, text, "RenderRange", render);
    const bool globalFound = CompFilesRange(path, text, "GlobalRange", global);
    const bool found = renderFound || globalFound;
    if (!outputs || !found) return found;
    outputs->clear();
    return ParseCompSavers(path, text, *outputs);
}

bool ParseCompSavers(const char* path, const std::string& text, CompSaverList& outputs) {
    static const char kSaver[] = "Saver {";
    const std::string folder = CompFolder(path);
    std::vector<size_t> starts, opens;
    for (size_t at = text.find(kSaver); at != std::string::npos; at = text.find(kSaver, at + 1)) {
        starts.push_back(at);
        opens.push_back(at + sizeof kSaver - 2);
    }
    const std::vector<size_t> closes = CompFilesMatchBraces(text, opens);
    size_t from = 0;      // a Saver inside one already read is part of it
    size_t wordStart = 0; // where the word before the current position starts
    size_t scanned = 0;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t at = starts[n];
        if (at < from) continue;
        // The tool's name ends three characters before (" = Saver {").
        std::string name;
        if (at >= 3) {
            const size_t end = at - 3;
            for (; scanned < end; ++scanned)
                if (std::strchr("\n\r \t", text[scanned]) || text[scanned] == 0) wordStart = scanned + 1;
            const size_t begin = std::min(wordStart, end);
            name = text.substr(begin, std::min<size_t>(end - begin, 255));
        }
        const size_t open = opens[n], close = closes[n];
        if (close == std::string::npos) continue;
        ScriptVal table;
        if (CompFilesEvaluate(text.substr(open, close - open + 1), table))
            if (std::unique_ptr<CompSaver> saver = CompFilesSaver(table, name))
                outputs.push_back(std::move(saver));
        from = close + 1;
    }
    for (const std::unique_ptr<CompSaver>& saver : outputs) {
        CompFilesFoldSeparators(saver->pattern);
        CompPathToPattern(saver->pattern, folder.empty() ? nullptr : folder.c_str());
    }
    const auto front =
        std::find_if(outputs.begin(), outputs.end(), [](const std::unique_ptr<CompSaver>& saver) {
            return saver->name == "thumb" || saver->name == "default";
        });
    if (front != outputs.end()) std::rotate(outputs.begin(), front, front + 1);
    return !outputs.empty();
}

std::optional<std::string> ReadCompChatPath(const char* path) {
    std::string text;
    if (!CompFilesRead(path, text) || text.find("ChatPath") == std::string::npos) return std::nullopt;
    ScriptVal comp;
    if (!CompFilesEvaluate(text, comp) || !comp.IsTable()) return std::nullopt;
    const ScriptVal& custom = comp.FindKeyConst("CustomData");
    const ScriptVal& own = custom.IsTable() ? custom.FindKeyConst("Pallex") : custom;
    const ScriptVal& chat = custom.IsTable() && own.IsTable() ? own.FindKeyConst("ChatPath") : own;
    if (!custom.IsTable() || !own.IsTable() || !chat.IsString()) return std::nullopt;
    std::string value = chat.ToString("");
    std::printf("    chatpath: '%s'\n", value.c_str());
    std::fflush(stdout);
    if (value.empty() || CompFilesIsSeparator(value.back()) || value.back() == ':') return std::nullopt;
    return CompFilesResolve(value, CompFolder(path));
}

bool ReadCompText(const char* path, std::string& text) {
    return CompFilesRead(path, text);
}

bool ReadCompLoaderFiles(const char* path, std::vector<std::string>& files) {
    std::string text;
    if (!CompFilesRead(path, text)) return false;
    ScriptVal comp;
    if (!CompFilesEvaluate(text, comp) || !comp.IsTable()) return true;
    const ScriptVal& tools = comp.FindKeyConst("Tools");
    if (!tools.IsTable()) return true;
    const std::string folder = CompFolder(path);
    TableEntry* tool = nullptr;
    while (tools.NextKey(tool)) {
        const ScriptVal& loader = tool->GetValue();
        const char* kind = loader.IsTable() ? loader.GetConstructor() : nullptr;
        if (!kind || std::strcmp(kind, "Loader") != 0) continue;
        const ScriptVal& clips = loader.FindKeyConst("Clips");
        if (!clips.IsTable()) continue;
        TableEntry* clip = nullptr;
        while (clips.NextKey(clip)) {
            const ScriptVal& entry = clip->GetValue();
            if (!entry.IsTable()) continue;
            const ScriptVal& name = entry.FindKeyConst("Filename");
            if (!name.IsString()) continue;
            const std::string file = name.ToString("");
            std::printf("    fname: '%s'\n", file.c_str());
            files.push_back(CompFilesResolve(file, folder));
        }
    }
    std::fflush(stdout);
    return true;
}

void FrameFlags::Set(int64_t frame, uint8_t value) {
    const int64_t offset = frame - start;
    if (frame < 0 || offset < 0) return;
    if (uint64_t(offset) >= bytes.size()) bytes.resize(size_t(offset) + 10, 0);
    bytes[size_t(offset)] = value;
}

bool FindCompMissingFrames(const char* path, int32_t first, int32_t last, std::vector<FrameFlags>& flags,
                           DateTime& newest, const DateTime* comparison, int32_t saverIndex,
                           const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_acquire); };
    if (cancelled()) return false;
    flags.clear();
    std::string text;
    const bool read = CompFilesRead(path, text);
    if (cancelled() || !read) return false;
    // Without a render range nothing lies in it: every frame asked about counts as present.
    CompRange render{0, -1};
    const bool renderFound = CompFilesRange(path, text, "RenderRange", &render);
    if (!renderFound && !CompFilesRange(path, text, "GlobalRange", nullptr)) return false;
    if (cancelled()) return false;
    if (int64_t(last) - first + 1 > kMaxCompFrameSpan) {
        LogPrintf(1, "WARNING: comp '%s' asks for frames %d to %d, more than %d: not checked\n", path, first,
                  last, kMaxCompFrameSpan);
        return false;
    }
    DateTime reference{};
    if (comparison)
        reference = *comparison;
    else
        GetFileModTime(path, reference);
    newest = reference;
    CompSaverList savers;
    const bool parsed = ParseCompSavers(path, text, savers);
    if (cancelled() || !parsed) return false;
    const CompSaver& saver =
        saverIndex >= 0 && size_t(saverIndex) < savers.size() ? *savers[size_t(saverIndex)] : *savers[0];
    flags.emplace_back();
    FrameFlags& marks = flags.back();
    marks.start = std::max<int64_t>(first, 0);
    if (saver.digits == 0) {
        DateTime written{};
        if (GetFileModTime(saver.pattern.c_str(), written)) {
            if (written.IsLaterThan(reference))
                for (int64_t frame = first; frame <= last; ++frame)
                    marks.Set(frame, 1);
            if (written.IsLaterThan(newest)) newest = written;
        } else {
            const DateTime now = UtcNow();
            if (now.IsLaterThan(newest)) newest = now;
        }
        return !cancelled();
    }
    for (int64_t frame = first; frame <= last; ++frame)
        marks.Set(frame, 1);
    const int32_t from = std::max(render.first, first), to = std::min(render.last, last);
    if (from > to) return !cancelled();
    for (int64_t frame = from; frame <= to; ++frame)
        marks.Set(frame, 0);
    std::string pattern = saver.pattern;
    for (char& c : pattern)
        if (c == '/') c = '\\';
    const size_t slash = pattern.rfind('\\');
    const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    const std::string name = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t hashFirst = name.find('#'), hashLast = name.rfind('#');
    const std::string prefix = hashFirst == std::string::npos ? name : name.substr(0, hashFirst);
    const std::string suffix = hashLast == std::string::npos ? std::string() : name.substr(hashLast + 1);
    FolderSearch search;
    FolderEntry entry;
    for (bool more = search.First((folder + "*").c_str(), entry); more; more = search.Next(entry)) {
        gCompListedEntries.fetch_add(1, std::memory_order_relaxed);
        if (cancelled()) return false;
        const std::string& file = entry.name;
        if (entry.IsDir() || file.size() <= prefix.size() + suffix.size()) continue;
        if (strncasecmp(file.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
        if (file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        // The digits between prefix and suffix, read saturating: a 20-digit name stays out of range.
        int64_t number = 0;
        bool digits = true;
        for (size_t i = prefix.size(); i < file.size() - suffix.size(); ++i) {
            const char c = file[i];
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            number = std::min<int64_t>(number * 10 + (c - '0'), INT64_MAX / 16);
        }
        if (!digits || number < from || number > to) continue;
        const DateTime written = UtcDateTime(entry.writeTime);
        marks.Set(number, written.IsLaterThan(reference) ? 1 : 0);
        if (written.IsLaterThan(newest)) newest = written;
    }
    return !cancelled();
}

uint64_t CompListedEntries() {
    return gCompListedEntries.load(std::memory_order_relaxed);
}

int32_t CompFrameOf(double value) {
    if (!std::isfinite(value)) return 0;
    return int32_t(std::clamp(std::floor(value + 0.5), double(INT32_MIN), double(INT32_MAX)));
}

void CompClipFrames(const CompRange& render, bool useCompRange, int32_t clipIn, int32_t clipOut,
                    int32_t mediaIn, int32_t* first, int32_t* last) {
    int64_t from = render.first, to = render.last;
    if (!useCompRange) {
        from = int64_t(mediaIn) + render.first;
        to = from + std::max<int64_t>(int64_t(clipOut) - 1, clipIn) - clipIn;
    }
    *first = int32_t(std::clamp<int64_t>(from, 0, INT32_MAX));
    *last = int32_t(std::clamp<int64_t>(to, 0, INT32_MAX));
}

std::unique_ptr<SequenceList> CompSaver::ScanFiles(int32_t first, int32_t last) const {
    auto list = std::make_unique<SequenceList>();
    std::string file = pattern;
    for (char& c : file)
        if (c == '/') c = '\\';
    const size_t hash = file.rfind('#');
    if (digits == 0 || hash == std::string::npos) {
        // A movie, or a name without a frame marker: the one file.
        list->AddName(file.c_str());
        list->Build();
        return list;
    }
    size_t runStart = hash;
    while (runStart > 0 && file[runStart - 1] == '#')
        --runStart;
    const std::string prefix = file.substr(0, runStart), suffix = file.substr(hash + 1);
    const int64_t from = int64_t(startFrame) + first;
    int64_t to = int64_t(startFrame) + last;
    // A comp may claim any range; one name per frame is listed for the first frames only.
    if (to >= from && to - from + 1 > FileSequence::kMaxFilledRange) {
        LogPrintf(1, "WARNING: comp output '%s' lists only %lld of its %lld frames\n", file.c_str(),
                  (long long)FileSequence::kMaxFilledRange, (long long)(to - from + 1));
        to = from + FileSequence::kMaxFilledRange - 1;
    }
    const int width = std::clamp(digits, 1, 32);
    for (int64_t frame = from; frame <= to; ++frame) {
        char number[48];
        if (frame < 0)
            std::snprintf(number, sizeof number, "-%0*lld", width, -(long long)frame);
        else
            std::snprintf(number, sizeof number, "%0*lld", width, (long long)frame);
        list->AddName((prefix + number + suffix).c_str());
    }
    list->Build();
    return list;
}
