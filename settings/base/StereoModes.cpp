/*
 * Keeps one table of distinct stereo modes and converts them between quoted configuration text,
 * the stored pair text and script arguments. A configuration line becomes quoted texts, then
 * pairs, then an entry, which registration either matches to a known one or appends. The entry
 * passed in is gone after a match, so callers must go on with the returned pointer.
 */
#include "settings/base/StereoModes.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "script/core/AsciiCase.h"
#include "script/util/LuaQuote.h"
#include "settings/base/ConfigText.h"

#include <cstring>

std::vector<std::unique_ptr<StereoModeEntry>> StereoModeTable;

namespace {

constexpr const char* kPairSeparator = "[::]";
constexpr size_t kMaxPairTextLength = 255;

// Pairs are compared in order, so the same pairs in another order make another mode. They are
// compared directly because a new pair entry has no pair text yet when RegisterStereoMode looks
// for its equal.
bool EqualModes(const StereoModeEntry& a, const StereoModeEntry& b) {
    if (a.pairs.size() != b.pairs.size()) return false;
    if (a.pairs.empty()) return AsciiEqual(a.pairText.Text(), b.pairText.Text());
    for (size_t i = 0; i < a.pairs.size(); ++i) {
        if (!AsciiEqual(a.pairs[i].left.Text(), b.pairs[i].left.Text()) ||
            !AsciiEqual(a.pairs[i].right.Text(), b.pairs[i].right.Text()))
            return false;
    }
    return true;
}

void BuildPairTexts(StereoModeEntry& entry) {
    entry.displayText.Set("");
    entry.pairText.Set("");
    for (size_t i = 0; i < entry.pairs.size(); ++i) {
        const StereoPair& pair = entry.pairs[i];
        if (i > 0) entry.displayText.Add(" ");
        entry.displayText.AppendFormat("\"%s\" - \"%s\"", pair.left.Text(), pair.right.Text());
        // The separator also follows the last text, because SplitPairList only takes pieces that a
        // separator ends.
        entry.pairText.AppendFormat("%s[::]%s[::]", pair.left.Text(), pair.right.Text());
    }
}

} // namespace

StereoModeEntry::StereoModeEntry(const char* name, const char* display) {
    if (!name) return;
    named = true;
    pairText.Set(name);
    // The empty name is tested because name + 1 would then point past its terminator.
    displayText.Set(display ? display : (name[0] ? name + 1 : name));
}

void AddStereoPair(StereoModeEntry& entry, const char* left, const char* right) {
    StereoPair pair{StrBuf(left), StrBuf(right)};
    // Converted before the entry is compared, so "left/eye" and "left\eye" register as one mode.
    ToBackslashes(pair.left.Data());
    ToBackslashes(pair.right.Data());
    entry.pairs.push_back(std::move(pair));
}

StereoModeEntry* RegisterStereoMode(std::unique_ptr<StereoModeEntry> entry) {
    if (!entry) return nullptr;
    for (auto& known : StereoModeTable)
        if (EqualModes(*known, *entry)) return known.get();
    if (!entry->named) BuildPairTexts(*entry);
    StereoModeTable.push_back(std::move(entry));
    // The table holds pointers, so this address stays valid when the vector grows, until
    // FreeStereoModes.
    return StereoModeTable.back().get();
}

void RegisterNamedStereoModes() {
    static const char* const kNamed[][2] = {
        {"$MultiView", "MultiView"},
        {"$Horizontal", "Horizontal"},
        {"$HorizontalScaled", "Horizontal Scaled"},
        {"$Vertical", "Vertical"},
        {"$VerticalScaled", "Vertical Scaled"},
    };
    for (const auto& mode : kNamed)
        RegisterStereoMode(std::make_unique<StereoModeEntry>(mode[0], mode[1]));
}

StereoModeEntry* ReadStereoPairLine(const char* value) {
    const std::vector<std::string> texts = CollectQuotedTexts(value, kMaxPairTextLength);
    auto entry = std::make_unique<StereoModeEntry>();
    // Testing i + 1 drops a text without partner: with three texts only i = 0 runs. Writing size()
    // - 1 instead would wrap around for an empty list.
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        AddStereoPair(*entry, texts[i].c_str(), texts[i + 1].c_str());
    // A line without a pair would add an empty mode that the metadata dialog lists.
    if (entry->pairs.empty()) return nullptr;
    return RegisterStereoMode(std::move(entry));
}

bool SplitPairList(const char* text, std::vector<StrBuf>& left, std::vector<StrBuf>& right) {
    std::vector<std::string> pieces;
    const size_t separatorLength = strlen(kPairSeparator);
    // The loop ends at the first failed search, so "L[::]R" yields the single piece "L" and no
    // pair.
    for (const char* start = text ? text : ""; const char* cut = strstr(start, kPairSeparator);
         start = cut + separatorLength)
        pieces.emplace_back(start, size_t(cut - start));
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        left.emplace_back(pieces[i].c_str());
        right.emplace_back(pieces[i + 1].c_str());
    }
    // The lists are appended to, not cleared, so texts the caller left in them count here too.
    return !left.empty() && !right.empty();
}

std::string FormatStereoPairArgs(const char* text) {
    if (!text) return std::string();
    if (text[0] == '$') return LuaQuoteString(text);
    std::vector<StrBuf> left, right;
    SplitPairList(text, left, right);
    std::string result;
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (i > 0) result += ", ";
        AppendLuaQuoted(result, left[i].Text());
        result += ", ";
        AppendLuaQuoted(result, right[i].Text());
    }
    return result;
}

void FreeStereoModes() {
    StereoModeTable.clear();
}
