// A scripting host for the script-server tests.
//   orvelScriptTestHost serve <name>            registers and serves until "Quit"
//   orvelScriptTestHost call <name> <peer> worker|owner
//       registers, connects to <peer> by name and calls its "Call" with an object of its own,
//       which the peer calls back. worker: from a worker thread while the owner thread runs its
//       loop (exit 0 when the callback ran on the owner thread); owner: from the owner thread
//       (exit 0 when the call timed out).
//   orvelScriptTestHost exit                    ends at once
#include "script/core/MessageLayer.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

class TestApp : public ScriptObject {
public:
    TestApp() { _SetScriptInfo(this, s_Info); }
    void IncRef() override {}
    void DecRef() override {}
    ScriptInfo* GetScriptInfo() const override { return m_Info; }
    void SetScriptInfo(ScriptInfo* info) override { m_Info = info; }
    static ScriptInfoT<TestApp> s_Info;

private:
    ScriptInfo* m_Info = nullptr;
};

TestApp* s_App = nullptr;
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
void Quit(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
    args.ReturnBoolean(true);
}

bool AllowRestricted(void*) {
    return false;
}
ScriptObject* GetHostObject(void*) {
    return s_App;
}

} // namespace

ScriptInfoT<TestApp> TestApp::s_Info(1, "TestHostApp", "", "");
static ScriptSymbol s_Where(0, "Where", SSF_METHOD, &Where, TestApp::s_Info);
static ScriptSymbol s_Call(0, "Call", SSF_METHOD, &Call, TestApp::s_Info);
static ScriptSymbol s_Quit(0, "Quit", SSF_METHOD, &Quit, TestApp::s_Info);

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "exit") == 0) return 0;
    if (argc < 3) return 2;
    static ScriptConfig config{1,       1,       argv[2], nullptr, &AllowRestricted, &GetHostObject,
                               nullptr, nullptr, nullptr, nullptr, nullptr};
    InitScripting(config);
    s_App = new TestApp();
    StartScripting(nullptr, ScriptVal());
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
                ScriptVal answer = peer.CallMember("Call", ScriptVal(static_cast<ScriptObject*>(s_App)));
                result = answer.IsBoolean() ? (answer.ToBoolean() ? 1 : 0) : 2;
                PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
            });
            RunMsgLoop();
            worker.join();
            code = result == 1 ? 0 : 10 + result;
        } else {
            ScriptVal answer = peer.CallMember("Call", ScriptVal(static_cast<ScriptObject*>(s_App)));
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
