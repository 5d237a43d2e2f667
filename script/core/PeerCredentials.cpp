// Peer credentials: whether a connection is a Unix-socket peer running as this user.
#include "script/core/RemoteApp.h"

#include <sys/socket.h>
#include <unistd.h>

bool IsSameUserUnixSocket(int s) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_UNIX)
        return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}
