// Prints the cost of finding the missing frames of a comp's Saver in an output folder of 20,000
// files (10,000 of the Saver's frames, 10,000 of another prefix), against a bare opendir/readdir/
// fstatat loop over the same folder as the floor. Both run in alternating blocks after a
// warm-up; the medians of both and the median and quartiles of the per-block ratios (ours over the
// floor) are printed with the machine's load.
// Usage: comp_missing_frames_bench [blocks]   (pin it: taskset -c N comp_missing_frames_bench)
#include "bench/BenchStats.h"
#include "farm/CompFiles.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 15;
    std::string pattern = (std::filesystem::temp_directory_path() / "comp_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string root = pattern, saver = root + "/saver";
    std::filesystem::create_directories(saver);
    for (int i = 1; i <= 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/out_%04d.tif", i);
        close(open((saver + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        std::snprintf(name, sizeof name, "/other_%04d.tif", i);
        close(open((saver + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    const std::string comp = root + "/shot.comp";
    if (FILE* file = std::fopen(comp.c_str(), "w")) {
        std::fputs("Composition {\n\tRenderRange = { 1, 10000, },\n\tGlobalRange = { 1, 10000, },\n"
                   "\tTools = {\n\t\tSaver1 = Saver {\n\t\t\tInputs = {\n\t\t\t\tClip = Input {\n"
                   "\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = \"Comp:\\\\saver\\\\out_.tif\",\n"
                   "\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n\t},\n}\n",
                   file);
        std::fclose(file);
    }
    // The comp is older than its outputs.
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, comp.c_str(), times, 0);

    size_t present = 0;
    const auto ours = [&] {
        std::vector<FrameFlags> flags;
        DateTime newest;
        FindCompMissingFrames(comp.c_str(), 1, 10000, flags, newest, nullptr, 0, nullptr);
        present = 0;
        for (int f = 1; f <= 10000; ++f)
            present += flags.empty() ? 0 : flags[0].Get(f);
    };
    const auto floor = [&] {
        DIR* dir = opendir(saver.c_str());
        if (!dir) return;
        struct stat info {};
        size_t count = 0;
        while (dirent* entry = readdir(dir))
            if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0) ++count;
        closedir(dir);
        if (count == 0) std::printf("empty folder\n");
    };
    const AlternatedBlocks r = AlternateBlocks(blocks, 3, ours, floor);
    std::vector<double> slower;
    for (double ratio : r.ratios)
        slower.push_back(1.0 / ratio);
    std::printf("frames present: %zu of 10000\n", present);
    std::printf(
        "FindCompMissingFrames %.2f ms, readdir+fstatat %.2f ms: ratio %.2f (quartiles %.2f .. %.2f)\n",
        Median(r.ours), Median(r.base), Median(slower), Quantile(slower, 0.25), Quantile(slower, 0.75));
    PrintBenchLoad();
    std::filesystem::remove_all(root);
    return 0;
}
