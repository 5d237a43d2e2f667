// Prints how loading a project script that creates many objects grows with their number: a sub
// of N tracks ("s:TrackCreate('t')" N times), N subs and a track of N clips (each
// a version of a sub of its own), for N = 1,000, 10,000 and 100,000, run through the restricted
// run as a project file's script is. Each figure is set against the same script with the creating
// call replaced by one that creates nothing (for clips: the subs alone), and the growth exponent
// from each size to the next ten times larger one is printed (1: linear).
//
// Run it pinned: taskset -c 3 build/bin/project_creation_bench [largest N]
// Each size runs three times, alternating with its baseline; figures are medians.
#include "bench/BenchStats.h"
#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"
#include "script/testing/TempFolder.h"
#include "settings/ConfigKeys.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double Milliseconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Kind {
    const char* name;
    const char* prologue; // then "for i = 1, N do <call> end"
    const char* call;
    const char* baseline;
};

} // namespace

int main(int argc, char** argv) {
    const long largest = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    // A second argument names one kind (its first word: tracks, subs, clips).
    const std::string only = argc > 2 ? argv[2] : "";
    ConfigInstall install;
    install.Start();
    // The loads below must not meet the wall-time bound.
    SetProjectLoadSeconds(100000);
    std::unique_ptr<App_Plx> app = std::make_unique<App_Plx>();
    auto* engine = new RenderLib("sys/", 0);
    app->renderLibs.push_back(engine);
    TempFolder temp;

    const Kind kinds[] = {
        {"tracks of a sub", "local p = App():Project()\nlocal s = p:SubCreate('s')\n", "s:TrackCreate('t')",
         "s:Name()"},
        {"subs", "local p = App():Project()\n", "p:SubCreate('s')", "p:Name()"},
        {"clips of a track, each showing a sub of its own",
         "local p = App():Project()\nlocal t = p:SubCreate('s'):TrackCreate('t')\n",
         "t:ItemInsert(p:SubCreate('m'))", "p:SubCreate('m')"},
    };
    PrintBenchLoad();
    for (const Kind& kind : kinds) {
        if (!only.empty() && std::string(kind.name).rfind(only, 0) != 0) continue;
        std::vector<double> medians;
        std::vector<long> sizes;
        for (long n = 1000; n <= largest; n *= 10) {
            auto script = [&](const char* call) {
                return std::string(kind.prologue) + "for i = 1, " + std::to_string(n) + " do " + call +
                       " end\n";
            };
            const std::string ours = script(kind.call), base = script(kind.baseline);
            auto runOnce = [&](const std::string& text) {
                auto* project = new PlxProject(app.get(), nullptr, engine, "loaded");
                app->projects.push_back(project);
                app->activeProject = project;
                const auto start = std::chrono::steady_clock::now();
                app->RunScript(1, text.c_str(), false, false, true);
                const double milliseconds = Milliseconds(start);
                app->RemoveProject(project);
                return milliseconds;
            };
            std::vector<double> times, baseTimes;
            const int runs = n >= 100000 ? 1 : 3;
            for (int r = 0; r < runs; ++r) {
                times.push_back(runOnce(ours));
                baseTimes.push_back(runOnce(base));
            }
            medians.push_back(Median(times));
            sizes.push_back(n);
            std::printf("%s, N = %ld: %.1f ms (%.2f .. %.2f); the calls alone %.1f ms; %.3f ms each\n",
                        kind.name, n, Median(times), Quantile(times, 0), Quantile(times, 1),
                        Median(baseTimes), Median(times) / double(n));
            std::fflush(stdout);
        }
        for (size_t i = 1; i < medians.size(); ++i)
            std::printf("  growth exponent %ld -> %ld: %.2f\n", sizes[i - 1], sizes[i],
                        std::log10(medians[i] / medians[i - 1]));
    }
    PrintBenchLoad();
    app->activeProject = nullptr;
    app->renderLibs.clear();
    app.reset();
    delete engine;
    return 0;
}
