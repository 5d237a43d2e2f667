// The script-server program: "orvelScript -s" runs the script server of this user.
#include "script/server/ScriptServer.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "-s") == 0) return ScriptServerMain(argc >= 3 ? argv[2] : nullptr, nullptr);
    fprintf(stderr, "usage: orvelScript -s\n");
    return 2;
}
