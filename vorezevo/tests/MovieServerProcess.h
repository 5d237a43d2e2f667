#pragma once
// The movie server process as the client starts it: a private script server for the test, the
// movie server started by the script server's "StartHost" and a connection to it.
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "vorezevo/QTState.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace movieserver {
using namespace std::chrono_literals;
// True while the process exists and is no zombie (the server is started detached, so its parent
// is not this test).
inline bool VORezevoAlive(int pid) {
    FILE* stat = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return false;
    char state = 0;
    fscanf(stat, "%*d (%*[^)]) %c", &state);
    fclose(stat);
    return state != 0 && state != 'Z';
}

class MovieServerProcess : public servertest::PrivateServer {
public:
    void SetUp() override {
        servertest::PrivateServer::SetUp();
        // The script server and the movie server log their connections into the test's folder,
        // shown when the movie server does not come.
        setenv("XDG_STATE_HOME", (m_Folder + "/state").c_str(), 1);
        setenv("KSSCRIPT_LOG_SERVER", "true", 1);
        // A client process: scripting active (named connects wait for it), not registered.
        static ScriptConfig config = TestHostApp::Config("vorezevo-tests", 0);
        InitScripting(config);
        StartScripting(nullptr, ScriptVal());
    }
    void TearDown() override {
        // A server that failed to end would hold the test's output pipe: it ends now, and the
        // frame mappings it could not unlink go with it.
        if (m_MovieServer > 0 && VORezevoAlive(m_MovieServer)) {
            kill(m_MovieServer, SIGKILL);
            WaitFor([&] { return !VORezevoAlive(m_MovieServer); }, 30s);
            RemoveStaleFrameMappings();
        }
        m_ServerLink = ScriptVal();
        servertest::PrivateServer::TearDown();
    }
    // Starts the movie server through the script server and connects to it, as the client does.
    void StartAndConnect(ScriptVal& app) {
        ASSERT_TRUE(StartServerAndWait());
        const std::string host = HostName();
        ASSERT_TRUE(StartMovieServer(host));
        // Registered first (so that TearDown knows whom to end), then reachable; both are slow
        // under the sanitizers on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return (m_MovieServer = HostPid(host)) > 0; }, 60s))
            << (ServerRunning() ? "the script server runs\n" : "the script server has ended\n") << Logs();
        m_ServerLink = ScriptVal(); // the movie server's own registration keeps the server now
        app = Connect(host);
        ASSERT_TRUE(app.IsRemoteObject());
    }
    int m_MovieServer = 0;
    // The connection logs of the servers of this test.
    std::string Logs() const {
        std::string text;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_Folder + "/state/orvelScript", error)) {
            std::ifstream file(entry.path());
            text += "---- " + entry.path().filename().string() + "\n";
            text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return text;
    }
    // A unique host name, as the client makes one.
    static std::string HostName() { return std::string("orvelVORezevo-") + CreateUUID().ToString(""); }
    // Asks the script server to start the movie server; false when refused. The connection
    // stays open (until the test drops m_ServerLink): a script server that has seen a connection
    // ends as soon as it has none left, and a movie server slow to start (the sanitizers, a
    // loaded machine) would find none to register with. The client program holds its own
    // connection the same way while it waits.
    bool StartMovieServer(const std::string& host) {
        m_ServerLink = Server();
        ScriptArgs args;
        args.FindKey(1.0) = host.c_str();
        args.FindKey(2.0) = ("VORezevo\\orvelVORezevo.exe " + host).c_str();
        return m_ServerLink.CallMemberA("StartHost", args).ToBoolean();
    }
    ScriptVal m_ServerLink;
    static ScriptVal Connect(const std::string& host) {
        ScriptVal app;
        WaitFor(
            [&] {
                app = ScriptApp(host.c_str(), nullptr, ScriptVal(), "127.0.0.1", 1.0);
                return app.IsRemoteObject();
            },
            60s);
        if (RemoteObject* remote = app.ToRemoteObject()) remote->GetApp()->SetTimeOut(10);
        return app;
    }
    // The pid of the running host program of that name, 0 when none.
    static int HostPid(const std::string& host) {
        ScriptVal found = Server().CallMember("FindHost", ScriptVal(host.c_str()));
        return found.IsTable() ? int(found.FindKeyConst("ProcessID").ToInteger(0)) : 0;
    }
};
} // namespace movieserver
