// The script-server program: "orvelScript -s" runs the script server of this user.
// "orvelScript -p" sets the access of other machines: it reads a password from the standard
// input (never from the command line, which other users can see); a password opens the TCP
// port beyond loopback with it, an empty line closes it again.
#include "script/core/RemoteLogin.h"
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

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "-s") == 0)
        return ScriptServerMain(argc >= 3 ? argv[2] : nullptr, nullptr);
    if (argc >= 2 && strcmp(argv[1], "-p") == 0) return SetAccess();
    fprintf(stderr, "usage: orvelScript -s | orvelScript -p < password\n");
    return 2;
}
