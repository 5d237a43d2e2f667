/*
 * Builds the path of a font file from skin, name and size, and loads a file's bytes through
 * ReadBinaryFile into a vector.
 */
#include "RenderDevices/RDevice_OpenGL/FontFiles.h"

#include <cstdio>
#include <cstdlib>

#include "RenderDevices/LowLevel2/Files.h"

std::string FontFilePath(const char* skin, const char* name, int size) {
    char buffer[1024];
    if (skin && *skin)
        std::snprintf(buffer, sizeof buffer, "system/skins/%s/fonts/%s_%d.dfnt", skin, name, size);
    else
        std::snprintf(buffer, sizeof buffer, "system/fonts/%s_%d.dfnt", name, size);
    return buffer;
}

bool ReadFontFile(const char* path, std::vector<uint8_t>* bytes) {
    char* data = nullptr;
    int64_t size = ReadBinaryFile(path, &data, 0);
    // An empty file counts as a failure too; bytes then keeps its old contents.
    if (size <= 0 || !data) {
        std::free(data);
        return false;
    }
    bytes->assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
    std::free(data);
    return true;
}
