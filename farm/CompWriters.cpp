// Comp writers: the clip comp, clipboard Loader tools, the reference data and the Saver folders.
#include "farm/CompWriters.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "farm/CompFiles.h"
#include "platform/Log.h"
#include "script/core/ScriptVal.h"
#include "script/util/LuaQuote.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The number that goes into the next Loader's tool name and clip ID. It is shared by the whole
// process, so tools appended to one text count on from each other until ResetLoaderCounterFor
// starts them again at 1.
std::atomic<int32_t> gLoaderCounter{1};

// Works on a copy and turns a null result into an empty string, because building a std::string
// from a null pointer is undefined.
std::string CompWriterExpanded(const std::string& path) {
    if (path.empty()) return {};
    StrBuf expanded;
    ExpandPathMaps(expanded, path.c_str());
    return expanded.Text() ? expanded.Text() : "";
}

// Cuts toward zero, where CompFrameOf rounds: 12.9 gives 12 and -0.5 gives 0. Infinities and NaN
// give 0. The clamp has to come before the cast, since converting a double outside the int32 range
// is undefined.
int32_t CompWriterFrames(double value) {
    if (!std::isfinite(value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Appends the tabs, the formatted line and a line feed.
void CompWriterLine(std::string& out, int tabs, const std::string& line) {
    out.append(size_t(tabs), '\t');
    out += line;
    out += '\n';
}

// The key goes out unquoted, so it must be a plain Lua identifier. The closing comma lets the
// lines of a table follow each other without special care for the last one.
std::string CompWriterNumber(const char* key, int64_t value) {
    return std::string(key) + " = " + std::to_string(value) + ",";
}

// The value passes through LuaQuoteString, so callers hand over the raw text and never escape it
// themselves.
std::string CompWriterString(const char* key, const std::string& value) {
    return std::string(key) + " = " + LuaQuoteString(value) + ",";
}

// The media path with the comp's folder (the first occurrence, case ignored) as "Comp:\".
std::string CompWriterMediaPath(const ClipCompValues& values) {
    // Both paths are expanded before they are compared, so a mapped and an unmapped spelling of
    // the same folder still match.
    std::string media = CompWriterExpanded(values.mediaPath);
    const std::string folder = CompWriterExpanded(values.compFolder);
    // An empty folder would match at position 0 and put "Comp:\" in front of every path.
    if (folder.empty() || media.size() < folder.size()) return media;
    for (size_t at = 0; at + folder.size() <= media.size(); ++at) {
        if (strncasecmp(media.c_str() + at, folder.c_str(), folder.size()) == 0)
            return media.substr(0, at) + "Comp:\\" + media.substr(at + folder.size());
    }
    return media;
}

// The end of a quoted or long-bracket value starting at pos (one past it), or npos.
size_t CompWriterValueEnd(const std::string& text, size_t pos) {
    if (pos >= text.size()) return std::string::npos;
    const char c = text[pos];
    if (c == '"' || c == '\'') {
        for (size_t p = pos + 1; p < text.size(); ++p) {
            // An escaped character is skipped together with its backslash, so \" inside the text
            // does not end the value.
            if (text[p] == '\\') {
                ++p;
                continue;
            }
            if (text[p] == c) return p + 1;
        }
        return std::string::npos;
    }
    if (c != '[') return std::string::npos;
    size_t p = pos + 1;
    while (p < text.size() && text[p] == '=')
        ++p;
    if (p >= text.size() || text[p] != '[') return std::string::npos;
    // The closing bracket must carry as many equals signs as the opening one. For [==[a]]b]==] p
    // stops at offset 3, which makes two signs, and the search for ]==] passes over the inner ]].
    const std::string closing = "]" + std::string(p - pos - 1, '=') + "]";
    const size_t end = text.find(closing, p + 1);
    return end == std::string::npos ? end : end + closing.size();
}

// Rewrites one comp's Saver values; false when it cannot be read or written.
bool CompWriterRenumber(const std::string& path) {
    std::string text;
    if (!ReadCompText(path.c_str(), text)) return false;
    const std::string folder = CompFolder(path.c_str());
    std::string out;
    out.reserve(text.size() + 64);
    size_t pos = 0;
    for (;;) {
        // This is a text search, not a parse: each round takes the first "Filename" after the next
        // "= Saver", copies everything before it unchanged and goes on behind its value. When
        // either word is no longer found, the append after the loop copies the rest.
        const size_t saver = text.find("= Saver", pos);
        if (saver == std::string::npos) break;
        const size_t name = text.find("Filename", saver);
        if (name == std::string::npos) break;
        out.append(text, pos, name - pos);
        size_t value = text.find('=', name + 8);
        const size_t afterName = name + 8;
        // Only white space may stand between the name and its equals sign. Otherwise an equals
        // sign further on, belonging to another key, would be taken for this one.
        if (value != std::string::npos && text.find_first_not_of(" \t\r\n", afterName) != value)
            value = std::string::npos;
        if (value != std::string::npos) value = text.find_first_not_of(" \t\r\n", value + 1);
        const size_t end = value == std::string::npos ? value : CompWriterValueEnd(text, value);
        if (end == std::string::npos) {
            // Not a string value: left as written.
            out.append(text, name, afterName - name);
            pos = afterName;
            continue;
        }
        // The value is passed on as Lua source, with its quotes and doubled backslashes, and the
        // result goes back into the comp in the same form.
        const std::string next = NextSaverValue(text.substr(value, end - value));
        out += "Filename = ";
        out += next;
        ScriptVal unquoted;
        // Evaluating the literal removes the quotes and escapes, which gives the path itself. If
        // that fails, the new value is still written and only the folders are left out.
        if (unquoted.FromDataText(next.c_str(), nullptr, 1) && unquoted.IsString()) {
            std::string file = MapProjectPathWith(unquoted.ToString(""), folder.c_str());
            std::string folded;
            // Slashes become backslashes and each run of backslashes shrinks to one, so a doubled
            // separator left after evaluation or mapping does no harm.
            for (char c : file) {
                if (c == '/') c = '\\';
                if (c == '\\' && !folded.empty() && folded.back() == '\\') continue;
                folded += c;
            }
            // Only a real (absolute) path gets its folders: a name left relative would land in
            // whatever folder the program runs in.
            if (!folded.empty() && folded[0] == '\\') CreateFolders(folded.c_str(), false);
        }
        pos = end;
    }
    out.append(text, pos, std::string::npos);
    return WriteWholeFile(path.c_str(), out.data(), int64_t(out.size()), true);
}

} // namespace

int32_t ClipCompLength(const ClipCompValues& values) {
    if (values.hasClip) {
        // Each end is cut to a whole frame before subtracting: 10.7 to 34.2 gives 34 - 10 = 24. A
        // difference of 0 falls through to the media length.
        const int32_t length = CompWriterFrames(values.clipOut) - CompWriterFrames(values.clipIn);
        if (length != 0) return length;
    }
    return values.mediaLength;
}

std::string BuildClipCompText(const ClipCompValues& values) {
    // Held in 64 bits so that doubling it for the global range cannot overflow.
    const int64_t a = ClipCompLength(values);
    std::string t;
    CompWriterLine(t, 0, "Composition {");
    CompWriterLine(t, 1, "CurrentTime = 0,");
    // Both ranges include their last frame: a length of 100 gives 0 to 99 here and 0 to 199 for
    // the global range.
    CompWriterLine(t, 1, "RenderRange = { 0, " + std::to_string(a - 1) + ", },");
    CompWriterLine(t, 1, "GlobalRange = { 0, " + std::to_string(2 * a - 1) + ", },");
    CompWriterLine(t, 1, "Version = \"Kestrun 5.2 build 54\",");
    CompWriterLine(t, 1, "Tools = {");
    CompWriterLine(t, 2, "Loader1 = Loader {");
    CompWriterLine(t, 3, "Clips = {");
    CompWriterLine(t, 4, "Clip {");
    CompWriterLine(t, 5, "ID = \"Clip1\",");
    CompWriterLine(t, 5, CompWriterString("Filename", CompWriterMediaPath(values)));
    CompWriterLine(t, 5, CompWriterNumber("StartFrame", 0));
    CompWriterLine(t, 5, CompWriterNumber("Length", values.mediaLength));
    CompWriterLine(t, 5, CompWriterNumber("TrimIn", values.mediaIn));
    // The last media frame used, itself included: media in 20 and length 100 give 119.
    CompWriterLine(t, 5, CompWriterNumber("TrimOut", a + values.mediaIn - 1));
    CompWriterLine(t, 5, "ExtendFirst = 0,");
    CompWriterLine(t, 5, "ExtendLast = 0,");
    CompWriterLine(t, 5, "Loop = 1,");
    CompWriterLine(t, 5, "GlobalStart = 0,");
    CompWriterLine(t, 5, CompWriterNumber("GlobalEnd", a - 1));
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "Inputs = {");
    CompWriterLine(t, 4, "EnableClipList = Input { Value = 0, },");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "ViewInfo = OperatorInfo {");
    CompWriterLine(t, 4, "Pos = { 394, 185, },");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 2, "},");
    CompWriterLine(t, 2, "Saver1 = Saver {");
    CompWriterLine(t, 3, "Inputs = {");
    CompWriterLine(t, 4, "Clip = Input {");
    CompWriterLine(t, 5, "Value = Clip {");
    // Escaped twice, once for C++ and once for Lua; the comp reads it as Comp:\saver\out_.tif.
    CompWriterLine(t, 6, "Filename = \"Comp:\\\\saver\\\\out_.tif\",");
    CompWriterLine(t, 5, "},");
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 4, "Input = Input {");
    CompWriterLine(t, 5, "SourceOp = \"Loader1\",");
    CompWriterLine(t, 5, "Source = \"Output\",");
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "ViewInfo = OperatorInfo {");
    CompWriterLine(t, 4, "Pos = { 510, 186, },");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 2, "},");
    CompWriterLine(t, 1, "},");
    CompWriterLine(t, 1, "Prefs = {");
    CompWriterLine(t, 2, "Comp = {");
    CompWriterLine(t, 3, "Interactive = {");
    CompWriterLine(t, 4, "Proxy = {");
    CompWriterLine(t, 5, "Scale = 2,");
    CompWriterLine(t, 5, "Auto = false,");
    CompWriterLine(t, 5, "AutoScale = 2,");
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "FrameFormat = {");
    CompWriterLine(t, 4, "GuideRatio = 1,");
    CompWriterLine(t, 4, CompWriterNumber("Width", values.width));
    CompWriterLine(t, 4, CompWriterNumber("Height", values.height));
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 2, "},");
    CompWriterLine(t, 1, "},");
    CompWriterLine(t, 1, "CustomData = {");
    CompWriterLine(t, 2, "Pallex = {");
    const CompProjectInfo& project = values.project;
    // Either folder missing leaves all four values empty, but their lines are still written,
    // because AddCompReferenceInfo replaces existing lines and adds none.
    if (project.chatFolder.empty() || project.annotationFolder.empty()) {
        LogPrintf(1, "WARNING: Project not saved yet, no chat or annotation path found\n");
        for (const char* key : {"Project", "Location", "ChatPath", "AnnotationPath"})
            CompWriterLine(t, 3, CompWriterString(key, ""));
    } else {
        CompWriterLine(t, 3, CompWriterString("Project", project.name));
        CompWriterLine(t, 3, CompWriterString("Location", CompWriterExpanded(project.file)));
        CompWriterLine(t, 3, CompWriterString("ChatPath", CompWriterExpanded(project.chatFolder)));
        CompWriterLine(t, 3,
                       CompWriterString("AnnotationPath", CompWriterExpanded(project.annotationFolder)));
    }
    // This is the sixth line below "CustomData", the furthest AddCompReferenceInfo accepts.
    // Another line put in above it would make that function refuse the comp.
    CompWriterLine(t, 3, "ReferenceName = \"noreference\",");
    CompWriterLine(t, 2, "},");
    CompWriterLine(t, 1, "},");
    CompWriterLine(t, 0, "}");
    return t;
}

void ResetLoaderCounterFor(const std::string& text) {
    // A text this short cannot hold a tool yet, so numbering restarts. One appended tool is
    // already far longer, and later calls on the same text keep counting.
    if (text.size() < 10) gLoaderCounter.store(1);
}

void AppendLoaderTool(std::string& text, const LoaderToolValues& values) {
    ResetLoaderCounterFor(text);
    const int32_t n = gLoaderCounter.fetch_add(1);
    // Widened before subtracting, as two int32 frames can lie further apart than an int32 holds.
    const int64_t d = int64_t(CompWriterFrames(values.clipOut)) - CompWriterFrames(values.clipIn);
    // A movie takes the larger of its own frames and the clip's length: 50 frames under a clip
    // from 10 to 90 give 80. Other media keep their frame count, and 0 is raised to 1.
    int64_t length = values.movie ? std::max<int64_t>(values.frames, d) : values.frames;
    if (length == 0) length = 1;
    std::string& t = text;
    CompWriterLine(t, 2, "Loader" + std::to_string(n) + " = Loader {");
    CompWriterLine(t, 3, "Clips = {");
    CompWriterLine(t, 4, "Clip {");
    CompWriterLine(t, 5, CompWriterString("ID", "Clip" + std::to_string(n)));
    CompWriterLine(t, 5, CompWriterString("Filename", values.file));
    CompWriterLine(t, 5, "StartFrame = 1,");
    CompWriterLine(t, 5, CompWriterNumber("Length", length));
    CompWriterLine(t, 5, "Multiframe = false,");
    CompWriterLine(t, 5, "Saving = false,");
    CompWriterLine(t, 5, CompWriterNumber("TrimIn", values.mediaIn));
    CompWriterLine(t, 5, CompWriterNumber("TrimOut", values.mediaIn + d));
    CompWriterLine(t, 5, CompWriterNumber("GlobalStart", 0));
    CompWriterLine(t, 5, CompWriterNumber("GlobalEnd", d - 1));
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "CtrlWZoom = false,");
    CompWriterLine(t, 3, "Inputs = {");
    CompWriterLine(t, 4, "EnableClipList = Input {");
    CompWriterLine(t, 5, "Value = 0,");
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 4, "KeyCode = Input {");
    CompWriterLine(t, 5, "Value = \"        0\",");
    CompWriterLine(t, 4, "},");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 3, "ViewInfo = OperatorInfo {");
    // Sets the tools side by side, Loader1 at 120 and Loader2 at 240.
    CompWriterLine(t, 4, "Pos = { " + std::to_string(int64_t(120) * n) + ", 0, },");
    CompWriterLine(t, 3, "},");
    CompWriterLine(t, 2, "},");
}

std::string LoaderClipboardText(const std::string& tools) {
    // The tail closes two tables, the inner one at a single tab, around tools that
    // AppendLoaderTool indents by two.
    return kLoaderClipboardHeader + tools + "\t},\n}\n";
}

bool AddCompReferenceInfo(const char* compPath, const CompProjectInfo& project, const char* referenceName,
                          const std::string& text) {
    std::vector<std::string> lines;
    for (size_t begin = 0;;) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) break; // text after the last line feed is dropped
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    size_t custom = 0;
    while (custom < lines.size() && lines[custom].find("CustomData") == std::string::npos)
        ++custom;
    if (custom >= lines.size()) return false;
    // The order matters: the put calls below address these lines by their index here.
    static const char* const kKeys[] = {"Pallex",         "Project",  "Location",
                                        "AnnotationPath", "ChatPath", "ReferenceName"};
    size_t at[6];
    for (size_t k = 0; k < 6; ++k) {
        at[k] = custom;
        while (at[k] < lines.size() && lines[at[k]].find(kKeys[k]) == std::string::npos)
            ++at[k];
        // Every key must lie one to six lines below "CustomData", the layout BuildClipCompText
        // writes. All are located before the first line is replaced, so a refusal writes nothing
        // and a new project name containing another key's word cannot mislead the search.
        if (at[k] <= custom || at[k] >= lines.size() || at[k] > custom + 6) return false;
    }
    const auto put = [&](size_t line, const char* key, const std::string& value) {
        // Replaces the whole line, so anything else standing on it is lost.
        lines[line] = "\t\t\t" + CompWriterString(key, value);
    };
    put(at[1], "Project", project.name);
    put(at[5], "ReferenceName", referenceName ? referenceName : "");
    // An empty project value keeps what the comp already holds, whereas the name and the reference
    // are replaced in any case.
    if (!project.file.empty()) put(at[2], "Location", CompWriterExpanded(project.file));
    if (!project.chatFolder.empty()) put(at[4], "ChatPath", CompWriterExpanded(project.chatFolder));
    if (!project.annotationFolder.empty())
        put(at[3], "AnnotationPath", CompWriterExpanded(project.annotationFolder));
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
        std::printf("%s\n", line.c_str());
    }
    std::printf("adding reference information to comp\n");
    std::fflush(stdout);
    return WriteWholeFile(compPath, out.data(), int64_t(out.size()), true);
}

// Raises the number at the end of the folder that holds the file, or adds 01 when there is none.
// Source text "Comp:\\saver\\out_.tif" becomes "Comp:\\saver01\\out_.tif", and the next pass gives
// saver02. A value without a backslash comes back unchanged.
std::string NextSaverValue(const std::string& value) {
    const size_t last = value.rfind('\\');
    if (last == std::string::npos) return value;
    // In Lua source one separator is usually two backslashes, so the whole run is stepped over to
    // reach the folder name.
    size_t before = last;
    while (before > 0 && value[before - 1] == '\\')
        --before;
    // before: the first backslash of the run; the digits end right before it.
    size_t digits = before;
    while (digits > 0 && value[digits - 1] >= '0' && value[digits - 1] <= '9')
        --digits;
    // Stays 1 when the folder name has no digits at its end.
    int64_t number = 1;
    if (digits < before) {
        int64_t read = 0;
        // Capped at every step, so a long row of digits cannot overflow and the 1 added below
        // still fits an int.
        for (size_t i = digits; i < before; ++i)
            read = std::min<int64_t>(read * 10 + (value[i] - '0'), INT32_MAX - 1);
        number = read + 1;
    }
    char formatted[16];
    // At least two digits, with other padding dropped: 09 becomes 10 and 007 becomes 08.
    std::snprintf(formatted, sizeof formatted, "%02d", int(number));
    return value.substr(0, digits) + formatted + "\\\\" + value.substr(last + 1);
}

bool WriteCompSavers(const std::vector<std::string>& compPaths) {
    // The loop calls CompWriterRenumber before it looks at this flag, so one failing comp does not
    // stop the ones after it. An empty list gives true.
    bool all = true;
    for (const std::string& path : compPaths)
        all = CompWriterRenumber(path) && all;
    return all;
}
