// The built program killed with SIGKILL while it saves a project: the next start opens the
// project whole, as it stood either before or after the save, whatever moment the kill hit. Each
// run is started on the project file by a start-up script (/file=) that loads it for edit,
// writes a listing of every sub, track, clip, version and item with their values, changes the
// project (it swaps between two fixed states A and B), and starts the save.
#include "script/testing/PallexProcess.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The start-up script: its parameters are set above this text. The project is loaded and shown
// for edit (showing it with a lock reads it again, so the shown project is asked for anew). Every
// value of the model that the Lua tables read goes into the listing, one line per object.
const char kRunScript[] = R"lua(
local function write(path, text)
    local file = assert(io.open(path, "w"))
    file:write(text)
    file:close()
end

local loaded = App():ProjectLoad(projectFile, "EDITLOCK")
assert(loaded, "the project did not load")
App():ProjectActivate(loaded, "EDITLOCK")
local proj = App():Project()

local function listing()
    local lines = {}
    local function add(...)
        local parts = {}
        for i = 1, select("#", ...) do
            parts[#parts + 1] = tostring((select(i, ...)))
        end
        lines[#lines + 1] = table.concat(parts, " ")
    end
    add("project", proj:Name(), proj:FPS(), proj:Width(), proj:Height(), proj:FrameHold())
    -- ItemGet clamps its index: the list ends where the last item comes again.
    local last
    for i = 0, 100000 do
        local item = proj:ItemGet(i)
        if not item or item:Name() == last then break end
        last = item:Name()
        add("item", item:Name(), item:UUID(), item:Length(), item:Filename())
    end
    for s = 0, proj:SubCount() - 1 do
        local sub = proj:SubGet(s)
        add("sub", sub:Name(), sub:UUID(), sub:Length())
        for t = 0, sub:TrackCount() - 1 do
            local track = sub:TrackGet(t)
            add(" track", track:Name(), track:UUID(), track:Length())
            for c = 0, track:ClipCount() - 1 do
                local clip = track:ClipGet(c)
                add("  clip", clip:UUID(), clip:InPoint(), clip:OutPoint(), clip:Length(), clip:Status())
                for v = 0, clip:VersionCount() - 1 do
                    local item = clip:VersionGet(v)
                    add("   version", v, clip:VersionUUID(v), item and item:Name() or "-",
                        clip:VersionInPoint(v), clip:VersionUserFrame(v), clip:VersionStatus(v),
                        clip:VersionAssign(v))
                end
            end
        end
    end
    return table.concat(lines, "\n") .. "\n"
end

-- State A: the sequence as item "plate"; sub "edit" with track "Main" of three clips of it; sub
-- "alt" with an empty track.
local function build()
    local plate = proj:DropSequence(firstFrame)
    assert(plate, "the sequence was not taken")
    plate:Name("plate")
    plate:UUID("item-plate")
    local edit = proj:SubCreate("edit")
    edit:UUID("sub-edit")
    local main = edit:TrackCreate("Main")
    main:UUID("trk-main")
    for n = 1, 3 do
        local clip = main:ItemInsert(plate)
        clip:UUID("clip-" .. n)
        clip:VersionUUID(0, "ver-" .. n)
        clip:OutPoint(clip:InPoint() + 10 + n)
    end
    local alt = proj:SubCreate("alt")
    alt:UUID("sub-alt")
    alt:TrackCreate("Main"):UUID("trk-alt")
end

-- A to B: a track "Extra" with a clip in "edit", a sub "more", the last clip of "Main" longer.
-- B to A takes them back.
local function swap()
    local edit = proj:SubGet("edit")
    local main = edit:TrackGet("Main")
    local last = main:ClipGet(main:ClipCount() - 1)
    if proj:SubGet("more") then
        edit:TrackDelete("Extra")
        proj:SubDelete("more")
        last:OutPoint(last:InPoint() + 13)
    else
        local extra = edit:TrackCreate("Extra")
        extra:UUID("trk-extra")
        local clip = extra:ItemInsert(proj:ItemGet("plate"))
        clip:UUID("clip-extra")
        clip:VersionUUID(0, "ver-extra")
        clip:OutPoint(clip:InPoint() + 5)
        local more = proj:SubCreate("more")
        more:UUID("sub-more")
        more:TrackCreate("T"):UUID("trk-more")
        last:OutPoint(last:InPoint() + 20)
    end
end

write(listingFile, listing())
if mode ~= "list" then
    if mode == "build" then build() else swap() end
    proj:NeedsSaving(true)
    write(markerFile, "changed")
    -- The test chooses the moment of the save: it makes the go file.
    if waitForGo then
        while true do
            local file = io.open(goFile, "r")
            if file then file:close() break end
        end
    end
    -- Showing the project again writes the changed open projects.
    App():ProjectActivate(proj, "EDITLOCK")
end
write(markerFile .. ".done", "saving")
)lua";

// Where a kill lands, measured from an event of the save.
enum class KillAt {
    BeforeSave,  // while the script waits for the go file: no save has begun
    FromGo,      // a delay after the go file: anywhere in the save
    OnTemporary, // when the save's temporary file shows: within the atomic write
    AfterRename, // when the project file has been replaced: the backups follow
};

const char* KillAtText(KillAt at) {
    switch (at) {
    case KillAt::BeforeSave:
        return "before the save";
    case KillAt::FromGo:
        return "after the go";
    case KillAt::OnTemporary:
        return "on the temporary";
    case KillAt::AfterRename:
        return "after the rename";
    }
    return "?";
}

class SaveKillProcess : public servertest::PallexProcess {
protected:
    void SetUp() override {
        PallexProcess::SetUp();
        fs::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
        m_Show = m_Folder + "/show";
        m_Project = m_Show + "/kill.plxprj";
        fs::create_directories(m_Show);
        const std::string plate = m_Folder + "/plate";
        fs::create_directories(plate);
        for (int n = 1; n <= 12; ++n) {
            std::vector<uint8_t> rgb(64 * 36 * 3, uint8_t(n * 20));
            char name[32];
            std::snprintf(name, sizeof name, "/shot.%04d.png", n);
            ASSERT_TRUE(WritePng(plate + name, rgb, 64, 36));
        }
        m_FirstFrame = plate + "/shot.0001.png";
        // A project file as Lua text with nothing in it: the first run builds the model and the
        // program writes its document.
        std::ofstream(m_Project) << "-- Pallex project --\n-- Project file version: '3.01' --\n"
                                    "proj = App():Project()\n";
    }

    std::string Marker() const { return m_Folder + "/changed.txt"; }
    std::string Go() const { return m_Folder + "/go.txt"; }
    std::string Listing() const { return m_Folder + "/listing.txt"; }

    // Writes the start-up script for a run and starts the program on it; its pid.
    int StartRun(const char* mode, bool waitForGo) {
        for (const std::string& file : {Marker(), Marker() + ".done", Go(), Listing()})
            fs::remove(file);
        const std::string script = m_Folder + "/run.lua";
        std::ofstream(script) << "projectFile = " << LuaQuoteString(InternalPath(m_Project.c_str())) << "\n"
                              << "firstFrame = " << LuaQuoteString(InternalPath(m_FirstFrame.c_str())) << "\n"
                              << "listingFile = " << LuaQuoteString(Listing()) << "\n"
                              << "markerFile = " << LuaQuoteString(Marker()) << "\n"
                              << "goFile = " << LuaQuoteString(Go()) << "\n"
                              << "mode = " << LuaQuoteString(mode) << "\n"
                              << "waitForGo = " << (waitForGo ? "true" : "false") << "\n"
                              << kRunScript;
        return StartPallex({"/file=" + script});
    }

    // A run ended as a user ends it, once its script has started the save; the listing it wrote
    // (of the project as loaded).
    std::string CleanRun(const char* mode) {
        const int pid = StartRun(mode, false);
        EXPECT_GT(pid, 0);
        const unsigned long window = WaitForWindow(pid);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(Marker() + ".done"); }, std::chrono::seconds(60)))
            << ReadText(Output());
        EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
        const std::string output = ReadText(Output());
        EXPECT_EQ(output.find("project locked"), std::string::npos) << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        return ReadText(Listing());
    }

    // The inode of the project file (0 when it is missing): a save replaces the file by rename.
    ino_t ProjectInode() const {
        struct stat status {};
        return stat(m_Project.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // The names of the save temporaries beside the project file.
    std::set<std::string> Temporaries() const {
        std::set<std::string> names;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_Show, error))
            if (entry.path().filename().string().rfind(".kill.plxprj.save-", 0) == 0)
                names.insert(entry.path().filename().string());
        return names;
    }

    // Polls often: the atomic write lasts a few milliseconds.
    template <class Predicate>
    static bool WaitClosely(Predicate&& predicate, std::chrono::milliseconds limit) {
        const Clock::time_point end = WaitEnd(limit);
        while (!predicate()) {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    std::string m_Show, m_Project, m_FirstFrame;
};

} // namespace

TEST_F(SaveKillProcess, AKilledSaveLeavesTheOldOrTheNewProjectWhole) {
    CleanRun("build");
    const std::string stateA = CleanRun("swap");
    ASSERT_NE(stateA.find("item plate item-plate 12"), std::string::npos) << stateA;
    ASSERT_NE(stateA.find("\n track Main trk-alt"), std::string::npos) << stateA;
    ASSERT_EQ(stateA.find("sub more"), std::string::npos) << stateA;

    // The kill moments: each run takes one of the four events in turn, and a delay after it from
    // a fixed seed, so the same moments come in every run of the test.
    std::mt19937 moments(20261216);
    constexpr int kRuns = 24;
    std::string stateB;
    std::string before; // the listing of the project as the last killed run loaded it
    KillAt lastAt = KillAt::BeforeSave;
    int lastDelay = 0;
    int kept = 0, replaced = 0;
    for (int run = 0; run <= kRuns; ++run) {
        const bool final = run == kRuns;
        const KillAt at = static_cast<KillAt>(run % 4);
        const int delayMs = at == KillAt::BeforeSave    ? int(moments() % 50)
                            : at == KillAt::FromGo      ? int(moments() % 80)
                            : at == KillAt::OnTemporary ? int(moments() % 3)
                                                        : int(moments() % 200);
        const ino_t inodeBefore = ProjectInode();
        const std::set<std::string> oldTemporaries = Temporaries();

        const int pid = StartRun(final ? "list" : "swap", !final);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(
            WaitFor([&] { return fs::exists(Marker() + (final ? ".done" : "")); }, std::chrono::seconds(60)))
            << "run " << run << ":\n"
            << ReadText(Output());

        // What this run loaded is the outcome of the last kill: the project before or after that
        // save, whole.
        const std::string loaded = ReadText(Listing());
        if (run == 0) {
            stateB = loaded; // saved by the clean run
            ASSERT_NE(stateB, stateA);
            ASSERT_NE(stateB.find("\n track T trk-more"), std::string::npos) << stateB;
        } else {
            const std::string after = before == stateA ? stateB : stateA;
            const bool old = loaded == before, changed = loaded == after;
            EXPECT_TRUE(old || changed) << "run " << run << " after a kill " << KillAtText(lastAt) << " +"
                                        << lastDelay << " ms loaded neither project:\n"
                                        << loaded << "--- before the save:\n"
                                        << before << "--- after it:\n"
                                        << after;
            if (lastAt == KillAt::BeforeSave) {
                EXPECT_TRUE(old) << "run " << run;
            }
            if (lastAt == KillAt::AfterRename) {
                EXPECT_TRUE(changed) << "run " << run;
            }
            kept += old ? 1 : 0;
            replaced += changed ? 1 : 0;
        }
        before = loaded;
        lastAt = at;
        lastDelay = delayMs;

        if (final) {
            // Locks and backups the kills left behind stop nothing: the last run loads the project
            // for edit and ends as a user ends it.
            const unsigned long window = WaitForWindow(pid);
            EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
            const std::string output = ReadText(Output());
            EXPECT_EQ(output.find("project locked"), std::string::npos) << output;
            break;
        }

        if (at != KillAt::BeforeSave) std::ofstream(Go()) << "go\n";
        if (at == KillAt::OnTemporary) {
            WaitClosely(
                [&] {
                    if (ProjectInode() != inodeBefore) return true;
                    for (const std::string& name : Temporaries())
                        if (!oldTemporaries.count(name)) return true;
                    return false;
                },
                std::chrono::seconds(30));
        } else if (at == KillAt::AfterRename) {
            EXPECT_TRUE(WaitClosely([&] { return ProjectInode() != inodeBefore; }, std::chrono::seconds(30)))
                << "run " << run << ": the save never replaced the project file:\n"
                << ReadText(Output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(pid, SIGKILL);
        Finish(pid);
    }
    // Both outcomes came: kills landed before and after the file's replacement.
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
    std::printf("kills that kept the old project: %d, that left the new one: %d\n", kept, replaced);

    // What the kills left beside the project: its lock file and the history backups.
    EXPECT_TRUE(fs::exists(m_Project + ".lock"));
    size_t backups = 0;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(m_Show + "/kill.data/history", error))
        if (entry.path().filename() == "kill.plxprj") ++backups;
    EXPECT_GT(backups, 0u);
}
