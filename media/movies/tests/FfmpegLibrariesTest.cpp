// FFmpeg is opened when it is first called, not when a program that links the movie code starts,
// and then it is the version that the headers describe.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "script/util/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Soname(const char* name, int major) {
    return std::string("lib") + name + ".so." + std::to_string(major);
}

// What is wrong with the first calls into the libraries, one line each; empty when nothing is.
std::string FirstCallFaults() {
    const struct {
        std::string soname;
        unsigned (*version)();
        int major;
    } cases[] = {
        {Soname("avcodec", LIBAVCODEC_VERSION_MAJOR), avcodec_version, LIBAVCODEC_VERSION_MAJOR},
        {Soname("avformat", LIBAVFORMAT_VERSION_MAJOR), avformat_version, LIBAVFORMAT_VERSION_MAJOR},
        {Soname("swscale", LIBSWSCALE_VERSION_MAJOR), swscale_version, LIBSWSCALE_VERSION_MAJOR},
    };
    std::string faults;
    for (const auto& c : cases)
        if (LazyLibraryLoaded(c.soname.c_str())) faults += c.soname + " was loaded at start\n";
    for (const auto& c : cases) {
        const int major = static_cast<int>(AV_VERSION_MAJOR(c.version()));
        if (major != c.major) faults += c.soname + " has version " + std::to_string(major) + "\n";
        if (!LazyLibraryLoaded(c.soname.c_str())) faults += c.soname + " is not loaded after a call\n";
    }
    return faults;
}

// Another case of this program may have called FFmpeg already: the first calls are made in a new
// process of the program (GoogleTest's death-test child, started afresh, which runs this case
// alone), so the case holds whatever ran before it.
TEST(FfmpegLibraries, OpenOnTheFirstCallWithTheHeadersVersion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string faults = FirstCallFaults();
            std::fputs(faults.c_str(), stderr);
            std::_Exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
