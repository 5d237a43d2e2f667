// A compositing application for the cache-flush test: registers with the script server as
// "Kestrun", ranked for the preference key "Interactive", and serves until "Quit". Its "CacheManager" is an
// object whose "Purge" counts its calls; "PurgeCount" answers that count. "no-first-manager"
// answers the first read of "CacheManager" with nothing: what the flush sees when a busy
// application answers after the flush's limit.
//   KestrunStandIn [no-first-manager]
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/TestHostApp.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> s_Purges{0};
bool s_NoFirstManager = false;

class CacheManager : public ScriptObject {
public:
    SCRIPT_CLASS_INFO;
    CacheManager() { _SetScriptInfo(this, Info()); }
    void IncRef() override {}
    void DecRef() override {}
    static ScriptInfoT<CacheManager>& Info() {
        static auto* info = new ScriptInfoT<CacheManager>(2, "CacheManager", "", ""); // outlives every symbol
        return *info;
    }
    static CacheManager* Get() {
        static CacheManager* manager = new CacheManager();
        return manager;
    }
};

void Purge(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ++s_Purges;
    args.ReturnBoolean(true);
}
void Manager(void*, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (set) return;
    if (s_NoFirstManager) {
        s_NoFirstManager = false;
        return;
    }
    args.Return(ScriptVal(CacheManager::Get()));
}
void PurgeCount(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(s_Purges.load());
}

} // namespace

static ScriptSymbol s_Purge(0, "Purge", SSF_METHOD, &Purge, CacheManager::Info());
static ScriptSymbol s_Manager(0, "CacheManager", SSF_ATTRIBUTE | SSF_READ, &Manager, TestHostApp::Info());
static ScriptSymbol s_PurgeCount(0, "PurgeCount", SSF_METHOD, &PurgeCount, TestHostApp::Info());
static ScriptSymbol s_Quit(0, "Quit", SSF_METHOD, &TestHostApp::Quit, TestHostApp::Info());

int main(int argc, char** argv) {
    s_NoFirstManager = argc > 1 && std::strcmp(argv[1], "no-first-manager") == 0;
    static ScriptConfig config = TestHostApp::Config("Kestrun");
    InitScripting(config);
    TestHostApp::Get();
    CacheManager::Get();
    // Callers that name a preference key are handed to the host ranked highest for it.
    ScriptVal info(SVT_Table);
    ScriptVal priorities(SVT_Table);
    priorities.FindKey("Interactive") = 1.0;
    info.FindKey("Priorities") = priorities;
    StartScripting(nullptr, info);
    RunMsgLoop();
    StopScripting();
    CleanupScripting();
    return 0;
}
