// The sounds of a project's subs, loaded from wave files that the test writes.
#include "project/document/tests/ProjectItemsTestSupport.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "engine/AudioClip.h"
#include "script/core/ScriptVal.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"

#include <sndfile.h>

#include <algorithm>
#include <fstream>

namespace {

// A short mono 16-bit wave file at the native path.
void AudioWriteWave(const std::string& path, int frames = 400) {
    // When writing, libsndfile takes the rate, channel count and format from this structure. At
    // 8000 frames a second, the default 400 frames last 0.05 seconds.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed assertion leaves this helper, not the calling test. With a null handle, sf_strerror
    // describes the last failed open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(size_t(frames), 1000);
    sf_write_short(file, samples.data(), frames);
    // Closing completes the file on disk, so it has to happen before the project loads it.
    sf_close(file);
}

std::string AudioInternalPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The search resumes one character after each hit, so overlapping matches count too.
int AudioCount(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool AudioEndsWith(const std::string& text, const std::string& end) {
    // The length is compared first; without that, the unsigned subtraction would wrap around for a
    // text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Adds wave files on disk and captured loads to the item fixture. The tests tell success from
// failure by the last words LoadAudio prints, " Done" or " Failed", and then compare that with the
// entry the project holds.
class ProjectAudioTest : public ItemsFixture {
protected:
    // A wave file in the temporary folder, by its internal path.
    std::string Wave(const char* name) {
        // Written through the native path but returned with backslashes, the form in which the
        // tests hand paths to the project.
        const std::string path = folder.Path() + "/" + name;
        AudioWriteWave(path);
        return AudioInternalPath(path);
    }
    // Runs the load and answers its console output.
    std::string Load(PlxProject* project, Thumb_Item* item, const std::string& file) {
        testing::internal::CaptureStdout();
        project->LoadAudio(item, file.c_str());
        return testing::internal::GetCapturedStdout();
    }

    TempFolder folder;
};

TEST_F(ProjectAudioTest, ASecondLoadReplacesTheFirstAndAFailedOneKeepsIt) {
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    const std::string first = Wave("first.wav"), second = Wave("second.wav");

    std::string out = Load(project, sub, first);
    // Start and end are checked separately, since other output may stand between them.
    EXPECT_EQ(out.rfind("\nLoading audio '" + first + "'", 0), 0u) << out;
    EXPECT_TRUE(AudioEndsWith(out, " Done\n")) << out;
    ASSERT_EQ(project->Audio.size(), 1u);
    // A value other than 0, so that the reset by the next successful load shows.
    project->SetAudioSlip(sub, 1.5);

    Load(project, sub, second);
    ASSERT_EQ(project->Audio.size(), 1u);
    EXPECT_TRUE(AudioEndsWith(project->GetAudioFile(sub), "second.wav")) << project->GetAudioFile(sub);
    EXPECT_EQ(project->GetAudioSlip(sub), 0.0);
    EXPECT_EQ(engine.SoundCount(), 1u) << "the first sound went back to the engine";
    // Remembered so that the failed loads below can be shown to keep this very sound and not an
    // equal new one.
    AudioClip* sound = project->FindItemAudio(sub)->sound;
    ASSERT_NE(sound, nullptr);

    // Missing and not a wave file: " Failed", the sound and slip stay.
    project->SetAudioSlip(sub, 0.75);
    // (A file named .wav that does not decode still loads, as a sound that plays nothing.)
    std::ofstream(folder.Path() + "/notes.txt") << "not a wave";
    // Three ways to fail: no such file, a file that is no wave, and an empty path.
    for (const std::string& bad : {AudioInternalPath(folder.Path() + "/missing.wav"),
                                   AudioInternalPath(folder.Path() + "/notes.txt"), std::string()}) {
        out = Load(project, sub, bad);
        EXPECT_TRUE(AudioEndsWith(out, " Failed\n")) << bad << ": " << out;
        EXPECT_EQ(project->FindItemAudio(sub)->sound, sound) << bad;
        EXPECT_EQ(project->GetAudioSlip(sub), 0.75) << bad;
    }

    // Names compare exactly: an item named in other letters has none.
    auto* other = new Thumb_Item(project);
    other->name = "REEL";
    project->AddItem(other);
    EXPECT_EQ(project->FindItemAudio(other), nullptr);
    EXPECT_EQ(project->GetAudioSlip(other), 0.0);
    // An item without an entry has a null file name, not an empty one, while its slip reads as 0.
    EXPECT_EQ(project->GetAudioFile(other), nullptr);

    // A deleted sub's sound goes with it; a new sub of the same name starts silent.
    project->SubDelete(sub);
    EXPECT_TRUE(project->Audio.empty());
    EXPECT_EQ(engine.SoundCount(), 0u);
    Thumb_Item* again = project->SubCreate(nullptr);
    // The name comes back without a number, because the deleted sub no longer holds it.
    EXPECT_STREQ(project->UniqueItemName(again, "reel", true), "reel");
    EXPECT_EQ(project->GetAudioFile(again), nullptr);
}

TEST_F(ProjectAudioTest, WithoutAnItemEverySubGetsASoundOfItsOwn) {
    PlxProject* empty = NewAudioProject();
    const std::string file = Wave("track.wav");
    // Neither " Done" nor " Failed" appears, as there was no sub to load for.
    EXPECT_EQ(Load(empty, nullptr, file), "\nLoading audio '" + file + "'") << "no sub: the first line only";
    EXPECT_TRUE(empty->Audio.empty());

    PlxProject* project = NewAudioProject();
    std::vector<Thumb_Render*> subs;
    for (const char* name : {"a", "b", "c"})
        subs.push_back(AddSub(project, name));
    const std::string out = Load(project, nullptr, file);
    // The decoder reports on the file between the lines.
    EXPECT_EQ(out.rfind("\nLoading audio '" + file + "'", 0), 0u) << out;
    EXPECT_EQ(AudioCount(out, " Done\n"), 3) << out;
    ASSERT_EQ(project->Audio.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The entries stand in the order in which the subs were added, and each is tied to its sub
        // by name.
        EXPECT_EQ(project->Audio[i]->ownerName, subs[i]->Name());
        ASSERT_NE(project->Audio[i]->sound, nullptr);
        // Compares each pair once. Separate sounds matter because an entry gives its own back to
        // the engine when it is removed.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(project->Audio[i]->sound, project->Audio[j]->sound);
    }
    project->RemoveSubAudio();
    EXPECT_TRUE(project->Audio.empty());
    EXPECT_EQ(engine.SoundCount(), 0u);
}

TEST_F(ProjectAudioTest, AFileBelowAMappedFolderKeepsItsPrefix) {
    // The user's path maps send "Media:" to a folder of its own.
    const std::string mediaFolder = AudioInternalPath(folder.MakeFolder("media") + "/");
    ScriptVal maps;
    ASSERT_TRUE(app->prefs.Get("PathMap.PathMap", maps));
    TableEntry* entry = nullptr;
    // The walk starts with a null entry and moves on with each call; just the row whose "From" is
    // "Media:" gets a new target.
    while (maps.NextKey(entry))
        if (entry->GetValue().FindKeyConst("From").ToString("") == std::string("Media:"))
            entry->GetValue().FindKey("To") = mediaFolder.c_str();
    // The edits were made in the local table, so it is stored again before the project loads
    // anything.
    ASSERT_TRUE(app->prefs.Set("PathMap.PathMap", maps));
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    AudioWriteWave(folder.Path() + "/media/shot.wav");

    // A full path and an already prefixed one must end up alike, with "Media:" in front.
    for (const std::string& given : {mediaFolder + "shot.wav", std::string("Media:shot.wav")}) {
        Load(project, sub, given);
        const std::string kept = project->GetAudioFile(sub);
        EXPECT_EQ(kept.rfind("Media:", 0), 0u) << given << ": " << kept;
        StrBuf expanded;
        // Expanding the kept name must lead back to the file that was written, so shortening it
        // lost nothing.
        EXPECT_STREQ(ExpandPathMaps(expanded, kept.c_str()).Text(), (mediaFolder + "shot.wav").c_str())
            << kept;
        EXPECT_NE(project->FindItemAudio(sub)->sound, nullptr) << given;
    }
}

TEST_F(ProjectAudioTest, NodeLookupsGoThroughTheActiveProjectsItem) {
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    Load(project, sub, Wave("reel.wav"));
    project->SetAudioSlip(sub, 0.5);
    // The first two nodes go into the library added last, so they must be made before "other" is
    // added, or back() would name the wrong one.
    FakeTimeline::Node* node = timeline.AddNode("clip1", timeline.libraries.back().get());
    FakeTimeline::Node* unnamed = timeline.AddNode("", timeline.libraries.back().get());
    FakeTimeline::Node* stray = timeline.AddNode("clip2", timeline.AddLibrary("other"));

    // The lookup is called on the project itself and still needs the application's active project
    // to get from the node to an item.
    EXPECT_EQ(project->FindNodeAudio(FakeTimeline::Base(node)), nullptr) << "no active project";
    app->activeProject = project;
    EXPECT_EQ(project->FindNodeAudio(FakeTimeline::Base(node)), project->FindItemAudio(sub));
    EXPECT_EQ(project->GetNodeAudio(FakeTimeline::Base(node)), project->FindItemAudio(sub)->sound);
    EXPECT_EQ(project->GetNodeAudioSlip(FakeTimeline::Base(node)), 0.5);
    EXPECT_EQ(project->GetNodeAudio(FakeTimeline::Base(unnamed)), nullptr) << "a node without a name";
    // This node's library has no item in the project, so there is no entry and the slip falls back
    // to 0.
    EXPECT_EQ(project->GetNodeAudioSlip(FakeTimeline::Base(stray)), 0.0);
    EXPECT_EQ(project->FindNodeAudio(nullptr), nullptr);
    app->activeProject = nullptr;
}

// What the timeline panel's audio lane asks through the project services: the node's sound, the
// sub's file name, the audio lock, and removing the entry with its sound.
TEST_F(ProjectAudioTest, TheLaneServicesReachTheEntry) {
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    // Made before the second sub is added, while the last library is still the one that leads to
    // "reel".
    FakeTimeline::Node* node = timeline.AddNode("clip1", timeline.libraries.back().get());
    Thumb_Render* other = AddSub(project, "other");
    Load(project, sub, Wave("reel.wav"));
    app->activeProject = project;
    ProjectServices& services = Projects();
    ASSERT_NE(project->FindItemAudio(sub), nullptr);
    EXPECT_EQ(services.GetNodeSound(project, FakeTimeline::Base(node)), project->FindItemAudio(sub)->sound);
    EXPECT_EQ(services.GetNodeSound(nullptr, FakeTimeline::Base(node)), nullptr);
    EXPECT_EQ(services.GetAudioFileName(project, sub), project->GetAudioFile(sub));
    EXPECT_FALSE(services.GetAudioFileName(project, sub).empty());
    // The service turns a missing file name into an empty string, where the project's own getter
    // gives null.
    EXPECT_EQ(services.GetAudioFileName(project, other), "");
    EXPECT_EQ(services.GetAudioFileName(project, nullptr), "");

    // The entry travels as an untyped pointer, and the caller just hands it back to the services.
    void* entry = services.GetNodeAudio(project, FakeTimeline::Base(node));
    EXPECT_FALSE(services.AudioLocked(project, entry));
    // The lock is set for the project without naming an entry; asking about the entry then reports
    // it.
    services.SetAudioLocked(project, true);
    EXPECT_TRUE(services.AudioLocked(project, entry));
    services.SetAudioLocked(project, false);
    EXPECT_EQ(project->AudioLock, 0);

    // Counted before the removals, so that the drop by one belongs to the sub's sound. Without an
    // engine the count is 0 and the last comparison is skipped.
    const size_t sounds = project->Engine ? project->Engine->SoundCount() : 0;
    services.RemoveAudio(project, other); // none: nothing
    services.RemoveAudio(project, nullptr);
    EXPECT_NE(project->FindItemAudio(sub), nullptr);
    services.RemoveAudio(project, sub);
    EXPECT_EQ(project->FindItemAudio(sub), nullptr);
    EXPECT_EQ(services.GetNodeSound(project, FakeTimeline::Base(node)), nullptr);
    if (project->Engine) {
        EXPECT_EQ(project->Engine->SoundCount(), sounds - 1) << "the sound went back";
    }
    app->activeProject = nullptr;
}

TEST_F(ProjectAudioTest, DestructionGivesBackEverySoundAlsoOfItemsThatAreNoSubs) {
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    Thumb_Render* media = timeline.NewItem(timeline.AddLibrary("plate"), project);
    // Added as a plain item and not through AddSub, so that cleaning up the subs' sounds alone
    // would leave this one behind.
    project->AddItem(media);
    const std::string file = Wave("both.wav");
    Load(project, sub, file);
    Load(project, media, file);
    ASSERT_EQ(engine.SoundCount(), 2u);

    // Empties the fixture's list first, because the test now releases the project itself.
    made.clear();
    testing::internal::CaptureStdout();
    project->DecRef();
    const std::string out = testing::internal::GetCapturedStdout();
    // An entry destroyed while it still holds a sound prints this warning, so its absence shows
    // that the sounds were given back first.
    EXPECT_EQ(out.find("Audio not freed"), std::string::npos) << out;
    EXPECT_EQ(engine.SoundCount(), 0u);

    // An entry destroyed with its sound warns and leaves the sound alone.
    testing::internal::CaptureStdout();
    {
        ProjectAudio entry;
        // The entry's own address serves as a pointer that is not null and is no sound. The inner
        // scope ends the entry while output is still captured.
        entry.sound = reinterpret_cast<AudioClip*>(&entry);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Audio not freed\n");
}

TEST_F(ProjectAudioTest, DamagedWaveFilesLoadOrFailWithoutLosingTheSoundHeld) {
    PlxProject* project = NewAudioProject();
    Thumb_Render* sub = AddSub(project, "reel");
    const std::string good = Wave("good.wav");
    Load(project, sub, good);
    std::string bytes;
    {
        std::ifstream in(folder.Path() + "/good.wav", std::ios::binary);
        // Read in binary mode so that no byte is translated; the inner scope closes the file
        // before the damaged copies are written.
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A plain PCM wave file has a 44-byte header, so a longer file is known to hold samples too.
    // The 400 samples of two bytes add 800, which also keeps the flips below, at positions 0 to
    // 63, inside the data.
    ASSERT_GT(bytes.size(), 44u);
    const std::string damagedPath = folder.Path() + "/damaged.wav";
    // A fixed start value gives the same 64 damaged files on each run, so a failing round can be
    // repeated by its number.
    uint32_t state = 75;
    // Multiplies and adds in 32 bits; unsigned overflow wraps by definition, and the assignment
    // returns the new state as the result.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    // Each round damages a fresh copy of the good bytes with one to four changes. The value
    // combined by XOR lies between 1 and 255, never 0, so a single flip always alters its byte.
    for (int round = 0; round < 64; ++round) {
        std::string damaged = bytes;
        // Mostly the header: flipped bytes, then now and then a cut.
        for (int flips = 1 + int(next() % 4); flips > 0; --flips)
            damaged[next() % 64] ^= char(1 + next() % 255);
        // Rounds 0, 5, 10 and so on are also cut, to a length from 0 up to one byte short of the
        // whole, so an empty file is possible.
        if (round % 5 == 0) damaged.resize(next() % damaged.size());
        ASSERT_TRUE(WriteMutantFile(damagedPath, damaged)); // a new file: no wait for the disk
        // Set again in each round, because the slip tells the outcomes apart: a failed load keeps
        // 0.25 and a successful one resets it to 0.
        project->SetAudioSlip(sub, 0.25);
        const std::string out = Load(project, sub, AudioInternalPath(damagedPath));
        ASSERT_EQ(project->Audio.size(), 1u) << round;
        const ProjectAudio* entry = project->FindItemAudio(sub);
        ASSERT_NE(entry->sound, nullptr) << round;
        if (AudioEndsWith(out, " Failed\n"))
            EXPECT_EQ(entry->slip, 0.25) << round;
        else
            EXPECT_EQ(entry->slip, 0.0) << round << ": " << out;
        // Whether the load failed or replaced the sound, the engine holds exactly one, so neither
        // path leaks or loses it.
        EXPECT_EQ(engine.SoundCount(), 1u) << round;
    }
}
