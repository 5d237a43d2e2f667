/*
 * Writes the script text that recreates a media item from the state of its loader node.
 * DescribeLoaderMedia reduces that state to a kind and a path, from which BuildItemDropScript
 * makes a single drop call and AppendItemScript a run of lines that assign a variable and then
 * call methods on it. The two rank media differently: the first lets a movie win over a sequence,
 * the second a sequence over a movie. File names and other free text pass through LuaQuoteString
 * on the way out.
 */
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectDocument.h"
#include "script/util/LuaQuote.h"
#include "settings/base/StereoModes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string ItemScriptSlashes(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// A variable with a Lua keyword as its name would not parse, and one called proj would replace the
// object that the following lines call DropFiles on. The comparison is case-sensitive, as Lua is.
const char* const kItemScriptReserved[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                           "function", "if", "in", "local", "nil", "not", "or", "repeat",
                                           "return", "then", "true", "until", "while", "goto",
                                           // The names the generated texts use themselves.
                                           "App", "app", "proj", "sub", "track", "clip", "item", "tempitem"};

bool ItemScriptIsIdentifier(const char* name) {
    if (!name || !*name) return false;
    if (*name >= '0' && *name <= '9') return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

} // namespace

// Usable names stay as they are; others get a prefix and an underscore for each byte that does not
// fit: "01 bg" becomes "item_01_bg", "end" becomes "item_end" and null becomes "item_". Different
// names can meet in one variable, as "1-a" and "1 a" do, so it does not identify an item.
std::string LuaItemVariable(const char* name) {
    bool usable = ItemScriptIsIdentifier(name);
    if (usable)
        for (const char* reserved : kItemScriptReserved)
            if (std::strcmp(name, reserved) == 0) usable = false;
    if (usable) return name;
    std::string variable = "item_";
    for (const char* p = name ? name : ""; *p; ++p) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        variable += keep ? c : '_';
    }
    return variable;
}

// The first reference's sequence takes precedence over the loader's own, and a movie counts only
// when neither gives a usable path. With None the text is left empty.
MediaDescription DescribeLoaderMedia(const LoaderMedia& media, std::string& text) {
    text.clear();
    FileSequence* sequence = media.sequence;
    if (!media.references.empty() && media.references.front().sequence)
        sequence = media.references.front().sequence;
    const int64_t count = sequence ? sequence->GetCount() : 0;
    if (count == 1) {
        if (char* full = sequence->GetFullPath(0)) {
            text = ItemScriptSlashes(full);
            std::free(full);
            return MediaDescription::File;
        }
    } else if (count > 1) {
        // Each file's own frame number is collected, not just the first and last, so gaps in the
        // sequence reach the pattern.
        std::vector<int32_t> frames;
        frames.reserve(size_t(count));
        for (int64_t n = 0; n < count; ++n)
            frames.push_back(sequence->GetFrame(n));
        const int32_t digits = sequence->GetDigits();
        text = ItemScriptSlashes(ProjectFramePattern(sequence->GetFolder() ? sequence->GetFolder() : "",
                                                     sequence->GetPrefix() ? sequence->GetPrefix() : "",
                                                     frames, digits,
                                                     sequence->GetSuffix() ? sequence->GetSuffix() : ""));
        return MediaDescription::Pattern;
    }
    if (media.hasMovie) {
        text = ItemScriptSlashes(media.movieFile);
        return MediaDescription::Movie;
    }
    return MediaDescription::None;
}

bool LoaderHasSettings(const LoaderMedia& media) {
    return media.aspectX != 1.0f || media.aspectY != 1.0f || media.speed != 0.0f;
}

// Text of fewer than two characters holds no pair; the empty result makes AppendItemScript leave
// out the StereoMode line.
std::string LoaderStereoArgs(const LoaderMedia& media) {
    return media.stereo.size() > 1 ? FormatStereoPairArgs(media.stereo.c_str()) : std::string();
}

// The first reference follows the output selected on the loader, and later ones carry their own.
// For n above 0 the caller must keep n below the number of references.
int32_t LoaderReferenceOutput(const LoaderMedia& media, size_t n) {
    return n == 0 ? media.selectedOutput : media.references[n].output;
}

// The result is never null: a missing or unreadable loader, or one without media, gives an empty
// buffer. The call has no variable and no proj: in front, unlike the lines of AppendItemScript.
std::unique_ptr<StrBuf> BuildItemDropScript(BaseNode* loader) {
    auto script = std::make_unique<StrBuf>();
    LoaderMedia media;
    if (!loader || !Graph().ReadLoader(loader, &media)) return script;
    // A movie reader comes first here; the item's sequence decides in the project's lines.
    if (media.hasMovie) {
        std::string line = "DropFiles( " + LuaQuoteString(ItemScriptSlashes(media.movieFile));
        if (media.frameCount != 0) line += ", " + std::to_string(media.frameCount);
        line += " )";
        script->Add(line.c_str());
        return script;
    }
    std::string text;
    MediaDescription kind = DescribeLoaderMedia(media, text);
    if (kind == MediaDescription::File)
        script->Add(("DropFiles( " + LuaQuoteString(text) + " )").c_str());
    else if (kind == MediaDescription::Pattern)
        script->Add(("DropPattern( " + LuaQuoteString(text) + " )").c_str());
    return script;
}

// The lines are gathered in out and added in one go at the end, so the early returns leave text
// untouched. Without a given variable, the name is derived from the loader's library.
void PlxProject::AppendItemScript(BaseNode* loader, StrBuf& text, const char* variable) {
    LoaderMedia media;
    if (!loader || !Graph().ReadLoader(loader, &media)) return;
    const char* libraryName = Graph().LibraryName(Graph().GetNodeLibB(loader));
    std::string v = variable ? std::string(variable) : LuaItemVariable(libraryName);
    std::string out;
    // Large enough for the longest line: in Settings three floats take at most 45 characters each,
    // which with the fixed text and the terminator makes 154.
    char number[160];
    std::string described;
    MediaDescription kind = DescribeLoaderMedia(media, described);
    if (kind == MediaDescription::File || kind == MediaDescription::Pattern) {
        out += v + (kind == MediaDescription::File ? " = proj:DropFiles( " : " = proj:DropPattern( ") +
               LuaQuoteString(described) + " )\n";
        // A bypassed conversion gets no line, which is why the first argument can be a fixed 0.
        if (!media.bypass) {
            std::snprintf(number, sizeof number, ":Conversion( %d, %d, %d, %f, %f )\n", 0, media.blackLevel,
                          media.whiteLevel, double(media.stockGamma), double(media.conversionGamma));
            out += v + number;
        }
        if (LoaderHasSettings(media)) {
            std::snprintf(number, sizeof number, ":Settings( %.4f, %.4f, %.4f )\n", double(media.aspectX),
                          double(media.aspectY), double(media.speed));
            out += v + number;
        }
        if (!media.lutFile.empty()) out += v + ":LUT( " + LuaQuoteString(media.lutFile) + " )\n";
        const std::string stereo = LoaderStereoArgs(media);
        if (!stereo.empty()) out += v + ":StereoMode( " + stereo + " )\n";
        for (size_t n = 0; n < media.references.size(); ++n) {
            const LoaderReference& reference = media.references[n];
            // Skipped references still count in n, so only the one at position 0 takes the
            // selected output.
            if (reference.fileName.empty()) continue;
            std::snprintf(number, sizeof number, ", %d, %d )\n", LoaderReferenceOutput(media, n),
                          reference.useCompRange ? 1 : 0);
            out += v + ":RefFilename( " + LuaQuoteString(reference.fileName) + number;
        }
        if (!media.audioFile.empty())
            out += v + ":RefAudioFilename( " + LuaQuoteString(media.audioFile) + " )\n";
    } else if (media.hasMovie) {
        out += v + " = proj:DropFiles( " + LuaQuoteString(described);
        if (media.frameCount != 0) out += ", " + std::to_string(media.frameCount);
        out += " )\n";
    } else {
        return;
    }
    out += v + ":Name( " + LuaQuoteString(libraryName ? libraryName : "") + " )\n";
    // Written only if this project has an item for the loader's library. The fields are
    // zero-padded, so a time of 9:05:02 ends the text with 090502.
    if (Thumb_Item* item = FindItemByNodeGraph(loader)) {
        const DateTime& t = item->creationTime;
        std::snprintf(number, sizeof number, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        out += v + ":CreationInfo( " + LuaQuoteString(number);
        if (!item->creationUser.empty()) out += ", " + LuaQuoteString(item->creationUser);
        out += " )\n";
    }
    text.Add(out.c_str());
}
