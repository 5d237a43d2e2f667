/*
 * Tells wave files from others by folding and comparing the extension's characters in place.
 */
#include "media/AudioType.h"

#include "script/core/AsciiCase.h"

#include <cstring>

int AudioTypeFromName(const char* name) {
    if (!name || std::strlen(name) <= 3) return 0;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return 0;
    static const char wav[] = ".wav";
    for (const char* p = dot; *p; ++p) {
        size_t i = 0;
        // The p[i] test ends the match at the terminator, so a tail such as ".wa" is not overrun.
        while (i < 4 && p[i] && AsciiFold(p[i]) == wav[i])
            ++i;
        if (i == 4) return 2;
    }
    return 0;
}
