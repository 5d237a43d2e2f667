/*
 * Checks the conversion between IPv4 text and its 32-bit form, and the test for addresses that
 * belong to this machine. Fixed cases cover the loopback range and its neighbours, then the
 * interfaces of the running system supply real addresses. Both the text and the numeric form of
 * the local test must agree wherever an address has both.
 */
#include "script/util/NetAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string>

TEST(NetAddress, DottedTextRoundTrips) {
    char text[16];
    for (const char* dotted : {"10.0.0.1", "192.168.1.254", "0.0.0.0", "127.0.0.1"}) {
        uint32_t address = IPFromStr(dotted);
        StrFromIP(address, text, sizeof text);
        EXPECT_STREQ(text, dotted);
    }
    EXPECT_EQ(IPFromStr("10.0.0.1"), 0x0100000Au); // the first number is the lowest byte
    EXPECT_EQ(IPFromStr("localhost"), 0x0100007Fu);
    // Failure gives all bits set, the same bits as 255.255.255.255.
    EXPECT_EQ(IPFromStr(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(IPFromStr(""), 0xFFFFFFFFu);
    EXPECT_EQ(IPFromStr("no such host.invalid"), 0xFFFFFFFFu);
}

TEST(NetAddress, StrFromIPStaysInsideTheBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 6 leaves room for five characters and the terminator, so the text is cut to
    // "192.1" and the byte at index 6 keeps its 'x'.
    StrFromIP(IPFromStr("192.168.100.200"), buffer, 6);
    EXPECT_STREQ(buffer, "192.1");
    EXPECT_EQ(buffer[6], 'x');
    StrFromIP(0, buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    StrFromIP(0, nullptr, 8); // nothing to write to
}

// Every address of this machine is local: the whole loopback range, the unspecified address
// (a connect to it reaches this machine) and each address of its own interfaces, whether or not
// its host name resolves to it.
TEST(NetAddress, LocalAddresses) {
    struct {
        const char* text;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.254", true},
        {"127.1.2.3", true},
        {"0.0.0.0", true},
        {"::1", true},
        {"::", true},
        {"::ffff:127.0.0.9", true},
        {"192.0.2.77", false}, // documentation
        {"2001:db8::5", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsLocalIP(c.text), c.local);
        uint32_t address = IPFromStr(c.text);
        // The numeric form holds IPv4 only, so texts with a colon and those that gave the failure
        // value are left out.
        if (address != 0xFFFFFFFFu && std::strchr(c.text, ':') == nullptr) {
            EXPECT_EQ(IsLocalIP(address), c.local);
        }
    }
    EXPECT_FALSE(IsLocalIP(static_cast<const char*>(nullptr)));
    // Each interface address, as the system lists them.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int checked = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null pointer here.
        if (!entry->ifa_addr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = "";
        // inet_ntop wants the bare address bytes, which lie in a different member for each family.
        const void* bytes =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
        ASSERT_NE(inet_ntop(family, bytes, text, sizeof text), nullptr);
        SCOPED_TRACE(std::string(entry->ifa_name) + " " + text);
        EXPECT_TRUE(IsLocalIP(text));
        if (family == AF_INET) {
            EXPECT_TRUE(IsLocalIP(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
        }
        ++checked;
    }
    freeifaddrs(list);
    // Without this, a list with no usable address would pass with nothing checked.
    EXPECT_GT(checked, 0);
}
