#include "media/formats/ImageTypes.h"

#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"

#include <cstring>

namespace {

// The extension: the text from the last '.', or null.
const char* Extension(const char* name) {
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
    for (const auto& t : kTypes)
        if (AsciiEqual(dot, t.extension)) return t.type;
    return 0;
}

bool IsImageType(int32_t type) {
    return type >= kImageJpeg && type <= kImageMsk;
}

int32_t MovieTypeFromName(const char* name) {
    if (ExtensionHolds(name, 3, ".mov") || ExtensionHolds(name, 3, ".mp4")) return 1;
    if (ExtensionHolds(name, 3, ".avi")) return 2;
    if (ExtensionHolds(name, 3, ".r3d")) return 3;
    return 0;
}

int AudioTypeFromName(const char* name) {
    if (!name || std::strlen(name) <= 3) return 0;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return 0;
    static const char wav[] = ".wav";
    for (const char* p = dot; *p; ++p) {
        size_t i = 0;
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
    const char* dot = Extension(name);
    if (!dot) return 0;
    if (AsciiEqual(dot, ".lua")) return 1;
    if (AsciiEqual(dot, ".py")) return 2;
    return 0;
}

bool IsKnownMediaFile(const char* name) {
    if (!name) return false;
    static const char* const kEndings[] = {".comp", ".txt", ".mp3",  ".wav", ".wave",  ".mov", ".hdmov",
                                           ".avi",  ".mpg", ".mpeg", ".mkv", ".ts",    ".vob", ".mpeg2",
                                           ".wmv",  ".asf", ".mp4",  ".r3d", ".plxprj"};
    for (const char* ending : kEndings)
        if (EndsWithNoCase(name, ending)) return true;
    return false;
}
