// The Loader files of a comp and the frames of a Saver still to render, on temporary folders whose
// file times are set here; the cancel flag; and a mutation loop over the readers and writers.
#include "farm/CompFiles.h"
#include "farm/CompWriters.h"

#include "script/testing/MutationLoop.h"
#include "farm/tests/CompTestSupport.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The global range is fixed at 0 to 1000 and differs from the render range, so a search that used
// the wrong one would mark other frames.
std::string Comp(int r1, int r2, const std::string& tools) {
    return "Composition {\n\tRenderRange = { " + std::to_string(r1) + ", " + std::to_string(r2) +
           ", },\n\tGlobalRange = { 0, 1000, },\n\tTools = {\n" + tools + "\t},\n}\n";
}

// File ages in these tests are offsets from this one moment, in seconds, which keeps the results
// independent of the clock and of how quickly the files are created.
constexpr int64_t kCompTime = 1700000000;

class MissingFramesTest : public ::testing::Test {
public:
    // A comp at kCompTime with its outputs in saver\ beside it.
    std::string WriteComp(const std::string& text) {
        // Writing sets the modification time to the present, so the time has to be set afterwards.
        // The same holds for Frame below.
        const std::string path = folder.Write("shot.comp", text);
        SetCompFileTime(path, kCompTime);
        return path;
    }
    // Calling this again for the same name gives the file a new time, which is how the movie test
    // turns a current output into an outdated one.
    void Frame(const std::string& name, int64_t time) {
        const std::string path = folder.Write("saver/" + name);
        SetCompFileTime(path, time);
    }
    // The flags of frames from .. to as a string of digits.
    static std::string Marks(const FrameFlags& flags, int from, int to) {
        // A 1 is a frame that needs no rendering and a 0 one that is missing or was not asked for.
        // Flags 1, 1, 0 from frame 0 read as "110".
        std::string out;
        for (int f = from; f <= to; ++f)
            out += char('0' + flags.Get(f));
        return out;
    }

    TempFolder folder;
};

TEST_F(MissingFramesTest, FrameFlagsGrowZeroFilled) {
    FrameFlags flags;
    EXPECT_EQ(flags.Get(5), 0);
    flags.Set(5, 1);
    // Setting frame 5 leaves a length of 15, so the length is the space held, not the number of
    // the last frame set plus one.
    EXPECT_EQ(flags.Length(), 15u);
    EXPECT_EQ(flags.Get(5), 1);
    EXPECT_EQ(flags.Get(4), 0);
    // A negative frame is ignored when set and reads as 0, as does a frame past the end, so
    // callers need no range check of their own.
    flags.Set(-3, 1);
    EXPECT_EQ(flags.Get(-3), 0);
    EXPECT_EQ(flags.Get(1000), 0);
}

TEST_F(MissingFramesTest, ImageOutputsTable) {
    // Both Savers write into the same folder, so only the prefix of a file name tells whose frame
    // it is. The render range is 2 to 8; asked-for frames outside it count as done.
    const std::string comp = WriteComp(Comp(2, 8,
                                            CompSaverTool("Saver1", "Comp:\\\\saver\\\\out_.tif") +
                                                CompSaverTool("Saver2", "Comp:\\\\saver\\\\b_.tif")));
    Frame("out_0002.tif", kCompTime + 10);
    Frame("OUT_3.tif", kCompTime + 20);                    // prefix case ignored
    Frame("out_0004.tif", kCompTime - 5);                  // older than the comp: missing
    Frame("out_0005.tif", kCompTime);                      // same second: missing
    Frame("out_0006.TIF", kCompTime + 10);                 // suffix case counts
    // Arithmetic that wraps at 64 bits would turn this number into 7 and mark frame 7, for which
    // there is no real file.
    Frame("out_18446744073709551623.tif", kCompTime + 10); // 2^64 + 7: read saturating
    Frame("out_99999999999999999999999999999999999.tif", kCompTime + 10);
    // Read as hexadecimal this would be frame 8. Together with the folder created below under that
    // frame's name, it checks that frame 8 stays missing for the first Saver.
    Frame("out_0x08.tif", kCompTime + 10);
    Frame("out_9.tif", kCompTime + 99); // outside the render range: not read
    Frame("b_0008.tif", kCompTime + 10);
    std::filesystem::create_directories(folder / "saver/out_0008.tif");
    struct Case {
        const char* what;
        int first, last, saver;
        const DateTime* comparison;
        std::string marks; // frames 0 .. 10
        int64_t newest;
    };
    const DateTime later = UtcDateTime(kCompTime + 15);
    // In the first row frames 0, 1, 9 and 10 lie outside the render range and 2 and 3 have newer
    // files, giving 11110000011. With the comparison time at +15, frame 2 at +10 drops out while
    // frame 3 at +20 stays. A Saver index of 7 gives the same result as index 0.
    const Case cases[] = {
        {"whole range", 0, 10, 0, nullptr, "11110000011", kCompTime + 20},
        {"comparison time", 0, 10, 0, &later, "11010000011", kCompTime + 20},
        {"no overlap", 9, 10, 0, nullptr, "00000000011", kCompTime},
        {"second saver", 0, 10, 1, nullptr, "11000000111", kCompTime + 10},
        {"index past the end", 0, 10, 7, nullptr, "11110000011", kCompTime + 20},
        {"part", 3, 5, 0, nullptr, "00010000000", kCompTime + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FrameFlags> flags;
        DateTime newest;
        // Flags and newest time are new for each row, so no mark or time can carry over from the
        // row before.
        ASSERT_TRUE(FindCompMissingFrames(comp.c_str(), c.first, c.last, flags, newest, c.comparison, c.saver,
                                          nullptr));
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(Marks(flags[0], 0, 10), c.marks);
        // The newest time never falls below the comparison time. Without a comparison it starts at
        // the comp's own time, which is what the row "no overlap" gets.
        const DateTime want = c.comparison && c.newest < kCompTime + 15 ? later : UtcDateTime(c.newest);
        // Two times are equal when neither is later than the other.
        EXPECT_FALSE(newest.IsLaterThan(want) || want.IsLaterThan(newest));
    }
}

// A movie is a single file for all frames, so the frames asked for are marked together or not at
// all, depending on whether the file is newer than the comp.
TEST_F(MissingFramesTest, MovieOutputs) {
    const std::string comp = WriteComp(Comp(0, 9, CompSaverTool("Saver1", "Comp:\\\\saver\\\\render.mov")));
    std::vector<FrameFlags> flags;
    DateTime newest;
    // Absent: nothing marked, the newest time is now.
    const DateTime before = UtcNow();
    ASSERT_TRUE(FindCompMissingFrames(comp.c_str(), 2, 4, flags, newest, nullptr, 0, nullptr));
    EXPECT_EQ(Marks(flags[0], 0, 6), "0000000");
    EXPECT_FALSE(before.IsLaterThan(newest));
    Frame("render.mov", kCompTime + 30);
    ASSERT_TRUE(FindCompMissingFrames(comp.c_str(), 2, 4, flags, newest, nullptr, 0, nullptr));
    EXPECT_EQ(Marks(flags[0], 0, 6), "0011100");
    EXPECT_TRUE(newest.IsLaterThan(UtcDateTime(kCompTime + 29)));
    // Now the file is older than the comp: its frames count as missing, and its time does not
    // raise the newest time above that of the comp.
    Frame("render.mov", kCompTime - 30);
    ASSERT_TRUE(FindCompMissingFrames(comp.c_str(), 2, 4, flags, newest, nullptr, 0, nullptr));
    EXPECT_EQ(Marks(flags[0], 0, 6), "0000000");
    EXPECT_FALSE(newest.IsLaterThan(UtcDateTime(kCompTime)));
}

TEST_F(MissingFramesTest, RefusedComps) {
    std::vector<FrameFlags> flags(2);
    DateTime newest;
    EXPECT_FALSE(
        FindCompMissingFrames((folder / "none.comp").c_str(), 0, 9, flags, newest, nullptr, 0, nullptr));
    const std::string noSaver = WriteComp(Comp(0, 9, ""));
    EXPECT_FALSE(FindCompMissingFrames(noSaver.c_str(), 0, 9, flags, newest, nullptr, 0, nullptr));
    // This comp has a Saver but no render range, the reverse of the one before: both are needed
    // for a search.
    const std::string noRange = folder.Write(
        "r.comp", "Composition { Tools = { " + CompSaverTool("Saver1", "Comp:\\\\o_.tif") + "} }");
    EXPECT_FALSE(FindCompMissingFrames(noRange.c_str(), 0, 9, flags, newest, nullptr, 0, nullptr));
    // A range of two billion frames would take 2 GB of marks.
    const std::string huge = WriteComp(Comp(0, 2000000000, CompSaverTool("Saver1", "Comp:\\\\o_.tif")));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FindCompMissingFrames(huge.c_str(), 0, 2000000000, flags, newest, nullptr, 0, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: "), std::string::npos);
    // The comp is still the one with two billion frames. What is bounded is the span asked for,
    // and 0 to kMaxCompFrameSpan - 1 is exactly the largest one accepted.
    EXPECT_TRUE(
        FindCompMissingFrames(huge.c_str(), 0, kMaxCompFrameSpan - 1, flags, newest, nullptr, 0, nullptr));
}

TEST_F(MissingFramesTest, CancelBeforeAndDuringAListing) {
    const std::string comp = WriteComp(Comp(0, 60000, CompSaverTool("Saver1", "Comp:\\\\saver\\\\out_.tif")));
    std::vector<FrameFlags> flags;
    DateTime newest;
    // The flag is already set here, so the search must answer false before the many files exist.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(FindCompMissingFrames(comp.c_str(), 0, 60000, flags, newest, nullptr, 0, &cancel));
    const std::string saver = folder.MakeFolder("saver");
    // The large number of files makes one listing take long enough for the flag to be set while it
    // runs.
    for (int i = 0; i < 50000; ++i)
        close(open((saver + "/out_" + std::to_string(i) + ".tif").c_str(), O_CREAT | O_WRONLY, 0644));
    cancel = false;
    // The search runs until a call answers false: the one running when the flag is set (or, on a
    // machine slow to set it, the next one) stops within its listing.
    std::atomic<bool> started{false};
    // A plain integer is enough: only the search thread changes it, and it is read here after the
    // join.
    int completed = 0;
    std::thread search([&] {
        started = true;
        while (completed < 1000 &&
               FindCompMissingFrames(comp.c_str(), 0, 60000, flags, newest, nullptr, 0, &cancel))
            ++completed;
    });
    // Waiting for the thread to run keeps the flag from being set before the search loop was
    // reached at all.
    while (!started)
        std::this_thread::yield();
    cancel = true;
    const auto begin = std::chrono::steady_clock::now();
    search.join();
    // Fewer than 1000 completed searches means the loop ended through a false answer and not
    // through its own limit.
    EXPECT_LT(completed, 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

// Files are listed in the order of the Loaders and of the clips within them. Clips of other tools,
// such as Blur1, are left out, and relative names are placed below the comp folder.
TEST_F(MissingFramesTest, LoaderFiles) {
    const std::string loaders =
        "\t\tLoader1 = Loader {\n\t\t\tClips = {\n\t\t\t\tClip {\n\t\t\t\t\tFilename = "
        "\"Comp:\\\\a\\\\a_0001.dpx\",\n"
        "\t\t\t\t},\n\t\t\t\tClip {\n\t\t\t\t\tFilename = "
        "\"\\\\abs\\\\b.mov\",\n\t\t\t\t},\n\t\t\t},\n\t\t},\n"
        "\t\tBlur1 = Blur { Clips = { Clip { Filename = \"no\" } } },\n"
        "\t\tLoader2 = Loader {\n\t\t\tClips = {\n\t\t\t\tClip {\n\t\t\t\t\tFilename = \"rel\\\\c.exr\",\n"
        "\t\t\t\t},\n\t\t\t},\n\t\t},\n";
    std::string text = Comp(0, 9, loaders + CompSaverTool("Saver1", "Comp:\\\\saver\\\\s_.tif"));
    // The nine characters of "Tools = {" are replaced to give the ordered() form of the table,
    // which the reader must accept as well.
    text.replace(text.find("Tools = {"), 9, "Tools = ordered() {");
    const std::string comp = WriteComp(text);
    const std::string base = InternalPath(folder.Path().c_str()) + "\\";
    std::vector<std::string> files;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadCompLoaderFiles(comp.c_str(), files));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(files, (std::vector<std::string>{base + "a\\a_0001.dpx", "\\abs\\b.mov", base + "rel\\c.exr"}));
    // The console shows the name as the comp has it, before "Comp:" is replaced, while the list
    // holds the resolved path.
    EXPECT_NE(console.find("    fname: 'Comp:\\a\\a_0001.dpx'\n"), std::string::npos);

    // A function call is refused: nothing listed, the comp was read.
    const std::string call = folder.Write(
        "call.comp",
        Comp(0, 9, "\t\tLoader1 = Loader { Clips = { Clip { Filename = os.getenv(\"HOME\") } } },\n"));
    // Emptied first, so an empty list afterwards can only mean that this call added nothing.
    files.clear();
    EXPECT_TRUE(ReadCompLoaderFiles(call.c_str(), files));
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(ReadCompLoaderFiles((folder / "none.comp").c_str(), files));
}

// ---- Damaged comps, through the readers and the writers ----

TEST(CompWritersMutation, DamagedCompsStayInTheirFolder) {
    // The comps lie in a separate folder, so the current folder stays empty unless some writer
    // used a relative name.
    TempCurrentFolder current; // a relative name must not land anywhere else
    TempFolder folder;
    const std::string custom =
        "\tCustomData = {\n\t\tPallex = {\n\t\t\tProject = \"p\",\n\t\t\tLocation = \"l\",\n"
        "\t\t\tChatPath = \"c\",\n\t\t\tAnnotationPath = \"a\",\n"
        "\t\t\tReferenceName = \"r\",\n\t\t},\n\t},\n";
    // Only the second seed has a CustomData table, so adding the reference information meets comps
    // with and without one.
    const std::vector<std::string> seeds = {
        Comp(0, 20,
             CompSaverTool("Saver1", "Comp:\\\\saver\\\\out_.tif") +
                 CompSaverTool("thumb", "Comp:\\\\t\\\\t.mov")),
        "Composition {\n\tRenderRange = { 0, 9, },\n" + custom +
            "\tTools = {\n\t\tLoader1 = Loader { Clips = { Clip { Filename = \"Comp:\\\\x_0001.dpx\", }, }, "
            "},\n" +
            CompSaverTool("Saver1", "Comp:\\\\s\\\\o_####.exr") + "\t},\n}\n",
    };
    std::vector<MutationBytes> fixtures;
    for (const std::string& seed : seeds)
        fixtures.emplace_back(seed.begin(), seed.end());
    const std::string path = folder / "m.comp";
    const CompProjectInfo project{"n", "\\p\\f.plxprj", "\\p\\c\\", "\\p\\a\\"};
    MutationLoopOptions options;
    options.name = "comp writers";
    options.count = 300;
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        {
            // The results are ignored on purpose, as a damaged comp may be accepted or refused.
            // The text for the last step is read after WriteCompSavers has run, so it reflects the
            // file as that call left it.
            QuietStdout quiet;
            std::vector<std::string> files;
            ReadCompLoaderFiles(path.c_str(), files);
            std::vector<FrameFlags> flags;
            DateTime newest;
            // Index 1 is past the end for the second seed, which has a single Saver, so mutants
            // also pass through the choice of a Saver that does not exist.
            FindCompMissingFrames(path.c_str(), 0, 30, flags, newest, nullptr, 1, nullptr);
            WriteCompSavers({path});
            std::string text;
            if (ReadCompText(path.c_str(), text)) AddCompReferenceInfo(path.c_str(), project, "r", text);
        }
        // Nothing written beside the process's current folder.
        ASSERT_TRUE(std::filesystem::is_empty(current.Path()));
    });
}

} // namespace
