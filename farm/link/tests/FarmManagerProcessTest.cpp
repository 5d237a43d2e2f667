// The built program in farm-manager mode against the fake farm manager program: the window shows
// the farm panel over the cut view with the fake's three jobs (active, crashed, completed) and two
// slaves (one in error), drawn with the default skin. Pixels are probed; the picture is kept as a
// PNG in the test's folder (no golden: its text pixels depend on the installed fonts).
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kWidth = 1200, kHeight = 900;

// The default skin's farm colours (0..1, as bytes truncated like the panel's fill).
Rgb Bytes(float r, float g, float b) {
    return {int(r * 255.0f + 0.5f), int(g * 255.0f + 0.5f), int(b * 255.0f + 0.5f)};
}
const Rgb kBack = Bytes(0.10f, 0.12f, 0.16f);
const Rgb kEdge = Bytes(0.55f, 0.60f, 0.70f);
const Rgb kText = Bytes(0.80f, 0.82f, 0.86f);
const Rgb kCrashed = Bytes(0.90f, 0.20f, 0.20f);    // "TextErrorHotColor", not under the pointer
const Rgb kCompleted = Bytes(0.30f, 0.75f, 0.35f);  // "TextCompletedHotColor"
const Rgb kSlaveError = Bytes(1.00f, 0.45f, 0.40f); // "TextErrorColor"

// Some pixel of the band of rows [top, bottom) and columns [left, right) lies near the colour.
bool HasColour(const Picture& p, int left, int top, int right, int bottom, const Rgb& colour) {
    for (int y = std::max(0, top); y < std::min(bottom, p.height); ++y)
        for (int x = std::max(0, left); x < std::min(right, p.width); ++x)
            if (Near(p.At(x, y), colour)) return true;
    return false;
}

class FarmManagerProcess : public servertest::PallexProcess {};

} // namespace

TEST_F(FarmManagerProcess, ShowsTheFakeFarmsJobsAndSlaves) {
    // The fake farm manager, its port read from its first line.
    const std::string portFile = m_Folder + "/fake_farm.txt";
    const int fake = StartTool(
        {"/bin/sh", "-c", "exec \"$1\" 90 >\"$0\" 2>&1", portFile, ProgramPath("fake_farm_server")});
    ASSERT_GT(fake, 0);
    std::string port;
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = ReadText(portFile);
        const size_t at = text.find("PORT=");
        const size_t end = text.find('\n', at);
        if (at == std::string::npos || end == std::string::npos) return false;
        port = text.substr(at + 5, end - at - 5);
        return true;
    }));

    // The farm folder with its farm file; the profile's configuration turns the mode on.
    const std::string farm = m_Folder + "/farm";
    std::filesystem::create_directories(farm);
    std::ofstream(farm + "/farm_config.cfg") << "SERVERIP=127.0.0.1:" << port << "\n";
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg")
        << "WINPOS=0,0," << kWidth << "," << kHeight << "\nFARMMANAGER=1\nPLXFARMPATH=" << farm << "/\n";

    const int pid = StartPallex();
    ASSERT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);
    Xdotool({"mousemove", "--sync", "1190", "890"}); // the pointer over no row

    // The panel lies about the middle: cx 600, cy 450 of the window's content.
    const int cx = kWidth / 2, cy = kHeight / 2;
    const int jobTop = cy - 104, slaveTop = cy + 25; // the lists' first rows, 15 pixels each
    Picture p;
    p.width = kWidth;
    p.height = kHeight;
    auto rowsShown = [&] {
        return HasColour(p, cx - 481, jobTop + 15, cx + 470, jobTop + 30, kCrashed) &&
               HasColour(p, cx - 481, slaveTop + 15, cx, slaveTop + 30, kSlaveError);
    };
    // The lists come from the farm client thread: grab until they show and the picture holds still.
    const bool shown = WaitFor(
        [&] {
            return GrabSettled([&] { return ShownRgb(window, p.width, p.height); }, p.width, p.height, p.rgb,
                               std::chrono::seconds(10)) &&
                   rowsShown();
        },
        std::chrono::seconds(40));
    const std::string png = (std::filesystem::current_path() / "farm_manager_window.png").string();
    if (!p.rgb.empty()) {
        EXPECT_TRUE(WritePng(png, p.rgb, p.width, p.height));
    }
    EXPECT_TRUE(shown) << "the farm's rows never showed; " << ReadText(Output());

    // The back colour outside the panel, the two header lines in the edge colour.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{cx - 560, cy}, std::pair{cx + 560, cy + 300}})
        EXPECT_TRUE(Near(p.At(x, y), kBack)) << x << ", " << y << ": " << Text(p.At(x, y));
    for (int y : {cy - 114, cy + 15})
        for (int x : {cx - 480, cx, cx + 480})
            EXPECT_TRUE(Near(p.At(x, y), kEdge)) << x << ", " << y << ": " << Text(p.At(x, y));
    // Each job row's text in its state's colour, and the slave in error in its own.
    EXPECT_TRUE(HasColour(p, cx - 481, jobTop, cx + 470, jobTop + 15, kText)) << "the active job";
    EXPECT_TRUE(HasColour(p, cx - 481, jobTop + 15, cx + 470, jobTop + 30, kCrashed)) << "the crashed job";
    EXPECT_TRUE(HasColour(p, cx - 481, jobTop + 30, cx + 470, jobTop + 45, kCompleted))
        << "the completed job";
    EXPECT_FALSE(HasColour(p, cx - 481, jobTop, cx + 470, jobTop + 15, kCrashed));
    EXPECT_TRUE(HasColour(p, cx - 481, slaveTop, cx, slaveTop + 15, kText)) << "the working slave";
    EXPECT_TRUE(HasColour(p, cx - 481, slaveTop + 15, cx, slaveTop + 30, kSlaveError))
        << "the slave in error";

    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
    const std::string output = ReadText(Output());
    for (const char* failure : {"ERROR", "FAILED", "connect() error", "Server not recognized"})
        EXPECT_EQ(output.find(failure), std::string::npos) << output;
    KillProcess(fake);
    Finish(fake);
}
