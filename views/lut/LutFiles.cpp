// The LUT file readers. The text formats (3DL, ALUT3, ITX) are read as lines of bounded length,
// the way a line reader with a fixed buffer sees them; LOOK is XML walked by a small tag scanner
// of its own. Numbers are parsed without the user's locale.
#include "views/lut/LutFiles.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "platform/Log.h"
#include "script/core/AsciiCase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The whole file in text mode (CR LF read as LF, path-map prefix expanded); empty when it cannot
// be read.
std::string LutReadText(const char* path) {
    if (!path) return {};
    char* text = nullptr;
    const int64_t length = ReadTextFile(path, &text, true);
    std::string result;
    if (text && length > 0) result.assign(text, size_t(length));
    std::free(text);
    return result;
}

bool LutIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool LutIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lines as a reader with a buffer of maxChars characters gets them: up to and including the line
// feed, a longer line in pieces. A NUL ends what the line's text holds.
class LutLineReader {
public:
    LutLineReader(const std::string& text, size_t maxChars) : m_Text(text), m_Max(maxChars) {}

    bool Next(std::string_view& line) {
        if (m_Pos >= m_Text.size()) return false;
        const size_t limit = std::min(m_Text.size(), m_Pos + m_Max);
        size_t end = m_Pos;
        while (end < limit && m_Text[end] != '\n')
            ++end;
        if (end < limit) ++end; // the line feed belongs to the line
        line = std::string_view(m_Text).substr(m_Pos, end - m_Pos);
        m_Pos = end;
        const size_t nul = line.find('\0');
        if (nul != std::string_view::npos) line = line.substr(0, nul);
        return true;
    }

    // The next line that is neither blank nor a comment.
    bool NextSignificant(std::string_view& line) {
        while (Next(line)) {
            size_t i = 0;
            while (i < line.size() && LutIsBlank(line[i]))
                ++i;
            if (i < line.size() && line[i] != '#') return true;
        }
        return false;
    }

    // Lines from the reading position on, as Next would give them, counting up to `enough`.
    size_t LinesLeft(size_t enough) const {
        LutLineReader copy = *this;
        std::string_view line;
        size_t count = 0;
        while (count < enough && copy.Next(line))
            ++count;
        return count;
    }

private:
    const std::string& m_Text;
    const size_t m_Max;
    size_t m_Pos = 0;
};

std::string_view LutSkipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && LutIsBlank(text[i]))
        ++i;
    return text.substr(i);
}

// A decimal number with optional sign, fraction and exponent at the start of text, as a double;
// false when text does not start with one. `used` receives its length.
bool LutParseNumber(std::string_view text, double& value, size_t& used) {
    size_t start = 0;
    if (!text.empty() && text[0] == '+') start = 1;
    if (start && text.size() > 1 && text[1] == '-') return false;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small 0, as the C library's readers do.
        const std::string_view token(first, size_t(result.ptr - first));
        const bool negativeExponent =
            token.find("e-") != std::string_view::npos || token.find("E-") != std::string_view::npos;
        value = negativeExponent ? 0.0 : HUGE_VAL;
        if (*first == '-') value = -value;
    } else if (result.ec != std::errc()) {
        return false;
    }
    used = size_t(result.ptr - text.data());
    return true;
}

// The leading number of text after optional blanks; 0 when it has none.
double LutLeadingNumber(std::string_view text) {
    double value = 0;
    size_t used = 0;
    return LutParseNumber(LutSkipBlanks(text), value, used) ? value : 0.0;
}

// The leading integer of text after optional blanks (sign allowed); 0 when it has none, and the
// nearest int for one out of range.
int64_t LutLeadingInt(std::string_view text) {
    text = LutSkipBlanks(text);
    size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    int64_t value = 0;
    auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = INT32_MAX;
    else if (result.ec != std::errc())
        return 0;
    value = std::min<int64_t>(value, INT32_MAX);
    return negative ? -value : value;
}

// A data line: three numbers separated by blanks; anything after the third is ignored.
bool LutReadTriple(std::string_view line, float out[3]) {
    for (int i = 0; i < 3; ++i) {
        line = LutSkipBlanks(line);
        double value = 0;
        size_t used = 0;
        if (!LutParseNumber(line, value, used)) return false;
        out[i] = static_cast<float>(value);
        line = line.substr(used);
    }
    return true;
}

bool LutStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiEqual(text.substr(0, prefix.size()), prefix);
}

void LutStoreFloat(LutChannel& channel, size_t index, float value) {
    std::memcpy(channel.entries.get() + index * 4, &value, 4);
}

void LutStoreU16(LutChannel& channel, size_t index, uint16_t value) {
    std::memcpy(channel.entries.get() + index * 2, &value, 2);
}

// value + 0.5 truncated, held to 0..top first so that nothing out of range wraps (NaN gives 0).
template <class Real> uint32_t LutRoundClamped(Real value, uint32_t top) {
    if (!(value > 0)) return 0;
    if (value >= Real(top)) return top;
    return static_cast<uint32_t>(value);
}

void LutAppend(LutChannels& list, LutChannels& made) {
    for (LutChannel& channel : made)
        list.push_back(std::move(channel));
    made.clear();
}

// A file that holds fewer entries than its size claims is damaged. It is refused, with a line on
// the console, before its table is made: the size alone must not decide how much is allocated.
bool LutRefuseShort(const char* path, const char* format, size_t entries) {
    LogPrintf(2, "ERROR: %s LUT '%s' is damaged: it holds fewer than the %zu entries its size claims\n",
              format, path, entries);
    return false;
}

// ---- 3DL ----

struct Lut3dlShaper {
    int32_t count = 0; // tokens, the leading 0 included
    double maximum = 0;
};

// The shaper line: a first token of digits and points beginning with 0, then one or more tokens
// of digits and points each greater than 0. False when the line is none.
bool Lut3dlReadShaper(std::string_view line, Lut3dlShaper& shaper) {
    line = LutSkipBlanks(line);
    if (line.empty() || line[0] != '0') return false;
    shaper = {};
    bool first = true;
    while (!line.empty()) {
        size_t end = 0;
        while (end < line.size() && !LutIsBlank(line[end])) {
            if (!LutIsDigit(line[end]) && line[end] != '.') return false;
            ++end;
        }
        if (!first) {
            double value = 0;
            size_t used = 0;
            if (!LutParseNumber(line.substr(0, end), value, used) || !(value > 0)) return false;
            shaper.maximum = std::max(shaper.maximum, value);
        }
        if (shaper.count < INT32_MAX) ++shaper.count;
        first = false;
        line = LutSkipBlanks(line.substr(end));
    }
    return shaper.count >= 2;
}

constexpr size_t k3dlLineChars = 1023;
constexpr size_t kTextLineChars = 255;

} // namespace

bool LutMakeChannels(LutChannels& channels, int32_t n, int32_t bytesPerEntry) {
    channels.clear();
    const size_t bytes = size_t(n) * size_t(n) * size_t(n) * size_t(bytesPerEntry);
    for (int c = 0; c < 3; ++c) {
        LutChannel channel;
        channel.latticeSize = n;
        channel.bytesPerEntry = bytesPerEntry;
        channel.entries.reset(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
        if (!channel.entries) {
            channels.clear();
            return false;
        }
        channels.push_back(std::move(channel));
    }
    return true;
}

uint16_t LutChannel::U16(size_t index) const {
    uint16_t value;
    std::memcpy(&value, entries.get() + index * 2, 2);
    return value;
}

float LutChannel::F32(size_t index) const {
    float value;
    std::memcpy(&value, entries.get() + index * 4, 4);
    return value;
}

bool Is3dlLut(const char* path) {
    const std::string text = LutReadText(path);
    LutLineReader lines(text, k3dlLineChars);
    std::string_view line;
    Lut3dlShaper shaper;
    return lines.NextSignificant(line) && Lut3dlReadShaper(line, shaper);
}

bool Load3dlLut(LutChannels& list, const char* path) {
    const std::string text = LutReadText(path);
    LutLineReader lines(text, k3dlLineChars);
    std::string_view line;
    Lut3dlShaper shaper;
    if (!lines.NextSignificant(line) || !Lut3dlReadShaper(line, shaper)) return false;
    const int32_t n = shaper.count;
    if (n < 2 || n > kMaxLutLattice) return false;
    const size_t count = size_t(n) * size_t(n) * size_t(n);
    // Every entry needs a line of its own: a shorter file fails before the table is made.
    if (lines.LinesLeft(count) < count) return false;

    std::vector<float> values(count * 3);
    float low[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float high[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    const size_t nn = size_t(n) * size_t(n);
    for (size_t k = 0; k < count; ++k) {
        float triple[3];
        if (!lines.NextSignificant(line) || !LutReadTriple(line, triple)) return false;
        // The file runs blue fastest; the table red fastest.
        const size_t index = k / nn + ((k / size_t(n)) % size_t(n)) * size_t(n) + (k % size_t(n)) * nn;
        for (int c = 0; c < 3; ++c) {
            values[index * 3 + size_t(c)] = triple[c];
            low[c] = std::min(low[c], triple[c]);
            high[c] = std::max(high[c], triple[c]);
        }
    }

    float scale = static_cast<float>(shaper.maximum);
    bool sixteenBit = shaper.maximum > 1.0;
    // 12-bit output under a 10-bit shaper.
    if (std::fabs(shaper.maximum - 1023.0) < 0.0001) {
        bool twelveBit = true;
        for (int c = 0; c < 3; ++c)
            twelveBit = twelveBit && low[c] >= 0 && high[c] < 4096 && high[c] > 3000;
        if (twelveBit) {
            scale = 4096;
            sixteenBit = true;
        }
    }

    LutChannels made;
    if (!LutMakeChannels(made, n, sixteenBit ? 2 : 4)) return false;
    const float f = 1.0f / scale;
    const float factor = 65535.0f * f;
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const float v = values[i * 3 + size_t(c)];
            if (sixteenBit)
                LutStoreU16(made[size_t(c)], i, uint16_t(LutRoundClamped(v * factor + 0.5f, 65535)));
            else
                LutStoreFloat(made[size_t(c)], i, v * f);
        }
    LutAppend(list, made);
    return true;
}

// ---- ALUT3 ----

bool IsAlut3Lut(const char* path) {
    // The magic line anywhere in the file; the loader then insists on it coming first.
    return LutReadText(path).find("K5LT3\n") != std::string::npos;
}

bool LoadAlut3Lut(LutChannels& list, const char* path) {
    const std::string text = LutReadText(path);
    LutLineReader lines(text, kTextLineChars);
    std::string_view line;
    if (!lines.NextSignificant(line) || line != "K5LT3\n") return false;

    int32_t width = 0;
    int64_t n = 0;
    double minimum = 0.0, maximum = 1.0, divisor = 1.0;
    bool haveData = false;
    while (lines.NextSignificant(line)) {
        const std::string_view body = LutSkipBlanks(line);
        if (LutStartsWithNoCase(body, "Type:")) {
            const std::string_view value = LutSkipBlanks(body.substr(5));
            if (LutStartsWithNoCase(value, "uint")) {
                const int64_t bits = LutLeadingInt(value.substr(4));
                if (bits <= 0) continue;
                if (bits <= 8)
                    width = 1;
                else if (bits <= 16)
                    width = 2;
                divisor = maximum = std::ldexp(1.0, int(std::min<int64_t>(bits, 4096))) - 1.0;
            } else if (LutStartsWithNoCase(value, "float32")) {
                width = 4;
            }
        } else if (LutStartsWithNoCase(body, "Size:")) {
            n = LutLeadingInt(body.substr(5));
        } else if (LutStartsWithNoCase(body, "Min:")) {
            minimum = LutLeadingNumber(body.substr(4));
        } else if (LutStartsWithNoCase(body, "Max:")) {
            maximum = LutLeadingNumber(body.substr(4));
        } else {
            haveData = true;
            break;
        }
    }
    if (!haveData || width == 0 || n < 1 || n > kMaxLutLattice || minimum == maximum) return false;
    // The line that ended the header is the first data line; every other entry needs a line.
    const size_t count = size_t(n) * size_t(n) * size_t(n);
    if (lines.LinesLeft(count - 1) < count - 1) return LutRefuseShort(path, "ALUT3", count);

    LutChannels made;
    if (!LutMakeChannels(made, int32_t(n), width)) return false;
    const double scale8 = 255.0 / divisor, scale16 = 65535.0 / divisor;
    for (size_t k = 0; k < count; ++k) {
        float triple[3];
        if ((k > 0 && !lines.NextSignificant(line)) || !LutReadTriple(line, triple))
            return LutRefuseShort(path, "ALUT3", count);
        for (int c = 0; c < 3; ++c) {
            LutChannel& channel = made[size_t(c)];
            const double v = triple[c];
            if (width == 1)
                channel.entries.get()[k] = uint8_t(LutRoundClamped(v * scale8 + 0.5, 255));
            else if (width == 2)
                LutStoreU16(channel, k, uint16_t(LutRoundClamped(v * scale16 + 0.5, 65535)));
            else
                LutStoreFloat(channel, k, triple[c]);
        }
    }
    LutAppend(list, made);
    return true;
}

// ---- ITX ----

namespace {

// The lattice size of the first significant line "LUT_3D_SIZE n"; 0 when the line is none.
int64_t LutItxSize(LutLineReader& lines) {
    std::string_view line;
    if (!lines.NextSignificant(line)) return 0;
    line = LutSkipBlanks(line);
    constexpr std::string_view keyword = "LUT_3D_SIZE";
    if (line.substr(0, keyword.size()) != keyword) return 0;
    line = LutSkipBlanks(line.substr(keyword.size()));
    if (line.empty() || !LutIsDigit(line[0])) return 0;
    return LutLeadingInt(line);
}

} // namespace

bool IsItxLut(const char* path) {
    const std::string text = LutReadText(path);
    LutLineReader lines(text, kTextLineChars);
    return LutItxSize(lines) >= 2;
}

bool LoadItxLut(LutChannels& list, const char* path) {
    const std::string text = LutReadText(path);
    LutLineReader lines(text, kTextLineChars);
    const int64_t n = LutItxSize(lines);
    if (n < 2 || n > kMaxLutLattice) return false;
    // Every entry needs a line of its own.
    const size_t count = size_t(n) * size_t(n) * size_t(n);
    if (lines.LinesLeft(count) < count) return LutRefuseShort(path, "ITX", count);
    LutChannels made;
    if (!LutMakeChannels(made, int32_t(n), 4)) return false;
    std::string_view line;
    for (size_t k = 0; k < count; ++k) {
        float triple[3];
        if (!lines.NextSignificant(line) || !LutReadTriple(line, triple))
            return LutRefuseShort(path, "ITX", count);
        for (int c = 0; c < 3; ++c)
            LutStoreFloat(made[size_t(c)], k, triple[c]);
    }
    LutAppend(list, made);
    return true;
}

// ---- LOOK ----

namespace {

// Element names count up to this many characters.
constexpr size_t kLookNameChars = 63;

struct LookTag {
    std::string name; // without the '/' of a closing or self-closing tag's end
    bool closing = false;
    bool selfClosing = false;
};

enum class LookStep { Tag, End, Broken };

// The scanner over one file's text: a position that only moves forward, every step bounded by
// the end of the text.
class LookScanner {
public:
    explicit LookScanner(std::string_view text) : m_Text(text) {}

    // The next tag; End when no '<' follows, Broken when a tag is cut off by the end.
    LookStep NextTag(LookTag& tag) {
        const size_t open = m_Text.find('<', m_Pos);
        if (open == std::string_view::npos) {
            m_Pos = m_Text.size();
            return LookStep::End;
        }
        size_t end = open + 1;
        while (end < m_Text.size() && !LutIsBlank(m_Text[end]) && m_Text[end] != '>')
            ++end;
        std::string_view name = m_Text.substr(open + 1, end - open - 1);
        tag = {};
        if (name.size() > 1 && name.back() == '/') {
            name.remove_suffix(1);
            tag.selfClosing = true;
        }
        const size_t close = m_Text.find('>', end);
        if (close == std::string_view::npos) {
            m_Pos = m_Text.size();
            return LookStep::Broken;
        }
        if (close > open + 1 && m_Text[close - 1] == '/') tag.selfClosing = true;
        tag.closing = !name.empty() && name[0] == '/';
        tag.name = std::string(name.substr(0, kLookNameChars));
        m_Pos = close + 1;
        return LookStep::Tag;
    }

    // Passes over the element whose opening tag was just read, nested elements included (held
    // on a stack, not by recursion, so deep nesting cannot exhaust the call stack). False for a
    // closing tag that does not match or a tag cut off; the end of the text ends the pass.
    bool SkipElement(const std::string& name) {
        std::vector<std::string> open{name};
        LookTag tag;
        while (!open.empty()) {
            switch (NextTag(tag)) {
            case LookStep::End:
                return true;
            case LookStep::Broken:
                return false;
            case LookStep::Tag:
                break;
            }
            if (tag.closing) {
                const std::string_view closed = std::string_view(tag.name).substr(1);
                if (std::string_view(open.back()).substr(0, closed.size()) != closed) return false;
                open.pop_back();
            } else if (!tag.selfClosing) {
                open.push_back(tag.name);
            }
        }
        return true;
    }

    // The characters from the position to the end of the text.
    size_t Remaining() const { return m_Text.size() - m_Pos; }

    // Moves past the next double quote; false when there is none.
    bool PastQuote() {
        const size_t quote = m_Text.find('"', m_Pos);
        if (quote == std::string_view::npos) return false;
        m_Pos = quote + 1;
        return true;
    }

    // The text up to the next double quote, moving past it; false when there is none.
    bool UpToQuote(std::string_view& out) {
        const size_t quote = m_Text.find('"', m_Pos);
        if (quote == std::string_view::npos) return false;
        out = m_Text.substr(m_Pos, quote - m_Pos);
        m_Pos = quote + 1;
        return true;
    }

    // Optional blanks, then eight hex digits: the bytes of a float, low byte first. False for a
    // bad digit, a value cut short, or a NaN.
    bool ReadHexFloat(float& value) {
        while (m_Pos < m_Text.size() && LutIsBlank(m_Text[m_Pos]))
            ++m_Pos;
        if (m_Text.size() - m_Pos < 8) return false;
        uint32_t bits = 0;
        for (int byte = 0; byte < 4; ++byte) {
            unsigned pair = 0;
            const char* first = m_Text.data() + m_Pos + size_t(byte) * 2;
            for (int digit = 0; digit < 2; ++digit) {
                const char c = first[digit];
                unsigned nibble;
                if (c >= '0' && c <= '9')
                    nibble = unsigned(c - '0');
                else if (c >= 'a' && c <= 'f')
                    nibble = unsigned(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    nibble = unsigned(c - 'A' + 10);
                else
                    return false;
                pair = pair * 16 + nibble;
            }
            bits |= uint32_t(pair) << (8 * byte);
        }
        m_Pos += 8;
        std::memcpy(&value, &bits, 4);
        return !std::isnan(value);
    }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
};

bool LookStartsWith(const std::string& name, std::string_view prefix) {
    return std::string_view(name).substr(0, prefix.size()) == prefix;
}

// The first two tags; false when the text has fewer.
bool LookFirstTags(LookScanner& scanner, LookTag& first, LookTag& second) {
    return scanner.NextTag(first) == LookStep::Tag && scanner.NextTag(second) == LookStep::Tag;
}

} // namespace

bool IsLookLut(const char* path) {
    const std::string text = LutReadText(path);
    LookScanner scanner(text);
    LookTag first, second;
    return LookFirstTags(scanner, first, second) && first.name == "?xml" && second.name == "look";
}

bool LoadLookLut(LutChannels& list, const char* path) {
    const std::string text = LutReadText(path);
    LookScanner scanner(text);
    LookTag tag, second;
    if (!LookFirstTags(scanner, tag, second) || !LookStartsWith(tag.name, "?xml") ||
        !LookStartsWith(second.name, "look"))
        return false;

    // The table element among the children of "look".
    LookTag table;
    for (;;) {
        if (scanner.NextTag(table) != LookStep::Tag || table.closing) return false;
        if (LookStartsWith(table.name, "LUT")) break;
        if (!table.selfClosing && !scanner.SkipElement(table.name)) return false;
    }
    // Its "size" child.
    for (;;) {
        if (scanner.NextTag(tag) != LookStep::Tag || tag.closing) return false;
        if (LookStartsWith(tag.name, "size")) break;
        if (!tag.selfClosing && !scanner.SkipElement(tag.name)) return false;
    }
    const std::string sizeName = tag.name;
    std::string_view sizeText;
    if (!scanner.PastQuote() || !scanner.UpToQuote(sizeText) || sizeText.empty()) return false;
    const int64_t n = LutLeadingInt(sizeText);
    if (n < 2 || n > kMaxLookLattice) return false;
    // On to the end of "size".
    for (;;) {
        if (scanner.NextTag(tag) != LookStep::Tag) return false;
        if (tag.closing) {
            const std::string_view closed = std::string_view(tag.name).substr(1);
            if (std::string_view(sizeName).substr(0, closed.size()) != closed) return false;
            break;
        }
        if (!tag.selfClosing && !scanner.SkipElement(tag.name)) return false;
    }
    // The "data" element; whatever stands before it is passed over.
    for (;;) {
        const LookStep step = scanner.NextTag(tag);
        if (step != LookStep::Tag) return false;
        if (LookStartsWith(tag.name, "data")) break;
        if (!tag.closing && !tag.selfClosing) scanner.SkipElement(tag.name);
    }
    if (!scanner.PastQuote()) return false;
    // Each entry is three values of eight digits.
    const size_t count = table.name == "LUT" ? size_t(n) * size_t(n) * size_t(n) : size_t(n);
    if (scanner.Remaining() / 24 < count) return LutRefuseShort(path, "LOOK", count);

    LutChannels made;
    if (!LutMakeChannels(made, int32_t(n), 4)) return false;
    for (size_t k = 0; k < count; ++k)
        for (int c = 0; c < 3; ++c) {
            float value = 0;
            // A NaN fails the load; anything else that is no value leaves the table short.
            if (!scanner.ReadHexFloat(value))
                return std::isnan(value) ? false : LutRefuseShort(path, "LOOK", count);
            LutStoreFloat(made[size_t(c)], k, value);
        }
    LutAppend(list, made);
    return true;
}
