// A scripting host for the connection tests of the utility library.
//   orvelUtilTestHost <name> accept|refuse
// Registers under <name> and serves until "Quit". Its "__Login" records the user name and
// password it is given and answers true (accept) or false (refuse), like a host that checks
// logins. "Logins" answers the recorded logins as {{user, password}, ...}; "Echo" answers its
// argument.
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/TestHostApp.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

bool s_Accept = true;
// Written and read on the owner thread only: commands run there through the script window.
std::vector<std::pair<std::string, std::string>> s_Logins;

std::string Text(const ScriptVal& value) {
    return value.IsString() ? value.ToString("") : std::string("<") + std::to_string(value.Type()) + ">";
}

void Login(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    s_Logins.emplace_back(Text(args.FindKeyConst(1.0)), Text(args.FindKeyConst(2.0)));
    args.ReturnBoolean(s_Accept);
}
void Logins(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal list(SVT_Table);
    for (size_t i = 0; i < s_Logins.size(); ++i) {
        ScriptVal& entry = list.FindKey(static_cast<double>(i + 1));
        entry = SVT_Table;
        entry.FindKey(1.0) = s_Logins[i].first.c_str();
        entry.FindKey(2.0) = s_Logins[i].second.c_str();
    }
    args.Return(list);
}
void Echo(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(args.FindKeyConst(1.0));
}

} // namespace

static ScriptSymbol s_Logins_(0, "Logins", SSF_METHOD, &Logins, TestHostApp::Info());
static ScriptSymbol s_Echo(0, "Echo", SSF_METHOD, &Echo, TestHostApp::Info());
static ScriptSymbol s_Quit(0, "Quit", SSF_METHOD, &TestHostApp::Quit, TestHostApp::Info());

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    s_Accept = std::strcmp(argv[2], "refuse") != 0;
    TestHostApp::StartHost(argv[1]);
    // The start has added the standard "__Login"; the newest member of a name is found first.
    new ScriptSymbol(0, "__Login", SSF_METHOD | SSF_HIDDEN, &Login, TestHostApp::Info(), "", "");
    RunMsgLoop();
    StopScripting();
    CleanupScripting();
    return 0;
}
