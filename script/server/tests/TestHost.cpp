// A scripting host for the script-server tests.
//   orvelScriptTestHost serve <name>            registers and serves until "Quit"
//   orvelScriptTestHost call <name> <peer> worker|owner
//       registers, connects to <peer> by name and calls its "Call" with an object of its own,
//       which the peer calls back. worker: from a worker thread while the owner thread runs its
//       loop (exit 0 when the callback ran on the owner thread); owner: from the owner thread
//       (exit 0 when the call timed out).
//   orvelScriptTestHost exit                    ends at once
//   orvelScriptTestHost intrude <socket> closed|open
//       what another local user tries against this user's server: exits 0 when the Unix socket
//       <socket> refuses it and the TCP port is closed (closed), or answers every call with
//       "Not logged in." (open); another code names the first thing that got through.
#include "script/core/MessageLayer.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/TestHostApp.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> s_WhereCalls{0};

// Answers whether it runs on the owner thread.
void Where(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ++s_WhereCalls;
    args.ReturnBoolean(IsScriptOwnerThread());
}
// Calls back argument 1 ("Where") and answers its answer.
void Call(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal peer = args.FindKeyConst(1.0);
    args.Return(peer.CallMember("Where"));
}

int Intrude(const char* path, bool open) {
    int local = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;
    snprintf(unixAddress.sun_path, sizeof unixAddress.sun_path, "%s", path);
    if (connect(local, reinterpret_cast<sockaddr*>(&unixAddress), sizeof unixAddress) == 0) return 10;
    close(local);

    int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(GetScriptServerPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!open) return connected ? 11 : 0;
    if (!connected) return 12;
    ScriptVal server = ScriptApp(tcp, "server", ScriptVal());
    RemoteObject* remote = server.ToRemoteObject();
    if (!remote) return 13;
    remote->GetApp()->SetTimeOut(5);
    int code = 20;
    for (const char* name :
         {"GetHostList", "FindHost", "ConnectHost", "AddHost", "RemoveHost", "StartHost"}) {
        ScriptArgs args;
        args.FindKey(0.0) = name;
        args.FindKey(1.0) = "HostB";
        ScriptVal reply = remote->DoCommand(SST_CallMemberFunction, args);
        if (static_cast<int>(reply.FindKey("Error").ToNumber(0)) != SE_NotLoggedIn) return code;
        ++code;
    }
    return server.CallMember("__Login", ScriptVal("root"), ScriptVal("guess")).ToBoolean(true) ? 30 : 0;
}

} // namespace

static ScriptSymbol s_Where(0, "Where", SSF_METHOD, &Where, TestHostApp::Info());
static ScriptSymbol s_Call(0, "Call", SSF_METHOD, &Call, TestHostApp::Info());
static ScriptSymbol s_Quit(0, "Quit", SSF_METHOD, &TestHostApp::Quit, TestHostApp::Info());

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "exit") == 0) return 0;
    if (argc < 3) return 2;
    if (strcmp(argv[1], "intrude") == 0) {
        static ScriptConfig plain{1,
                                  0,
                                  nullptr,
                                  nullptr,
                                  &TestHostApp::AllowRestricted,
                                  &TestHostApp::GetHostObject,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};
        InitScripting(plain);
        TestHostApp::Get();
        const int code = argc >= 4 ? Intrude(argv[2], strcmp(argv[3], "open") == 0) : 2;
        CleanupScripting();
        return code;
    }
    TestHostApp::StartHost(argv[2]);
    int code = 0;
    if (strcmp(argv[1], "serve") == 0) {
        RunMsgLoop();
    } else if (strcmp(argv[1], "call") == 0 && argc >= 5) {
        const bool fromWorker = strcmp(argv[4], "worker") == 0;
        // Connecting gets the long limit (a loaded machine can take seconds to hand the socket
        // over); the owner-thread call then waits only two seconds.
        ScriptVal peer = ScriptApp(argv[3], nullptr, ScriptVal(), "127.0.0.1", 10.0);
        if (RemoteObject* remote = peer.ToRemoteObject(); remote && !fromWorker)
            remote->GetApp()->SetTimeOut(2);
        if (peer.IsNil()) {
            fprintf(stderr, "no connection to %s\n", argv[3]);
            code = 3;
        } else if (fromWorker) {
            std::atomic<int> result{-1};
            std::thread worker([&] {
                ScriptVal answer =
                    peer.CallMember("Call", ScriptVal(static_cast<ScriptObject*>(TestHostApp::Get())));
                result = answer.IsBoolean() ? (answer.ToBoolean() ? 1 : 0) : 2;
                PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
            });
            RunMsgLoop();
            worker.join();
            code = result == 1 ? 0 : 10 + result;
        } else {
            ScriptVal answer =
                peer.CallMember("Call", ScriptVal(static_cast<ScriptObject*>(TestHostApp::Get())));
            code = answer.IsNil() && s_WhereCalls == 0 ? 0 : 20;
            // The peer's callback runs now that the wait has ended.
            WaitMsgs(nullptr, nullptr, 5000);
            if (s_WhereCalls == 0) code = 21;
        }
        peer.CallMember("Quit");
        peer = ScriptVal();
    }
    StopScripting();
    CleanupScripting();
    return code;
}
