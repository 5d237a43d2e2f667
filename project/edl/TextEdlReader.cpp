// The reader of text edit decision lists: event lines (event number, reel, channel, transition and
// the four timecodes source in, source out, record in, record out) followed by comment lines that
// name the clip and its media. Every read stops at the end of its line: a field past the end reads
// as no digits or as empty text.
#include "project/edl/EdlList.h"

#include "RenderDevices/LowLevel2/TextFiles.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reel names keep this many characters, comment texts that many.
constexpr size_t kTextEdlReelLength = 49;
constexpr size_t kTextEdlCommentLength = 1999;

bool TextEdlIsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool TextEdlIsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An event line starts with one or more digits followed by a blank.
bool TextEdlIsEventLine(std::string_view line) {
    size_t digits = 0;
    while (digits < line.size() && TextEdlIsDigit(line[digits]))
        ++digits;
    return digits > 0 && digits < line.size() && line[digits] == ' ';
}

// The event number as a key that is equal for equal values, at any length: the digit run
// without its leading zeros ("0" for zero).
std::string TextEdlEventKey(std::string_view line) {
    size_t digits = 0;
    while (digits < line.size() && TextEdlIsDigit(line[digits]))
        ++digits;
    size_t first = 0;
    while (first + 1 < digits && line[first] == '0')
        ++first;
    return std::string(line.substr(first, digits - first));
}

// The two characters at position read as a decimal number: leading blanks and a sign allowed,
// reading stops at any other character or the end of the line, no digits give 0.
int32_t TextEdlField(std::string_view line, size_t position) {
    if (position >= line.size()) return 0;
    std::string_view field = line.substr(position, 2);
    size_t i = 0;
    while (i < field.size() && TextEdlIsSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int32_t value = 0;
    for (; i < field.size() && TextEdlIsDigit(field[i]); ++i)
        value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

// The timecode whose first colon is at colon: hours before it, then minutes, seconds and frames
// at fixed offsets; the separators after the first are not looked at.
EdlTimecode TextEdlTimecode(std::string_view line, size_t colon) {
    EdlTimecode timecode;
    timecode.hours = colon >= 2 ? TextEdlField(line, colon - 2) : 0;
    timecode.minutes = TextEdlField(line, colon + 1);
    timecode.seconds = TextEdlField(line, colon + 4);
    timecode.frames = TextEdlField(line, colon + 7);
    return timecode;
}

size_t TextEdlColonFrom(std::string_view line, size_t from) {
    return from >= line.size() ? std::string_view::npos : line.find(':', from);
}

// The reel name: from two characters after the first blank up to the next blank.
std::string TextEdlReelName(std::string_view line) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 2 >= line.size()) return "";
    size_t start = blank + 2;
    char first = line[start];
    if (first == ' ' || first == '\t' || first == '\r' || first == '\n') return "";
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) return "";
    return std::string(line.substr(start, std::min(end - start, kTextEdlReelLength)));
}

// A comment text as the clip name and media path are taken: its first characters up to the
// comment length, blanks stripped, blanks, tabs, CR, LF and quotes removed; for names also cut
// before the first "(".
std::string TextEdlCleanText(std::string_view text, bool cutAtBracket) {
    std::string kept(text.substr(0, kTextEdlCommentLength));
    TrimSpaces(kept.data());
    RemoveBlanksAndQuotes(kept.data());
    kept.resize(std::strlen(kept.c_str()));
    if (cutAtBracket) {
        size_t bracket = kept.find('(');
        if (bracket != std::string::npos) kept.resize(bracket);
    }
    return kept;
}

// The text of the line from offset characters after the start of the marker, or nothing when
// the line does not hold the marker. Past the end of the line the text is empty.
bool TextEdlAfterMarker(std::string_view line, const char* marker, size_t offset, std::string_view* out) {
    size_t at = line.find(marker);
    if (at == std::string_view::npos) return false;
    *out = at + offset <= line.size() ? line.substr(at + offset) : std::string_view();
    return true;
}

// The comment lines of one event: clip name and media path.
void TextEdlReadComments(EdlEvent* event, const std::vector<char*>& lines, size_t begin, size_t end) {
    std::string clipName;
    for (size_t i = begin; i < end; ++i) {
        std::string_view line(lines[i]), text;
        if (TextEdlAfterMarker(line, "CLIP NAME", 10, &text) || TextEdlAfterMarker(line, "IS CLIP", 8, &text))
            clipName = TextEdlCleanText(text, true);
    }
    if (clipName.empty()) {
        // The last word of a comment line, when the line ends in a letter.
        for (size_t i = begin; i < end; ++i) {
            std::string_view line(lines[i]);
            size_t length = line.size();
            while (length > 0 &&
                   (line[length - 1] == ' ' || line[length - 1] == '\r' || line[length - 1] == '\n'))
                --length;
            if (length <= 1) continue;
            char last = line[length - 1];
            if (!((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z'))) continue;
            std::string_view trimmed = line.substr(0, length);
            size_t blank = trimmed.rfind(' ');
            clipName =
                TextEdlCleanText(blank == std::string_view::npos ? trimmed : trimmed.substr(blank + 1), true);
        }
    }
    if (clipName.empty()) clipName = event->reelName.Text();
    event->clipName.Set(clipName.c_str());

    for (size_t i = begin; i < end; ++i) {
        std::string_view text;
        if (TextEdlAfterMarker(lines[i], "SOURCE FILE: ", 13, &text))
            event->mediaPath.Set(TextEdlCleanText(text, false).c_str());
    }
}

// Whether the channel column of an event line names video (or nothing the filter knows).
bool TextEdlIsVideo(const char* line) {
    if (FindNoCase(line, " V ")) return true;
    for (const char* audio : {" AX ", " AA ", " A1 ", " A2 ", " A "})
        if (FindNoCase(line, audio)) return false;
    return true;
}

} // namespace

void EdlList::ReadTextEdl(const char* path) {
    std::vector<char*> lines;
    ReadTextLines(path, lines);
    EdlTrack* track = FindOrAddTrack(kImportTrackName);

    bool haveLast = false;
    std::string lastNumber;
    size_t i = 0;
    while (i < lines.size()) {
        std::string_view line(lines[i]);
        if (!TextEdlIsEventLine(line)) {
            ++i;
            continue;
        }
        std::string number = TextEdlEventKey(line);
        if (haveLast && number == lastNumber) {
            ++i;
            continue;
        }
        haveLast = true;
        lastNumber = number;
        // The run of lines with this number: the last one describes the event.
        size_t last = i;
        while (last + 1 < lines.size() && TextEdlIsEventLine(lines[last + 1]) &&
               TextEdlEventKey(lines[last + 1]) == number)
            ++last;
        size_t commentsEnd = last + 1;
        while (commentsEnd < lines.size() && !TextEdlIsEventLine(lines[commentsEnd]))
            ++commentsEnd;
        i = last + 1;

        const char* eventLine = lines[last];
        std::string_view text(eventLine);
        size_t c1 = text.find(':');
        if (!TextEdlIsVideo(eventLine) || c1 == std::string_view::npos) continue;

        EdlEvent* event = track->AddEvent();
        EdlTimecode* fields[] = {&event->sourceIn, &event->sourceOut, &event->recordIn, &event->recordOut};
        size_t colon = c1;
        for (EdlTimecode* field : fields) {
            if (colon == std::string_view::npos) break;
            *field = TextEdlTimecode(text, colon);
            colon = TextEdlColonFrom(text, colon + 7);
        }
        event->reelName.Set(TextEdlReelName(text).c_str());
        TextEdlReadComments(event, lines, last + 1, commentsEnd);
    }
    for (char* line : lines)
        free(line);
}
