/*
 * Converts between IPv4 text and 32-bit addresses and tells whether an address belongs to this
 * machine. Dotted text is parsed directly, and only IPFromStr goes on to resolve other text as a
 * host name. The numeric IsLocalIP runs its tests from cheap to costly: fixed ranges, then the
 * interface list, then a look-up of the machine's own host name. The text form passes IPv4, also
 * when mapped into IPv6, to the numeric form and tests other IPv6 addresses itself.
 */
#include "script/util/NetAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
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
    // Without a fixed socket type the resolver may list the same address once per type.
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
    // Empty text ends here instead of going to the resolver as a host name.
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

namespace {

// True when an address of one of this machine's interfaces equals `bytes` (4 bytes for AF_INET,
// 16 for AF_INET6). Interfaces come and go, so the list is read on each call.
bool IsInterfaceAddress(int family, const void* bytes) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
        if (family == AF_INET)
            found =
                std::memcmp(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, bytes, 4) == 0;
        else
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, bytes,
                                16) == 0;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

bool IsLocalIP(uint32_t address) {
    // The whole loopback range 127.0.0.0/8 (its first number is the lowest byte), and 0.0.0.0,
    // which a connect takes for this machine.
    if ((address & 0xFF) == 127 || address == 0) return true;
    if (IsInterfaceAddress(AF_INET, &address)) return true;
    char host[256];
    if (gethostname(host, sizeof host) != 0) return false;
    // A host name cut to fit the buffer may come back without its zero byte.
    host[sizeof host - 1] = 0;
    return ForEachAddressOf(host, [&](uint32_t found) { return found == address; });
}

bool IsLocalIP(const char* text) {
    if (!text) return false;
    uint32_t address;
    if (ParseDotted(text, address)) return IsLocalIP(address);
    in6_addr address6;
    if (inet_pton(AF_INET6, text, &address6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&address6) || IN6_IS_ADDR_UNSPECIFIED(&address6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&address6)) {
        std::memcpy(&address, &address6.s6_addr[12], 4);
        return IsLocalIP(address);
    }
    return IsInterfaceAddress(AF_INET6, &address6);
}
