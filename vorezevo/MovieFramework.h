#pragma once
// The movie framework of the server is FFmpeg. It counts as available when the libraries answer
// with the major versions the program was built against, and the environment switch
// ORVEL_VOREZEVO_NO_FRAMEWORK=1 (for the tests of the missing-framework path) is not set.
#include <cstdint>

// The version word (libavformat's major, minor and micro in bits 31-24, 23-20 and 19-16), 0 when
// the framework is not available.
uint32_t ProbeMovieFramework();
// The word of a libavformat version as av_version_int gives it (major << 16 | minor << 8 | micro).
uint32_t FrameworkVersionWord(uint32_t avVersion);
