#include "script/util/NetAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

bool ParseDotted(const char* text, uint32_t& address) {
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    address = parsed.s_addr;
    return true;
}

// Calls `visit` with each IPv4 address of the host name until it returns true.
template <typename Visit> bool ForEachAddressOf(const char* host, Visit visit) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
    bool stopped = false;
    for (addrinfo* entry = list; entry && !stopped; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        stopped = visit(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    return stopped;
}

} // namespace

uint32_t IPFromStr(const char* text) {
    if (!text) return kNoAddress;
    uint32_t address;
    if (ParseDotted(text, address)) return address;
    if (!*text) return kNoAddress;
    uint32_t first = kNoAddress;
    ForEachAddressOf(text, [&](uint32_t found) {
        first = found;
        return true;
    });
    return first;
}

void StrFromIP(uint32_t address, char* buffer, int size) {
    if (!buffer || size < 1) return;
    std::snprintf(buffer, size_t(size), "%d.%d.%d.%d", int(address & 0xFF), int((address >> 8) & 0xFF),
                  int((address >> 16) & 0xFF), int(address >> 24));
    buffer[size - 1] = 0;
}

bool IsLocalIP(const char* text) {
    if (!text) return false;
    if (std::strcmp(text, "127.0.0.1") == 0) return true;
    uint32_t address;
    if (!ParseDotted(text, address)) return false;
    char host[256];
    if (gethostname(host, sizeof host) != 0) return false;
    host[sizeof host - 1] = 0;
    return ForEachAddressOf(host, [&](uint32_t found) { return found == address; });
}

bool IsLocalIP(uint32_t address) {
    char text[16];
    StrFromIP(address, text, sizeof text);
    return IsLocalIP(text);
}
