// The built program given bad input on its command line: a project whose media is gone, a
// sequence with a damaged frame, a project file of a newer version. It says what is wrong on its
// console and in its window, keeps answering (Ctrl+Q ends it with exit code 0), and writes over
// no project file.
#include "media/formats/tests/HalfFrameFile.h"
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/core/ScriptVal.h"
#include "script/testing/ScreenPicture.h"
#include "script/util/Spawn.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWindowWidth = 1000, kWindowHeight = 700;

// A 10-bit DPX frame of one grey level through the program's writer (half-float RGBA, the form
// the DPX writer takes).
bool WriteDpx(const std::string& path, uint32_t width, uint32_t height, uint8_t level) {
    // About level / 512 as a half.
    const uint16_t half = uint16_t(((0x34 + (level >> 6)) << 8) | uint8_t(level << 2));
    const std::vector<uint16_t> pixels(size_t(width) * height * 4, half);
    return WriteHalfFrameFile(path, pixels.data(), width, height);
}

// The sequence folder/shot.0001.dpx .. shot.<count>.dpx; the first name.
std::string WriteDpxSequence(const std::string& folder, int count) {
    fs::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/shot.%04d.dpx", n);
        EXPECT_TRUE(WriteDpx(folder + name, 320, 180, uint8_t(100 + n)));
    }
    return folder + "/shot.0001.dpx";
}

struct FileState {
    std::string bytes;
    ino_t inode = 0;
};
FileState StateOf(const std::string& path) {
    struct stat status {};
    return {ReadText(path), stat(path.c_str(), &status) == 0 ? status.st_ino : 0};
}

class BadInputProcess : public servertest::PallexProcess {
protected:
    void SetUp() override {
        PallexProcess::SetUp();
        fs::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg")
            << "WINPOS=0,0," << kWindowWidth << "," << kWindowHeight << "\nPLAYIMMEDIATELY=0\n";
    }

    // A project file as Lua text (the form the loader reads besides the document, with the same
    // calls the document's reader makes): the frames of the pattern as item "plate" in sub "edit",
    // track "Main", one clip.
    std::string WriteProject(const std::string& path, const std::string& pattern) {
        std::ofstream(path) << "-- Pallex project --\n-- Project file version: '3.01' --\n"
                               "proj = App():Project()\n"
                               "plate = proj:DropPattern( "
                            << LuaQuoteString(InternalPath(pattern.c_str()))
                            << " )\n"
                               "plate:Name( \"plate\" )\n"
                               "sub = proj:SubCreate( \"edit\" )\n"
                               "track = sub:TrackCreate( \"Main\" )\n"
                               "clip = track:ItemInsert( plate )\n";
        return path;
    }

    // Starts the program with the arguments, waits until its window shows a settled picture
    // (kept as a PNG file named after the case in the test's folder), ends it with Ctrl+Q and
    // answers its whole output; the picture in `shown`.
    // until, when given, must hold for the shown picture: what the program shows after the first
    // passes (a message box) may come after the picture first settled, so it is grabbed again
    // until it does (30 s at most).
    std::string RunAndEnd(const std::vector<std::string>& args, const char* name, Picture& shown,
                          const std::function<bool(const Picture&)>& until = nullptr) {
        const int pid = StartPallex(args);
        EXPECT_GT(pid, 0);
        const unsigned long window = WaitForWindow(pid);
        if (window == 0) return ReadText(Output());
        shown.width = kWindowWidth;
        shown.height = kWindowHeight;
        // The loading and the frame reads happen in the first passes: a picture that stays is one
        // drawn after them.
        const bool settled = GrabSettled([&] { return ShownRgb(window, shown.width, shown.height); },
                                         shown.width, shown.height, shown.rgb, std::chrono::seconds(30));
        if (settled && until)
            WaitFor(
                [&] {
                    std::vector<uint8_t> again = ShownRgb(window, shown.width, shown.height);
                    if (!again.empty()) shown.rgb = std::move(again);
                    return until(shown);
                },
                std::chrono::seconds(30));
        if (!shown.rgb.empty())
            WritePng((fs::current_path() / (std::string("pallex_bad_input_") + name + ".png")).string(),
                     shown.rgb, shown.width, shown.height);
        EXPECT_TRUE(settled) << name;
        // The window still answers: Ctrl+Q ends the program normally.
        EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
        return ReadText(Output());
    }
};

// A colour of the default skin file beside the program, by its dotted key, in 0..255.
Rgb SkinColour(const char* key) {
    const std::string text = ReadText(ProgramPath("system/skins/default/pallex.skin"));
    ScriptVal skin;
    char error[256] = "";
    EXPECT_TRUE(skin.FromTextByName(text.c_str(), "Skin", error, sizeof error, false)) << error;
    const ScriptVal* colour = skin.FindKeyNestConst(key);
    if (!colour || !colour->IsTable()) {
        ADD_FAILURE() << "no skin colour " << key;
        return {-100, -100, -100};
    }
    Rgb rgb;
    for (int i = 0; i < 3; ++i)
        rgb[size_t(i)] = int(colour->FindKeyConst(i + 1).ToNumber() * 255.0 + 0.5);
    return rgb;
}

// Pixels of the picture that are near the colour.
int CountNear(const Picture& p, const Rgb& colour) {
    int count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            count += Near(p.At(x, y), colour) ? 1 : 0;
    return count;
}

// Light pixels (every channel 170 or more) around the middle of the shown sub's card: the card's
// "Missing" (the card of the sub's one clip, centred in the cut view's row 0 at this window size:
// its rectangle is (648, 378) to (842, 522), the text centred 3 pixels below its middle). The card
// is dark without a picture, and its other texts lie at its edges.
int MissingInk(const Picture& p) {
    int count = 0;
    for (int y = 438; y < 464; ++y)
        for (int x = 705; x < 785; ++x) {
            const Rgb c = p.At(x, y);
            count += std::min({c[0], c[1], c[2]}) >= 170 ? 1 : 0;
        }
    return count;
}

} // namespace

// The media of a saved project was removed: the project opens, the missing frames are named on
// the console, the card says "Missing", and the project file stays as it was.
TEST_F(BadInputProcess, AProjectWhoseMediaIsGoneOpensAndNamesTheMissingFiles) {
    const std::string project = WriteProject(m_Folder + "/gone.plxprj", m_Folder + "/gone/shot.1-6#.dpx");
    const FileState before = StateOf(project);

    Picture shown;
    const auto missingShown = [](const Picture& p) { return MissingInk(p) > 40; };
    const std::string output = RunAndEnd({project}, "missing_media", shown, missingShown);

    EXPECT_NE(output.find("ERROR: Cannot read image file "), std::string::npos) << output;
    EXPECT_NE(output.find("shot.0001.dpx. No such file or directory"), std::string::npos) << output;
    EXPECT_TRUE(missingShown(shown)) << MissingInk(shown) << " light pixels where the card says Missing";
    const FileState after = StateOf(project);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.inode, before.inode);
}

// A frame of the sequence was cut short: the sequence loads and plays as far as it can, the
// damaged frame is reported and the program goes on.
TEST_F(BadInputProcess, ATruncatedFrameIsReportedAndTheProgramGoesOn) {
    const std::string first = WriteDpxSequence(m_Folder + "/plate", 6);
    // The frame shown first loses the second half of its pixels.
    fs::resize_file(first, fs::file_size(first) / 2);

    Picture shown;
    const std::string output = RunAndEnd({first}, "truncated_frame", shown);

    EXPECT_NE(output.find("WARNING: Weird .dpx file, dimension bigger than filesize"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
}

// The same damaged frame as the first frame of a project's clip: the cut view's card says
// "Missing" (an image given alone opens the player, which has no card).
TEST_F(BadInputProcess, AClipWhoseFrameIsCutShortSaysMissingOnItsCard) {
    const std::string first = WriteDpxSequence(m_Folder + "/cut", 6);
    fs::resize_file(first, fs::file_size(first) / 2);
    const std::string project = WriteProject(m_Folder + "/cut.plxprj", m_Folder + "/cut/shot.1-6#.dpx");

    Picture shown;
    const auto missingShown = [](const Picture& p) { return MissingInk(p) > 40; };
    const std::string output = RunAndEnd({project}, "truncated_clip", shown, missingShown);

    EXPECT_NE(output.find("WARNING: Weird .dpx file, dimension bigger than filesize"), std::string::npos)
        << output;
    EXPECT_TRUE(missingShown(shown)) << MissingInk(shown) << " light pixels where the card says Missing";
}

// A project file written by a newer version is refused before anything of it runs: the console
// and the window say so, and the file is neither rewritten nor replaced.
TEST_F(BadInputProcess, AProjectFileOfANewerVersionIsRefusedAndKeptByteForByte) {
    const std::string project = m_Folder + "/future.plxprj";
    std::ofstream(project)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<PlxProj Build=\"Dec 16 2030\" Version=\"9.50\" Name=\"future\" AudioLock=\"0\">\n"
           "  <Format FPS=\"24.0000\" Width=\"1920\" Height=\"1080\" FrameHold=\"1\" "
           "HoldPrevious=\"0\"/>\n"
           "  <Subs><Sub Name=\"edit\"><Tracks><Track Name=\"Main\"/></Tracks></Sub></Subs>\n"
           "</PlxProj>\n";
    const FileState before = StateOf(project);

    // The message box darkens the whole cut pane: its clear colour shows at half.
    const Rgb clear = SkinColour("App.ClearColor");
    const Rgb darkened = {clear[0] / 2, clear[1] / 2, clear[2] / 2};
    const auto boxShown = [&](const Picture& p) {
        return CountNear(p, darkened) > kWindowWidth * kWindowHeight / 4;
    };

    Picture shown;
    const std::string output = RunAndEnd({project}, "newer_version", shown, boxShown);

    EXPECT_NE(output.find("project file version '9.50' newer than expected '3.01'"), std::string::npos)
        << output;
    EXPECT_NE(output.find("ERROR: loading the project \"" + project +
                          "\" given on the command line failed: no project was opened"),
              std::string::npos)
        << output;
    EXPECT_TRUE(boxShown(shown)) << CountNear(shown, darkened) << " darkened pixels";
    const FileState after = StateOf(project);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_FALSE(fs::exists(m_Folder + "/future.data/history"));
}
