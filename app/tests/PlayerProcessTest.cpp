// The built program started as a real process with a generated image sequence on its command line:
// the sequence goes into a sub and plays in the player pane.
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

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
    // The sequence "shot.0001.png" .. "shot.0048.png" in a folder of the test's; the first name.
    std::string WriteSequence() {
        const std::string folder = m_Folder + "/plate";
        std::filesystem::create_directories(folder);
        for (int n = 0; n < kFrames; ++n) {
            std::vector<uint8_t> rgb(size_t(kFrameWidth) * kFrameHeight * 3);
            const Rgb c = FrameColor(n);
            for (size_t i = 0; i < rgb.size(); i += 3)
                for (int k = 0; k < 3; ++k)
                    rgb[i + size_t(k)] = uint8_t(c[size_t(k)]);
            char name[64];
            std::snprintf(name, sizeof name, "/shot.%04d.png", n + 1);
            EXPECT_TRUE(WritePng(folder + name, rgb, kFrameWidth, kFrameHeight));
        }
        return folder + "/shot.0001.png";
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
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg")
        << "WINPOS=0,0," << kWindowWidth << "," << kWindowHeight << "\nPLAYIMMEDIATELY=0\n";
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

    // Space plays: the frame moves on (polled until it has, no fixed pause).
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window)}));
    ASSERT_TRUE(Xdotool({"key", "space"}));
    int later = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            Picture q;
            q.width = p.width;
            q.height = p.height;
            q.rgb = ShownRgb(window, q.width, q.height);
            if (q.rgb.empty()) return false;
            later = ShownFrame(q).first;
            return ShownFrame(q).second > 1000 && later > 0;
        },
        std::chrono::seconds(40)))
        << later;

    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
}
