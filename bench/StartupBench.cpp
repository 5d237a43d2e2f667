// startup_bench [folder] [runs] [clips]: start-up of the real program, from starting the process to
// its first drawn cut view showing a sub of 48 frames, against the same start without a project (to
// its first drawn, empty cut view); and the start with a large project, whose sub holds `clips`
// clips (default 10,000), against the start with the sub of one clip.
//
// Fixtures, written into the folder (default: the current one) unless already there: 48 frames of
// 2048 x 1080 10-bit DPX of one colour ("sb.0001.dpx" ...), a project file "startup.plxprj"
// whose sub "edit" holds them as one clip, and "startup_<clips>.plxprj" whose sub "edit" holds
// that many clips, each of an item of its own reading the same frames. Each run starts `Pallex` (from this
// program's folder) with its data and profile folders and a private script server in "<folder>/run" (made
// afresh at the benchmark's start and kept between its runs), the project on its command line (ours) or
// nothing (the baseline), and reads the program's window back from the X server until the cut
// view has been drawn: the cut view's clear colour shows, and for ours the sub's card shows (its
// picture, in the frames' colour or still black before its thumbnail is drawn). It then ends the program with
// Ctrl+Q, as a user does. The time is taken from the start to the first read-back that shows it; a
// read-back follows each drawing the X server reports in the window (the damage extension), so
// that the benchmark reads nothing while the program works. One warm-up run of each, then `runs`
// (default 5) alternating pairs; the medians, the quartiles and the ratio baseline over ours are printed with
// the machine's load, and so are the program's peak resident size and page faults at its first drawn view.
// The last pictures are kept as "<folder>/startup_bench_last.png" and
// "<folder>/startup_bench_large_last.png".
//
// It prints figures and never gates anything. Pin it and note the load, e.g.
//   taskset -c 2-5 xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/startup_bench /var/tmp/sb
#include "bench/BenchStats.h"
#include "media/formats/PixelConvert.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "script/core/ScriptVal.h"
#include "script/testing/FreePort.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 48, kWidth = 2048, kHeight = 1080;
constexpr int kWindowWidth = 1200, kWindowHeight = 900;
// The frames' colour as 8-bit values (written as 10-bit DPX through half floats).
constexpr int kRed = 200, kGreen = 60, kBlue = 150;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One frame of one colour through the program's DPX writer, which takes half-float RGBA.
bool WriteFrame(const std::string& path) {
    const float colour[4] = {kRed / 255.0f, kGreen / 255.0f, kBlue / 255.0f, 1.0f};
    uint16_t values[4];
    FloatsToHalves(colour, values, 4);
    std::vector<uint16_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t at = 0; at < pixels.size(); at += 4)
        for (int c = 0; c < 4; ++c)
            pixels[at + size_t(c)] = values[c];
    return WriteHalfFrameFile(path, pixels.data(), kWidth, kHeight);
}

// The frames and the project files; false when they cannot be written.
bool WriteFixtures(const std::string& folder, int clips, std::string& project, std::string& large) {
    const std::string frames = folder + "/frames";
    fs::create_directories(frames);
    char name[64];
    std::snprintf(name, sizeof name, "/sb.%04d.dpx", 1);
    const std::string first = frames + name;
    if (!fs::exists(first) && !WriteFrame(first)) return false;
    const auto size = fs::file_size(first);
    for (int n = 2; n <= kFrames; ++n) {
        std::snprintf(name, sizeof name, "/sb.%04d.dpx", n);
        std::error_code error;
        if (!fs::exists(frames + name) || fs::file_size(frames + name, error) != size)
            fs::copy_file(first, frames + name, fs::copy_options::overwrite_existing);
    }
    // A project file as Lua text, a form the loader reads besides the document, with the calls
    // the document's reader makes.
    project = folder + "/startup.plxprj";
    std::ofstream(project) << "-- Pallex project --\n-- Project file version: '3.01' --\n"
                              "proj = App():Project()\n"
                              "plate = proj:DropPattern( "
                           << LuaQuoteString(InternalPath((frames + "/sb.1-48#.dpx").c_str()))
                           << " )\n"
                              "plate:Name( \"plate\" )\n"
                              "sub = proj:SubCreate( \"edit\" )\n"
                              "track = sub:TrackCreate( \"Main\" )\n"
                              "clip = track:ItemInsert( plate )\n";
    // The large project: the items made in a loop (a text of one statement per clip would run the
    // same calls).
    large = folder + "/startup_" + std::to_string(clips) + ".plxprj";
    std::ofstream(large) << "-- Pallex project --\n-- Project file version: '3.01' --\n"
                            "proj = App():Project()\n"
                            "sub = proj:SubCreate( \"edit\" )\n"
                            "track = sub:TrackCreate( \"Main\" )\n"
                            "for n = 1, "
                         << clips
                         << " do\n"
                            "    local shot = proj:DropPattern( "
                         << LuaQuoteString(InternalPath((frames + "/sb.1-48#.dpx").c_str()))
                         << " )\n"
                            "    shot:Name( \"shot\" .. n )\n"
                            "    track:ItemInsert( shot )\n"
                            "end\n";
    return true;
}

// The skin's clear colour of the cut view, in 0..255.
std::optional<Rgb> ClearColour() {
    const std::string text = ReadFile(ProgramPath("system/skins/default/pallex.skin"));
    ScriptVal skin;
    char error[256] = "";
    if (!skin.FromTextByName(text.c_str(), "Skin", error, sizeof error, false)) return std::nullopt;
    const ScriptVal* colour = skin.FindKeyNestConst("App.ClearColor");
    if (!colour || !colour->IsTable()) return std::nullopt;
    Rgb rgb;
    for (int i = 0; i < 3; ++i)
        rgb[size_t(i)] = int(colour->FindKeyConst(i + 1).ToNumber() * 255.0 + 0.5);
    return rgb;
}

// Pixels of the picture (every fourth row and column) within `tolerance` of the colour.
int CountNear(const Picture& p, const Rgb& colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const Rgb c = p.At(x, y);
            bool near = true;
            for (int i = 0; i < 3; ++i)
                near = near && std::abs(c[size_t(i)] - colour[size_t(i)]) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}

// Whether the sub's card shows: its picture in the frames' colour, or still black before its
// thumbnail is drawn (the cut view without a sub shows no black area). About 40 x 25 pixels.
bool CardShown(const Picture& p) {
    return CountNear(p, {kRed, kGreen, kBlue}, 24) > 60 || CountNear(p, {0, 0, 0}, 6) > 60;
}

struct RunTimes {
    double window = 0;  // to the window shown
    double drawn = 0;   // to the first drawn cut view
    double peakMiB = 0; // the program's peak resident size then (VmHWM)
    double faults = 0;  // its page faults until then (minor and major)
    bool ok = false;
};

// The peak resident size (MiB) and the page faults of a running process; false when it is gone.
bool ReadMemoryFigures(int pid, double* peakMiB, double* faults) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::istringstream status(ReadFile(proc + "/status"));
    bool peakFound = false;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) {
            *peakMiB = std::atof(line.c_str() + 6) / 1024.0;
            peakFound = true;
        }
    // The fields after the command (which may hold spaces) in parentheses: state is field 3,
    // minflt 10 and majflt 12.
    const std::string stat = ReadFile(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (!peakFound || close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> field;
    for (std::string value; fields >> value;)
        field.push_back(value);
    if (field.size() < 10) return false;
    *faults = std::atof(field[7].c_str()) + std::atof(field[9].c_str());
    return true;
}

class Runner {
public:
    // The runs share one data folder and one private script server, which the first run starts
    // and which stays between the runs (it ends 20 s after the last): every run after the first
    // starts as a user's later starts do.
    Runner(std::string folder, Rgb clear) : m_Folder(std::move(folder)), m_Clear(clear) {
        const std::string run = m_Folder + "/run";
        fs::remove_all(run);
        fs::create_directories(run + "/profiles/default");
        fs::create_directories(run + "/sockets");
        chmod((run + "/sockets").c_str(), 0700);
        std::ofstream(run + "/profiles/default/Pallex.cfg")
            << "WINPOS=0,0," << kWindowWidth << "," << kWindowHeight << "\n";
        setenv("PALLEX_ALLDATA_DIR", run.c_str(), 1);
        setenv("PALLEX_PROFILE_DIR", (run + "/profiles").c_str(), 1);
        unsetenv("PALLEX_PROFILE");
        setenv("ORVELSCRIPT_SOCKET_DIR", (run + "/sockets").c_str(), 1);
        setenv("ORVELSCRIPT_PORT", std::to_string(servertest::FreePort()).c_str(), 1);
        setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
    }

    // One start: the project on the command line (empty: none).
    RunTimes Run(const std::string& project, Picture* last) {
        RunTimes times;
        const std::string run = m_Folder + "/run";
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", run + "/output.txt",
                                         ProgramPath("Pallex")};
        if (!project.empty()) argv.push_back(project);
        const Clock::time_point start = Clock::now();
        const int pid = SpawnProcess(argv);
        if (pid <= 0) return times;

        const unsigned long window = FindWindow(pid, run + "/windows.txt");
        times.window = Seconds(Clock::now() - start);
        if (window != 0) {
            Picture p;
            p.width = kWindowWidth;
            p.height = kWindowHeight;
            // Read back once now (the window may show it already) and then each time the program
            // draws into its window, so that the reading takes no CPU from the program meanwhile.
            DrawnWindowReader reader(window);
            const Clock::time_point end = start + std::chrono::seconds(300);
            bool drawn = reader.Ready();
            while (drawn && Clock::now() < end) {
                p.rgb = reader.Read(p.width, p.height);
                const Clock::time_point seen = Clock::now();
                if (!p.rgb.empty() && CountNear(p, m_Clear, 2) > 400 && (project.empty() || CardShown(p))) {
                    times.drawn = Seconds(seen - start);
                    times.ok = ReadMemoryFigures(pid, &times.peakMiB, &times.faults);
                    break;
                }
                drawn = reader.WaitForDrawing(
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
            }
            if (!reader.Ready()) std::printf("the X server reports no drawing (no damage extension)\n");
            if (last) *last = p;
        }
        if (!EndProgram(pid, window)) times.ok = false;
        if (!times.ok)
            std::printf("a run failed; the program's output:\n%s\n", ReadFile(run + "/output.txt").c_str());
        return times;
    }

private:
    // The id of the program's first visible window (60 s at most); 0 when none showed.
    static unsigned long FindWindow(int pid, const std::string& ids) {
        int code = -1;
        SpawnOptions options;
        options.wait = true;
        options.exitCode = &code;
        SpawnProcess({"/bin/sh", "-c",
                      "exec timeout 60 xdotool search --sync --onlyvisible --pid \"$0\" >\"$1\"",
                      std::to_string(pid), ids},
                     options);
        unsigned long window = 0;
        std::istringstream text(ReadFile(ids));
        text >> window;
        return code == 0 ? window : 0;
    }

    // Ctrl+Q held in the window until the program ends (30 s at most, then it is killed); true
    // when it ended with exit code 0.
    static bool EndProgram(int pid, unsigned long window) {
        int code = -1;
        bool ended = false;
        if (window != 0 && Xdotool({"windowfocus", "--sync", std::to_string(window)}) &&
            Xdotool({"keydown", "ctrl+q"})) {
            const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
            while (Clock::now() < end) {
                if (WaitProcess(pid, false, &code) == ProcessState::Ended) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        Xdotool({"keyup", "ctrl+q"});
        if (!ended) {
            KillProcess(pid);
            return false;
        }
        return code == 0;
    }

    std::string m_Folder;
    Rgb m_Clear;
};

void PrintFigures(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("%-44s median %7.3f %s  quartiles %7.3f .. %7.3f  (%zu runs)\n", what, Median(values), unit,
                Quantile(values, 0.25), Quantile(values, 0.75), values.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 4 || (argc > 1 && argv[1][0] == '-')) {
        std::printf("usage: startup_bench [folder] [runs] [clips]\n");
        return 2;
    }
    const std::string folder = fs::absolute(argc > 1 ? argv[1] : ".").string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int clips = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    fs::create_directories(folder);
    if (!getenv("DISPLAY")) {
        std::printf("startup_bench needs an X display (run it under xvfb-run)\n");
        return 1;
    }
    std::string project, large;
    if (!WriteFixtures(folder, clips, project, large)) {
        std::printf("the fixtures cannot be written into %s\n", folder.c_str());
        return 1;
    }
    const std::optional<Rgb> clear = ClearColour();
    if (!clear) {
        std::printf("the skin's clear colour cannot be read beside the program\n");
        return 1;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) std::printf("CPUs allowed: %d\n", CPU_COUNT(&cpus));
    PrintBenchLoad();

    Runner runner(folder, *clear);
    Picture last;
    // Warm-up: the page cache holds the program, its libraries and the frames afterwards.
    runner.Run("", nullptr);
    runner.Run(project, nullptr);
    runner.Run(large, nullptr);
    std::vector<double> oursWindow, oursDrawn, baseWindow, baseDrawn, ratios, largeWindow, largeDrawn,
        largeRatios, oursPeak, oursFaults, largePeak, largeFaults;
    Picture largeLast;
    for (int i = 0; i < runs; ++i) {
        const RunTimes base = runner.Run("", nullptr);
        const RunTimes ours = runner.Run(project, &last);
        const RunTimes big = runner.Run(large, &largeLast);
        if (!base.ok || !ours.ok || !big.ok) {
            std::printf("run %d failed\n", i + 1);
            continue;
        }
        largeWindow.push_back(big.window);
        largeDrawn.push_back(big.drawn);
        largeRatios.push_back(big.drawn / ours.drawn);
        largePeak.push_back(big.peakMiB);
        largeFaults.push_back(big.faults);
        oursPeak.push_back(ours.peakMiB);
        oursFaults.push_back(ours.faults);
        baseWindow.push_back(base.window);
        baseDrawn.push_back(base.drawn);
        oursWindow.push_back(ours.window);
        oursDrawn.push_back(ours.drawn);
        ratios.push_back(base.drawn / ours.drawn);
        std::printf(
            "run %d: with the sub %.3f s (window %.3f s), without %.3f s (window %.3f s), with %d clips "
            "%.3f s (window %.3f s, peak %.0f MiB, %.0f page faults)\n",
            i + 1, ours.drawn, ours.window, base.drawn, base.window, clips, big.drawn, big.window,
            big.peakMiB, big.faults);
    }
    if (!last.rgb.empty()) WritePng(folder + "/startup_bench_last.png", last.rgb, last.width, last.height);
    if (!largeLast.rgb.empty())
        WritePng(folder + "/startup_bench_large_last.png", largeLast.rgb, largeLast.width, largeLast.height);
    if (ratios.empty()) return 1;
    PrintFigures("start to the first drawn cut view, 48-frame sub", oursDrawn, "s");
    PrintFigures("start to its window shown, 48-frame sub", oursWindow, "s");
    PrintFigures("start to the first drawn cut view, no project", baseDrawn, "s");
    PrintFigures("start to its window shown, no project", baseWindow, "s");
    PrintFigures("ratio no project / 48-frame sub", ratios, "");
    const std::string largeDrawnText =
        "start to the first drawn cut view, " + std::to_string(clips) + " clips";
    const std::string largeWindowText = "start to its window shown, " + std::to_string(clips) + " clips";
    const std::string largeRatioText = "ratio " + std::to_string(clips) + " clips / 1 clip (goal <= 2)";
    PrintFigures(largeDrawnText.c_str(), largeDrawn, "s");
    PrintFigures(largeWindowText.c_str(), largeWindow, "s");
    PrintFigures(largeRatioText.c_str(), largeRatios, "");
    PrintFigures("peak resident size at it, 1 clip", oursPeak, "MiB");
    PrintFigures(("peak resident size at it, " + std::to_string(clips) + " clips").c_str(), largePeak, "MiB");
    PrintFigures("page faults until it, 1 clip", oursFaults, "");
    PrintFigures(("page faults until it, " + std::to_string(clips) + " clips").c_str(), largeFaults, "");
    PrintBenchLoad();
    return 0;
}
