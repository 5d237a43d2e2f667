// The wire form of values and packets: golden bytes, round trips and a hostile reader.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/TableEntry.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/ScriptTestClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    return {list.begin(), list.end()};
}

// Spells a 32-bit word with its low byte first: 0x100001 becomes 01 00 10 00.
std::vector<uint8_t> Word(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminator is part of the wire form, so "hi" takes three bytes. Texts carry no length of
// their own.
std::vector<uint8_t> Text(const char* s) {
    return {s, s + strlen(s) + 1};
}

// Copies the eight bytes as they lie in memory, so expected numbers have the byte order of the
// machine running the test.
std::vector<uint8_t> Double(double d) {
    std::vector<uint8_t> out(8);
    memcpy(out.data(), &d, 8);
    return out;
}

// The buffer is exactly as large as CalcPktSize promises, and ToPkt moves the cursor past what it
// writes. Both must therefore change together whenever the form of a value changes.
std::vector<uint8_t> Write(const ScriptVal& v, RemoteApp* app = nullptr) {
    std::vector<uint8_t> out(v.CalcPktSize());
    uint8_t* cursor = out.data();
    v.ToPkt(app, cursor);
    EXPECT_EQ(cursor, out.data() + out.size()) << "ToPkt and CalcPktSize disagree";
    return out;
}

// A successful read has to use up all the bytes, because in a packet the next value starts where
// the cursor stops. After a failure the cursor's position is not checked.
bool Read(const std::vector<uint8_t>& bytes, ScriptVal& out, RemoteApp* app = nullptr) {
    const uint8_t* cursor = bytes.data();
    bool ok = out.FromPkt(app, cursor, bytes.data() + bytes.size());
    if (ok) {
        EXPECT_EQ(cursor, bytes.data() + bytes.size());
    }
    return ok;
}

// A packet is one continuous block, header and values together, and its size field counts the
// whole of it.
std::vector<uint8_t> PacketBytes(const Packet* p) {
    auto* b = reinterpret_cast<const uint8_t*>(p);
    return {b, b + p->size};
}

} // namespace

TEST(WireFormat, GoldenBytesOfEveryValueType) {
    ScriptVal named(SVT_Table);
    named.SetConstructor("Vec");
    named.FindKey(1.0) = "x";
    ScriptVal args(SVT_Args);
    args.FindKey(0.0) = true;
    ScriptVal function;
    uint64_t handle = 0x1122334455667788ull;
    function.Set(SVT_Function, &handle);
    uint8_t blockBytes[] = {1, 2};
    ScriptVal readOnly(7.0);
    readOnly.SetFlags(SVF_ReadOnly);
    ScriptVal user(2.0);
    user.SetFlags(0x1000000);

    // The named table shows the full layout: type word 4, the name with its terminator, a count of
    // 1, then the key (word 1 and a double) and the value (word 2 and text), 4 + 4 + 4 + 12 + 6 =
    // 30 bytes. Args have no name field, so their count follows the type word directly. Code sends
    // its length and bytes but not its argument count, here 2.
    struct Case {
        const char* name;
        ScriptVal value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nil", ScriptVal(), Word(0)},
        {"number", ScriptVal(1.5), Cat({Word(1), Double(1.5)})},
        {"float number keeps its flag", ScriptVal(1.5f), Cat({Word(0x100001), Double(1.5)})},
        {"read-only flag cleared", readOnly, Cat({Word(1), Double(7)})},
        {"user flag travels", user, Cat({Word(0x1000001), Double(2)})},
        {"string", ScriptVal("abc"), Cat({Word(2), Text("abc")})},
        {"empty string", ScriptVal(""), Cat({Word(2), Bytes({0})})},
        {"boolean", ScriptVal(true), Cat({Word(3), Bytes({1})})},
        {"empty table", ScriptVal(SVT_Table), Cat({Word(4), Bytes({0}), Word(0)})},
        {"named table", named, Cat({Word(4), Text("Vec"), Word(1), Word(1), Double(1), Word(2), Text("x")})},
        {"function", function, Cat({Word(5), Bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11})})},
        {"code", ScriptVal("\xAA\xBB\xCC", 3u, 2u), Cat({Word(8), Word(3), Bytes({0xAA, 0xBB, 0xCC})})},
        {"memory block", ScriptVal(MemBlock{blockBytes, 2}), Cat({Word(9), Word(2), Bytes({1, 2})})},
        {"args", args, Cat({Word(10), Word(1), Word(1), Double(0), Word(3), Bytes({1})})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is checked against the literal bytes as well, so an error made equally in the
        // sizing and the writing still shows.
        EXPECT_EQ(c.value.CalcPktSize(), c.bytes.size());
        EXPECT_EQ(Write(c.value), c.bytes);
    }
}

TEST(WireFormat, LocalObjectWithoutConnectionAndUnknownTypes) {
    TestHolder object;
    // No connection: no reference is given; the owner UUID is this process's.
    InitTestScripting();
    const char* uuid = GetAppUUID().ToString("");
    // The UUID is sent as 36 characters without a terminator, so a reader has to rely on this
    // fixed length.
    ASSERT_EQ(strlen(uuid), 36u);
    EXPECT_EQ(Write(ScriptVal(&object)),
              Cat({Word(7), Word(0xFFFFFFFF), std::vector<uint8_t>(uuid, uuid + 36)}));
    // Types 11..255 carry nothing but their word.
    ScriptVal eleven;
    // In 0x2000B the low byte is type 11 and the rest is flag 0x20000. Both must survive, so that
    // such a value can be written out again unchanged.
    ASSERT_TRUE(Read(Word(0x2000B), eleven));
    EXPECT_EQ(eleven.Type(), 11u);
    EXPECT_EQ(Write(eleven), Word(0x2000B));
}

TEST(WireFormat, RoundTrips) {
    // Entries arrive in the order written, also with number keys out of order, and are written
    // back in that order.
    const std::vector<uint8_t> wire = Cat({Word(4 | SVF_Ordered), Bytes({0}), Word(3), //
                                           Word(1), Double(3), Word(2), Text("three"), //
                                           Word(1), Double(1), Word(1), Double(1),     //
                                           Word(2), Text("name"), Word(2), Text("n")});
    ScriptVal back;
    ASSERT_TRUE(Read(wire, back));
    EXPECT_TRUE(back.GetFlags(SVF_Ordered));
    TableEntry* e = nullptr;
    std::vector<std::string> keys;
    // A null entry starts the walk, and NextKey moves it along until no entry is left. Number keys
    // are turned into text so that one list can hold both kinds.
    while (back.NextKey(e))
        keys.push_back(e->GetKey().IsString() ? e->GetKey().ToString("")
                                              : std::to_string(int(e->GetKey().ToNumber())));
    EXPECT_EQ(keys, (std::vector<std::string>{"3", "1", "name"}));
    EXPECT_EQ(Write(back), wire);

    // An empty constructor name arrives as no name; the empty string as an empty string.
    ScriptVal emptyName;
    // The single entry has an empty string as key and nil as value. The zero byte after the first
    // word is the empty constructor name, which must be read as no name at all.
    ASSERT_TRUE(Read(Cat({Word(4), Bytes({0}), Word(1), Word(2), Text(""), Word(0)}), emptyName));
    EXPECT_EQ(emptyName.GetConstructor(), nullptr);
    EXPECT_TRUE(emptyName.FindKeyConst("").IsNil());
    ScriptVal emptyString;
    ASSERT_TRUE(Read(Cat({Word(2), Bytes({0})}), emptyString));
    EXPECT_TRUE(emptyString.IsString());
    EXPECT_STREQ(emptyString.ToString(), "");
}

TEST(WireFormat, ReceivedTextIsAlwaysCopied) {
    ScriptVal text("\xFFmarker");
    Packet* packet = CreatePkt(PKT_Command, nullptr, &text, nullptr);
    ScriptVal got;
    ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), packet, &got, nullptr));
    // The text starts at byte 36, after 32 header bytes and the 4-byte type word. Overwriting its
    // seven characters would show through if the received value still pointed into the packet.
    memset(reinterpret_cast<uint8_t*>(packet) + 36, 'z', 7);
    FreePkt(packet);
    EXPECT_STREQ(got.ToString(), "\xFFmarker");
}

TEST(WireFormat, PacketsByteForByte) {
    Packet* empty = CreatePkt(PKT_Command, nullptr, nullptr, nullptr);
    // The smallest packet is 40 bytes: a 32-byte header and two nil values of one word each,
    // because a missing value is sent as nil.
    EXPECT_EQ(PacketBytes(empty), Cat({Word(40), Word(1), std::vector<uint8_t>(24, 0), Word(0), Word(0)}));
    FreePkt(empty);

    ScriptArgs args;
    args.FindKey(1.0) = "hi";
    // The 63 bytes are 32 of header, 4 for the nil value, 8 for the args type and count, 12 for
    // the number key and 7 for "hi". In the header 144 comes before 5, the reverse of the argument
    // order.
    Packet* command = ScriptVal::ToPacket(static_cast<RemoteApp*>(nullptr), 5, 144, nullptr, &args);
    EXPECT_EQ(PacketBytes(command),
              Cat({Word(63), Word(1), Word(144), Word(5), Word(0), std::vector<uint8_t>(12, 0), Word(0),
                   Word(10), Word(1), Word(1), Double(1), Word(2), Text("hi")}));
    FreePkt(command);

    ScriptArgs returns;
    // Returned values get the keys -1, -2 and so on, so "a" is stored under -1 and 2 under -2. The
    // reply sends them as a plain table, type 4 with an empty name, rather than as args.
    returns.ReturnString("a");
    returns.ReturnNumber(2);
    // (A number key added by lookup goes in front of the first greater one: -2 before -1.)
    Packet* reply = ScriptVal::ToReply(static_cast<RemoteApp*>(nullptr), 9, nullptr, &returns);
    EXPECT_EQ(PacketBytes(reply),
              Cat({Word(87), Word(0xFFFFFFFF), Word(0), Word(0), Word(9), std::vector<uint8_t>(12, 0),
                   Word(0), Word(4), Bytes({0}), Word(2), Word(1), Double(-2), Word(1), Double(2), Word(1),
                   Double(-1), Word(2), Text("a")}));
    FreePkt(reply);

    Packet* request = CreatePkt(PKT_IncRef, nullptr, nullptr, nullptr);
    request->serial = 12;
    // The reply takes its serial from the request, which is how an answer finds its call, so the
    // request must still exist at this point.
    Packet* answer = CreateReply(request, nullptr, nullptr, nullptr);
    EXPECT_EQ(answer->serial, 12u);
    EXPECT_EQ(answer->type, PKT_Reply);
    EXPECT_EQ(answer->size, 40u);
    FreePkt(request);
    FreePkt(answer);
}

TEST(WireFormat, ArgsTargetKeepsItsSerial) {
    ScriptArgs sent;
    sent.FindKey(1.0) = 4.0;
    Packet* packet = CreatePkt(PKT_Command, nullptr, nullptr, &sent);
    ScriptArgs target(nullptr, 33);
    ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), packet, nullptr, &target));
    // Reading replaces the entries of the target but not its serial 33, which belongs to the
    // receiving side and not to the packet.
    EXPECT_EQ(target.GetSerial(), 33u);
    EXPECT_EQ(target.FindKeyConst(1.0), 4.0);
    FreePkt(packet);
}

TEST(WireFormat, CodeIsKeptOnlyFromTrustedPeers) {
    ScriptVal code("\x1bLua", 4u, 0u);
    const std::vector<uint8_t> bytes = Write(code);
    RemoteApp* unconnected = new RemoteApp();
    ScriptVal got;
    // Refused code is not a malformed packet: the read succeeds, moves past the bytes and leaves
    // nil, so values that follow would still be read from the right place.
    ASSERT_TRUE(Read(bytes, got, unconnected));
    EXPECT_TRUE(got.IsNil());
    // The switch is static and holds for the whole process, so it is turned off again below to
    // keep later tests on the default behaviour.
    RemoteApp::SetAcceptRemoteCode(true);
    ASSERT_TRUE(Read(bytes, got, unconnected));
    EXPECT_TRUE(got.IsCode());
    EXPECT_EQ(got.ToCodeLen(), 4u);
    RemoteApp::SetAcceptRemoteCode(false);
    unconnected->Recycle();
}

// Malformed bodies are refused by the check and by the reader alike, without reading past the
// packet (the sanitizer build watches the reads).
TEST(WireFormat, MalformedValuesAreRejected) {
    // Each round adds a layer of args with one entry: type word, count 1 and a nil key, whose
    // value is the next layer. The last nil word closes the innermost one. One layer beyond
    // kMaxPacketDepth must fail, and exactly that many must pass, which pins the limit from both
    // sides.
    std::vector<uint8_t> deep;
    for (int i = 0; i < kMaxPacketDepth + 1; ++i)
        deep = Cat({deep, Word(10), Word(1), Word(0)});
    deep = Cat({deep, Word(0)});
    std::vector<uint8_t> deepOk;
    for (int i = 0; i < kMaxPacketDepth; ++i)
        deepOk = Cat({deepOk, Word(10), Word(1), Word(0)});
    deepOk = Cat({deepOk, Word(0)});

    // The counts are the dangerous part. A count of 3 with a single pair behind it has to fail,
    // while the same bytes with a count of 1 are valid. Near the top of 32 bits, as with
    // 0xFFFFFFF0, adding the count to a position can wrap round, so it has to be compared with the
    // bytes that remain.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"empty", {}, false},
        {"short type word", Bytes({1, 0}), false},
        {"short number", Cat({Word(1), Bytes({0, 0, 0})}), false},
        {"string without terminator", Cat({Word(2), Bytes({'a', 'b'})}), false},
        {"boolean without byte", Word(3), false},
        {"table name without terminator", Cat({Word(4), Bytes({'T'})}), false},
        {"table without count", Cat({Word(4), Bytes({0})}), false},
        {"table count beyond the packet", Cat({Word(4), Bytes({0}), Word(3), Word(0), Word(0)}), false},
        {"huge table count", Cat({Word(4), Bytes({0}), Word(0xFFFFFFFF)}), false},
        {"args with a missing value", Cat({Word(10), Word(1), Word(0)}), false},
        {"object without uuid", Cat({Word(7), Word(2), Bytes({0, 0})}), false},
        {"memory block longer than the packet", Cat({Word(9), Word(100), Bytes({1, 2})}), false},
        {"code count overflowing", Cat({Word(8), Word(0xFFFFFFF0), Bytes({1})}), false},
        {"nesting too deep", deep, false},
        {"nesting at the limit", deepOk, true},
        {"well-formed table", Cat({Word(4), Bytes({0}), Word(1), Word(0), Word(0)}), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copy into a block of exactly that size so that any overread is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.bytes.size() + 1]);
        // An empty vector may give a null data pointer, which must not be passed to memcpy even
        // with a length of zero.
        if (!c.bytes.empty()) memcpy(block.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CheckPktValues(block.get(), static_cast<uint32_t>(c.bytes.size()), 1), c.valid);
        ScriptVal v;
        const uint8_t* cursor = block.get();
        EXPECT_EQ(v.FromPkt(nullptr, cursor, block.get() + c.bytes.size()), c.valid);
        if (!c.valid) {
            // A failed read leaves nil, so a caller never sees a table that was only partly
            // filled.
            EXPECT_TRUE(v.IsNil());
        }
    }
}

// A deterministic mutation loop over a rich packet: the check and the reader must agree, and
// nothing may crash or read outside the packet.
TEST(WireFormat, MutatedPacketsNeverCrashTheReader) {
    ScriptVal value(SVT_Table);
    value.SetConstructor("Vec3");
    value.FindKey(1.0) = "one";
    value.FindKey("list").FindKey(1.0) = true;
    value.FindKey("list").FindKey(2.0) = 2.5;
    uint8_t bytes[] = {9, 8, 7};
    value.FindKey("block") = ScriptVal(MemBlock{bytes, 3});
    ScriptArgs args;
    args.FindKey(0.0) = "Call";
    // The same table travels both as the packet's first value and nested inside the args, so edits
    // can hit names, counts, texts and blocks at two depths.
    args.FindKey(1.0) = value;
    RemoteApp* app = new RemoteApp();
    Packet* seed = CreatePkt(PKT_Command, nullptr, &value, &args);
    const uint32_t size = seed->size;
    // The fixed seed makes every run produce the same edits, so a failing round can be repeated.
    std::mt19937 random(12345);
    std::vector<uint8_t> work(size);
    for (int round = 0; round < 30000; ++round) {
        // Each round starts again from the untouched packet. Otherwise the damage would pile up
        // and soon nearly every packet would fail at its first value.
        memcpy(work.data(), seed, size);
        int edits = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < edits; ++k) {
            // Positions start after the header, so the edits strike the values alone.
            uint32_t at = kPacketHeaderSize + random() % (size - kPacketHeaderSize);
            switch (random() % 3) {
            case 0:
                work[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                work[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            default:
                // Extreme bytes are likely to produce huge counts or to remove terminators, and
                // zeros can end texts early.
                work[at] = (random() % 2) ? 0xFF : 0;
                break;
            }
        }
        // Sometimes also cut the packet short.
        uint32_t length =
            (random() % 8 == 0) ? kPacketHeaderSize + random() % (size - kPacketHeaderSize) : size;
        // The block is exactly as long as the possibly shortened packet, so a read past the end
        // leaves the allocation and a memory checker can report it.
        auto* packet = static_cast<Packet*>(malloc(length));
        memcpy(packet, work.data(), length);
        // The copied header still names the full size. Writing the real length there keeps a cut
        // packet consistent, so what is tested is a body that ends too early.
        packet->size = length;
        bool valid = CheckPktBody(packet);
        ScriptVal v1, v2;
        // No outcome is fixed in advance for a random edit. The rule is that the reader accepts a
        // packet exactly when the check does.
        EXPECT_EQ(ScriptVal::FromPacket(app, packet, &v1, &v2), valid);
        free(packet);
    }
    FreePkt(seed);
    app->Recycle();
}
