// A stand-in for the compositing application: registers with the script server as "Kestrun",
// ranked for the preference key "Interactive", and answers on its application object
// "GetCompList" (a comp object for each comp named on its command line), "LoadComp" (a new comp
// object, nil for a path marked to fail) and "Quit"; each comp answers "GetAttrs" (a table with
// "COMPS_FileName") and "SetData" (key, table). Every call is appended as one JSON line to the log
// file. It ends by itself 30 s after the last call.
//   fake_kestrun [--log=FILE] [--fail=PATH]... [COMP]...
// Without --log it logs to $FAKE_KESTRUN_LOG; without comps it reads them, one a line, from
// $FAKE_KESTRUN_COMPS (for a start without arguments).
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/core/TableEntry.h"
#include "script/testing/ScriptTestClasses.h"
#include "script/testing/TestHostApp.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex s_Lock;
std::string s_Log;
std::set<std::string> s_Failing;
std::vector<ScriptObject*> s_Comps; // never freed: remote peers may hold them to the end
std::atomic<int64_t> s_LastCall{0};

void Touch() {
    s_LastCall = Clock::now().time_since_epoch().count();
}

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void Record(const std::string& line) {
    Touch();
    std::scoped_lock lock(s_Lock);
    if (s_Log.empty()) return;
    if (FILE* file = std::fopen(s_Log.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

class FakeComp : public TestObject {
public:
    explicit FakeComp(std::string path) : file(std::move(path)) { _SetScriptInfo(this, s_Info); }
    static ScriptInfoT<FakeComp> s_Info;
    const std::string file;
};
ScriptInfoT<FakeComp> FakeComp::s_Info(2, "FakeComp", "", "");

ScriptObject* NewComp(const std::string& path) {
    auto* comp = new FakeComp(path);
    std::scoped_lock lock(s_Lock);
    s_Comps.push_back(comp);
    return comp;
}

void GetAttrs(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* comp = static_cast<FakeComp*>(object);
    Record("{\"call\":\"GetAttrs\",\"comp\":" + Json(comp->file) + "}");
    ScriptVal attrs(SVT_Table);
    attrs["COMPS_FileName"] = comp->file.c_str();
    args.Return(attrs);
}

void SetData(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* comp = static_cast<FakeComp*>(object);
    const ScriptVal& key = args.FindKeyConst(1.0);
    const ScriptVal& data = args.FindKeyConst(2.0);
    std::string fields;
    if (data.IsTable()) {
        TableEntry* entry = nullptr;
        while (data.NextKey(entry)) {
            if (!entry->GetKey().IsString() || !entry->GetValue().IsString()) continue;
            fields += (fields.empty() ? "" : ",") + Json(entry->GetKey().ToString("")) + ":" +
                      Json(entry->GetValue().ToString(""));
        }
    }
    Record("{\"call\":\"SetData\",\"comp\":" + Json(comp->file) +
           ",\"key\":" + Json(key.IsString() ? key.ToString("") : "") + ",\"data\":{" + fields + "}}");
    args.ReturnBoolean(true);
}

void GetCompList(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    Record("{\"call\":\"GetCompList\"}");
    ScriptVal list(SVT_Table);
    std::vector<ScriptObject*> comps;
    {
        std::scoped_lock lock(s_Lock);
        comps = s_Comps;
    }
    for (size_t i = 0; i < comps.size(); ++i)
        list[double(i + 1)] = ScriptVal(comps[i]);
    args.Return(list);
}

void LoadComp(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& path = args.FindKeyConst(1.0);
    const std::string file = path.IsString() ? path.ToString("") : "";
    Record("{\"call\":\"LoadComp\",\"path\":" + Json(file) + "}");
    bool fail = false;
    {
        std::scoped_lock lock(s_Lock);
        fail = s_Failing.count(file) != 0;
    }
    if (fail)
        args.Return(ScriptVal());
    else
        args.Return(ScriptVal(NewComp(file)));
}

} // namespace

static ScriptSymbol s_GetAttrs(0, "GetAttrs", SSF_METHOD, &GetAttrs, FakeComp::s_Info);
static ScriptSymbol s_SetData(0, "SetData", SSF_METHOD, &SetData, FakeComp::s_Info);
static ScriptSymbol s_GetCompList(0, "GetCompList", SSF_METHOD, &GetCompList, TestHostApp::Info());
static ScriptSymbol s_LoadComp(0, "LoadComp", SSF_METHOD, &LoadComp, TestHostApp::Info());
static ScriptSymbol s_Quit(0, "Quit", SSF_METHOD, &TestHostApp::Quit, TestHostApp::Info());

int main(int argc, char** argv) {
    std::vector<std::string> comps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--log=", 0) == 0)
            s_Log = arg.substr(6);
        else if (arg.rfind("--fail=", 0) == 0)
            s_Failing.insert(arg.substr(7));
        else
            comps.push_back(arg);
    }
    if (s_Log.empty())
        if (const char* log = std::getenv("FAKE_KESTRUN_LOG")) s_Log = log;
    if (comps.empty())
        if (const char* list = std::getenv("FAKE_KESTRUN_COMPS")) {
            std::istringstream in(list);
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) comps.push_back(line);
        }
    static ScriptConfig config = TestHostApp::Config("Kestrun");
    InitScripting(config);
    TestHostApp::Get();
    for (const std::string& comp : comps)
        NewComp(comp);
    ScriptVal info(SVT_Table);
    ScriptVal priorities(SVT_Table);
    priorities["Interactive"] = 1.0;
    info["Priorities"] = priorities;
    Touch();
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto last = Clock::time_point(Clock::duration(s_LastCall.load()));
            if (Clock::now() - last > std::chrono::seconds(30)) {
                PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
                return;
            }
        }
    });
    StartScripting(nullptr, info);
    RunMsgLoop();
    done = true;
    idle.join();
    StopScripting();
    CleanupScripting();
    return 0;
}
