// The file and folder requesters through the scripted back end: start folders, filters, the added
// extension and the remembered folders.
#include "platform/dialogs/FileDialogs.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"

#include "platform/ProgramFolders.h"
#include "platform/dialogs/Requester.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Routes each dialog call to the scripted back end. A test queues an answer or a cancel first,
// calls the dialog function, then inspects the request it produced through Last().
struct Dialogs : ::testing::Test {
    ScriptedRequester scripted;
    void SetUp() override {
        static const char* argv[] = {"tests"};
        InitProgramFolders(1, argv);
        // The remembered folders are global buffers that outlive a test; emptying them keeps one
        // test's answers from deciding where the next one starts.
        for (char* folder : {LastProjectFolder, LastCompFolder, LastScriptFolder, LastLutFolder,
                             LastEdlFolder, LastMediaFolder})
            folder[0] = 0;
        SetRequester(&scripted);
    }
    // The requester is not owned and is a member of this fixture, so it is uninstalled before the
    // member is destroyed.
    void TearDown() override { SetRequester(nullptr); }
    // Needs at least one recorded request. The reference is good only until the next dialog call,
    // which may make the vector reallocate.
    const RequesterRequest& Last() const { return scripted.requests.back(); }
};

TEST_F(Dialogs, ChosenFilterAddsItsExtensionUnlessPresentOrWild) {
    struct {
        const char* answer;
        int filterIndex;
        const char* expected;
    } cases[] = {
        {"/work/shot_a", 1, "\\work\\shot_a.plxprj"},
        {"/work/SHOT_B.PLXPRJ", 1, "\\work\\SHOT_B.PLXPRJ"},
        {"/work/shot_c", 2, "\\work\\shot_c"}, // "All(*.*)"
    };
    for (const auto& c : cases) {
        scripted.Answer(c.answer, c.filterIndex);
        const char* path = AskSaveProject("\\work\\", "shot");
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, c.expected);
        // Compares addresses, not text: the answer lives in the shared DialogFile buffer, so a
        // caller must copy it before the next dialog.
        EXPECT_EQ(path, DialogFile);
    }
    EXPECT_EQ(Last().kind, RequesterKind::Save);
    EXPECT_EQ(Last().title, "Save Pallex project");
    EXPECT_EQ(Last().folder, "/work") << "the closing separator is dropped";
    EXPECT_EQ(Last().name, "shot");
    ASSERT_EQ(Last().filters.size(), 2u);
    EXPECT_EQ(Last().filters[0].description, "Pallex project (*.plxprj)");
    EXPECT_EQ(Last().filters[1].pattern, "*.*");

    scripted.Answer("/work/comp_a", 1);
    EXPECT_STREQ(AskSaveComp(nullptr, "comp_a"), "\\work\\comp_a.comp");
}

TEST_F(Dialogs, MediaAndAudioStartWhereTheLastMediaWasOpened) {
    scripted.Answer("/shots/a/clip.dpx");
    EXPECT_STREQ(AskOpenMedia("\\elsewhere"), "\\shots\\a\\clip.dpx");
    // Nothing is remembered yet, so the caller's folder is used. After the answer the remembered
    // folder keeps its closing separator, while the folder in a request has none.
    EXPECT_EQ(Last().folder, "/elsewhere");
    EXPECT_EQ(Last().kind, RequesterKind::Open);
    EXPECT_STREQ(LastMediaFolder, "\\shots\\a\\");

    scripted.Cancel();
    EXPECT_EQ(AskOpenAudio("\\elsewhere"), nullptr);
    // Audio shares the media folder, and the remembered one wins over the folder passed in.
    EXPECT_EQ(Last().folder, "/shots/a");
    EXPECT_EQ(Last().title, "Open Audio");
    scripted.Cancel();
    AskOpenMedia("\\elsewhere");
    EXPECT_EQ(Last().folder, "/shots/a") << "a cancel leaves the remembered folder";
}

TEST_F(Dialogs, ProjectPrefersTheCallersFolderTheOthersTheRemembered) {
    scripted.Answer("/p/one/a.plxprj");
    AskOpenProject(nullptr);
    scripted.Cancel();
    // "/p/one" is remembered by now, yet the folder passed in wins; only a null folder falls back
    // to the remembered one.
    AskOpenProject("\\given");
    EXPECT_EQ(Last().folder, "/given");
    scripted.Cancel();
    AskOpenProject(nullptr);
    EXPECT_EQ(Last().folder, "/p/one");

    struct {
        // Lambdas without captures convert to this pointer type, which lets the LUT and EDL
        // functions, with their extra first argument, share the loop.
        const char* (*ask)(const char* folder);
        const char* answer;
        const char* remembered;
    } kinds[] = {
        {AskOpenComp, "/c/one/x.comp", "/c/one"},
        {[](const char* f) { return AskLoadLut(nullptr, f); }, "/l/one/x.cube", "/l/one"},
        {[](const char* f) { return AskLoadEdl(nullptr, f); }, "/e/one/x.edl", "/e/one"},
    };
    for (const auto& k : kinds) {
        // Each kind is asked three times with the same folder: the first shows it used while
        // nothing is remembered, the second stores a folder by choosing a file, and the third
        // shows the stored one taking over.
        scripted.Cancel();
        k.ask("\\given");
        EXPECT_EQ(Last().folder, "/given") << "nothing remembered yet";
        scripted.Answer(k.answer);
        k.ask("\\given");
        scripted.Cancel();
        k.ask("\\given");
        EXPECT_EQ(Last().folder, k.remembered);
    }
}

TEST_F(Dialogs, ScriptRequesterStartsInTheScriptsFolder) {
    scripted.Cancel();
    // The second argument stands in for the program folder, and "scripts/pallex" is appended to
    // it; null means the real ProgramFolder, which already ends in a separator.
    AskLoadScript("tool.lua", "\\prog\\");
    EXPECT_EQ(Last().folder, "/prog/scripts/pallex");
    EXPECT_EQ(Last().name, "tool.lua");
    scripted.Cancel();
    AskLoadScript(nullptr, nullptr);
    EXPECT_EQ(Last().folder, NativePath(ProgramFolder) + "scripts/pallex");
}

TEST_F(Dialogs, CurrentFolderIsTheProgramFolderAfterwards) {
    std::filesystem::path before = std::filesystem::current_path();
    // Moves away first, so that the check below cannot pass merely because the tests were started
    // in the program folder.
    ASSERT_EQ(chdir("/tmp"), 0);
    scripted.Answer("/x/y.lua");
    // The filter list is pairs of description and pattern, each ended by a zero; the literal's own
    // final zero closes the list.
    ASSERT_NE(OpenFileDialog("Pick", "Lua (*.lua)\0*.lua\0", "\\x"), nullptr);
    std::string expected = NativePath(ProgramFolder);
    // ProgramFolder ends in a separator and current_path() does not.
    expected.pop_back();
    EXPECT_EQ(std::filesystem::current_path().string(), expected);
    EXPECT_EQ(Last().title, "Pick");
    std::filesystem::current_path(before);
}

TEST_F(Dialogs, BrowseForFolder) {
    scripted.Answer("/media/shots");
    char* chosen = BrowseForFolder("Select media path", nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "\\media\\shots");
    // Unlike the file requesters' answers in DialogFile, this string is allocated for the caller,
    // who must free it.
    std::free(chosen);
    EXPECT_EQ(Last().kind, RequesterKind::Folder);
    EXPECT_EQ(Last().folder, NativePath(ProgramFolder)) << "starts in the program folder";
    scripted.Cancel();
    EXPECT_EQ(BrowseForFolder("Select proxy path", "\\"), nullptr);
    EXPECT_EQ(Last().folder, "") << "a one-character start folder is not preselected";
}

// An application whose map table has one entry.
class OneMapHost : public PathMapHost {
public:
    std::string from, to;
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        // Maps the prefix to its replacement in the table that the path expansion reads.
        table.FindKey(from.c_str()) = to.c_str();
    }
};

TEST_F(Dialogs, PrefixedStartFoldersAreExpandedWithoutTheClosingSeparator) {
    TempFolder folder;
    const std::string& root = folder.Path();
    folder.MakeFolder("Projects");
    OneMapHost host;
    host.from = "Projects:";
    host.to = InternalPath((root + "/Projects/").c_str());
    SetPathMapHost(&host);
    scripted.Cancel();
    // With no folder given or remembered, the project requester starts at the "Projects:" prefix,
    // which the host maps to the temporary folder.
    AskOpenProject(nullptr);
    EXPECT_EQ(Last().folder, root + "/Projects");
    scripted.Cancel();
    AskSaveMedia(nullptr, "Projects:shot.dpx");
    // The mapped value ends in a separator, so replacing "Projects:" in "Projects:shot.dpx" joins
    // the folder and the name correctly.
    EXPECT_EQ(Last().name, root + "/Projects/shot.dpx") << "the preset name is expanded too";
    // The host is a local variable, so it must be unregistered before it goes out of scope.
    SetPathMapHost(nullptr);
}

} // namespace

TEST_F(Dialogs, SeveralFilesComeAsFolderAndNamesAndTheGroupRemembersTheParent) {
    scripted.AnswerFiles({"/shots/seq/a.0001.dpx", "/shots/seq/b.wav"});
    const char* answer = AskOpenMedia(nullptr);
    ASSERT_EQ(answer, DialogFile);
    const char expected[] = "\\shots\\seq\0a.0001.dpx\0b.wav\0";
    // Built with an explicit length because the text holds zeros. The size counts the literal's
    // implicit zero, so the zero after "b.wav" and the one ending the list are both compared.
    EXPECT_EQ(std::string(answer, sizeof expected), std::string(expected, sizeof expected))
        << "folder without a closing separator, each name ended by a zero, and a second zero";
    EXPECT_TRUE(Last().multiple) << "open requesters let the user choose several files";
    EXPECT_STREQ(LastMediaFolder, "\\shots\\");
    scripted.Cancel();
    AskOpenAudio(nullptr);
    EXPECT_EQ(Last().folder, "/shots") << "the media group starts in the folder's parent";

    // No answer is queued, so this is a cancel; only the recorded request matters.
    AskSaveMedia(nullptr, "x");
    EXPECT_FALSE(Last().multiple);

    // A selection that does not fit, or spreads over two folders, is refused; nothing is
    // remembered from it.
    struct {
        std::vector<std::string> files;
    } refused[] = {
        {{"/long/" + std::string(800, 'a'), "/long/" + std::string(800, 'b')}},
        {{"/one/a.dpx", "/two/b.dpx"}},
    };
    for (const auto& c : refused) {
        scripted.AnswerFiles(c.files);
        EXPECT_EQ(AskOpenMedia(nullptr), nullptr);
        EXPECT_STREQ(LastMediaFolder, "\\shots\\");
    }
    // The largest selection that fits: exactly the buffer's size.
    const std::string folder = "/f";
    // With n for nameLength, the folder takes 3, the first name n/2 + 1 and the second n - n/2
    // with their zeros, and the last zero 1. That is n + 5, exactly kDialogPathSize.
    const size_t nameLength = kDialogPathSize - 3 /* "\f" and its zero */ - 1 /* the last zero */ - 1;
    scripted.AnswerFiles({folder + "/" + std::string(nameLength / 2, 'x'),
                          folder + "/" + std::string(nameLength - nameLength / 2 - 1, 'y')});
    ASSERT_NE(AskOpenMedia(nullptr), nullptr);
    // The buffer's last two bytes are the second name's zero and the zero that ends the list.
    EXPECT_EQ(DialogFile[kDialogPathSize - 1], 0);
    EXPECT_EQ(DialogFile[kDialogPathSize - 2], 0);
}
