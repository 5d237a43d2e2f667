// The script-server program: "orvelScript -s" runs the script server of this user.
// "orvelScript -p" sets the access of other machines: it reads a password from the standard
// input (never from the command line, which other users can see); a password opens the TCP
// port beyond loopback with it, an empty line closes it again.
// "orvelScript -c <program> <dump> <log> <processor> <version> <module> <address>" shows the
// report of a crash whose dump and log are written (the crash handler starts it so); it ends with
// 0 when the report was sent, 1 otherwise.
#include "script/core/RemoteLogin.h"
#include "script/crash/CrashReport.h"
#include "script/server/ScriptServer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int SetAccess() {
    std::string password;
    for (int c; (c = getchar()) != EOF && c != '\n';)
        password += static_cast<char>(c);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    const bool open = !password.empty();
    if (!WriteRemoteAccess(open, open ? password.c_str() : nullptr)) return 1;
    printf(open ? "Other machines may connect after logging in: %s\n" : "TCP stays on loopback: %s\n",
           RemoteAccessPath().c_str());
    return 0;
}

int ShowCrashReport(char** texts) {
    KsExceptionHandler::CrashReportUIFactory factory = KsExceptionHandler::GetCrashReportUIFactory();
    KsExceptionHandler::CrashReportUI* ui = factory ? factory() : nullptr;
    if (!ui) {
        fprintf(stderr, "A crash report could not be shown (no display).\nDump: %s\nLog: %s\n", texts[1],
                texts[2]);
        return 1;
    }
    const bool sent = KsExceptionHandler::DoCrashDump(*ui, texts[0], texts[1], texts[2], texts[3], texts[4],
                                                      texts[5], texts[6], false);
    delete ui;
    return sent ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "-s") == 0)
        return ScriptServerMain(argc >= 3 ? argv[2] : nullptr, nullptr);
    if (argc >= 2 && strcmp(argv[1], "-p") == 0) return SetAccess();
    if (argc >= 2 && strcmp(argv[1], "-c") == 0 && argc == 9) return ShowCrashReport(argv + 2);
    fprintf(stderr, "usage: orvelScript -s | orvelScript -p < password | orvelScript -c program dump log "
                    "processor version module address\n");
    return 2;
}
