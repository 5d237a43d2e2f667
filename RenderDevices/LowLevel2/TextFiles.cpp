#include "RenderDevices/LowLevel2/TextFiles.h"

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "script/util/NativePath.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

char* ReadOrWriteTextFile(const char* path, const char* text) {
    std::string native;
    if (!path || (!ResolveExistingPath(path, native) && !ResolveCreatePath(path, native))) return nullptr;
    int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (text) {
        // The file holds exactly the text afterwards: a shorter text leaves no old tail behind.
        size_t length = strlen(text);
        if (WriteFull(fd, text, length)) ftruncate(fd, off_t(length));
        close(fd);
        return nullptr;
    }
    struct stat status;
    int64_t size = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? int64_t(status.st_size) : 0;
    char* block = static_cast<char*>(calloc(size_t(size) + 1, 1));
    if (block) ReadFull(fd, block, size);
    close(fd);
    return block;
}

void ReadTextLines(const char* path, std::vector<char*>& lines) {
    char* text = nullptr;
    int64_t count = ReadTextFile(path, &text, false);
    if (!text) return;
    int64_t start = 0;
    for (int64_t i = 0; i <= count; ++i) {
        bool end = i == count;
        if (!end && text[i] != '\r' && text[i] != '\n') continue;
        // The text after the last line break is the last line; a final break adds no empty line.
        if (end && i == start) break;
        char* line = static_cast<char*>(calloc(size_t(i - start) + 1, 1));
        if (line) {
            memcpy(line, text + start, size_t(i - start));
            lines.push_back(line);
        }
        start = i + 1;
    }
    free(text);
}
