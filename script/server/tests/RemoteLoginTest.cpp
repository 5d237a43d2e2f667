// Access over TCP: the private settings file with its hashed password, the listener that opens
// only with a password, and TCP peers (loopback included) that must log in at the server before
// anything else, and whose login the server carries over to the host it hands them to.
#include "script/core/Packet.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"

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

bool LogIn(const ScriptVal& target, const char* password, std::string user = LocalUserName()) {
    Answer answer = Call(target, "__Login", {ScriptVal(user.c_str()), ScriptVal(password)});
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
    EXPECT_EQ(path, m_Data + "/profiles/default/orvelScript-access");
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
    // A work factor out of range writes nothing: the stored password stays.
    for (int rounds : {0, -1, kRemotePasswordMaxIterations + 1})
        EXPECT_FALSE(WriteRemoteAccess(true, "other", rounds)) << rounds;
    EXPECT_TRUE(CheckRemotePassword("s3cret pass"));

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
        ("Password=pbkdf2-sha256:99999999999:00:"
         "0000000000000000000000000000000000000000000000000000000000000000"),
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

TEST_F(RemoteLoginTest, TcpPortOpensOnlyWithAPassword) {
    const int port = static_cast<int>(GetScriptServerPort());
    struct {
        bool open;
        const char* password;
        const char* address; // of the listener, as the kernel's table writes it ("": none)
    } cases[] = {
        {false, nullptr, ""},     // the default: the user's processes meet on the Unix socket
        {true, nullptr, ""},      // open asked for, but no password
        {false, "pw", ""},        // a password alone opens nothing
        {true, "pw", "00000000"}, // every address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open, " : "closed, ") + (c.password ? "password" : "no password"));
        ASSERT_TRUE(WriteTestAccess(c.open, c.password));
        ASSERT_TRUE(StartServerAndWait());
        // Reached at once: the socket's name appears only once the server listens.
        ScriptVal server = Server();
        ASSERT_FALSE(server.IsNil());
        // The listener opens before the server's first answer.
        EXPECT_TRUE(server.CallMember("GetHostList").IsTable());
        EXPECT_EQ(ListeningAddress(port), c.address);
        // Discovery answers only while the TCP port is open.
        ScriptVal found;
        EXPECT_EQ(Ping("", 0.5, found), *c.address != 0);
        server = ScriptVal(); // one contact makes the server end at its next idle moment
        ASSERT_TRUE(WaitFor([&] { return !ServerRunning(); }));
    }
}

// Sends a bare packet of the given type for object 1; the error of its answer (-1: none).
int SendBare(const ScriptVal& target, int32_t type) {
    RemoteApp* app = target.ToRemoteObject()->GetApp();
    Packet* packet = CreatePkt(static_cast<uint32_t>(type), app, nullptr, nullptr);
    packet->object = 1;
    Packet* reply = app->DoPkt(packet);
    if (!reply) return -1;
    ScriptVal answer;
    ScriptVal::FromPacket(app, reply, nullptr, &answer);
    FreePkt(reply);
    return static_cast<int>(answer.FindKey("Error").ToNumber(0));
}

TEST_F(RemoteLoginTest, TcpPeerMustLogInAtTheServerBeforeAnything) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    ScriptVal server = ServerOverTcp();
    ASSERT_FALSE(server.IsNil());

    ScriptVal info(SVT_Table);
    info.FindKey("Name") = "Nobody";
    struct {
        uint32_t command;
        const char* name;
    } cases[] = {
        {SST_CallMemberFunction, "FindHost"},
        {SST_CallMemberFunction, "GetHostList"},
        {SST_CallMemberFunction, "ConnectHost"},
        {SST_CallMemberFunction, "AddHost"},
        {SST_CallMemberFunction, "RemoveHost"},
        {SST_CallMemberFunction, "StartHost"},
        {SST_CallMemberFunction, "GetHelp"},
        {SST_CallMemberFunction, "PktTest"},
        {SST_GetTable, "__Login"},
        {SST_ToString, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(server, c.command, c.name, {ScriptVal("HostB")}).error, SE_NotLoggedIn) << c.name;
    // Reference counts, object queries and releases are refused as well.
    for (int32_t type : {PKT_IncRef, PKT_DecRef, PKT_GetObjectInfo, PKT_NoMoreRefs})
        EXPECT_EQ(SendBare(server, type), SE_NotLoggedIn) << type;

    EXPECT_FALSE(LogIn(server, "wrong"));
    EXPECT_FALSE(LogIn(server, ""));
    EXPECT_FALSE(LogIn(server, "s3cret", "someone-else")) << "the user name is checked";
    EXPECT_EQ(Call(server, "GetHelp").error, SE_NotLoggedIn);
}

TEST_F(RemoteLoginTest, ALoginOpensTheServerAndIsCarriedToTheHost) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    int host = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));

    // What a client on another machine does: connect to the server's port, log in, have the
    // connection handed to the host by name, then talk to the host over it.
    ScriptVal peer = ServerOverTcp();
    ASSERT_FALSE(peer.IsNil());
    EXPECT_EQ(Call(peer, "ConnectHost", {ScriptVal("HostB")}).error, SE_NotLoggedIn);
    EXPECT_TRUE(LogIn(peer, "s3cret"));
    Answer help = Call(peer, "GetHelp");
    EXPECT_EQ(help.error, 0);
    EXPECT_FALSE(help.value.IsNil());
    // Registering stays a matter of this user's own local socket.
    ScriptVal info(SVT_Table);
    info.FindKey("Name") = "Nobody";
    Answer add = Call(peer, "AddHost", {info});
    EXPECT_EQ(add.error, 0);
    EXPECT_FALSE(add.value.ToBoolean(true));

    Answer handed =
        Call(peer, "ConnectHost", {ScriptVal("HostB"), ScriptVal(), ScriptVal("client"), ScriptVal("uuid")});
    ASSERT_EQ(handed.error, 0);
    ASSERT_TRUE(handed.value.IsString()) << "the host's UUID";
    Answer where = Call(peer, "Where");
    EXPECT_EQ(where.error, 0) << "the login at the server counts at the host";
    EXPECT_TRUE(where.value.ToBoolean(false)) << "runs on the host's owner thread";
    EXPECT_TRUE(Call(peer, "Quit").value.ToBoolean(false));
    EXPECT_EQ(Finish(host), 0);
}

TEST_F(RemoteLoginTest, GuessingEndsTheConnection) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    // Five failed logins close the connection.
    ScriptVal guesser = ServerOverTcp();
    ASSERT_FALSE(guesser.IsNil());
    RemoteApp* app = guesser.ToRemoteObject()->GetApp();
    app->Use();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(LogIn(guesser, "guess"));
    EXPECT_TRUE(WaitFor([&] { return !app->Connected(); }, 5s));
    app->Recycle();
}

TEST_F(RemoteLoginTest, OnlyTheUnixSocketIsLocal) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    ScriptVal local = Server();
    ASSERT_FALSE(local.IsNil());
    EXPECT_EQ(Call(local, "GetHelp").error, 0);
    EXPECT_TRUE(LogIn(local, "anything", "anyone")) << "a local connection is always logged in";
    ScriptVal loopback = ServerOverTcp();
    ASSERT_FALSE(loopback.IsNil());
    EXPECT_EQ(Call(loopback, "GetHelp").error, SE_NotLoggedIn) << "loopback TCP is no local peer";
}

// Failed logins are counted per peer address, not per connection: a new connection does not
// start afresh, and the address waits before its next login is even checked.
TEST_F(RemoteLoginTest, FailedLoginsSlowDownTheAddressAcrossConnections) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    ASSERT_TRUE(StartServerAndWait());
    ScriptVal keep = Server(); // the server ends once no connection is left
    // One login on a connection of its own, which is closed again at once.
    auto tryLogin = [](const char* password) {
        ScriptVal connection = ServerOverTcp();
        if (connection.IsNil()) return false;
        RemoteApp* app = connection.ToRemoteObject()->GetApp();
        app->Use();
        const bool accepted = LogIn(connection, password);
        connection = ScriptVal();
        shutdown(app->GetSocket(), SHUT_RDWR);
        WaitFor([&] { return !app->Connected(); });
        app->Recycle();
        return accepted;
    };
    EXPECT_FALSE(tryLogin("guess"));
    const auto failed = std::chrono::steady_clock::now();
    EXPECT_FALSE(tryLogin("s3cret")) << "right at once after a failure, on a new connection";
    bool accepted = false;
    for (auto until = failed + 30s; !accepted && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms); // one try a tenth of a second is plenty
        accepted = tryLogin("s3cret");
    }
    ASSERT_TRUE(accepted);
    EXPECT_GE(std::chrono::steady_clock::now() - failed, 900ms) << "the first failure costs a second";
    EXPECT_TRUE(tryLogin("s3cret")) << "a success clears the count";
}

// ScriptLogin to a server on another machine (loopback TCP marked as one) logs in there first;
// the login reaches the host the connection is handed to and serves later connects by name.
TEST_F(RemoteLoginTest, ScriptLoginCarriesTheLoginOverToTheHost) {
    ASSERT_TRUE(WriteTestAccess(true, "s3cret"));
    int host = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));
    StartScripting(nullptr, ScriptVal());             // a named connect waits for active scripting
    setenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE", "1", 1); // from here on this process uses TCP

    EXPECT_TRUE(ScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 5.0).IsNil())
        << "no login: no hand-over";
    EXPECT_TRUE(ScriptLogin("127.0.0.1", "HostB", LocalUserName().c_str(), "s3cret"));
    ScriptVal peer = ScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 10.0);
    ASSERT_FALSE(peer.IsNil());
    EXPECT_FALSE(IsSameUserUnixSocket(peer.ToRemoteObject()->GetApp()->GetSocket())) << "over TCP";
    EXPECT_TRUE(peer.CallMember("Where").ToBoolean(false)) << "the host takes the carried login";
    EXPECT_FALSE(ScriptLogin("127.0.0.1", "HostB", "someone-else", "s3cret"));
    EXPECT_TRUE(peer.CallMember("Quit").ToBoolean(false));
    peer = ScriptVal();
    EXPECT_EQ(Finish(host), 0);
}

} // namespace
