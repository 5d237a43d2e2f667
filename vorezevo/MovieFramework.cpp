#include "vorezevo/MovieFramework.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

uint32_t FrameworkVersionWord(uint32_t avVersion) {
    const uint32_t major = avVersion >> 16 & 0xFF, minor = avVersion >> 8 & 0xFF, micro = avVersion & 0xFF;
    // Minor and micro get four bits each in the word; larger ones are clipped to fit.
    return major << 24 | (minor > 15 ? 15 : minor) << 20 | (micro > 15 ? 15 : micro) << 16;
}

uint32_t ProbeMovieFramework() {
    if (const char* off = std::getenv("ORVEL_VOREZEVO_NO_FRAMEWORK"); off && std::strcmp(off, "1") == 0)
        return 0;
    if (AV_VERSION_MAJOR(avformat_version()) != LIBAVFORMAT_VERSION_MAJOR ||
        AV_VERSION_MAJOR(avcodec_version()) != LIBAVCODEC_VERSION_MAJOR)
        return 0;
    return FrameworkVersionWord(avformat_version());
}
