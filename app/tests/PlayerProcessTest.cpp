// The built program started as a real process with generated image sequences: given on its command
// line, a sequence goes into a sub and plays in the player pane; scripts of the program's own kinds
// (a script file given with /file=, the farm-manager script of Ctrl+M) edit the project and drive
// the player, which draws what they leave.
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "script/util/LuaQuote.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace {

constexpr int kFrames = 48, kFrameWidth = 640, kFrameHeight = 360;
constexpr int kWindowWidth = 1200, kWindowHeight = 900;

// Frame n: a plain colour whose red channel counts the frames (green and blue stay put), so the
// frame on screen can be told from its pixels.
Rgb FrameColor(int n) {
    return {40 + n * 4, 160, 80};
}

// The frame whose colour is nearest to a probe; -1 when none is near.
int FrameOf(const Rgb& c) {
    for (int n = 0; n < kFrames; ++n)
        if (std::abs(c[0] - FrameColor(n)[0]) <= 2 && std::abs(c[1] - 160) <= 6 && std::abs(c[2] - 80) <= 6)
            return n;
    return -1;
}

class PlayerProcess : public servertest::PallexProcess {
protected:
    // The X pointer starts off the program's window (which lies at the screen's origin), wherever
    // an earlier test on this display left it: a view takes its keys only while the pointer is
    // over it, so each test brings the pointer where a user's would be.
    void SetUp() override {
        PallexProcess::SetUp();
        ASSERT_TRUE(Xdotool(
            {"mousemove", "--sync", std::to_string(kWindowWidth + 40), std::to_string(kWindowHeight + 40)}));
    }
    // The keyboard's focus to the window and the pointer over the player pane, in the middle of
    // the window, as a user has them to press the player's keys.
    bool PointAtPlayer(unsigned long window) {
        return Xdotool({"windowfocus", "--sync", std::to_string(window)}) &&
               Xdotool({"mousemove", "--sync", std::to_string(kWindowWidth / 2),
                        std::to_string(kWindowHeight / 2)});
    }
    // The sequence "shot.0001.png" .. "shot.0048.png" in a folder of the test's; the first name.
    std::string WriteSequence() { return WriteFrames("plate", kFrames, FrameColor); }
    // `count` frames "shot.NNNN.png" of the colours given, in the test's folder `name`; the first.
    std::string WriteFrames(const std::string& name, int count, Rgb (*color)(int)) {
        const std::string folder = m_Folder + "/" + name;
        std::filesystem::create_directories(folder);
        for (int n = 0; n < count; ++n) {
            std::vector<uint8_t> rgb(size_t(kFrameWidth) * kFrameHeight * 3);
            const Rgb c = color(n);
            for (size_t i = 0; i < rgb.size(); i += 3)
                for (int k = 0; k < 3; ++k)
                    rgb[i + size_t(k)] = uint8_t(c[size_t(k)]);
            char file[64];
            std::snprintf(file, sizeof file, "/shot.%04d.png", n + 1);
            EXPECT_TRUE(WritePng(folder + file, rgb, kFrameWidth, kFrameHeight));
        }
        return folder + "/shot.0001.png";
    }
    // The profile's configuration: the window's place and size, nothing played at once.
    void WriteProfile() {
        std::filesystem::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg")
            << "WINPOS=0,0," << kWindowWidth << "," << kWindowHeight << "\nPLAYIMMEDIATELY=0\n";
    }
    // Waits until the player pane shows frame 0 of the plate; the picture shown last.
    Picture WaitForFirstFrame(unsigned long window) {
        Picture p;
        const bool shown = WaitFor(
            [&] {
                p = Grab(window);
                return ShownFrame(p).second > 1000 && ShownFrame(p).first == 0;
            },
            std::chrono::seconds(40));
        EXPECT_TRUE(shown) << "frame 0 of the plate never showed in the player; the program's output:\n"
                           << ReadText(Output());
        return p;
    }
    // The size of the plate's picture on the screen: its longest runs of plate pixels across and
    // down through the middle of the pane.
    static std::pair<int, int> PictureSize(const Picture& p) {
        int width = 0, height = 0;
        for (int y = p.height / 3; y < p.height * 2 / 3; y += 16)
            for (int x = 0, run = 0; x < p.width; ++x) {
                run = FrameOf(p.At(x, y)) >= 0 ? run + 1 : 0;
                width = std::max(width, run);
            }
        for (int x = p.width / 3; x < p.width * 2 / 3; x += 16)
            for (int y = 0, run = 0; y < p.height; ++y) {
                run = FrameOf(p.At(x, y)) >= 0 ? run + 1 : 0;
                height = std::max(height, run);
            }
        return {width, height};
    }

    // Holds the keys down until the condition holds (30 s at most), then lets them go; whether it
    // came. The display's key repeat is off meanwhile, so that the program takes the keys as one
    // press however long it takes (Tab switches the pane over and back with each press).
    bool HoldUntil(const std::string& keys, const std::function<bool()>& condition) {
        return HoldKeysUntil(keys, condition, std::chrono::seconds(30));
    }

    // The main window as shown once it settled.
    Picture Grab(unsigned long window) {
        Picture p;
        p.width = kWindowWidth;
        p.height = kWindowHeight;
        GrabSettled([&] { return ShownRgb(window, p.width, p.height); }, p.width, p.height, p.rgb,
                    std::chrono::seconds(20));
        return p;
    }

    // The frame most probes of the picture show, and how many show it (0 when none shows a frame).
    static std::pair<int, int> ShownFrame(const Picture& p) {
        std::array<int, kFrames> votes{};
        for (int y = 0; y < p.height; y += 8)
            for (int x = 0; x < p.width; x += 8)
                if (int n = FrameOf(p.At(x, y)); n >= 0) ++votes[size_t(n)];
        const auto best = std::max_element(votes.begin(), votes.end());
        return {int(best - votes.begin()), *best};
    }
};

} // namespace

TEST_F(PlayerProcess, AnImageOnTheCommandLinePlaysInThePlayerPane) {
    WriteProfile();
    const std::string first = WriteSequence();

    const int pid = StartPallex({first});
    ASSERT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);

    // The first frame reaches the player pane, which fills the window above the timeline panel,
    // with the information line over it.
    Picture p;
    const bool shown = WaitFor(
        [&] {
            p = Grab(window);
            return ShownFrame(p).second > 1000;
        },
        std::chrono::seconds(40));
    WritePng((std::filesystem::current_path() / "pallex_player_loaded.png").string(), p.rgb, p.width,
             p.height);
    ASSERT_TRUE(shown) << ReadText(Output());
    EXPECT_EQ(ShownFrame(p).first, 0);
    for (const auto& [x, y] :
         {std::pair{300, 150}, {600, 450}, {1100, 700}}) // clear of the user bar at the left
        EXPECT_EQ(FrameOf(p.At(x, y)), 0) << x << " " << y << " " << Text(p.At(x, y));
    // The line's text ("640 x 360", "FPS: ...", "All") right of the middle, just below the menu
    // bar (23 rows), which at this width reaches under the line's place in the bar's band.
    int lit = 0;
    for (int y = 24; y < 48; ++y)
        for (int x = p.width / 2; x < p.width; ++x)
            if (p.At(x, y)[0] > 100 && p.At(x, y)[1] > 100 && p.At(x, y)[2] > 100) ++lit;
    EXPECT_GT(lit, 50);

    // Space over the player plays: the frame moves on (polled until it has, no fixed pause).
    ASSERT_TRUE(PointAtPlayer(window));
    ASSERT_TRUE(Xdotool({"key", "space"}));
    int later = 0;
    Picture q;
    q.width = p.width;
    q.height = p.height;
    const bool played = WaitFor(
        [&] {
            q.rgb = ShownRgb(window, q.width, q.height);
            if (q.rgb.empty()) return false;
            later = ShownFrame(q).first;
            return ShownFrame(q).second > 1000 && later > 0;
        },
        std::chrono::seconds(40));
    if (!played && !q.rgb.empty())
        WritePng((std::filesystem::current_path() / "pallex_player_not_played.png").string(), q.rgb, q.width,
                 q.height);
    EXPECT_TRUE(played) << "Space did not play: the frame stays at " << later << "; the program's output:\n"
                        << ReadText(Output());

    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
}

namespace {

// Made by the script file of the deletion test: ShotA (the plate) and ShotB (four frames of
// another colour); a sub "Reel" whose track shows ShotA, ShotB twice and the sub "Inner", which
// shows ShotA; a sub "Alone" that shows ShotA and that nothing shows. Then the one deletion asked
// (`target`), every clip's versions read before and after it, and Reel loaded into the player.
// The file `result` gets the readings and whether the target is still there.
constexpr const char kDeletionScript[] = R"lua(
local p = App():Project()
local function drop(file, name)
  local item = assert(p:DropSequence(file), 'nothing made of ' .. file)
  item:Name(name)
  return item
end
local shotA, shotB = drop(plateA, 'ShotA'), drop(plateB, 'ShotB')
local reel = assert(p:SubCreate('Reel'), 'no sub made')
local main = assert(reel:TrackCreate('Main'), 'no track made')
main:ItemInsert(shotA)
main:ItemInsert(shotB)
main:ItemInsert(shotB)
local inner = p:SubCreate('Inner')
inner:TrackCreate('T'):ItemInsert(shotA)
main:ItemInsert(inner)
p:SubCreate('Alone'):TrackCreate('T'):ItemInsert(shotA)
local function versions()
  local seen = ''
  for s = 0, p:SubCount() - 1 do
    local sub = p:SubGet(s)
    for ti = 0, sub:TrackCount() - 1 do
      local t = sub:TrackGet(ti)
      for c = 0, t:ClipCount() - 1 do
        local clip = t:ClipGet(c)
        for v = 0, clip:VersionCount() - 1 do
          local item = clip:VersionGet(v)
          seen = seen .. sub:Name() .. ':' .. c .. '.' .. v .. '=' .. (item and item:Name() or '-') .. '/' ..
                 (item and item:Length() or 0) .. ' '
        end
      end
    end
  end
  return seen
end
local before = versions()
p:SubDelete(target)
local after = versions()
App():LoadPlayer(reel)
local file = assert(io.open(result .. '.part', 'w'))
file:write(before, '\n', after, '\n', tostring(p:ItemGet(target) ~= nil), '\n')
file:close()
assert(os.rename(result .. '.part', result))
)lua";

Rgb OtherColor(int) {
    return {200, 40, 200};
}

} // namespace

// Deleting an item or sub that another sub shows is refused with a message naming a sub that shows
// it; one that only its own graphs use goes. After each deletion every clip's versions read as
// before (less the sub that went), and the player draws Reel, whose first clip shows the plate:
// nothing reads or draws what a deletion freed (under the sanitizer build a use after free ends
// the program with a report).
TEST_F(PlayerProcess, DeletingWhatAnotherSubShowsIsRefusedAndThePlayerStillDrawsIt) {
    WriteProfile();
    const std::string plateA = WriteSequence();
    const std::string plateB = WriteFrames("other", 4, OtherColor);
    struct Case {
        const char* what;
        const char* target;
        const char* users; // the subs the refusal may name; null: the deletion goes through
    } cases[] = {
        {"an item shown by a clip of another sub", "ShotA", "Reel|Inner|Alone"},
        {"a sub nested in another sub", "Inner", "Reel"},
        {"an item shown twice in one track", "ShotB", "Reel"},
        {"a sub that only its own graphs use", "Alone", nullptr},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string result = m_Folder + "/deleted_" + each.target + ".txt";
        const std::string script = m_Folder + "/delete_" + each.target + ".lua";
        std::ofstream(script) << "plateA = " << LuaQuoteString(plateA)
                              << "\nplateB = " << LuaQuoteString(plateB)
                              << "\ntarget = " << LuaQuoteString(each.target)
                              << "\nresult = " << LuaQuoteString(result) << "\n"
                              << kDeletionScript;
        const int pid = StartPallex({"/file=" + script});
        ASSERT_GT(pid, 0);
        const unsigned long window = WaitForWindow(pid);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(result); }, std::chrono::seconds(60)))
            << "the script did not finish; the program's output:\n"
            << ReadText(Output());
        std::istringstream lines(ReadText(result));
        std::string before, after, kept;
        std::getline(lines, before);
        std::getline(lines, after);
        std::getline(lines, kept);
        EXPECT_NE(before.find("Reel:3.0=Inner/"), std::string::npos) << before;
        EXPECT_EQ(after.find("=-/"), std::string::npos) << after;
        if (each.users) {
            EXPECT_EQ(kept, "true");
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(kept, "false");
            EXPECT_EQ(after,
                      std::regex_replace(before, std::regex(std::string(each.target) + ":[^ ]* "), ""));
        }

        // The player draws Reel: its first clip is the plate's first frame.
        const Picture p = WaitForFirstFrame(window);
        EXPECT_EQ(FrameOf(p.At(kWindowWidth / 2, kWindowHeight / 2)), 0);
        EXPECT_EQ(EndWithCtrlQ(pid, window), 0);
        const std::string output = ReadText(Output());
        if (each.users)
            EXPECT_TRUE(std::regex_search(
                output, std::regex(std::string("ERROR: Item in use by sub '(") + each.users + ")'")))
                << output;
        else
            EXPECT_EQ(output.find("ERROR: Item in use"), std::string::npos) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }
}

// With a profile that holds nothing but the window's place, Ctrl+M in the cut view runs the
// farm-manager script of the setting's default, "Scripts:FarmOpenManager.lua", from the profile's
// script folder. The script reaches the player through the project's PlayerControl and fits the
// viewer to the pane: back in the player, the plate, which filled the whole pane at the start, is
// drawn whole, as wide as the pane and with its own proportions.
TEST_F(PlayerProcess, CtrlMRunsTheProfilesFarmScriptWhosePlayerControlZoomsThePlayer) {
    WriteProfile();
    const std::string first = WriteSequence();
    const std::string marker = m_Folder + "/farm_script_ran.txt";
    const std::string folder = m_Folder + "/profiles/default/Scripts/Pallex";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/FarmOpenManager.lua")
        << "local pc = App().ActiveProject:PlayerControl()\n"
           "pc:ZoomFit()\n"
           "local file = assert(io.open("
        << LuaQuoteString(marker + ".part") << ", 'w'))\nfile:write(tostring(pc.StereoMode))\nfile:close()\n"
        << "assert(os.rename(" << LuaQuoteString(marker + ".part") << ", " << LuaQuoteString(marker)
        << "))\n";

    const int pid = StartPallex({first});
    ASSERT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);
    const Picture shown = WaitForFirstFrame(window);
    const auto [startWidth, startHeight] = PictureSize(shown);
    EXPECT_GT(startHeight, startWidth * kFrameHeight / kFrameWidth + 20)
        << "the start shows a part of the plate";
    // The cut view's cards show the plate too, far smaller.
    const int wholePane = ShownFrame(shown).second;

    // Tab to the cut view, then Ctrl+M, each held (the main loop polls the keys) until it acted.
    ASSERT_TRUE(PointAtPlayer(window));
    ASSERT_TRUE(HoldUntil("Tab", [&] { return ShownFrame(Grab(window)).second < wholePane / 2; }))
        << "the cut view did not replace the player";
    ASSERT_TRUE(HoldUntil("ctrl+m", [&] { return std::filesystem::exists(marker); }))
        << "the farm-manager script did not run; the program's output:\n"
        << ReadText(Output());
    EXPECT_EQ(ReadText(marker), "1"); // the player's stereo display mode, read through the same object

    // Back in the player the zoom is the script's.
    std::pair<int, int> size;
    ASSERT_TRUE(HoldUntil("Tab", [&] { return ShownFrame(Grab(window)).second > wholePane / 2; }))
        << "the player did not come back";
    EXPECT_TRUE(WaitFor(
        [&, startWidth = startWidth] {
            size = PictureSize(Grab(window));
            return size.first == startWidth &&
                   std::abs(size.second - size.first * kFrameHeight / kFrameWidth) <= 2;
        },
        std::chrono::seconds(30)))
        << "the plate is " << size.first << " x " << size.second << " pixels; at the start " << startWidth
        << " x " << startHeight;
    EXPECT_EQ(EndWithCtrlQ(pid, window), 0);
    const std::string output = ReadText(Output());
    EXPECT_EQ(output.find("unexpanded path prefix"), std::string::npos) << output;
}
