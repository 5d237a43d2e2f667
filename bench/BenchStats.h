#pragma once
// Order statistics of timed blocks, shared by the benchmarks: every benchmark reports the median
// and the quartiles of its ratios.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <functional>
#include <vector>

// The q-quantile (0..1) of values, interpolated between neighbours; 0 for no values.
inline double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t i = static_cast<size_t>(at);
    return i + 1 < values.size() ? values[i] + (at - double(i)) * (values[i + 1] - values[i]) : values[i];
}

inline double Median(const std::vector<double>& values) {
    return Quantile(values, 0.5);
}

// Milliseconds per call of work, over calls calls.
inline double TimeFrames(int calls, const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           calls;
}

// Times of our path and of the baseline doing the same work, in alternating blocks of frames
// calls after a warm-up of two calls each; ratios are baseline time over ours (1: as fast).
struct AlternatedBlocks {
    std::vector<double> ours, base, ratios;
};
inline AlternatedBlocks AlternateBlocks(int blocks, int frames, const std::function<void()>& ours,
                                        const std::function<void()>& base) {
    TimeFrames(2, ours);
    TimeFrames(2, base);
    AlternatedBlocks r;
    for (int b = 0; b < blocks; ++b) {
        const double o = TimeFrames(frames, ours), p = TimeFrames(frames, base);
        r.ours.push_back(o);
        r.base.push_back(p);
        r.ratios.push_back(p / o);
    }
    return r;
}

// The machine's load, as /proc/loadavg gives it, on one line.
inline void PrintBenchLoad() {
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, file)) std::printf("load: %s", text);
        std::fclose(file);
    }
}

// Makes the program's folder the current one (the fonts and skins lie beside the program).
inline void EnterBenchProgramFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    const std::string folder(path, size_t(length));
    if (chdir(folder.substr(0, folder.rfind('/')).c_str()) != 0)
        std::printf("cannot enter %s\n", folder.c_str());
}
