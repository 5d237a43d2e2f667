// Prints the cost of resolving paths in a folder of frames against a plain lstat of the same path
// as the floor: misses (what sequence code does when it probes for frames that are not there) and
// hits in the wrong case, in a folder that is left alone and in one that is being written (a new
// frame appears before every probe, or before every tenth, as while a renderer writes). Both paths run in
// alternating short blocks after a warm-up; per block the mean time per probe is taken, and the median and
// quartiles of the blocks' ratios are printed. The floor line shows what the system calls alone of a
// lookup in a folder being written cost.
// Usage: path_resolve_bench [frames] [blocks]   (pin it: taskset -c N path_resolve_bench)
#include "bench/BenchStats.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Frame(const std::string& folder, const char* format, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, format, frame);
    return folder + "/" + name;
}

struct Figures {
    double median, low, high;  // of the per-block ratios
    double resolveNs, lstatNs; // medians of the per-block means
};

// Runs `blocks` alternating blocks of `perBlock` probes of each path. `before` runs untimed ahead
// of every probe (writing a frame, for the folder being written).
Figures Compare(int blocks, int perBlock, const std::function<void()>& before,
                const std::function<bool(int)>& resolve, const std::function<bool(int)>& floor) {
    int serial = 0;
    auto block = [&](const std::function<bool(int)>& probe) {
        double total = 0;
        for (int i = 0; i < perBlock; ++i) {
            if (before) before();
            auto start = Clock::now();
            probe(serial++);
            total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        return total / perBlock;
    };
    for (int warm = 0; warm < 3; ++warm) {
        block(resolve);
        block(floor);
    }
    std::vector<double> ratios, resolveTimes, floorTimes;
    for (int b = 0; b < blocks; ++b) {
        double r = block(resolve), f = block(floor);
        resolveTimes.push_back(r);
        floorTimes.push_back(f);
        ratios.push_back(r / f);
    }
    return {Quantile(ratios, 0.5), Quantile(ratios, 0.25), Quantile(ratios, 0.75),
            Quantile(resolveTimes, 0.5), Quantile(floorTimes, 0.5)};
}

void Print(const char* label, const Figures& f) {
    std::printf("%-44s %7.0f ns vs lstat %6.0f ns: ratio %.2f (quartiles %.2f .. %.2f)\n", label, f.resolveNs,
                f.lstatNs, f.median, f.low, f.high);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 40;
    const int perBlock = 100;
    std::string pattern = (std::filesystem::temp_directory_path() / "plxbench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder = pattern;
    for (int i = 0; i < frames; ++i)
        close(open(Frame(folder, "shot.%04d.exr", i).c_str(), O_CREAT | O_WRONLY, 0644));
    // An old folder time: the folder has settled.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, folder.c_str(), old, 0);

    std::printf("folder of %d frames, %d blocks of %d probes per path\n", frames, blocks, perBlock);
    std::string resolved;
    struct stat status;
    const int missingBase = 10 * frames;
    auto lstatMiss = [&](int i) {
        return lstat(Frame(folder, "shot.%06d.exr", missingBase + i % frames).c_str(), &status) == 0;
    };
    auto resolveMiss = [&](int i) {
        return ResolveExistingPath(Frame(folder, "shot.%06d.exr", missingBase + i % frames).c_str(),
                                   resolved);
    };
    auto lstatHit = [&](int i) {
        return lstat(Frame(folder, "shot.%04d.exr", i % frames).c_str(), &status) == 0;
    };
    auto resolveWrongCase = [&](int i) {
        return ResolveExistingPath(Frame(folder, "SHOT.%04d.EXR", i % frames).c_str(), resolved);
    };

    Print("settled folder, missing frames", Compare(blocks, perBlock, nullptr, resolveMiss, lstatMiss));
    Print("settled folder, wrong-case hits", Compare(blocks, perBlock, nullptr, resolveWrongCase, lstatHit));

    // The folder being written: a new frame before every probe, and before every tenth.
    int written = 0, probes = 0, every = 1;
    auto writeFrame = [&] {
        if (probes++ % every == 0)
            close(open(Frame(folder, "render.%06d.exr", written++).c_str(), O_CREAT | O_WRONLY, 0644));
    };
    Print("a frame written before every probe, misses",
          Compare(blocks, perBlock, writeFrame, resolveMiss, lstatMiss));
    Print("a frame written before every probe, wrong case",
          Compare(blocks, perBlock, writeFrame, resolveWrongCase, lstatHit));
    // For scale: the two system calls that a lookup in a watched folder being written cannot do
    // without (the folder's status, to know that the path still names the watched folder, and one
    // read of its change events), with no index work.
    {
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        std::vector<char> buffer(64 * 1024);
        auto statusAndRead = [&](int) {
            struct stat folderStatus;
            const bool ok = stat(folder.c_str(), &folderStatus) == 0;
            return read(events, buffer.data(), buffer.size()) > 0 && ok;
        };
        Print("a frame written before every probe, floor",
              Compare(blocks, perBlock, writeFrame, statusAndRead, lstatMiss));
        close(events);
    }
    every = 10;
    Print("a frame written every 10 probes, misses",
          Compare(blocks, perBlock, writeFrame, resolveMiss, lstatMiss));
    Print("a frame written every 10 probes, wrong case",
          Compare(blocks, perBlock, writeFrame, resolveWrongCase, lstatHit));

    // For scale: what a miss costs when the folder has to be read again.
    Print("missing frames, index dropped each time",
          Compare(5, 20, ForgetFolderIndexes, resolveMiss, lstatMiss));
    std::filesystem::remove_all(folder);
    return 0;
}
