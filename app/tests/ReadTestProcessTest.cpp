// The disk read test as the program runs it: "Pallex /rtest=<folder>" started as a real process on
// the test display, with its data, profile and script-server folders pointed at the test's own.
#include "script/testing/PallexProcess.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ReadTestProcess : public servertest::PallexProcess {};

} // namespace

TEST_F(ReadTestProcess, ReadsTheImagesOfAFolderTreeAndEndsAfterItsWait) {
    // Ten images: six in the folder, four in a subfolder; a text file beside them.
    const std::string frames = m_Folder + "/frames";
    std::filesystem::create_directories(frames + "/sub");
    const std::vector<uint8_t> pixels(16 * 16 * 3, 200);
    for (int i = 0; i < 10; ++i) {
        const std::string path = frames + (i < 6 ? "/" : "/sub/") + "f" + std::to_string(i) + ".png";
        ASSERT_TRUE(WritePng(path, pixels, 16, 16));
    }
    std::ofstream(frames + "/notes.txt") << "not an image\n";

    const std::string output = Output();
    const auto start = std::chrono::steady_clock::now();
    const int pid = StartPallex({"/rtest=" + frames});
    ASSERT_GT(pid, 0);

    // While the program waits after the figures, it shows no window but the splash.
    ASSERT_TRUE(WaitFor([&] { return ReadText(output).find("\n---\n") != std::string::npos; },
                        std::chrono::seconds(60)))
        << ReadText(output);
    EXPECT_LE(ShownWindows(pid).size(), 1u);

    EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 0) << ReadText(Output());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    const std::string text = ReadText(output);
    std::string folder = frames;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_NE(text.find("Scanning folder '" + folder + "'\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" dir '" + folder + "\\sub\\'\n"), std::string::npos) << text;
    size_t dirLines = 0;
    for (size_t at = text.find(" dir '"); at != std::string::npos; at = text.find(" dir '", at + 1))
        ++dirLines;
    EXPECT_EQ(dirLines, 1u) << "one line per subfolder";
    EXPECT_NE(text.find("Files found 10\n"), std::string::npos) << "the text file does not count:\n" << text;
    const size_t end = text.rfind("\n---\nAverage ");
    ASSERT_NE(end, std::string::npos) << text;
    const std::string figures = text.substr(end + 13);
    double fps = -1, megabytes = -1;
    EXPECT_EQ(std::sscanf(figures.c_str(), "%lf FPS   MB/s %lf", &fps, &megabytes), 2) << figures;
    EXPECT_GT(fps, 0);
    EXPECT_EQ(text.find("Loading skin"), std::string::npos) << "the user interface never opens";
}
