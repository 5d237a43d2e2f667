#include "RenderDevices/RDevice_OpenGL/FontFiles.h"

#include <cstdio>

std::string FontFilePath(const char* skin, const char* name, int size)
{
    char buffer[1024];
    if (skin && *skin)
        std::snprintf(buffer, sizeof buffer, "system/skins/%s/fonts/%s_%d.dfnt", skin, name, size);
    else
        std::snprintf(buffer, sizeof buffer, "system/fonts/%s_%d.dfnt", name, size);
    return buffer;
}

bool ReadFontFile(const char* path, std::vector<uint8_t>* bytes)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
