// FFmpeg is opened when it is first called, not when a program that links the movie code starts,
// and then it is the version that the headers describe.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "script/util/LazyLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Soname(const char* name, int major) {
    return std::string("lib") + name + ".so." + std::to_string(major);
}

TEST(FfmpegLibraries, OpenOnTheFirstCallWithTheHeadersVersion) {
    struct {
        std::string soname;
        unsigned (*version)();
        int major;
    } cases[] = {
        {Soname("avcodec", LIBAVCODEC_VERSION_MAJOR), avcodec_version, LIBAVCODEC_VERSION_MAJOR},
        {Soname("avformat", LIBAVFORMAT_VERSION_MAJOR), avformat_version, LIBAVFORMAT_VERSION_MAJOR},
        {Soname("swscale", LIBSWSCALE_VERSION_MAJOR), swscale_version, LIBSWSCALE_VERSION_MAJOR},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(LazyLibraryLoaded(c.soname.c_str())) << c.soname << " was loaded at start";
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(AV_VERSION_MAJOR(c.version())), c.major) << c.soname;
        EXPECT_TRUE(LazyLibraryLoaded(c.soname.c_str())) << c.soname;
    }
}

} // namespace
