#include "script/util/NetAddress.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(NetAddress, DottedTextRoundTrips) {
    char text[16];
    for (const char* dotted : {"10.0.0.1", "192.168.1.254", "0.0.0.0", "127.0.0.1"}) {
        uint32_t address = IPFromStr(dotted);
        StrFromIP(address, text, sizeof text);
        EXPECT_STREQ(text, dotted);
    }
    EXPECT_EQ(IPFromStr("10.0.0.1"), 0x0100000Au); // the first number is the lowest byte
    EXPECT_EQ(IPFromStr("localhost"), 0x0100007Fu);
    EXPECT_EQ(IPFromStr(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(IPFromStr(""), 0xFFFFFFFFu);
    EXPECT_EQ(IPFromStr("no such host.invalid"), 0xFFFFFFFFu);
}

TEST(NetAddress, StrFromIPStaysInsideTheBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    StrFromIP(IPFromStr("192.168.100.200"), buffer, 6);
    EXPECT_STREQ(buffer, "192.1");
    EXPECT_EQ(buffer[6], 'x');
    StrFromIP(0, buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    StrFromIP(0, nullptr, 8); // nothing to write to
}

TEST(NetAddress, LocalAddresses) {
    EXPECT_TRUE(IsLocalIP("127.0.0.1"));
    EXPECT_TRUE(IsLocalIP(IPFromStr("127.0.0.1")));
    EXPECT_FALSE(IsLocalIP("192.0.2.77")); // a documentation address
    EXPECT_FALSE(IsLocalIP("not an address"));
    EXPECT_FALSE(IsLocalIP(static_cast<const char*>(nullptr)));
}
