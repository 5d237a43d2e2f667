// Prints the cost of resolving paths in a folder of frames: exact hits, hits in the wrong case
// and misses (what sequence code does when it probes for frames that are not there), beside a
// plain lstat as the floor.
#include "script/util/NativePath.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Probe> void Measure(const char* label, int count, Probe probe) {
    auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += probe(i) ? 1 : 0;
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %9.0f ns per path (%d of %d found)\n", label, ns / count, found, count);
}

std::string Frame(const std::string& folder, const char* format, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, format, frame);
    return folder + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 5000;
    std::string pattern = (std::filesystem::temp_directory_path() / "plxbench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder = pattern;
    for (int i = 0; i < frames; ++i)
        close(open(Frame(folder, "shot.%04d.exr", i).c_str(), O_CREAT | O_WRONLY, 0644));
    // An old folder time lets the folder's name index be kept between lookups.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, folder.c_str(), old, 0);

    std::printf("folder of %d frames\n", frames);
    std::string resolved;
    struct stat status;
    Measure("lstat, missing frames", frames, [&](int i) {
        return lstat(Frame(folder, "shot.%04d.exr", i + 2 * frames).c_str(), &status) == 0;
    });
    Measure("exact hits", frames,
            [&](int i) { return ResolveExistingPath(Frame(folder, "shot.%04d.exr", i).c_str(), resolved); });
    Measure("wrong-case hits", frames,
            [&](int i) { return ResolveExistingPath(Frame(folder, "SHOT.%04d.EXR", i).c_str(), resolved); });
    Measure("missing frames", frames, [&](int i) {
        return ResolveExistingPath(Frame(folder, "shot.%04d.exr", i + frames).c_str(), resolved);
    });
    ForgetFolderIndexes();
    Measure("missing frames, index dropped each time", 200, [&](int i) {
        ForgetFolderIndexes();
        return ResolveExistingPath(Frame(folder, "shot.%04d.exr", i + frames).c_str(), resolved);
    });
    std::filesystem::remove_all(folder);
    return 0;
}
