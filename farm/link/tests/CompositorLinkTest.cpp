// The compositor link against the stand-in compositing application (fake_kestrun) registered
// with this program's own private script server: open comps get the reference data, others are
// loaded, and the application is started when it does not answer.
#include "farm/link/CompositorLink.h"
#include "farm/link/tests/KestrunTestSupport.h"

#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "settings/ConfigKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

::testing::Environment* const s_LinkEnvironment =
    ::testing::AddGlobalTestEnvironment(new KestrunTestEnvironment("CompositorLinkTest"));

const char* const kData =
    "\"data\":{\"Project\":\"Show\",\"Location\":\"/p/show.plxprj\",\"Reference\":\"plate\","
    "\"ChatFile\":\"/p/chat/plate.txt\",\"AnnotationPath\":\"/p/notes/plate\\\\\"}";

class CompositorLinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A stand-in left by a test that stopped half-way would hold the runner's output.
        if (ScriptVal peer = KestrunStandIn(); peer.IsRemoteObject()) peer.CallMember("Quit");
        servertest::PrivateServer::KillStarted();
        ResetConfigKeyValues();
    }
    // console of that call.
    std::string Open(const std::string& comp) {
        std::string console;
        const bool answered = WaitFor([&] {
            testing::internal::CaptureStdout();
            const bool result = OpenCompInKestrun(comp.c_str(), "Show", "/p/show.plxprj", "plate",
                                                  "/p/chat/plate.txt", "/p/notes/plate\\");
            console = testing::internal::GetCapturedStdout();
            return result;
        });
        EXPECT_TRUE(answered) << console;
        return console;
    }
    int StartStandIn(const std::vector<std::string>& comps) {
        std::vector<std::string> argv{"fake_kestrun", "--log=" + log, "--fail=" + folder / "fails.comp"};
        argv.insert(argv.end(), comps.begin(), comps.end());
        const int pid = servertest::PrivateServer::Start(argv);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([] { return servertest::PrivateServer::HostFound("Kestrun"); },
                            std::chrono::seconds(60)));
        return pid;
    }
    void Stop(int pid) {
        ScriptVal peer = KestrunStandIn();
        ASSERT_TRUE(peer.IsRemoteObject());
        peer.CallMember("Quit");
        peer = ScriptVal();
        EXPECT_EQ(servertest::PrivateServer::Finish(pid), 0);
    }

    TempFolder folder;
    std::string log = folder / "calls.jsonl";
};

TEST_F(CompositorLinkTest, WithoutThePeerNothingAnswers) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(OpenCompInKestrun("/c/a.comp", "p", "l", "r", "c", "a"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "connecting kestrun..\ncouldn't connect kestrun\n");
}

TEST_F(CompositorLinkTest, OpenCompsGetTheDataOthersAreLoaded) {
    const std::string comp = folder / "shot.comp", other = folder / "other.comp";
    const int pid = StartStandIn({comp, other, comp});
    // Open twice: both copies get the data; nothing is loaded.
    EXPECT_EQ(Open(comp), "connecting kestrun..\nEdit comp '" + comp + "'\nComp is already open\n");
    const std::string setData =
        std::string("{\"call\":\"SetData\",\"comp\":\"") + comp + "\",\"key\":\"Pallex\"," + kData + "}";
    std::vector<std::string> calls = KestrunLogLines(ReadText(log));
    ASSERT_GE(calls.size(), 6u);
    calls.erase(calls.begin(), calls.end() - 6);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "{\"call\":\"GetCompList\"}",
                         "{\"call\":\"GetAttrs\",\"comp\":\"" + comp + "\"}",
                         setData,
                         "{\"call\":\"GetAttrs\",\"comp\":\"" + other + "\"}",
                         "{\"call\":\"GetAttrs\",\"comp\":\"" + comp + "\"}",
                         setData,
                     }));
    // A path that differs in case is another comp: loaded, then given the data.
    std::string upper = comp;
    upper.replace(upper.size() - 9, 4, "SHOT");
    EXPECT_EQ(Open(upper), "connecting kestrun..\nEdit comp '" + upper + "'\n");
    calls = KestrunLogLines(ReadText(log));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "{\"call\":\"LoadComp\",\"path\":\"" + upper + "\"}");
    EXPECT_EQ(calls.back(),
              "{\"call\":\"SetData\",\"comp\":\"" + upper + "\",\"key\":\"Pallex\"," + kData + "}");
    // A comp the application cannot load still counts as answered.
    const std::string fails = folder / "fails.comp";
    EXPECT_EQ(Open(fails), "connecting kestrun..\nEdit comp '" + fails + "'\nLoadComp failed\n");
    EXPECT_EQ(KestrunLogLines(ReadText(log)).back(), "{\"call\":\"LoadComp\",\"path\":\"" + fails + "\"}");
    Stop(pid);
}

TEST_F(CompositorLinkTest, LaunchStartsTheConfiguredProgram) {
    // A program that does not exist.
    const std::string keys = folder.Write("keys.cfg", "ORVELKESTRUNPATH=" + folder / "none" + "\n");
    {
        AppConfigValues values;
        ReadConfigKeys(values, 1, keys.c_str());
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LaunchKestrun());
    const std::string console =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("ERROR: Kestrun failed to start '" + folder / "none" + "'"), std::string::npos)
        << console;

    // The stand-in, started without arguments: its log and comps come from the environment.
    const std::string stand = ProgramPath("fake_kestrun");
    folder.Write("keys2.cfg", "ORVELKESTRUNPATH=" + stand + "\n");
    {
        AppConfigValues values;
        ReadConfigKeys(values, 1, (folder / "keys2.cfg").c_str());
    }
    ASSERT_EQ(GetKestrunPath(), stand);
    setenv("FAKE_KESTRUN_LOG", log.c_str(), 1);
    setenv("FAKE_KESTRUN_COMPS", "", 1);
    ASSERT_TRUE(LaunchKestrun());
    unsetenv("FAKE_KESTRUN_LOG");
    unsetenv("FAKE_KESTRUN_COMPS");
    ASSERT_TRUE(
        WaitFor([] { return servertest::PrivateServer::HostFound("Kestrun"); }, std::chrono::seconds(60)));
    const std::string comp = folder / "launched.comp";
    EXPECT_EQ(Open(comp), "connecting kestrun..\nEdit comp '" + comp + "'\n");
    EXPECT_EQ(KestrunLogLines(ReadText(log)).back(),
              "{\"call\":\"SetData\",\"comp\":\"" + comp + "\",\"key\":\"Pallex\"," + kData + "}");
    // Released at the start: it ends by itself, here when asked.
    KestrunStandIn().CallMember("Quit");
    EXPECT_TRUE(WaitFor([] { return !KestrunStandIn().IsRemoteObject(); }, std::chrono::seconds(60)));
}

} // namespace
