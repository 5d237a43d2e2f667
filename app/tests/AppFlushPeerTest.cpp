// The cache flush asking a compositing application on this machine to purge its cache: a
// stand-in "Kestrun" (KestrunStandIn) registered with this program's own script server counts
// the purges it is asked for. Scripting starts once per process: a program of its own.
#include "app/App_Plx.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitFor.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

ScriptConfig s_FlushPeerConfig = TestHostApp::Config("AppFlushPeerTest");

class FlushPeerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_Scripting.Start(s_FlushPeerConfig, [] { TestHostApp::Get(); });
    }
    void TearDown() override {
        StopScripting();
        CleanupScripting();
        m_Scripting.End();
    }

private:
    servertest::PrivateScripting m_Scripting;
};

::testing::Environment* const s_FlushPeerEnvironment =
    ::testing::AddGlobalTestEnvironment(new FlushPeerEnvironment);

// The stand-in, reached by name with a limit that a loaded machine meets.
ScriptVal FlushPeerStandIn() {
    return ScriptApp("Kestrun", nullptr, ScriptVal(), "127.0.0.1", 10.0);
}

// A test that stops half-way leaves no stand-in behind: it would hold the runner's output pipe,
// and the whole run would wait for it.
class AppFlushPeer : public ::testing::Test {
protected:
    void TearDown() override { servertest::PrivateServer::KillStarted(); }
};

} // namespace

TEST_F(AppFlushPeer, PurgeRunsOnceAndTheConsoleSaysFlushed) {
    testing::internal::CaptureStdout();
    auto app = std::make_unique<App_Plx>();
    testing::internal::GetCapturedStdout();
    SetSettingBool(1, "FLUSHKESTRUN", true);

    // A stand-in that answers at once, and one whose first answer gives no cache manager, as when
    // a busy one answers after the flush's limit.
    for (const char* mode : {"", "no-first-manager"}) {
        SCOPED_TRACE(*mode ? mode : "answering at once");
        std::vector<std::string> command = {"KestrunStandIn"};
        if (*mode) command.push_back(mode);
        const int pid = servertest::PrivateServer::Start(command);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([] { return servertest::PrivateServer::HostFound("Kestrun"); },
                            std::chrono::seconds(60)));

        // The flush waits at most 0.1 s for the connection and for each answer: on a loaded
        // machine a try may find nobody in time, or find the stand-in and get no cache manager in
        // time, and then asks nothing. The first try that gets the cache manager purges.
        std::string printed;
        const bool flushed = WaitFor([&] {
            testing::internal::CaptureStdout();
            app->FlushCaches(true);
            printed = testing::internal::GetCapturedStdout();
            return printed != "flush kestrun...kestrun not found for flushing\n" &&
                   printed != "flush kestrun...";
        });
        EXPECT_TRUE(flushed) << "no flush reached the stand-in's cache manager";
        EXPECT_EQ(printed, "flush kestrun...flushed\n");

        ScriptVal peer = FlushPeerStandIn();
        ASSERT_TRUE(peer.IsRemoteObject());
        EXPECT_EQ(peer.CallMember("PurgeCount").ToNumber(-1), 1.0);

        // Without the flag nothing is asked, also with the setting on.
        testing::internal::CaptureStdout();
        app->FlushCaches(false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(peer.CallMember("PurgeCount").ToNumber(-1), 1.0);

        peer.CallMember("Quit");
        peer = ScriptVal();
        EXPECT_EQ(servertest::PrivateServer::Finish(pid), 0);
        // The next stand-in registers under the same name once this one is gone.
        ASSERT_TRUE(WaitFor([] { return !servertest::PrivateServer::HostFound("Kestrun"); },
                            std::chrono::seconds(60)))
            << "the stand-in stayed registered after it quit";
    }
    app.reset();
    SetSettingBool(1, "FLUSHKESTRUN", false);
}
