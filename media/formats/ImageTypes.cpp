/*
 * Sorts file names into type codes and rewrites names for image sequences, working on the text
 * alone. The classifiers compare in three ways: the whole extension (still images, scripts), a
 * search inside the extension (movies, sound, comps, edit lists) or the end of the name
 * (single-file media). Which way is used decides whether a longer extension such as ".wave" still
 * counts. CompPathToPattern relies on ImageTypeFromName to decide whether a name gets a frame
 * placeholder.
 */
#include "media/formats/ImageTypes.h"

#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

bool IsAsciiDigitImageTypes(char c) {
    return c >= '0' && c <= '9';
}

// The extension: the text from the last '.', or null.
const char* Extension(const char* name) {
    // The search covers the whole path, so a dot in a folder counts when the file has none:
    // "a.dpx/b" gives ".dpx/b", which equals no still-image extension.
    return name ? std::strrchr(name, '.') : nullptr;
}

// Whether the extension contains one of the texts, by the program's case folding.
bool ExtensionHolds(const char* name, size_t shortest, const char* text) {
    if (!name || std::strlen(name) < shortest) return false;
    const char* dot = Extension(name);
    return dot && FindNoCase(dot, text);
}

} // namespace

int32_t ImageTypeFromName(const char* name) {
    if (!name || std::strlen(name) <= 2) return 0;
    const char* dot = Extension(name);
    if (!dot) return 0;
    static const struct {
        const char* extension;
        int32_t type;
    } kTypes[] = {
        {".cin", kImageDpx},   {".dpx", kImageDpx},   {".tif", kImageTiff},      {".tif16", kImageTiff},
        {".tiff", kImageTiff}, {".jpg", kImageJpeg},  {".jpeg", kImageJpeg},     {".png", kImagePng},
        {".tga", kImageTga},   {".targa", kImageTga}, {".exr", kImageExr},       {".sgi", kImageSgi},
        {".rgb", kImageSgi},   {".raw", kImageRaw},   {".rmf", kImageCameraRaw}, {".msk", kImageMsk},
    };
    // The comparison is of the whole text, which is why ".tif", ".tiff" and ".tif16" each need a
    // row.
    for (const auto& t : kTypes)
        if (AsciiEqual(dot, t.extension)) return t.type;
    return 0;
}

bool IsImageType(int32_t type) {
    // Relies on the codes being contiguous from kImageJpeg to kImageMsk; a new code outside that
    // range would be answered false.
    return type >= kImageJpeg && type <= kImageMsk;
}

int32_t MovieTypeFromName(const char* name) {
    if (ExtensionHolds(name, 3, ".mov") || ExtensionHolds(name, 3, ".mp4")) return 1;
    if (ExtensionHolds(name, 3, ".avi")) return 2;
    if (ExtensionHolds(name, 3, ".r3d")) return 3;
    return 0;
}

bool IsSingleFileMedia(const char* name) {
    static const char* const kEndings[] = {".comp", ".txt", ".mp3",  ".wav", ".wave",  ".mov", ".hdmov",
                                           ".avi",  ".mpg", ".mpeg", ".mkv", ".ts",    ".vob", ".mpeg2",
                                           ".wmv",  ".asf", ".mp4",  ".r3d", ".plxprj"};
    if (!name) return false;
    const size_t length = std::strlen(name);
    for (const char* ending : kEndings) {
        const size_t n = std::strlen(ending);
        // Without this, length - n would wrap around, as both are unsigned.
        if (length < n) continue;
        size_t i = 0;
        // Only the name is folded, so the endings in the table must be lower case. For "A.MOV" and
        // ".mov" the comparison starts at index 1 and all four characters match.
        while (i < n && AsciiFold(name[length - n + i]) == ending[i])
            ++i;
        if (i == n) return true;
    }
    return false;
}

int AudioTypeFromName(const char* name) {
    if (!name || std::strlen(name) <= 3) return 0;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return 0;
    static const char wav[] = ".wav";
    for (const char* p = dot; *p; ++p) {
        size_t i = 0;
        // Stops at the terminator, so a short tail such as ".wa" is not read past its end. ".WAVE"
        // matches its first four characters and answers 2.
        while (i < 4 && p[i] && AsciiFold(p[i]) == wav[i])
            ++i;
        if (i == 4) return 2;
    }
    return 0;
}

int32_t CompTypeFromName(const char* name) {
    return ExtensionHolds(name, 4, ".comp") ? 2 : 0;
}

int32_t EdlTypeFromName(const char* name) {
    if (ExtensionHolds(name, 4, ".edl")) return 1;
    if (ExtensionHolds(name, 4, ".xml")) return 2;
    return 0;
}

int32_t ScriptTypeFromName(const char* name) {
    // There is no minimum length here: the bare name ".py" answers 2.
    const char* dot = Extension(name);
    if (!dot) return 0;
    if (AsciiEqual(dot, ".lua")) return 1;
    if (AsciiEqual(dot, ".py")) return 2;
    return 0;
}

bool IsKnownMediaFile(const char* name) {
    if (!name) return false;
    // Holds the same endings as IsSingleFileMedia; an extension added to only one list makes the
    // two answers differ.
    static const char* const kEndings[] = {".comp", ".txt", ".mp3",  ".wav", ".wave",  ".mov", ".hdmov",
                                           ".avi",  ".mpg", ".mpeg", ".mkv", ".ts",    ".vob", ".mpeg2",
                                           ".wmv",  ".asf", ".mp4",  ".r3d", ".plxprj"};
    for (const char* ending : kEndings)
        if (EndsWithNoCase(name, ending)) return true;
    return false;
}

std::string SplitFrameNumber(const char* name, int32_t* digits, int32_t* width, int32_t* flag) {
    if (!name) return {};
    std::string copy = name;
    size_t dot = copy.rfind('.');
    // The test for a dot at position 0 must come before the look at the character in front of it.
    if (dot == std::string::npos || dot == 0 || !IsAsciiDigitImageTypes(copy[dot - 1])) return copy;
    size_t begin = dot;
    // Walks back over the digits only. In "a1.0100.exr" the last dot is at 7 and begin stops at 3,
    // so the count is 4 and the result is "a1..exr"; the earlier dot and digit stay.
    while (begin > 0 && IsAsciiDigitImageTypes(copy[begin - 1]))
        --begin;
    int32_t count = static_cast<int32_t>(dot - begin);
    copy.erase(begin, dot - begin);
    if (digits) *digits = count;
    if (width) *width = count;
    if (flag) *flag = 0;
    return copy;
}

void CompPathToPattern(std::string& path, const char* compFolder) {
    size_t comp = std::string::npos;
    for (size_t i = 0; i + 5 <= path.size(); ++i)
        if (strncasecmp(path.c_str() + i, "Comp:", 5) == 0) {
            comp = i;
            break;
        }
    // The min covers a path that ends right after "Comp:": there comp + 6 is one past the size,
    // and substr would throw. The result is then empty.
    std::string rest = comp == std::string::npos ? path : path.substr(std::min(path.size(), comp + 6));
    if (ImageTypeFromName(rest.c_str()) != 0 && rest.find('#') == std::string::npos) {
        size_t dot = rest.rfind('.');
        if (dot != std::string::npos) rest.insert(dot, "#");
    }
    // The folder goes on after the '#' step, so a dot or '#' in the folder cannot affect it, and
    // before the slash loop, so its slashes are converted too.
    if (comp != std::string::npos && compFolder) rest = std::string(compFolder) + rest;
    for (char& c : rest)
        if (c == '/') c = '\\';
    path = rest;
}
