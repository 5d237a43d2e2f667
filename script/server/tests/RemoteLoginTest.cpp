// Access of other machines: the private settings file with its hashed password, the listener
// that leaves loopback only with a password, and peers that must log in at the server and at a
// host the server hands them to. Loopback TCP peers play the other machine
// ($ORVELSCRIPT_LOOPBACK_IS_REMOTE).
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/server/tests/ServerTestSupport.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace {

using namespace servertest;

class RemoteLoginTest : public PrivateServer {
public:
    void TearDown() override {
        unsetenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE");
        PrivateServer::TearDown();
    }
};

struct Answer {
    int error = -1; // -1: no reply
    ScriptVal value;
};

// Sends command (a member call by name, or a key lookup) to a remote object and reads the reply.
Answer Send(const ScriptVal& target, uint32_t command, const char* name,
            std::initializer_list<ScriptVal> arguments = {}) {
    Answer answer;
    RemoteObject* remote = target.ToRemoteObject();
    if (!remote) return answer;
    ScriptArgs args;
    args.FindKey(0.0) = name;
    double key = 1;
    for (const ScriptVal& argument : arguments)
        args.FindKey(key++) = argument;
    ScriptVal reply = remote->DoCommand(static_cast<int>(command), args);
    if (!reply.IsTable() && !reply.IsArgs()) return answer;
    answer.error = static_cast<int>(reply.FindKey("Error").ToNumber(0));
    answer.value = reply.FindKey(-1.0);
    return answer;
}

Answer Call(const ScriptVal& target, const char* name, std::initializer_list<ScriptVal> arguments = {}) {
    return Send(target, SST_CallMemberFunction, name, arguments);
}

bool LogIn(const ScriptVal& target, const char* password) {
    Answer answer = Call(target, "__Login", {ScriptVal("me"), ScriptVal(password)});
    EXPECT_EQ(answer.error, 0);
    return answer.value.ToBoolean(false);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RemoteLoginTest, SettingsFileIsPrivateAndHoldsOnlyAHash) {
    const std::string path = RemoteAccessPath();
    EXPECT_EQ(path, m_Data + "/orvelScript-access");
    EXPECT_FALSE(RemoteTcpOpen()) << "no file: loopback";
    EXPECT_FALSE(CheckRemotePassword("anything"));

    ASSERT_TRUE(WriteRemoteAccess(true, "s3cret pass"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FileText(path).find("s3cret"), std::string::npos) << "the password itself is never stored";
    EXPECT_TRUE(RemoteTcpOpen());
    struct {
        const char* password;
        bool match;
    } cases[] = {
        {"s3cret pass", true}, {"s3cret", false}, {"S3CRET PASS", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckRemotePassword(c.password), c.match) << (c.password ? c.password : "(null)");

    // A file that others may read, or a symbolic link, is ignored: nothing open, no login.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_FALSE(RemoteTcpOpen());
    EXPECT_FALSE(CheckRemotePassword("s3cret pass"));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string real = m_Data + "/elsewhere";
    ASSERT_EQ(rename(path.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    EXPECT_FALSE(RemoteTcpOpen());
    EXPECT_FALSE(CheckRemotePassword("s3cret pass"));
    unlink(path.c_str());

    // Open without a password, and damaged password records, keep TCP on loopback.
    ASSERT_TRUE(WriteRemoteAccess(true, nullptr));
    EXPECT_FALSE(RemoteTcpOpen());
    const char* damaged[] = {
        "Password=pbkdf2-sha256:0:00ff:", // no iterations, short key
        "Password=pbkdf2-sha256:10:zz:0000000000000000000000000000000000000000000000000000000000000000",
        "Password=md5:10:00:0000000000000000000000000000000000000000000000000000000000000000",
        "Password=pbkdf2-sha256:99999999999:00:"
        "0000000000000000000000000000000000000000000000000000000000000000",
    };
    for (const char* line : damaged) {
        std::ofstream(path, std::ios::app) << line << "\n";
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        EXPECT_FALSE(RemoteTcpOpen()) << line;
        EXPECT_FALSE(CheckRemotePassword("")) << line;
    }
}

// Runs "orvelScript -p" with input as its standard input; its exit code.
int SetAccessWithProgram(const std::string& input) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    (void)!write(pipeFds[1], input.data(), input.size());
    close(pipeFds[1]);
    int saved = dup(0);
    dup2(pipeFds[0], 0);
    close(pipeFds[0]);
    int code = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &code;
    SpawnProcess({ProgramPath("orvelScript"), "-p"}, options);
    dup2(saved, 0);
    close(saved);
    return code;
}

TEST_F(RemoteLoginTest, ServerProgramSetsThePasswordFromItsInput) {
    ASSERT_EQ(SetAccessWithProgram("two words\r\n"), 0);
    EXPECT_TRUE(RemoteTcpOpen());
    EXPECT_TRUE(CheckRemotePassword("two words"));
    EXPECT_FALSE(CheckRemotePassword("two words\r"));
    ASSERT_EQ(SetAccessWithProgram("\n"), 0);
    EXPECT_FALSE(RemoteTcpOpen()) << "an empty password closes the port again";
    EXPECT_FALSE(CheckRemotePassword(""));
}

TEST_F(RemoteLoginTest, ListenerLeavesLoopbackOnlyWithAPassword) {
    const int port = static_cast<int>(GetScriptServerPort());
    struct {
        bool open;
        const char* password;
        const char* address; // of the listener, as the kernel's table writes it
    } cases[] = {
        {true, nullptr, "0100007F"}, // open asked for, but no password: loopback
        {false, "pw", "0100007F"},   // a password alone opens nothing
        {true, "pw", "00000000"},    // every address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open, " : "closed, ") + (c.password ? "password" : "no password"));
        ASSERT_TRUE(WriteRemoteAccess(c.open, c.password));
        ASSERT_TRUE(StartServerAndWait());
        EXPECT_EQ(ListeningAddress(port), c.address);
        // One contact makes the server end at its next idle moment.
        EXPECT_FALSE(Server().IsNil());
        ASSERT_TRUE(WaitFor([&] { return !ServerRunning(); }));
    }
}

TEST_F(RemoteLoginTest, PeerOnAnotherMachineMustLogInAtTheServer) {
    setenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE", "true", 1);
    ASSERT_TRUE(WriteRemoteAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    ScriptVal server = ServerOverTcp();
    ASSERT_FALSE(server.IsNil());

    ScriptVal info(SVT_Table);
    info.FindKey("Name") = "Nobody";
    struct {
        uint32_t command;
        const char* name;
        int error; // before login
    } cases[] = {
        {SST_CallMemberFunction, "FindHost", 0},
        {SST_CallMemberFunction, "GetHostList", 0},
        {SST_CallMemberFunction, "AddHost", SE_NotLoggedIn},
        {SST_CallMemberFunction, "RemoveHost", SE_NotLoggedIn},
        {SST_CallMemberFunction, "StartHost", SE_NotLoggedIn},
        {SST_CallMemberFunction, "GetHelp", SE_NotLoggedIn},
        {SST_CallMemberFunction, "PktTest", SE_NotLoggedIn},
        {SST_GetTable, "FindHost", SE_NotLoggedIn},
        {SST_ToString, "", SE_NotLoggedIn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(server, c.command, c.name, {ScriptVal(true)}).error, c.error) << c.name;
    EXPECT_TRUE(Call(server, "GetHostList").value.IsTable());

    EXPECT_FALSE(LogIn(server, "wrong"));
    EXPECT_FALSE(LogIn(server, ""));
    EXPECT_EQ(Call(server, "GetHelp").error, SE_NotLoggedIn);
    EXPECT_TRUE(LogIn(server, "s3cret"));
    Answer help = Call(server, "GetHelp");
    EXPECT_EQ(help.error, 0);
    EXPECT_FALSE(help.value.IsNil());
    EXPECT_EQ(Send(server, SST_ToString, "").error, 0);
    // Registering stays a matter of this user's own local socket.
    Answer add = Call(server, "AddHost", {info});
    EXPECT_EQ(add.error, 0);
    EXPECT_FALSE(add.value.ToBoolean(true));

    // Guessing ends after five failed logins: the server closes the connection.
    ScriptVal guesser = ServerOverTcp();
    ASSERT_FALSE(guesser.IsNil());
    RemoteApp* app = guesser.ToRemoteObject()->GetApp();
    app->Use();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(LogIn(guesser, "guess"));
    EXPECT_TRUE(WaitFor([&] { return !app->Connected(); }, 5s));
    app->Recycle();
}

TEST_F(RemoteLoginTest, PeerHandedToAHostMustLogInThere) {
    setenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE", "1", 1);
    ASSERT_TRUE(WriteRemoteAccess(true, "s3cret"));
    int host = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));

    // What a client on another machine does: connect to the server's port, have the connection
    // handed to the host by name, then talk to the host over it.
    ScriptVal peer = ServerOverTcp();
    ASSERT_FALSE(peer.IsNil());
    Answer handed =
        Call(peer, "ConnectHost", {ScriptVal("HostB"), ScriptVal(), ScriptVal("client"), ScriptVal("uuid")});
    ASSERT_EQ(handed.error, 0);
    ASSERT_TRUE(handed.value.IsString()) << "the host's UUID";

    EXPECT_EQ(Call(peer, "Where").error, SE_NotLoggedIn);
    EXPECT_EQ(Call(peer, "Quit").error, SE_NotLoggedIn);
    EXPECT_EQ(Call(peer, "ConnectHost", {ScriptVal("HostB")}).error, SE_NotLoggedIn)
        << "the server's own allowances do not reach the host";
    EXPECT_FALSE(LogIn(peer, "S3CRET"));
    EXPECT_TRUE(LogIn(peer, "s3cret"));
    Answer where = Call(peer, "Where");
    EXPECT_EQ(where.error, 0);
    EXPECT_TRUE(where.value.ToBoolean(false)) << "runs on the host's owner thread";
    EXPECT_TRUE(Call(peer, "Quit").value.ToBoolean(false));
    EXPECT_EQ(Finish(host), 0);
}

TEST_F(RemoteLoginTest, LocalPeersNeedNoLogin) {
    ASSERT_TRUE(WriteRemoteAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    for (ScriptVal server : {Server(), ServerOverTcp()}) {
        ASSERT_FALSE(server.IsNil());
        EXPECT_EQ(Call(server, "GetHelp").error, 0);
        EXPECT_TRUE(LogIn(server, "anything")) << "a local connection is always logged in";
    }
}

} // namespace
