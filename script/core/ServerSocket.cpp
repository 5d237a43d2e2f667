// The script server's socket: its port, this user's socket folder and the socket in it, and the
// connect of a client to it.
#include "script/core/PrivateFolder.h"
#include "script/core/RemoteApp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Works as a chain: the port number becomes part of the socket's file name, the folder has to pass
// MakePrivateFolder, and the client connects to the joined path. A failure travels up as an empty
// string and ends as -1 from the connect. The environment is read again on every call.
uint16_t GetScriptServerPort() {
    const char* env = getenv("ORVELSCRIPT_PORT");
    if (env && *env) {
        char* end = nullptr;
        long port = strtol(env, &end, 10);
        // The whole value must be a number: "80x" stops strtol at the x and gives 10251, as does
        // 70000.
        if (end && *end == 0 && port >= 0 && port <= 65535) return static_cast<uint16_t>(port);
    }
    return 10251;
}

std::string GetScriptSocketFolder(std::string* problem) {
    std::string folder;
    if (const char* env = getenv("ORVELSCRIPT_SOCKET_DIR"); env && *env) {
        folder = env;
    } else if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        folder = std::string(runtime) + "/orvelScript";
    } else {
        folder = TmpUserFolder();
    }
    // "/run/x//" becomes "/run/x", while a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string why;
    if (!MakePrivateFolder(folder, &why)) {
        GetConnectionLog().PrintF("script socket %s\n", why.c_str());
        if (problem) *problem = why;
        return "";
    }
    return folder;
}

std::string GetScriptServerSocketPath() {
    std::string folder = GetScriptSocketFolder();
    if (folder.empty()) return "";
    std::string path = folder + "/server-" + std::to_string(GetScriptServerPort()) + ".sock";
    // Strictly less, since sun_path must also hold the terminating zero that the connect copies.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : "";
}

int ConnectScriptServerSocket() {
    std::string path = GetScriptServerSocketPath();
    if (path.empty()) return -1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The peer is checked only once connected; either failure closes s.
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !IsSameUserUnixSocket(s)) {
        close(s);
        return -1;
    }
    return s;
}
