// A review session in the built program, driven by real input only: media written by the
// program's own writers (a 2K DPX plate, a second version of it and a movie) is dropped on a new
// project from outside the process (XDND), placed with a click, and saved under the name typed
// into the file requester; the second version is dropped onto the plate's clip; a status and an
// assignee are chosen in the card's popups and the assignment undone and redone; a double click
// on the card loops the clip in the player, which plays it, loops and steps with the arrow keys;
// an annotation stroke is painted; the gains are lowered in the clip's colour adjust dialog, and
// that edit undone and redone with the picture following; a note is written in the media's notes;
// the project is saved, the program ended with Ctrl+Q and started again with the project file,
// and all of it is back. The program's state is only read, by a shortcut script (Ctrl+F1) that
// writes it into a file; everything that changes it is a key, a click, a drag or a drop.
#include "media/formats/ImageFormat.h"
#include "media/formats/PixelConvert.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "media/movies/MovieExport.h"
#include "media/movies/MovieServerClient.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitFor.h"
#include "script/testing/XdndDrop.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace reviewsession {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kPlateFrames = 48, kPlateWidth = 2048, kPlateHeight = 1080;
constexpr int kMovieFrames = 24, kMovieWidth = 320, kMovieHeight = 180;
constexpr int kWindowWidth = 1200, kWindowHeight = 900;
// What the reviewer chooses and writes: the second entry of each of the studio's lists (so that a
// default first row cannot pass for the choice), and a note.
constexpr const char* kStatus = "Approved";
constexpr const char* kArtist = "Ann";
constexpr const char* kNote = "sky a touch warmer";

// Places of the default skin's controls in the main window at this size (window pixels, the
// window at the screen's top left), as a user finds them on screen.
struct Places {
    int projectMenu[2]; // the cut view's menu bar: "Project"
    int createNew[2];   // its menu: "Create new"
    int save[2];        // its menu: "Save..."
    int dropPoint[2];   // the empty grid of a new project's cut view
};
constexpr Places kPlaces = {{612, 766}, {603, 605}, {590, 645}, {300, 300}};

// Places once F has framed the cut view's grid on the first clip, the plate's clip second (window
// pixels).
struct Grid {
    int plateCard[2];  // the middle of the plate's card (version 0)
    int rowHeight;     // from one version's row to the next, upward
    int statusIcon[2]; // the card's mini-icons: status
    int assignIcon[2]; // assign
    int secondRow[2];  // the second name of a popup's list
    int noteEntry[2];  // the entry pane of the notes that C docks beside the grid
};
constexpr Grid kGrid = {{845, 650}, 162, {729, 583}, {729, 603}, {772, 624}, {1000, 860}};
// A point of the player's picture once a double click on a card has shown the player.
constexpr int kViewer[2] = {600, 400};
// The clip colour adjust dialog over the player (Alt+C).
struct ColourDialog {
    int redGain[2]; // the red gain's slider
    int ok[2];      // the OK button
    int title[2];   // its title bar, left of the title
    int corner[2];  // inside its bottom left corner
};
constexpr ColourDialog kColour = {{556, 488}, {605, 713}, {470, 419}, {432, 726}};
// The colour adjustment of a version as the script API gives it: gain, brightness and gamma of
// red, green and blue, saturation, temperature, the left and right eye switches.
constexpr const char* kNoColourAdjustment = "1,0,1,1,0,1,1,0,1,1,0,1,1";

// Each frame of the plate and of the movie is one plain colour of its own, whose red (plate) or
// green (movie) channel counts the frames; the plate's second version is blue, its green channel
// counting.
enum class Media { Plate, Movie, PlateV2 };

Rgb FrameColor(Media media, int n) {
    switch (media) {
    case Media::Plate:
        return {40 + 4 * n, 160, 80};
    case Media::Movie:
        return {200, 40 + 6 * n, 40};
    case Media::PlateV2:
        return {70, 40 + 4 * n, 210};
    }
    return {0, 0, 0};
}

// The frame of the media whose colour a probe shows, -1 when it shows none of its frames.
int FrameOf(Media media, const Rgb& c) {
    const int frames = media == Media::Movie ? kMovieFrames : kPlateFrames;
    // Frames lie 4 (plate) or 6 (movie) apart in their counting channel: within 1 there, within 3
    // in the others.
    const int counting = media == Media::Plate ? 0 : 1;
    for (int n = 0; n < frames; ++n) {
        const Rgb want = FrameColor(media, n);
        if (Near(c, want) && std::abs(c[size_t(counting)] - want[size_t(counting)]) <= 1) return n;
    }
    return -1;
}

// How many probes (every fourth pixel of every fourth row) of two pictures differ.
int Differences(const Picture& a, const Picture& b) {
    int count = 0;
    for (int y = 0; y < a.height; y += 4)
        for (int x = 0; x < a.width; x += 4)
            if (!Near(a.At(x, y), b.At(x, y))) ++count;
    return count;
}

// The state script of the Ctrl+F1 shortcut, through the application's script objects: the active
// project, the player's frame and loop, its sub's first track with each clip's versions (length,
// status, assignee, the media's name, the frames that have an annotation file, the colour
// adjustment, the newest line of the media's notes), written as "key=value" lines into a file that
// appears whole (written aside, then renamed). The object API has no call for notes: the script
// reads the media's chat file, which the project's data folder and the media's name locate.
std::string StateScript(const std::string& statePath) {
    return "local state = [[" + statePath + "]]\n" +
           R"(local out = io.open(state .. ".part", "w")
local function put(key, value) out:write(key, "=", tostring(value), "\n") end
local function readAll(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local text = f:read("*a")
    f:close()
    return text
end
local ok, problem = pcall(function()
    local proj = App().ActiveProject
    put("project", proj and proj.Name)
    if not proj then return end
    put("file", proj.Filename)
    local data = string.gsub(proj.PathData or "", "\\", "/")
    put("data", proj.PathData)
    put("fps", proj.FPS)
    put("frame", App():PlayControl("frame"))
    put("loopin", App():PlayControl("in"))
    put("loopout", App():PlayControl("out"))
    local sub = proj:SubGet()
    local track = sub and sub:TrackGet(0)
    put("clips", track and track:ClipCount() or -1)
    if not track then return end
    for c = 0, track:ClipCount() - 1 do
        local clip = track:ClipGet(c)
        put("clip" .. c .. ".in", clip.InPoint)
        put("clip" .. c .. ".out", clip.OutPoint)
        local count = clip:VersionCount()
        put("clip" .. c .. ".versions", count)
        for v = 0, count - 1 do
            local version = clip:VersionGet(v)
            local key = "clip" .. c .. ".v" .. v .. "."
            put(key .. "length", version and version.Length)
            put(key .. "status", version and version.Status)
            put(key .. "assign", version and version.Assign)
            local name = version and version.Name
            put(key .. "name", name)
            if name and data ~= "" then
                local frames = {}
                for f = 0, 99 do
                    local anno = io.open(data .. "annotation/" .. name .. string.format("/anno_%04d.tif", f), "rb")
                    if anno then
                        anno:close()
                        frames[#frames + 1] = tostring(f)
                    end
                end
                put(key .. "annotations", table.concat(frames, ","))
                local chat = readAll(data .. "chat/" .. name .. ".txt")
                local newest = ""
                for line in string.gmatch(chat or "", "<Line%s[^>]*>(.-)</Line>") do newest = line end
                put(key .. "note", newest)
            end
            local colour = version and version:ColorAdjust()
            if type(colour) == "table" then
                -- Eleven numbers, then the eye switches as booleans.
                local values = {}
                for i = 1, 13 do
                    local value = colour[i]
                    if type(value) == "boolean" then value = value and 1 or 0 end
                    values[i] = string.format("%g", value or -1)
                end
                put(key .. "colour", table.concat(values, ","))
            end
        end
    end
end)
if not ok then put("error", problem) end
out:close()
os.rename(state .. ".part", state)
)";
}

using State = std::map<std::string, std::string>;

class ReviewSession : public servertest::PallexProcess {
protected:
    void SetUp() override {
        PallexProcess::SetUp();
        // This process writes the movie through the movie server, which it reaches as a client of
        // the test's script server.
        static ScriptConfig config = TestHostApp::Config("review-session-tests", 0);
        InitScripting(config);
        StartScripting(nullptr, ScriptVal());
    }
    void TearDown() override {
        DropMovieServer();
        PallexProcess::TearDown();
    }

    // ---- Media ----

    // The sequence "shot.0001.dpx" .. ("shotb." for the second version) in a folder of its own:
    // 2048 x 1080 DPX through the program's DPX writer, each frame one plain colour.
    void WritePlate(const std::string& folder, Media media) {
        fs::create_directories(folder);
        std::vector<uint16_t> pixels(size_t(kPlateWidth) * kPlateHeight * 4);
        for (int n = 0; n < kPlateFrames; ++n) {
            const Rgb c = FrameColor(media, n);
            const float colour[4] = {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, 1.0f};
            uint16_t rgba[4];
            FloatsToHalves(colour, rgba, 4);
            // One row filled pixel by pixel, the others copied from it: a loop over every pixel of
            // the 96 frames, at -O0, took about a second of the test's CPU time.
            uint16_t* const first = pixels.data();
            for (int x = 0; x < kPlateWidth; ++x)
                std::memcpy(first + size_t(x) * 4, rgba, sizeof rgba);
            const size_t row = size_t(kPlateWidth) * 4;
            for (int y = 1; y < kPlateHeight; ++y)
                std::memcpy(first + size_t(y) * row, first, row * sizeof(uint16_t));
            char name[32];
            std::snprintf(name, sizeof name, media == Media::PlateV2 ? "/shotb.%04d.dpx" : "/shot.%04d.dpx",
                          n + 1);
            const std::string path = folder + name;
            ASSERT_TRUE(WriteHalfFrameFile(path, pixels.data(), kPlateWidth, kPlateHeight)) << path;
        }
    }

    // A short JPEG movie through the movie writer, which the movie server writes.
    void WriteMovie(const std::string& path) {
        std::vector<uint8_t> bgra(size_t(kMovieWidth) * kMovieHeight * 4);
        {
            MovieExport movie;
            movie.SetFormat(kMovieWidth, kMovieHeight, 24.0, "review", 4, 8);
            movie.SetCodec("JPEG", 0.95f, 12);
            ASSERT_TRUE(movie.Open(path.c_str()));
            movie.Start();
            ASSERT_TRUE(WaitFor([&] { return movie.IsReady(); }, 60s)) << "the movie server never got ready";
            for (int n = 0; n < kMovieFrames; ++n) {
                const Rgb c = FrameColor(Media::Movie, n);
                for (size_t i = 0; i < bgra.size(); i += 4) {
                    bgra[i] = uint8_t(c[2]), bgra[i + 1] = uint8_t(c[1]), bgra[i + 2] = uint8_t(c[0]);
                    bgra[i + 3] = 255;
                }
                ImageInfo image;
                image.data = bgra.data();
                image.width = kMovieWidth;
                image.height = kMovieHeight;
                image.depth = 8;
                image.channels = 4;
                image.rowBytes = kMovieWidth * 4;
                image.layout = kLayoutBottomFirst | kLayoutBlueFirst;
                ASSERT_TRUE(movie.WriteFrame(image, n, nullptr)) << "frame " << n;
            }
            movie.Finish();
            ASSERT_TRUE(WaitFor([&] { return movie.IsFinished(); }, 60s)) << "the movie was never finished";
        }
        DropMovieServer();
        ASSERT_GT(fs::file_size(path), 0u);
    }

    // ---- The user's settings ----

    // The profile: the window's place, and the shortcut script that reads the state.
    void WriteSettings() {
        fs::create_directories(m_Folder + "/profiles/default");
        const std::string script = m_Folder + "/state.lua";
        std::ofstream(script) << StateScript(StatePath());
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg")
            << "WINPOS=0,0," << kWindowWidth << "," << kWindowHeight << "\nPLAYIMMEDIATELY=0\n"
            << "SHORTCUT_F1=" << script << "\n";
        // The studio's status and artist lists, which the mini-icon popups offer.
        std::ofstream(m_Data + "/MIcon.cfg")
            << "{\n"
               "  Status = { { Name = \"Pending\", Color = { 0.9, 0.2, 0.2, 1 } },\n"
               "             { Name = \""
            << kStatus
            << "\", Color = { 0.2, 0.9, 0.2, 1 } } },\n"
               "  Assign = { { Name = \"Bert\", Color = { 1, 0.8, 0.2, 1 } },\n"
               "             { Name = \""
            << kArtist
            << "\", Color = { 0.3, 0.5, 1, 1 } } },\n"
               "}\n";
    }

    std::string StatePath() const { return m_Folder + "/state.txt"; }

    // ---- Input ----

    bool Focus() { return Xdotool({"windowfocus", "--sync", std::to_string(m_Window)}); }
    // Keys with a modifier held down as a user holds them until the program has acted on them (it
    // polls the keys once per pass, and a combination pressed and released between two passes is
    // not seen), at most `limit`; whether `done` came. The display's key repeat is off meanwhile:
    // a busy program that acts late would otherwise take each repeat as one more press (one more
    // undo past the change looked for, say).
    bool Hold(const std::string& keys, const std::function<bool()>& done,
              std::chrono::milliseconds limit = 30s) {
        return Focus() && HoldKeysUntil(keys, done, limit);
    }
    // Keys held (Hold) again and again, each time for 3 s at most, until `done` comes, as a user
    // presses Ctrl+Z until the change goes: 30 presses at most; whether it came.
    bool PressUntil(const std::string& keys, const std::function<bool()>& done) {
        for (int press = 0; press < 30; ++press)
            if (Hold(keys, done, 3s)) return true;
        return false;
    }
    // A plain key pressed and released at once, as a user taps it (the program keeps a press that
    // was released before it looked); whether `done` came within `limit`.
    bool Press(const std::string& key, const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return Focus() && Xdotool({"key", key}) && WaitFor(done, limit);
    }
    bool MoveTo(int x, int y) {
        return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    // A click as a user makes it: a press and a release each on its own, so that the program sees
    // the button down in one pass and up in a later one.
    bool Click(int x, int y, int button = 1, int times = 1) {
        if (!MoveTo(x, y)) return false;
        const std::string b = std::to_string(button);
        for (int i = 0; i < times; ++i)
            if (!Xdotool({"mousedown", b}) || !Xdotool({"mouseup", b})) return false;
        return true;
    }
    // A double click as one xdotool call, both clicks sent at once: the program takes the second
    // press as a double click only when it reads it soon after the first, and two xdotool runs
    // each started on a loaded machine may lie further apart than that.
    bool DoubleClick(int x, int y) {
        return MoveTo(x, y) && Xdotool({"click", "--repeat", "2", "--delay", "20", "1"});
    }
    bool Type(const std::string& text) { return Xdotool({"type", "--delay", "40", text}); }
    // A drag with the left button from one point to another in small steps, as a hand moves.
    bool Drag(int x0, int y0, int x1, int y1, int steps = 12) {
        if (!MoveTo(x0, y0) || !Xdotool({"mousedown", "1"})) return false;
        bool moved = true;
        for (int i = 1; i <= steps && moved; ++i)
            moved = MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        return Xdotool({"mouseup", "1"}) && moved;
    }

    // A visible window whose title holds the name, any process's; 0 when none came in `limit`.
    unsigned long WindowNamed(const std::string& name, int limitSeconds = 30) {
        const std::string ids = m_Folder + "/named.txt";
        const int search = StartTool(
            {"/bin/sh", "-c", "exec timeout \"$2\" xdotool search --sync --onlyvisible --name \"$0\" >\"$1\"",
             name, ids, std::to_string(limitSeconds * kWaitLimitScale)});
        if (search <= 0 || Finish(search) != 0) return 0;
        std::istringstream text(ReadText(ids));
        unsigned long id = 0;
        text >> id;
        return id;
    }

    // ---- What the user sees ----

    Picture Peek() {
        Picture p;
        p.width = kWindowWidth;
        p.height = kWindowHeight;
        p.rgb = ShownRgb(m_Window, p.width, p.height);
        if (p.rgb.empty()) p.rgb.assign(size_t(p.width) * size_t(p.height) * 3, 0);
        return p;
    }
    Picture Grab() {
        Picture p;
        p.width = kWindowWidth;
        p.height = kWindowHeight;
        GrabSettled([&] { return ShownRgb(m_Window, p.width, p.height); }, p.width, p.height, p.rgb, 20s);
        if (p.rgb.empty()) p.rgb.assign(size_t(p.width) * size_t(p.height) * 3, 0);
        return p;
    }
    // Waits (limit) for a settled picture that holds; the last picture either way.
    bool WaitForPicture(const std::function<bool(const Picture&)>& holds, Picture& p,
                        std::chrono::milliseconds limit = 30s) {
        return WaitFor(
            [&] {
                p = Grab();
                return holds(p);
            },
            limit);
    }
    // Keeps the picture as a PNG file in the test's working folder, to be looked at by eye.
    void Keep(const std::string& name, const Picture& p) {
        WritePng((fs::current_path() / ("review_" + name + ".png")).string(), p.rgb, p.width, p.height);
    }

    // ---- What the program holds ----

    // The state as the shortcut script writes it after Ctrl+F1; empty when no file came.
    State ReadState() {
        fs::remove(StatePath());
        State state;
        // Tapped, not held: a held key repeats, and every repeat is one more press for the program
        // to take in turn. The script reaches the application through the script server, and
        // the program answers each of its many calls in a pass of its main loop: on a busy
        // machine, with the player drawing a 2K frame each pass, the file may take most of a
        // minute. A second tap while the first run still works would start a second run that
        // slows both (and a run left going when the program is ended must be waited for), so
        // the first one is given that time; only a tap that the program did not act on at all
        // is tapped again.
        bool written = false;
        for (int tap = 0; tap < 2 && !written; ++tap)
            written = Press(
                "ctrl+F1", [&] { return fs::exists(StatePath()); }, 90s);
        if (!written) return state;
        std::istringstream lines(ReadText(StatePath()));
        for (std::string line; std::getline(lines, line);)
            if (const size_t eq = line.find('='); eq != std::string::npos)
                state[line.substr(0, eq)] = line.substr(eq + 1);
        return state;
    }
    // Reads the state until it holds (limit); the last state either way.
    bool WaitForState(const std::function<bool(const State&)>& holds, State& state,
                      std::chrono::milliseconds limit = 30s) {
        return WaitFor(
            [&] {
                state = ReadState();
                return !state.empty() && holds(state);
            },
            limit);
    }
    static std::string Text(const State& state) {
        std::string text;
        for (const auto& [key, value] : state)
            text += key + "=" + value + "\n";
        return text.empty() ? "<no state>" : text;
    }

    unsigned long m_Window = 0;
};

// One step of the session: its body runs with the step's name on every failure inside it, the
// window's picture at its end is kept, and a fatal failure ends the session there with the
// program's output.
#define STEP(number, name, ...)                                                                              \
    do {                                                                                                     \
        SCOPED_TRACE("step " #number ": " name);                                                             \
        [&] __VA_ARGS__();                                                                                   \
        if (m_Window) Keep(#number, Peek());                                                                 \
        if (HasFatalFailure()) {                                                                             \
            ADD_FAILURE() << "the session stopped at step " #number ": " name "; the program's output:\n"    \
                          << ReadText(Output());                                                             \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)

} // namespace reviewsession

using namespace reviewsession;

TEST_F(ReviewSession, AReviewSessionThroughRealInputIsSavedAndComesBackAfterARestart) {
    const std::string plate = m_Folder + "/media/plate", movie = m_Folder + "/media/review.mov",
                      plateV2 = m_Folder + "/media/grade", project = m_Folder + "/projects/review.plxprj";
    fs::create_directories(m_Folder + "/projects");
    State state;
    Picture p;

    STEP(01, "the program's writers make the media", {
        ASSERT_NO_FATAL_FAILURE(WritePlate(plate, Media::Plate));
        ASSERT_NO_FATAL_FAILURE(WritePlate(plateV2, Media::PlateV2));
        ASSERT_NO_FATAL_FAILURE(WriteMovie(movie));
    });

    int pid = -1;
    STEP(02, "the program starts with its empty project", {
        ASSERT_NO_FATAL_FAILURE(WriteSettings());
        pid = StartPallex();
        ASSERT_GT(pid, 0);
        m_Window = WaitForWindow(pid);
        ASSERT_NE(m_Window, 0u);
        p = Grab();
        // The application's keys go to the view under the pointer: the user's pointer is over the
        // window.
        ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]) &&
                    MoveTo(kPlaces.dropPoint[0] + 10, kPlaces.dropPoint[1] + 10));
        ASSERT_TRUE(WaitForState([](const State& s) { return s.count("project") > 0; }, state))
            << "the shortcut script never wrote the state:\n"
            << Text(state);
        EXPECT_EQ(state["project"], "emptyProject") << Text(state);
    });

    // Where the plate's clip is: the clip whose first version is 48 frames long; -1 when none.
    auto plateClip = [](const State& s) {
        for (int c = 0; c < 4; ++c) {
            const auto length = s.find("clip" + std::to_string(c) + ".v0.length");
            if (length != s.end() && std::atoi(length->second.c_str()) == kPlateFrames) return c;
        }
        return -1;
    };

    STEP(03, "a new project from the cut view's menu bar", {
        ASSERT_TRUE(Click(kPlaces.projectMenu[0], kPlaces.projectMenu[1]));
        ASSERT_TRUE(WaitForPicture([&](const Picture&) { return true; }, p, 5s));
        Keep("03_menu", p);
        ASSERT_TRUE(Click(kPlaces.createNew[0], kPlaces.createNew[1]));
        ASSERT_TRUE(WaitForState(
            [](const State& s) {
                return s.at("project") != "emptyProject" && s.count("clips") && s.at("clips") == "0";
            },
            state))
            << Text(state);
    });

    STEP(04, "the plate and the movie dropped on the cut view come in as two clips", {
        const int x = kPlaces.dropPoint[0], y = kPlaces.dropPoint[1];
        ASSERT_TRUE(MoveTo(x, y));
        const Picture before = Grab();
        std::string why;
        ASSERT_TRUE(XdndDropFiles(m_Window, x, y, {plate, movie}, &why)) << why;
        // The dropped media come in carried by the pointer; the click puts them down.
        ASSERT_TRUE(WaitForPicture([&](const Picture& q) { return Differences(q, before) > 100; }, p))
            << "the cut view did not change after the drop";
        Keep("04_carried", p);
        ASSERT_TRUE(Click(x, y));
        ASSERT_TRUE(
            WaitForState([](const State& s) { return s.count("clips") && s.at("clips") == "2"; }, state))
            << Text(state);
        ASSERT_GE(plateClip(state), 0) << Text(state);
    });

    STEP(05, "the new project saved under the name given in the file requester", {
        ASSERT_TRUE(Click(kPlaces.projectMenu[0], kPlaces.projectMenu[1]));
        ASSERT_TRUE(WaitForPicture([&](const Picture&) { return true; }, p, 5s));
        ASSERT_TRUE(Click(kPlaces.save[0], kPlaces.save[1]));
        const unsigned long requester = WindowNamed("Save Pallex project");
        ASSERT_NE(requester, 0u) << "no file requester came";
        ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(requester)}));
        ASSERT_TRUE(Xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(Type(project));
        ASSERT_TRUE(Xdotool({"key", "Return"}));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(project); }, 30s)) << "no project file " << project;
        // The file names both media.
        const std::string saved = ReadText(project);
        EXPECT_NE(saved.find("review.mov"), std::string::npos) << saved;
        EXPECT_NE(saved.find("shot."), std::string::npos) << saved;
        ASSERT_TRUE(WaitForState(
            [&](const State& s) { return s.count("project") && s.at("project") == "review"; }, state))
            << Text(state);
    });
    // The plate's clip, and where its cards and their mini-icons are once F has framed the grid.
    int plateAt = plateClip(state);
    auto plateKey = [&](int version, const char* what) {
        return "clip" + std::to_string(plateAt) + ".v" + std::to_string(version) + "." + what;
    };

    STEP(06, "a second version of the plate dropped onto its clip's column above the card", {
        // F frames the grid around the clip under the play head (the first clip).
        ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]));
        const Picture wide = Grab();
        ASSERT_TRUE(Press(
            "f", [&] { return Differences(Peek(), wide) > 1000; }, 10s))
            << "F did not frame the grid";
        p = Grab();
        Keep("06_framed", p);
        const int x = kGrid.plateCard[0], y = kGrid.plateCard[1] - kGrid.rowHeight;
        ASSERT_TRUE(MoveTo(x, y));
        const Picture before = Grab();
        std::string why;
        ASSERT_TRUE(XdndDropFiles(m_Window, x, y, {plateV2}, &why)) << why;
        ASSERT_TRUE(WaitForPicture([&](const Picture& q) { return Differences(q, before) > 100; }, p))
            << "the cut view did not change after the drop";
        Keep("06_carried", p);
        ASSERT_TRUE(Click(x, y));
        ASSERT_TRUE(WaitForState(
            [&](const State& s) {
                return plateClip(s) == plateAt && s.count(plateKey(1, "length")) &&
                       s.at(plateKey(1, "length")) == std::to_string(kPlateFrames);
            },
            state))
            << Text(state);
        EXPECT_EQ(state["clips"], "2") << Text(state);
        // Media items are named after their files, made unique within the project.
        EXPECT_EQ(state[plateKey(0, "name")].rfind("shot_", 0), 0u) << Text(state);
        EXPECT_EQ(state[plateKey(1, "name")].rfind("shotb_", 0), 0u) << Text(state);
    });

    STEP(07, "a status and an assignee chosen in the card's mini-icon popups", {
        struct Popup {
            const char* what;
            const int* icon;
            const int* row;
            const char* key;
            const char* value;
        } popups[] = {
            {"status", kGrid.statusIcon, kGrid.secondRow, "status", kStatus},
            {"assign", kGrid.assignIcon, kGrid.secondRow, "assign", kArtist},
        };
        for (const Popup& popup : popups) {
            SCOPED_TRACE(popup.what);
            const Picture before = Grab();
            ASSERT_TRUE(Click(popup.icon[0], popup.icon[1]));
            ASSERT_TRUE(WaitForPicture([&](const Picture& q) { return Differences(q, before) > 100; }, p))
                << "no popup came";
            Keep(std::string("07_") + popup.what, p);
            ASSERT_TRUE(Click(popup.row[0], popup.row[1]));
            ASSERT_TRUE(WaitForState(
                [&](const State& s) {
                    return s.count(plateKey(0, popup.key)) && s.at(plateKey(0, popup.key)) == popup.value;
                },
                state))
                << Text(state);
            // Esc with the pointer over the popup closes it: the tab over its icon goes.
            const Picture open = Grab();
            ASSERT_TRUE(Press(
                "Escape",
                [&] {
                    return !Near(Peek().At(popup.icon[0], popup.icon[1]),
                                 open.At(popup.icon[0], popup.icon[1]));
                },
                10s))
                << "Esc did not close the popup";
        }
        // The other version keeps its own values.
        EXPECT_EQ(state[plateKey(1, "status")], "None") << Text(state);
        EXPECT_EQ(state[plateKey(1, "assign")], "None") << Text(state);
    });

    STEP(08, "Ctrl+Z undoes the assignment and Ctrl+Y redoes it, the card's icon following", {
        // The global keys go to the view under the pointer.
        ASSERT_TRUE(MoveTo(kGrid.plateCard[0], kGrid.plateCard[1]));
        const Rgb assigned = Grab().At(kGrid.assignIcon[0], kGrid.assignIcon[1]);
        auto icon = [&] { return Peek().At(kGrid.assignIcon[0], kGrid.assignIcon[1]); };
        // Every run of the state script is an undo step of its own, one that changes nothing: Ctrl+Z
        // is pressed again until the assignment is undone, as a user presses it until the change
        // goes. The state is read only after the redo, since a read would end the redo branch.
        const bool undone = PressUntil("ctrl+z", [&] { return !Near(icon(), assigned); });
        Keep("08_undone", Peek());
        ASSERT_TRUE(undone) << "Ctrl+Z never took the artist's colour " << ::Text(assigned)
                            << " off the icon";
        // Pressed again, too, until the assignment is back: a busy program may have taken one more
        // press of Ctrl+Z than the undo needed.
        const bool redone = PressUntil("ctrl+y", [&] { return Near(icon(), assigned); });
        ASSERT_TRUE(redone) << "the icon did not return to " << ::Text(assigned) << "; it shows "
                            << ::Text(icon());
        ASSERT_TRUE(WaitForState(
            [&](const State& s) {
                return s.count(plateKey(0, "assign")) && s.at(plateKey(0, "assign")) == kArtist;
            },
            state))
            << Text(state);
        EXPECT_EQ(state[plateKey(0, "status")], kStatus) << Text(state);
    });

    // The frame of the plate that the player shows, -1 when it shows none of them.
    auto shownFrame = [](const Picture& q) { return FrameOf(Media::Plate, q.At(kViewer[0], kViewer[1])); };
    auto frameKey = [](const State& s, const char* key) {
        return s.count(key) ? std::atoi(s.at(key).c_str()) : -1;
    };

    STEP(09, "a double click on the plate's card loops its clip in the player, which plays at 24 fps", {
        const Picture grid = Grab();
        // The double click loops the plate's clip, which the state tells once the program has
        // read the clicks (the state's key comes after them). A busy program may still read the
        // two clicks far apart, as two single clicks, which loop nothing and leave the cut view
        // as it was: then the user double clicks again.
        auto looped = [&](const State& s) {
            return frameKey(s, "loopin") == kMovieFrames &&
                   frameKey(s, "loopout") - frameKey(s, "loopin") == kPlateFrames;
        };
        bool taken = false;
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            ASSERT_TRUE(DoubleClick(kGrid.plateCard[0], kGrid.plateCard[1]));
            ASSERT_TRUE(WaitForState([](const State& s) { return s.count("loopin") > 0; }, state))
                << Text(state);
            taken = looped(state);
            // Anything but the cut view on screen is the player coming up.
            if (!taken && Differences(Grab(), grid) > 1000) {
                ASSERT_TRUE(WaitForState(looped, state)) << Text(state);
                taken = true;
            }
        }
        ASSERT_TRUE(taken) << "the double click did not loop the plate's clip\n" << Text(state);
        ASSERT_TRUE(WaitForPicture([&](const Picture& q) { return shownFrame(q) >= 0; }, p))
            << "the double click did not show the plate in the player; the probe shows "
            << ::Text(p.At(kViewer[0], kViewer[1]));
        Keep("09_player", p);
        // The keys go to the view under the pointer.
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        ASSERT_TRUE(WaitForState([](const State& s) { return s.count("loopin") > 0; }, state)) << Text(state);
        // The plate's clip follows the movie's 24 frames; the loop ends where the clip does, one
        // past its last frame.
        const int in = frameKey(state, "loopin"), out = frameKey(state, "loopout");
        EXPECT_EQ(in, kMovieFrames) << Text(state);
        EXPECT_EQ(out - in, kPlateFrames) << Text(state);
        EXPECT_EQ(state["fps"], "24") << Text(state);
        const int start = shownFrame(Grab());
        ASSERT_EQ(frameKey(state, "frame") - in, start) << "the picture and the frame number differ\n"
                                                        << Text(state);

        // Space plays: every change of the picture is a later frame of the plate, until the loop
        // brings the clip's first frames back after two seconds; never a frame of the movie.
        std::vector<int> seen = {start};
        int foreign = 0, wraps = 0;
        auto look = [&] {
            const Rgb c = Peek().At(kViewer[0], kViewer[1]);
            const int n = FrameOf(Media::Plate, c);
            if (n < 0) {
                foreign += FrameOf(Media::Movie, c) >= 0 ? 1 : 0;
                return;
            }
            if (n == seen.back()) return;
            wraps += n < seen.back() ? 1 : 0;
            seen.push_back(n);
        };
        auto shown = [&] {
            std::string text;
            for (int n : seen)
                text += std::to_string(n) + " ";
            return text;
        };
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(Press(
            "space", [&] { return look(), seen.size() > 1; }, 20s))
            << "Space did not start the playback: " << shown();
        // A loaded machine shows the frames slower: the wait goes on while new frames come, and
        // ends when none came for 30 s.
        while (!(wraps > 0 && seen.back() > start)) {
            const size_t count = seen.size();
            ASSERT_TRUE(WaitFor([&] { return look(), seen.size() > count; }, 30s))
                << "the playback stopped before it looped back over frame " << start
                << "; frames seen: " << shown();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        Keep("09_playing", Peek());
        EXPECT_EQ(foreign, 0) << "the loop let the movie play; frames seen: " << shown();
        EXPECT_EQ(wraps, 1) << "the frames did not advance in order: " << shown();
        // A loaded machine may skip frames but not play faster: one round of the loop at 24 fps
        // takes two seconds.
        EXPECT_GE(seconds, 1.5) << "frames seen: " << shown();
        EXPECT_GE(seen.size(), size_t(6)) << "the picture hardly changed: " << shown();

        // Space again stops it. The state's key comes after Space, so the first state read after
        // it tells the frame the play head stopped on: the picture comes to show that frame, and a
        // later read finds the play head still there. (A loaded machine may show one frame for
        // longer than any count of equal looks would wait.)
        ASSERT_TRUE(Focus() && Xdotool({"key", "space"}));
        ASSERT_TRUE(WaitForState([](const State& s) { return s.count("frame") > 0; }, state)) << Text(state);
        const int stopped = frameKey(state, "frame") - frameKey(state, "loopin");
        ASSERT_TRUE(WaitFor([&] { return shownFrame(Peek()) == stopped; }, 30s))
            << "the picture never showed frame " << stopped << ", where Space stopped the playback; it shows "
            << shownFrame(Peek());
        ASSERT_TRUE(WaitForState([](const State& s) { return s.count("frame") > 0; }, state)) << Text(state);
        ASSERT_EQ(frameKey(state, "frame") - frameKey(state, "loopin"), stopped)
            << "Space did not stop the playback\n"
            << Text(state);
    });

    STEP(10, "the arrow keys step one frame each way", {
        const int at = shownFrame(Grab());
        ASSERT_GE(at, 0);
        // Forward first, unless the clip's last frame is shown.
        const bool last = at == kPlateFrames - 1;
        const struct {
            const char* key;
            int frame;
        } steps[] = {{last ? "Left" : "Right", last ? at - 1 : at + 1}, {last ? "Right" : "Left", at}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.key);
            ASSERT_TRUE(Press(
                step.key, [&] { return shownFrame(Peek()) == step.frame; }, 20s))
                << "the picture did not step to frame " << step.frame << "; it shows " << shownFrame(Peek());
            ASSERT_TRUE(WaitForState(
                [&](const State& s) { return frameKey(s, "frame") - frameKey(s, "loopin") == step.frame; },
                state))
                << Text(state);
        }
    });

    // The project's data folder as the state names it, with forward slashes.
    auto dataFolder = [&] {
        std::string folder = state["data"];
        std::replace(folder.begin(), folder.end(), '\\', '/');
        return folder;
    };
    // The annotation files under the project's data folder.
    auto annotations = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (fs::recursive_directory_iterator it(dataFolder(), error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().rfind("anno_", 0) == 0) found.push_back(it->path().string());
        return found;
    };
    const int strokeY = 500, strokeX0 = 400, strokeX1 = 800;
    int annotated = -1;
    STEP(11, "an annotation stroke painted with the paint tool (Alt+P, a drag, Esc)", {
        annotated = shownFrame(Grab());
        ASSERT_GE(annotated, 0);
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        const Picture frame = Grab();
        ASSERT_TRUE(Hold(
            "alt+p", [&] { return Differences(Peek(), frame) > 50; }, 20s))
            << "Alt+P opened no paint tool";
        p = Grab();
        Keep("11_tool", p);
        ASSERT_TRUE(Drag(strokeX0, strokeY, strokeX1, strokeY, 24));
        const int middle = (strokeX0 + strokeX1) / 2;
        ASSERT_TRUE(WaitForPicture(
            [&](const Picture& q) { return FrameOf(Media::Plate, q.At(middle, strokeY)) < 0; }, p))
            << "no stroke under the drag: " << ::Text(p.At(middle, strokeY));
        Keep("11_stroke", p);
        // Esc closes the tool and stores the frame's annotation.
        ASSERT_TRUE(Press(
            "Escape", [&] { return !annotations().empty(); }, 20s))
            << "no annotation file under " << dataFolder();
        char name[32];
        std::snprintf(name, sizeof name, "anno_%04d.tif", annotated);
        const std::vector<std::string> files = annotations();
        std::string listed;
        int frames = 0;
        for (const std::string& file : files) {
            listed += file + "\n";
            frames += fs::path(file).filename().string() == name ? 1 : 0;
        }
        EXPECT_EQ(frames, 1) << "the annotation files:\n" << listed;
        ASSERT_TRUE(
            WaitForState([&](const State& s) { return s.count(plateKey(0, "annotations")) > 0; }, state))
            << Text(state);
        EXPECT_EQ(state[plateKey(0, "annotations")], std::to_string(annotated)) << Text(state);
        EXPECT_EQ(state[plateKey(1, "annotations")], "") << Text(state);
        // The stroke stays over the frame once the tool is closed.
        ASSERT_TRUE(WaitForPicture(
            [&](const Picture& q) { return FrameOf(Media::Plate, q.At(middle, strokeY)) < 0; }, p))
            << "the stroke went with the tool: " << ::Text(p.At(middle, strokeY));
        EXPECT_EQ(shownFrame(p), annotated);
    });

    // The numbers of a colour adjustment as the state gives it.
    auto numbers = [](const std::string& text) {
        std::vector<double> values;
        std::istringstream in(text);
        for (std::string value; std::getline(in, value, ',');)
            values.push_back(std::atof(value.c_str()));
        return values;
    };
    auto probe = [&] { return Peek().At(kViewer[0], kViewer[1]); };
    Rgb plain{}, graded{};
    std::string adjustment;
    STEP(12, "the gains lowered in the clip's colour adjust dialog (Alt+C, a drag of the red gain, OK)", {
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        const Picture before = Grab();
        plain = before.At(kViewer[0], kViewer[1]);
        // The dialog counts once it is drawn whole at its place, from its title bar to its bottom
        // corner with the gain and the OK button between: anything else that changes the picture
        // (a hint fading in) would let the drag start before the dialog is there to take it.
        auto dialogShown = [&](const Picture& q) {
            for (const int* at : {kColour.title, kColour.redGain, kColour.ok, kColour.corner})
                if (Near(q.At(at[0], at[1]), before.At(at[0], at[1]))) return false;
            return true;
        };
        ASSERT_TRUE(Hold(
            "alt+c", [&] { return dialogShown(Peek()); }, 20s))
            << "Alt+C opened no dialog";
        ASSERT_TRUE(WaitForPicture(dialogShown, p)) << "the dialog went again";
        Keep("12_dialog", p);
        // A drag on a gain without Ctrl moves the gains of all three channels together. The slider
        // puts the pointer back where the press was after each move, and a busy program that reads
        // a move together with that warp takes it as no move at all: the gains then fall less than
        // the drag's length, and the user drags again until the picture follows. The program may
        // still work through the moves: the picture counts once two looks in a row agree.
        Rgb last{-1, -1, -1};
        auto lowered = [&](const Picture& q) {
            const Rgb c = q.At(kViewer[0], kViewer[1]);
            const bool steady = c == last;
            last = c;
            return steady && c[0] <= plain[0] && c[1] < plain[1] - 5 && c[2] <= plain[2];
        };
        bool followed = false;
        for (int drag = 0; drag < 4 && !followed; ++drag) {
            ASSERT_TRUE(
                Drag(kColour.redGain[0], kColour.redGain[1], kColour.redGain[0] - 100, kColour.redGain[1]));
            followed = WaitForPicture(lowered, p, 20s);
        }
        ASSERT_TRUE(followed) << "the picture did not follow the gains: "
                              << ::Text(p.At(kViewer[0], kViewer[1])) << " from " << ::Text(plain);
        Keep("12_preview", p);
        ASSERT_TRUE(Click(kColour.ok[0], kColour.ok[1]));
        // The dialog goes and the picture keeps lowered gains: where the dialog was, the frame shows.
        const int under[2] = {kColour.ok[0], kColour.ok[1] - 100};
        ASSERT_TRUE(WaitForPicture(
            [&](const Picture& q) {
                const Rgb c = q.At(kViewer[0], kViewer[1]);
                return Near(q.At(under[0], under[1]), c) && c[1] < plain[1] - 5;
            },
            p))
            << "after OK the dialog's place shows " << ::Text(p.At(under[0], under[1])) << ", the frame "
            << ::Text(p.At(kViewer[0], kViewer[1]));
        graded = p.At(kViewer[0], kViewer[1]);
        // The keys reach the program again after OK: the state script runs.
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        ASSERT_TRUE(WaitForState(
            [&](const State& s) {
                return s.count(plateKey(0, "colour")) && s.at(plateKey(0, "colour")) != kNoColourAdjustment;
            },
            state))
            << Text(state);
        adjustment = state[plateKey(0, "colour")];
        const std::vector<double> values = numbers(adjustment);
        ASSERT_EQ(values.size(), 13u) << adjustment;
        const double gain = values[0];
        EXPECT_GT(gain, 0.5) << adjustment;
        EXPECT_LT(gain, 0.99) << adjustment;
        // Only the three gains changed, and the other version kept its own values.
        std::vector<double> expected = numbers(kNoColourAdjustment);
        expected[0] = expected[3] = expected[6] = gain;
        EXPECT_EQ(values, expected) << adjustment;
        EXPECT_EQ(state[plateKey(1, "colour")], kNoColourAdjustment) << Text(state);
        // The picture is the frame's colour times the gain.
        const Rgb scaled = {int(plain[0] * gain + 0.5), int(plain[1] * gain + 0.5),
                            int(plain[2] * gain + 0.5)};
        EXPECT_TRUE(Near(graded, scaled)) << ::Text(graded) << " against " << ::Text(plain) << " x " << gain;
    });

    STEP(13, "Ctrl+Z undoes the colour adjustment and Ctrl+Y redoes it, the picture following", {
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        // Each run of the state script is an undo step that changes nothing: Ctrl+Z is pressed until
        // the frame's own colour comes back, and the state is read only after the redo.
        const bool undone = PressUntil("ctrl+z", [&] { return Near(probe(), plain); });
        Keep("13_undone", Peek());
        ASSERT_TRUE(undone) << "Ctrl+Z never brought back " << ::Text(plain) << "; the picture shows "
                            << ::Text(probe());
        const bool redone = PressUntil("ctrl+y", [&] { return Near(probe(), graded); });
        ASSERT_TRUE(redone) << "Ctrl+Y did not bring back " << ::Text(graded) << "; the picture shows "
                            << ::Text(probe());
        ASSERT_TRUE(WaitForState(
            [&](const State& s) {
                return s.count(plateKey(0, "colour")) && s.at(plateKey(0, "colour")) == adjustment;
            },
            state))
            << adjustment << "\n"
            << Text(state);
    });

    STEP(14, "Tab returns to the cut view", {
        const Picture player = Grab();
        ASSERT_TRUE(Press(
            "Tab", [&] { return Differences(Peek(), player) > 1000; }, 20s))
            << "Tab did not leave the player";
        ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]));
    });

    STEP(15, "a note written in the notes of the plate's media (C over its card, typed, Shift+Return, Esc)", {
        const std::string chat = dataFolder() + "chat/" + state[plateKey(0, "name")] + ".txt";
        // The cut view keeps a framing of its own, which the player's clip may have moved: the
        // plate's card is the one on the card row that shows a plate frame. The card shows the
        // frame the play head stopped on, which depends on the machine's speed, through the
        // version's colour gains: the plate's red counts the frames and the gains scale all three,
        // so what stays is blue at half of green (the movie is red over green, the second version
        // blue over green). The cards' pictures come after the view is back: a settled picture may
        // still show them empty.
        const auto plateFrame = [](const Rgb& c) {
            const int r = c[0], g = c[1], b = c[2];
            return g > 60 && std::abs(2 * b - g) * 10 <= g && 2 * r <= 3 * g;
        };
        Picture grid;
        const int row = kGrid.plateCard[1];
        int cardX = -1;
        WaitForPicture(
            [&](const Picture& q) {
                for (int x = 0; x < kWindowWidth && cardX < 0; x += 4) {
                    if (plateFrame(q.At(x, row))) cardX = x + 40;
                }
                return cardX >= 0;
            },
            grid);
        ASSERT_GE(cardX, 0) << "no card of the plate on row " << row;
        ASSERT_TRUE(MoveTo(cardX, row));
        ASSERT_TRUE(Press(
            "c", [&] { return Differences(Peek(), grid) > 1000; }, 10s))
            << "C docked no notes";
        Keep("15_notes", Grab());
        ASSERT_TRUE(Click(kGrid.noteEntry[0], kGrid.noteEntry[1]));
        ASSERT_TRUE(Type(kNote));
        // Shift+Return posts the entry, which the media's notes file keeps at once.
        ASSERT_TRUE(Hold(
            "shift+Return", [&] { return ReadText(chat).find(kNote) != std::string::npos; }, 20s))
            << "the note did not reach " << chat << ":\n"
            << ReadText(chat);
        const Picture notes = Grab();
        Keep("15_posted", notes);
        ASSERT_TRUE(Press(
            "Escape", [&] { return Differences(Peek(), notes) > 1000; }, 10s))
            << "Esc left the notes open";
        ASSERT_TRUE(MoveTo(cardX, row));
        ASSERT_TRUE(WaitForState(
            [&](const State& s) {
                return s.count(plateKey(0, "note")) && s.at(plateKey(0, "note")) == kNote;
            },
            state))
            << Text(state);
        EXPECT_EQ(state[plateKey(1, "note")], "") << Text(state);
        ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]));
    });

    std::string named[2];
    STEP(16, "the session saved from the Project menu", {
        named[0] = state[plateKey(0, "name")];
        named[1] = state[plateKey(1, "name")];
        const auto written = fs::last_write_time(project);
        ASSERT_TRUE(Click(kPlaces.projectMenu[0], kPlaces.projectMenu[1]));
        ASSERT_TRUE(WaitForPicture([&](const Picture&) { return true; }, p, 5s));
        ASSERT_TRUE(Click(kPlaces.save[0], kPlaces.save[1]));
        ASSERT_TRUE(WaitFor(
            [&] {
                return fs::last_write_time(project) != written &&
                       ReadText(project).find(kArtist) != std::string::npos;
            },
            30s))
            << ReadText(project);
        const std::string saved = ReadText(project);
        EXPECT_NE(saved.find(kStatus), std::string::npos) << saved;
        EXPECT_NE(saved.find("shotb."), std::string::npos) << saved;
    });

    STEP(17, "Ctrl+Q ends the program", {
        ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]));
        const int code = EndWithCtrlQ(pid, m_Window);
        m_Window = 0;
        EXPECT_EQ(code, 0) << ReadText(Output());
    });

    STEP(18,
         "started again with the project file, the clips, the status, the assignee, the annotation, the "
         "colour "
         "adjustment and the note are back",
         {
             pid = StartPallex({project});
             ASSERT_GT(pid, 0);
             m_Window = WaitForWindow(pid);
             ASSERT_NE(m_Window, 0u);
             ASSERT_TRUE(MoveTo(kPlaces.dropPoint[0], kPlaces.dropPoint[1]) &&
                         MoveTo(kPlaces.dropPoint[0] + 10, kPlaces.dropPoint[1] + 10));
             ASSERT_TRUE(WaitForState(
                 [](const State& s) {
                     return s.count("project") && s.at("project") == "review" && s.count("clips") &&
                            s.at("clips") == "2";
                 },
                 state))
                 << Text(state);
             plateAt = plateClip(state);
             ASSERT_GE(plateAt, 0) << Text(state);
             const std::map<std::string, std::string> expected = {
                 {plateKey(0, "name"), named[0]},
                 {plateKey(1, "name"), named[1]},
                 {plateKey(0, "status"), kStatus},
                 {plateKey(0, "assign"), kArtist},
                 {plateKey(1, "status"), "None"},
                 {plateKey(1, "assign"), "None"},
                 {plateKey(0, "annotations"), std::to_string(annotated)},
                 {plateKey(1, "annotations"), ""},
                 {plateKey(0, "colour"), adjustment},
                 {plateKey(1, "colour"), kNoColourAdjustment},
                 {plateKey(0, "note"), kNote},
                 {plateKey(1, "note"), ""},
             };
             for (const auto& [key, value] : expected)
                 EXPECT_EQ(state[key], value) << key << "\n" << Text(state);
             const int code = EndWithCtrlQ(pid, m_Window);
             m_Window = 0;
             EXPECT_EQ(code, 0) << ReadText(Output());
         });
}

// Two plain-coloured sequences of their own, one a clip each, put on the sub by a start-up script
// (/file=): the player shows the first. No click anywhere: the keys go to the pane under the
// pointer from the start and after every switch between the player and the cut view, never to the
// timeline panel, whose keys apply only after a click in its lane. In the player F changes the
// zoom; in the cut view I and O set the loop to the hovered card's clip (the panel would take the
// clip under the play head).
TEST_F(ReviewSession, KeysGoToThePaneUnderThePointerAfterStartUpAndEverySwitch) {
    constexpr int kFrames = 12, kWidth = 360, kHeight = 360;
    const Rgb colours[2] = {{200, 60, 60}, {60, 60, 200}};
    // Whether a pixel shows clip c's colour: its own channel leads the others by far, which holds
    // on the player's picture and on the cards' thumbnails alike.
    auto shows = [&](int c, const Rgb& p) {
        const int own = c == 0 ? p[0] : p[2], other = c == 0 ? p[2] : p[0];
        return own > 120 && own > 2 * other && own > 2 * p[1];
    };
    std::string firsts[2];
    for (int c = 0; c < 2; ++c) {
        const std::string folder = m_Folder + (c == 0 ? "/media/red" : "/media/blue");
        fs::create_directories(folder);
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        for (size_t i = 0; i < rgb.size(); i += 3)
            for (size_t k = 0; k < 3; ++k)
                rgb[i + k] = uint8_t(colours[c][k]);
        for (int n = 0; n < kFrames; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/shot.%04d.png", n + 1);
            ASSERT_TRUE(WritePng(folder + name, rgb, kWidth, kHeight));
        }
        firsts[c] = folder + "/shot.0001.png";
    }
    const std::string setup = m_Folder + "/setup.lua";
    std::ofstream(setup) << "local proj = App():Project()\n"
                            "local sub = proj:SubGet()\n"
                            "local track = sub:TrackGet()\n"
                            "local at = 0\n"
                            "for _, first in ipairs({[["
                         << firsts[0] << "]], [[" << firsts[1]
                         << "]]}) do\n"
                            "    local item = proj:DropSequence(first)\n"
                            "    local clip = track:ItemInsert(item)\n"
                            "    at = at + item:Length()\n"
                            "    clip:OutPoint(at)\n"
                            "end\n"
                            "App():LoadPlayer(sub)\n";
    ASSERT_NO_FATAL_FAILURE(WriteSettings());
    const int pid = StartPallex({"/file=" + setup});
    ASSERT_GT(pid, 0);
    m_Window = WaitForWindow(pid);
    ASSERT_NE(m_Window, 0u);

    // The panes lie between the menu bar and the timeline panel; only their part of the window
    // counts.
    constexpr int kPaneBottom = 750;
    auto count = [&](int c, const Picture& q) {
        int n = 0;
        for (int y = 40; y < kPaneBottom; y += 4)
            for (int x = 0; x < q.width; x += 4)
                n += shows(c, q.At(x, y)) ? 1 : 0;
        return n;
    };
    State state;
    ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]) && MoveTo(kViewer[0] + 10, kViewer[1] + 10));
    ASSERT_TRUE(WaitForState(
        [](const State& s) {
            return s.count("clip1.out") && s.at("clip1.out") == std::to_string(2 * kFrames);
        },
        state))
        << Text(state);
    const int ranges[2][2] = {{std::atoi(state["clip0.in"].c_str()), std::atoi(state["clip0.out"].c_str())},
                              {std::atoi(state["clip1.in"].c_str()), std::atoi(state["clip1.out"].c_str())}};
    ASSERT_EQ(ranges[0][1], ranges[1][0]) << Text(state);

    // F over the player's picture changes its zoom: the square frame's area changes. The zoom
    // steps through modes of which two may look alike, so F is pressed up to three times.
    auto zoomsWithF = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
        Picture before;
        ASSERT_TRUE(WaitForPicture([&](const Picture& q) { return count(0, q) > 500; }, before))
            << "the player does not show the first clip";
        const int area = count(0, before);
        bool zoomed = false;
        for (int press = 0; press < 3 && !zoomed; ++press)
            zoomed = Press(
                "f", [&] { return std::abs(count(0, Peek()) - area) * 5 > area; }, 10s);
        Keep(std::string("keys_") + when, Peek());
        EXPECT_TRUE(zoomed) << "F did not change the player's zoom: the frame's area stayed about " << area;
    };
    // Over the card of the clip that does not hold the play head, I and O loop that clip.
    auto loopsTheHoveredCard = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(WaitForState([](const State& s) { return s.count("frame") > 0; }, state)) << Text(state);
        const int frame = std::atoi(state["frame"].c_str());
        const int c = frame >= ranges[0][0] && frame < ranges[0][1] ? 1 : 0;
        Picture grid;
        int cardX = -1, cardY = -1;
        WaitForPicture(
            [&](const Picture& q) {
                for (int y = 40; y < kPaneBottom && cardX < 0; y += 4)
                    for (int x = 0; x < q.width && cardX < 0; x += 4)
                        if (shows(c, q.At(x, y)) && shows(c, q.At(x + 8, y + 8)))
                            cardX = x + 8, cardY = y + 8;
                return cardX >= 0;
            },
            grid);
        Keep(std::string("keys_") + when, grid);
        ASSERT_GE(cardX, 0) << "no card of clip " << c;
        ASSERT_TRUE(MoveTo(cardX, cardY));
        const struct {
            const char* key;
            const char* field;
            int want;
        } presses[] = {{"i", "loopin", ranges[c][0]}, {"o", "loopout", ranges[c][1]}};
        for (const auto& press : presses) {
            bool set = false;
            for (int attempt = 0; attempt < 3 && !set; ++attempt)
                set =
                    Focus() && Xdotool({"key", press.key}) &&
                    WaitForState(
                        [&](const State& s) {
                            return s.count(press.field) && std::atoi(s.at(press.field).c_str()) == press.want;
                        },
                        state, 10s);
            EXPECT_TRUE(set) << press.key << " over the card of clip " << c << " (frames " << ranges[c][0]
                             << " to " << ranges[c][1] << ") with the play head at " << frame << "\n"
                             << Text(state);
        }
    };
    // A switch is pressed once: a key held down repeats, and a second Tab or Esc would switch back.
    auto switchWith = [&](const char* key) {
        const Picture before = Grab();
        ASSERT_TRUE(Press(
            key, [&] { return Differences(Peek(), before) > 1000; }, 30s))
            << key << " did not switch the view";
    };

    ASSERT_NO_FATAL_FAILURE(zoomsWithF("player_at_start"));
    ASSERT_NO_FATAL_FAILURE(switchWith("Tab"));
    ASSERT_NO_FATAL_FAILURE(loopsTheHoveredCard("cut_after_tab"));
    ASSERT_TRUE(MoveTo(kViewer[0], kViewer[1]));
    ASSERT_NO_FATAL_FAILURE(switchWith("Tab"));
    ASSERT_NO_FATAL_FAILURE(zoomsWithF("player_after_tab"));
    ASSERT_NO_FATAL_FAILURE(switchWith("Escape"));
    ASSERT_NO_FATAL_FAILURE(loopsTheHoveredCard("cut_after_escape"));
    EXPECT_EQ(EndWithCtrlQ(pid, m_Window), 0) << ReadText(Output());
    m_Window = 0;
}
