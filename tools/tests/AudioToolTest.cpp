// The audio comments panel through the recording device (glyphs 8 x 10 pixels) on an 800 x 600
// pane, with a scripted requester, wave files written here and the dummy SDL audio driver: load,
// play, stop, remove and close, the answers that change nothing, the requester's start folder, a
// long path shortened, and a click beside the buttons.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "engine/AudioClip.h"
#include "engine/tests/WavFixture.h"
#include "graph/NodeKinds.h"
#include "platform/dialogs/Requester.h"
#include "project/document/PlxProject.h"
#include "script/util/DataFolders.h"
#include "script/util/NativePath.h"
#include "tools/AudioTool.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using Tool = ReviewToolServices::Tool;

class AudioToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        pane = Show(0, 0, 800, 600);
        SetRequester(&requester);
        loader = new _Loader(nullptr, nullptr);
        project = new PlxProject(&app, nullptr, nullptr, "audio");
        project->IncRef();
        projects.active = project;
        projects.open = {project};
        // Five seconds: the dummy driver plays it in real time, so it is still playing when asked.
        wav = folder.Path() + "/comment.wav";
        ASSERT_TRUE(
            WriteWav(wav, 22050, 1, 5 * 22050, [](int64_t frame, int) { return int16_t(frame % 200); }));
    }
    void TearDown() override {
        ReviewTools().DeleteTool(Tool::Audio);
        loader->DecRef();
        project->DecRef();
        SetRequester(nullptr);
        ToolPaneFixture::TearDown();
    }
    Audio_Tool* Panel() {
        return static_cast<Audio_Tool*>(InstalledReviewTools().Slot(Tool::Audio).instance);
    }
    // A left click at (x, y) of the pane, given to the panel's input pass.
    bool Click(int x, int y) {
        Press(INPUT_LEFT, float(x), float(y));
        const bool used = ReviewTools().ProcessTool(Tool::Audio, pane, 0);
        Release(INPUT_LEFT);
        return used;
    }
    std::vector<DrawnText> Texts() {
        return DrawnTexts(Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Audio, pane, 1); }));
    }
    // Button positions for the 800 x 600 pane (cx 400, cy 300), a point inside each label.
    static constexpr int kLoad[2] = {205, 300}, kRemove[2] = {305, 300}, kPlay[2] = {405, 300},
                         kStop[2] = {505, 300}, kClose[2] = {125, 270};

    ScriptedRequester requester;
    FakeProjects projects;
    TempFolder folder;
    std::string wav;
    NavigatingPane* pane = nullptr;
    _Loader* loader = nullptr;
    PlxProject* project = nullptr;
};

TEST_F(AudioToolTest, LoadPlayStopRemoveAndClose) {
    project->MediaPath.Set("", project);
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(pane, loader));
    Audio_Tool* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(app.IsAnyToolOpen()) << "the panel is modal";
    EXPECT_EQ(panel->Clip(), nullptr);
    // No name: title and the five buttons only, in their order.
    std::vector<DrawnText> texts = Texts();
    std::vector<std::string> shown;
    for (const DrawnText& text : texts)
        shown.push_back(text.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Audio comments", "Load audio", "Remove audio", "Play", "Stop",
                                               "Close"}));
    EXPECT_EQ(panel->Panel().left, 100);
    EXPECT_EQ(panel->Panel().bottom, 355);
    // Play and Stop without a clip do nothing.
    EXPECT_TRUE(Click(kPlay[0], kPlay[1]));

    // Answers that change nothing: a text file and a cancel.
    // (The "All" filter keeps the name as typed.)
    requester.Answer(folder.Path() + "/notes.txt", 2);
    requester.Cancel();
    const uint64_t serial = project->EditSerial();
    EXPECT_TRUE(Click(kLoad[0], kLoad[1]));
    EXPECT_TRUE(Click(kLoad[0], kLoad[1]));
    EXPECT_EQ(loader->refAudioFilename, nullptr);
    EXPECT_EQ(panel->Clip(), nullptr);
    EXPECT_EQ(project->EditSerial(), serial);
    ASSERT_EQ(requester.requests.size(), 2u);
    EXPECT_EQ(requester.requests[0].folder, "") << "the project has no media path";

    // A wave file: the loader's name, a clip, the project marked.
    requester.Answer(wav);
    EXPECT_TRUE(Click(kLoad[0], kLoad[1]));
    ASSERT_NE(loader->refAudioFilename, nullptr);
    EXPECT_EQ(NativePath(loader->refAudioFilename), wav);
    ASSERT_NE(panel->Clip(), nullptr);
    EXPECT_GT(project->EditSerial(), serial);
    texts = Texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[1].text, loader->refAudioFilename);
    EXPECT_EQ(texts[1].x, 200);
    EXPECT_EQ(texts[1].y, 328);

    EXPECT_TRUE(Click(kPlay[0], kPlay[1]));
    EXPECT_TRUE(panel->Clip()->IsPlaying());
    EXPECT_TRUE(Click(kStop[0], kStop[1]));
    EXPECT_FALSE(panel->Clip()->IsPlaying());

    // Remove clears the name and marks the project; the clip stays until the panel closes.
    const uint64_t loaded = project->EditSerial();
    EXPECT_TRUE(Click(kRemove[0], kRemove[1]));
    EXPECT_EQ(loader->refAudioFilename, nullptr);
    EXPECT_GT(project->EditSerial(), loaded);
    EXPECT_EQ(Texts().size(), 6u);
    EXPECT_TRUE(Click(kPlay[0], kPlay[1]));
    EXPECT_TRUE(panel->Clip()->IsPlaying());

    // Close: closed, the sound released.
    EXPECT_TRUE(Click(kClose[0], kClose[1]));
    EXPECT_FALSE(panel->IsActive());
    EXPECT_EQ(panel->Clip(), nullptr);
    EXPECT_EQ(engine.SoundCount(), 0u);
    EXPECT_FALSE(app.IsAnyToolOpen());

    // Reopened on the same item: no name, no sound.
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(pane, loader));
    EXPECT_EQ(Panel()->Clip(), nullptr);
    EXPECT_EQ(Texts().size(), 6u);

    // Opened on an item that names its sound: loaded at once; a name that cannot be loaded still
    // shows, with no clip.
    loader->refAudioFilename = strdup(InternalPath(wav.c_str()).c_str());
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(pane, loader));
    EXPECT_NE(Panel()->Clip(), nullptr);
    std::free(loader->refAudioFilename);
    loader->refAudioFilename = strdup(InternalPath((folder.Path() + "/missing.wav").c_str()).c_str());
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(pane, loader));
    EXPECT_EQ(Panel()->Clip(), nullptr);
    EXPECT_EQ(engine.SoundCount(), 0u) << "reopening released the sound loaded before";
    EXPECT_EQ(Texts().size(), 7u);
}

TEST_F(AudioToolTest, RequesterStartsInTheMediaFolderElseTheProjectsElseTheProgramsOwn) {
    const std::string media = folder.Path() + "/media", own = folder.Path() + "/project";
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(own);
    const std::string program = ProgramFolderPath();
    const struct {
        std::string mediaPath, projectFolder, expected;
    } cases[] = {
        {media, own, media},
        {folder.Path() + "/gone", own, own},
        {folder.Path() + "/gone", folder.Path() + "/gone too", program},
    };
    for (const auto& c : cases) {
        project->MediaPath.Set(InternalPath(c.mediaPath.c_str()).c_str(), project);
        project->Folder.Set(InternalPath(c.projectFolder.c_str()).c_str(), project);
        const std::string start = NativePath(AudioStartFolder(project).c_str());
        EXPECT_EQ((std::filesystem::path(start) / "").lexically_normal(),
                  (std::filesystem::path(c.expected) / "").lexically_normal())
            << c.mediaPath;
    }
    project->MediaPath.Set("", project);
    EXPECT_EQ(AudioStartFolder(project), "");
    EXPECT_EQ(AudioStartFolder(nullptr), "");
}

TEST_F(AudioToolTest, LongPathsAreShortenedAndClicksBesideTheButtonsAreUsedUp) {
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(pane, loader));
    std::string longPath;
    for (int i = 0; i < 15; ++i)
        longPath += "\\" + std::string(19, char('a' + i));
    longPath += "\\comment.wav";
    ASSERT_GE(longPath.size(), 300u);
    loader->refAudioFilename = strdup(longPath.c_str());
    const std::vector<DrawnText> texts = Texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_LT(texts[1].text.size() * 8, 560u) << texts[1].text;
    EXPECT_NE(texts[1].text.find("comment.wav"), std::string::npos) << texts[1].text;

    // A click inside the panel but on no button: not consumed, yet the click is gone.
    Press(INPUT_LEFT, 600, 340);
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Audio, pane, 0));
    EXPECT_FALSE(window->LeftClicked(6));
    Release(INPUT_LEFT);
    EXPECT_TRUE(Panel()->IsActive());
}
