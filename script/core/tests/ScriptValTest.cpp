/*
 * Checks script values from the outside: text hashing, construction, conversion, equality,
 * copying, read-only flags, connection references and UUIDs. Many checks look past the accessors
 * to the raw string record, whose owner pointer and stored hash show whether text was shared,
 * copied or hashed as expected. Buffer sharing is measured with a process-wide live count, so a
 * test notes that count first, makes its values in an inner scope and compares again after the
 * scope ends. Values sent through a packet are built, read back and checked after the packet is
 * freed, which shows that they own their data. Tests with a connection release it last, once the
 * values that refer to it are gone.
 */
#include "script/core/KsID.h"
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptVal.h"
#include "script/core/SharedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Joins the type code in the low byte with the flag bits above it. A float 0.5 gives 0x100001,
// which is number code 1 plus flag 0x100000, while a double 0.5 gives plain 1.
uint32_t TypeWord(const ScriptVal& v) {
    return v.Type() | v.GetFlags(0xFFFFFFFF);
}
// The owner pointer identifies the buffer behind a string, so two values share text when their
// markers are equal. Call it on string values alone, as the data is cast without a check.
const char* Marker(const ScriptVal& v) {
    return static_cast<const ScriptVal::StringData*>(v.GetData())->owner;
}
} // namespace

TEST(ScriptValHash, KnownValues) {
    // The byte is widened with its sign: 0xFF becomes 0xFFFFFFFF, and mixing that into a zero hash
    // leaves 0xFFFFFFFF. Widened without sign it would give 255.
    const char ff[] = {static_cast<char>(0xFF), 0};
    struct {
        const char* text;
        uint32_t expected;
    } cases[] = {{"", 0},         {nullptr, 0},        {"a", 97},
                 {"A", 97},       {"abc", 0x1E7896E3}, {"ABC", 0x1E7896E3},
                 {ff, 0xFFFFFFFF}};
    // "abc" step by step: 'a' gives 0x61; 'b', at an odd index, gives 0x61 ^ 0x30800 ^ 3 ^
    // 0xFFFFFF9D = 0xFFFCF7FF; 'c', at an even index, gives 0x1E7896E3. "ABC" ends the same
    // because capitals are folded first.
    for (const auto& c : cases)
        EXPECT_EQ(GetHashValue(c.text), c.expected) << (c.text ? c.text : "null");
    // A positive count stops the hash early, so just "abc" is read here. A zero or negative count
    // gives 0, the same as empty text.
    EXPECT_EQ(GetHashValue("abcdef", 3), 0x1E7896E3u);
    EXPECT_EQ(GetHashValue("abc", 0), 0u);
    EXPECT_EQ(GetHashValue("abc", -1), 0u);
    // The counted form doesn't stop at a zero byte, so all three bytes enter the hash.
    EXPECT_NE(GetHashValue("a\0b", 3), GetHashValue("a"));
    EXPECT_EQ(KsID("ABC", true).GetHashValue(), 0x1E7896E3u);
}

// Every way a string value comes to be (made from text, counted text, copied, read from a
// packet, added as a table key) shows the hash of its text, step by step as the rule has it.
TEST(ScriptValHash, EveryStringHoldsTheHashOfItsText) {
    // A second statement of the hash rule, kept independent of GetHashValue so that a faster
    // rewrite of the latter is still checked against the plain byte-by-byte form.
    auto reference = [](const std::string& text) {
        uint32_t h = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int32_t c = static_cast<signed char>(text[i]);
            // Just 'A' to 'Z' are folded. The neighbours '@' (64) and '[' (91) must stay as they
            // are, and bytes above 0x7F are negative here, so they never match the range.
            if (c >= 65 && c <= 90) c += 32;
            const uint32_t u = static_cast<uint32_t>(c);
            // Even and odd positions mix differently, so the order of the bytes matters and an
            // implementation that handles several bytes at once must keep track of parity.
            h = (i % 2 == 0) ? h ^ u ^ (h << 7) ^ (h >> 3) : h ^ (h << 11) ^ (h >> 5) ^ ~u;
        }
        return h;
    };
    // Reads the hash kept in the string record instead of computing it again, so a value that
    // carries a stale or missing hash is noticed.
    auto stored = [](const ScriptVal& v) {
        return static_cast<const ScriptVal::StringData*>(v.GetData())->hash;
    };
    // Odd and even lengths, both sides of the capitals ('@', '[') and bytes above 0x7F.
    const char alphabet[] = "@AZ[az\x80\xC3\xA9\xFF~ 0Mq";
    for (size_t length = 0; length <= 67; ++length) {
        std::string text;
        // The alphabet has 15 bytes and the step of 7 shares no factor with 15, so any 15
        // positions in a row use each byte once. Adding the length shifts the start: length 2
        // picks indices 2 and 9, which are 'Z' and 0xFF.
        for (size_t i = 0; i < length; ++i)
            text += alphabet[(i * 7 + length) % (sizeof alphabet - 1)];
        const uint32_t want = reference(text);
        SCOPED_TRACE(length);
        EXPECT_EQ(GetHashValue(text.c_str()), want);
        EXPECT_EQ(GetHashValue(text.c_str(), static_cast<int32_t>(length)), want);
        ScriptVal made(text.c_str()), counted(text.c_str(), static_cast<uint32_t>(length));
        ScriptVal copy = made;
        EXPECT_EQ(stored(made), want);
        EXPECT_EQ(stored(counted), want);
        EXPECT_EQ(stored(copy), want);
        Packet* packet = CreatePkt(PKT_Reply, nullptr, nullptr, &made);
        ScriptVal received;
        // The cast chooses the RemoteApp overload, since a bare nullptr would not name a type. The
        // value was packed in the last slot, so it is read back from the last slot.
        ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), packet, nullptr, &received));
        FreePkt(packet);
        EXPECT_EQ(stored(received), want);
        EXPECT_TRUE(received == made);
        ScriptVal table(SVT_Table);
        table.FindKey(text.c_str()) = 1.0;
        // The key was added from plain text and is looked up by the received value, so both routes
        // must arrive at the same hash and the same text.
        EXPECT_EQ(table.FindKeyConst(received), 1.0);
    }
}

// Strings that arrive as values are hashed only once they serve as keys: a table read from a
// packet finds its keys by every kind of lookup, received values compare by their texts with
// values whose hash is known, and threads that look up the same received keys at once agree.
TEST(ScriptValHash, StringsReceivedAsValuesServeAsKeysLater) {
    ScriptVal sent(SVT_Table);
    // 4096 equal letters make a text long enough that comparing or hashing it is real work, and
    // easy to imitate with another text of the same length.
    const std::string longText(4096, 'q');
    const char* keys[] = {"Name", "name2", "", "K\xC3\xA9y", longText.c_str()};
    for (size_t i = 0; i < std::size(keys); ++i)
        sent.FindKey(keys[i]) = static_cast<double>(i);
    // The long text now sits in the table twice, as a key with value 4 and as the value under
    // number key 100. The second copy has not served as a key when it is compared below.
    sent.FindKey(100.0) = longText.c_str();
    Packet* packet = CreatePkt(PKT_Reply, nullptr, nullptr, &sent);
    ScriptVal received;
    ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), packet, nullptr, &received));
    FreePkt(packet);
    std::vector<std::thread> threads;
    // Worker threads count failures here rather than using test macros, and the total is checked
    // once after the joins.
    std::atomic<int> misses{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // No lookup is made before the threads start, so the first use of the received keys
            // happens concurrently. Each key is searched both as a value and as plain text.
            for (size_t i = 0; i < std::size(keys); ++i) {
                if (received.FindKeyConst(ScriptVal(keys[i])) != static_cast<double>(i)) ++misses;
                if (received.FindKeyConst(keys[i]) != static_cast<double>(i)) ++misses;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(misses.load(), 0);
    // "Name" was stored with 0. A search that ignores case finds it through "NAME", while the
    // exact lookup of "name" comes back nil even though both texts have the same hash.
    ScriptVal* folded = received.FindKeyNoCase("NAME");
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(*folded, 0.0);
    EXPECT_TRUE(received.FindKeyConst("name").IsNil());
    // Keys of the received table found by a received key, and the received long value against
    // made ones: equal text, other text of the same length, same text in other letter case.
    ScriptVal key(SVT_Table);
    key.FindKey(1.0) = "name2";
    Packet* keyPacket = CreatePkt(PKT_Reply, nullptr, nullptr, &key);
    ScriptVal receivedKey;
    ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), keyPacket, nullptr, &receivedKey));
    FreePkt(keyPacket);
    // "name2" stands at index 1 of the key list, so its entry holds 1. Here both the stored key
    // and the search key came out of packets.
    EXPECT_EQ(received.FindKey(receivedKey.FindKeyConst(1.0)), 1.0);
    const ScriptVal& value = received.FindKeyConst(100.0);
    // `upper` is the hard case: folding gives it the same hash as the long text, so equality has
    // to compare the actual bytes after the hashes match.
    ScriptVal same(longText.c_str()), other(std::string(4096, 'r').c_str()),
        upper(std::string(4096, 'Q').c_str());
    ScriptVal hashed(SVT_Table);
    hashed.FindKey(same) = 1; // `same` has served as a key: its hash is known
    EXPECT_TRUE(value == same);
    EXPECT_FALSE(value == other);
    EXPECT_FALSE(value == upper);
    EXPECT_EQ(hashed.FindKeyConst(value), 1.0);
    EXPECT_TRUE(hashed.FindKeyConst(upper).IsNil());
}

TEST(ScriptValConstruction, NumbersAndTypeWords) {
    // A value made from float remembers that in a flag beside the number code, and the number
    // itself is still read as a double.
    EXPECT_EQ(TypeWord(ScriptVal(0.5f)), 0x100001u);
    EXPECT_EQ(ScriptVal(0.5f).ToNumber(), 0.5);
    EXPECT_EQ(TypeWord(ScriptVal(0.5)), 1u);
    // Every integer type has its own overload and converts to double.
    EXPECT_EQ(ScriptVal(-3).ToNumber(), -3.0);
    EXPECT_EQ(ScriptVal(3u).ToNumber(), 3.0);
    EXPECT_EQ(ScriptVal(-4L).ToNumber(), -4.0);
    EXPECT_EQ(ScriptVal(4UL).ToNumber(), 4.0);
    // 2^40 doesn't fit 32 bits and 2^63 doesn't fit a signed 64-bit integer, so a narrower or
    // signed conversion on the way to double would change the result. Both powers of two are exact
    // as doubles.
    EXPECT_EQ(ScriptVal(int64_t(1) << 40).ToNumber(), std::ldexp(1.0, 40));
    EXPECT_EQ(ScriptVal(uint64_t(1) << 63).ToNumber(), std::ldexp(1.0, 63));
    EXPECT_EQ(ScriptVal(-5LL).ToNumber(), -5.0);
    EXPECT_EQ(ScriptVal(true).Type(), SVT_Boolean);
    ScriptVal v;
    v = 7;
    EXPECT_EQ(v.ToNumber(), 7.0);
    // The float flag follows the latest assignment: it appears with 2.5f and has to vanish again
    // with 9UL, or the value would be sent with the wrong type word.
    v = 2.5f;
    EXPECT_EQ(TypeWord(v), 0x100001u);
    v = 9UL;
    EXPECT_EQ(TypeWord(v), 1u);
}

TEST(ScriptValConstruction, Texts) {
    EXPECT_TRUE(ScriptVal(static_cast<const char*>(nullptr)).IsNil());
    EXPECT_TRUE(ScriptVal(static_cast<const char*>(nullptr), 3).IsNil());

    ScriptVal empty(SVT_String);
    ASSERT_TRUE(empty.IsString());
    EXPECT_STREQ(empty.ToString(), "");

    ScriptVal s;
    const char* nullText = nullptr;
    // Set takes the address of a text pointer, which gives two kinds of null. An address holding a
    // null text makes nil; a null address makes an empty string.
    s.Set(SVT_String, &nullText, 4);
    EXPECT_TRUE(s.IsNil());
    s.Set(SVT_String, static_cast<const char* const*>(nullptr), 2);
    ASSERT_TRUE(s.IsString());
    EXPECT_STREQ(s.ToString(), "");
    // The form with a count belongs to strings; with the number type it leaves nil.
    s.Set(SVT_Number, &nullText, 4);
    EXPECT_TRUE(s.IsNil());

    ScriptVal abc("abcdef", 3);
    EXPECT_STREQ(abc.ToString(), "abc");
    // The count is larger than the text. The literal has three bytes including its terminator, so
    // index 2 is the copied zero and index 3 is the terminator placed after the counted bytes.
    ScriptVal ab("ab", 3);
    EXPECT_STREQ(ab.ToString(), "ab");
    EXPECT_EQ(ab.ToString()[2], 0);
    EXPECT_EQ(ab.ToString()[3], 0);

    // Code 12 is a second code for string and keeps its flags.
    const char* text = "hello";
    ScriptVal twelve;
    twelve.Set(static_cast<ScriptValType>(SVT_Text | 0x1000), &text, 5);
    // The stored code is 2, not 12, so later type checks see an ordinary string, and flag 0x1000
    // survives the change.
    EXPECT_EQ(TypeWord(twelve), 0x1002u);
    EXPECT_STREQ(twelve.ToString(), "hello");

    // Codes 11 and above 12 are not types.
    ScriptVal eleven(static_cast<ScriptValType>(11));
    EXPECT_TRUE(eleven.IsNil());
    ScriptVal thirteen(5.0);
    // Assigning a type replaces the number already held, so an unknown code must clear the value
    // to nil rather than leave 5.0 in place.
    thirteen = static_cast<ScriptValType>(13);
    EXPECT_TRUE(thirteen.IsNil());
}

TEST(ScriptValConstruction, TextStartingWithMarkerByteIsCopiedWhole) {
    // The four bytes before such a text are not ours: if they were taken for a count they would
    // be changed, and the value would share a block it does not own.
    char outside[16] = {1, 2, 3, 4, static_cast<char>(0xFF), 'p', 'e', 'e', 'r', 0};
    char* text = outside + 4;
    const size_t live = SharedText::LiveCount();
    {
        ScriptVal v(text);
        ScriptVal counted(text, 3);
        ScriptVal viaSet;
        viaSet.Set(SVT_String, &text, 5);
        // The record names the text as its own owner, which would mean a shared buffer if the
        // owner pointer were believed without a lookup.
        ScriptVal::StringData record{text, 0, text};
        ScriptVal viaData(SVT_String, &record);
        for (const ScriptVal* s : {&v, &viaSet, &viaData}) {
            ASSERT_TRUE(s->IsString());
            EXPECT_NE(Marker(*s), text);
            EXPECT_EQ(std::strlen(s->ToString()), 5u);
            EXPECT_EQ(std::memcmp(s->ToString(), text, 5), 0);
        }
        EXPECT_EQ(std::memcmp(counted.ToString(), text, 3), 0);
        EXPECT_EQ(std::strlen(counted.ToString()), 3u);
        // Four values were made from this text and each owns a separate copy, so the live count
        // rises by exactly four.
        EXPECT_EQ(SharedText::LiveCount(), live + 4);
        EXPECT_TRUE(v == text);
        EXPECT_EQ(v.FindKey("x").Type(), SVT_Nil);
    }
    EXPECT_EQ(SharedText::LiveCount(), live);
    const char expected[] = {1, 2, 3, 4, static_cast<char>(0xFF), 'p', 'e', 'e', 'r', 0};
    EXPECT_EQ(std::memcmp(outside, expected, sizeof expected), 0);

    // A text pointer into the middle of one of our buffers is not a buffer either.
    ScriptVal inner(text);
    const char* innerText = inner.ToString();
    ScriptVal fromInner(innerText);
    EXPECT_NE(Marker(fromInner), Marker(inner));
    // Making a value from the inner pointer copied the text, so the first buffer still has one
    // holder.
    EXPECT_EQ(SharedText::RefCount(Marker(inner)), 1);

    // The counted setter skips the marker of a real buffer only.
    ScriptVal word("word");
    const char* marker = Marker(word);
    ScriptVal counted;
    // The source pointer addresses the marker byte, and the four counted characters start after
    // it. Counting from the marker itself would give 0xFF followed by "wor".
    counted.Set(SVT_String, &marker, 4);
    EXPECT_STREQ(counted.ToString(), "word");
}

TEST(ScriptValConstruction, StringsShareOneBuffer) {
    const size_t live = SharedText::LiveCount();
    {
        ScriptVal a("shared");
        ScriptVal b;
        b = a;
        EXPECT_EQ(Marker(a), Marker(b));
        // Assignment adds a reference instead of copying the text. The identifier made from the
        // marker below joins the same buffer and brings the count to three.
        EXPECT_EQ(SharedText::RefCount(Marker(a)), 2);
        KsID id(Marker(a), true);
        EXPECT_EQ(id.GetHandle(), Marker(a));
        EXPECT_EQ(SharedText::RefCount(Marker(a)), 3);
        ScriptVal fromId(id);
        EXPECT_EQ(Marker(fromId), Marker(a));
        ScriptVal fromLiteral(KsID("lit", false));
        EXPECT_STREQ(fromLiteral.ToString(), "lit");
        EXPECT_TRUE(ScriptVal(KsID()).IsNil());
        // Two buffers are alive: "shared", held by a, b, id and fromId together, and the copy of
        // "lit" owned by fromLiteral.
        EXPECT_EQ(SharedText::LiveCount(), live + 2);
    }
    EXPECT_EQ(SharedText::LiveCount(), live);
}

TEST(ScriptValConstruction, BlocksAndCode) {
    const unsigned char bytes[] = {1, 2, 3, 4};
    ScriptVal code(bytes, 4, 2);
    ScriptVal copy(code);
    // Unlike strings, code blocks are copied in full, so each value can free its own block. The
    // length and the argument count travel with the copy.
    EXPECT_NE(copy.ToCodePtr(), code.ToCodePtr());
    EXPECT_EQ(std::memcmp(copy.ToCodePtr(), bytes, 4), 0);
    EXPECT_EQ(copy.ToCodeLen(), 4u);
    EXPECT_EQ(copy.ToCodeArgs(), 2u);
    ScriptVal emptyCode(SVT_Code);
    EXPECT_TRUE(emptyCode.IsCode());
    EXPECT_EQ(emptyCode.ToCodeLen(), 0u);

    // The cast is needed because MemBlock holds a pointer to non-const data. The value copies the
    // bytes, so the constant array is never written through it.
    MemBlock block{const_cast<unsigned char*>(bytes), 3};
    ScriptVal mem(block);
    MemBlock held = mem.ToMemBlock();
    EXPECT_NE(held.data, block.data);
    EXPECT_EQ(held.size, 3u);
    EXPECT_EQ(std::memcmp(held.data, bytes, 3), 0);
    // A size without data asks for a zero-filled block of that size; index 4 is the last of its
    // five bytes.
    MemBlock zero{nullptr, 5};
    ScriptVal blank(zero);
    EXPECT_EQ(blank.ToMemBlock().size, 5u);
    EXPECT_EQ(static_cast<unsigned char*>(blank.ToMemBlock().data)[4], 0);
    EXPECT_EQ(ScriptVal(1.0).ToMemBlock().data, nullptr);
    MemBlock out{};
    EXPECT_TRUE(mem.Get(SVT_MemBlock, &out));
    // Get hands out the pointer to the value's own block, not a copy, so it is good only as long
    // as the value keeps that block.
    EXPECT_EQ(out.data, held.data);
    EXPECT_TRUE(mem == ScriptVal(block));
    EXPECT_FALSE(mem == blank);
}

TEST(ScriptValReadOnly, SettersAndCopies) {
    // `nil` is one shared constant that lookups compare with and return, so even a write forced
    // through a cast has to be ignored. Each kind of setter is tried because each needs its own
    // guard.
    ScriptVal& writable = const_cast<ScriptVal&>(nil);
    writable = 5;
    writable = "x";
    writable.Set(SVT_Table, nullptr);
    CreateUUID(writable);
    EXPECT_TRUE(nil.IsNil());
    EXPECT_EQ(nil.GetFlags(SVF_ReadOnly), SVF_ReadOnly);

    ScriptVal ro(3.0);
    ro.SetFlags(SVF_ReadOnly | 0x4000);
    ro = 4;
    EXPECT_EQ(ro.ToNumber(), 3.0);
    ScriptVal copy(ro);
    // The mask leaves out the type byte. A copy drops the read-only bit but keeps user flag
    // 0x4000, so copies of a protected value can be changed.
    EXPECT_EQ(copy.GetFlags(0xFFFFFF00), 0x4000u);
    copy = 8;
    EXPECT_EQ(copy.ToNumber(), 8.0);
    ro.ClearFlags(SVF_ReadOnly);
    ro = 4;
    EXPECT_EQ(ro.ToNumber(), 4.0);
    EXPECT_EQ(ro.Type(), SVT_Number); // flag operations never touch the type code
    // 0xFF covers the whole type byte. Flag setters must mask it off, or this call would turn the
    // number into an unknown type.
    ro.SetFlags(0xFF);
    EXPECT_EQ(ro.Type(), SVT_Number);
}

TEST(ScriptValAccessors, FallbacksAndIntegers) {
    // Conversion cuts toward zero, so -2.9 gives -2. Anything outside the 32-bit range, and NaN,
    // gives INT32_MIN and not the fallback 7, which is for values that are not numbers.
    struct {
        double in;
        long expected;
    } ints[] = {{2.9, 2},
                {-2.9, -2},
                {2147483647.0, 2147483647},
                {-2147483648.0, INT32_MIN},
                {2147483648.0, INT32_MIN},
                {-2147483649.0, INT32_MIN},
                {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
                {1e300, INT32_MIN}};
    for (const auto& c : ints)
        EXPECT_EQ(ScriptVal(c.in).ToInteger(7), c.expected) << c.in;
    EXPECT_EQ(ScriptVal("x").ToInteger(7), 7);
    EXPECT_STREQ(ScriptVal(1.0).ToString("fb"), "fb");
    EXPECT_EQ(ScriptVal("x").ToNumber(4), 4.0);
    EXPECT_TRUE(ScriptVal(1.0).ToBoolean(true));
    EXPECT_FALSE(ScriptVal(false).ToBoolean(true));
    double d = 0;
    // Get succeeds only when the requested type matches, without converting, and it refuses tables
    // even when the type does match.
    EXPECT_FALSE(ScriptVal("x").Get(SVT_Number, &d));
    EXPECT_TRUE(ScriptVal(2.0).Get(SVT_Number, &d));
    EXPECT_EQ(d, 2.0);
    EXPECT_FALSE(ScriptVal(SVT_Table).Get(SVT_Table, &d));
    const char* text = nullptr;
    ScriptVal s("get");
    EXPECT_TRUE(s.Get(SVT_String, &text));
    EXPECT_STREQ(text, "get");
    uint64_t handle = 0x1234;
    ScriptVal fn(SVT_Function, &handle);
    EXPECT_EQ(fn.ToFunction(), 0x1234u);
    EXPECT_EQ(ScriptVal(1.0).ToFunction(9), 9u);
}

TEST(ScriptValEquality, Rules) {
    EXPECT_TRUE(ScriptVal() == ScriptVal());
    EXPECT_TRUE(ScriptVal() == nil);
    ScriptVal table(SVT_Table);
    // Tables, args and functions never compare equal, not even a table with itself, so equality
    // can't be used to test for identity.
    EXPECT_FALSE(table == table);
    EXPECT_FALSE(ScriptVal(SVT_Args) == ScriptVal(SVT_Args));
    uint64_t h = 1;
    EXPECT_FALSE(ScriptVal(SVT_Function, &h) == ScriptVal(SVT_Function, &h));
    EXPECT_FALSE(ScriptVal(std::nan("")) == ScriptVal(std::nan("")));
    // The float flag takes no part in the comparison; only the numbers count. Booleans are kept
    // apart from numbers, so true is not equal to 1.
    EXPECT_TRUE(ScriptVal(1.0) == ScriptVal(1.0f));
    EXPECT_TRUE(ScriptVal(1.0) == 1);
    EXPECT_TRUE(ScriptVal(1.0) != 2);
    EXPECT_FALSE(ScriptVal(true) == 1);
    EXPECT_TRUE(ScriptVal(true) == true);
    EXPECT_TRUE(ScriptVal("abc") == KsID("abc", true));
    EXPECT_TRUE(ScriptVal("abc") == "abc");
    // Letter case matters for equality although the two texts share a hash.
    EXPECT_FALSE(ScriptVal("ABC") == ScriptVal("abc"));
    EXPECT_TRUE(ScriptVal("x") != static_cast<const char*>(nullptr));
    // Comparing with a type code asks for the value's type and ignores its content, which is why a
    // table matches here.
    EXPECT_TRUE(ScriptVal(SVT_Table) == SVT_Table);
    int obj = 0;
    auto* object = reinterpret_cast<ScriptObject*>(&obj);
    EXPECT_TRUE(ScriptVal(object) == ScriptVal(object));
    EXPECT_TRUE(ScriptVal(static_cast<ScriptObject*>(nullptr)).IsNil());
}

TEST(ScriptValRemote, ReferencesAreCountedAndCompared) {
    RemoteApp* app = new RemoteApp;
    // A proxy of the connection's table; the test holds one count of its own.
    RemoteObject* ptr = app->IncRemoteRef(5);
    RemoteObject& proxy = *ptr;
    {
        ScriptVal a(SVT_RemoteObject, &ptr);
        // One count belongs to the test and one to `a`. The copy `b` then takes a third.
        EXPECT_EQ(proxy.m_Count, 2);
        ScriptVal b(a);
        EXPECT_EQ(proxy.m_Count, 3);
        a.Set(SVT_RemoteObject, &ptr); // the same reference: no count taken or dropped
        EXPECT_EQ(proxy.m_Count, 3);
        a = b;
        EXPECT_EQ(proxy.m_Count, 3);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.GetApp(), app);
        EXPECT_FALSE(a.IsLocalObject());

        RemoteObject twin = proxy; // another slot naming the same object compares equal
        RemoteObject* twinPtr = &twin;
        // The twin has no connection while `c` is being made, so no count is taken for it. The
        // connection is put back just for the comparison, because equality looks at it as well.
        twin.m_App = nullptr;
        ScriptVal c(SVT_RemoteObject, &twinPtr);
        EXPECT_FALSE(a == c);
        twin.m_App = app;
        EXPECT_TRUE(a == c);
        twin.m_App = nullptr; // c took no count through the twin, so it must give none back
        c.CleanUp();

        int obj = 0;
        proxy.m_Object = reinterpret_cast<ScriptObject*>(&obj);
        EXPECT_TRUE(a.IsLocalObject());
        // The proxy now leads to an object in this process, so the loose question says yes; the
        // strict form still says no because the value holds a remote reference.
        EXPECT_FALSE(a.IsLocalObject(true));
        EXPECT_EQ(a.ToLocalObject(), proxy.m_Object);
    }
    EXPECT_EQ(proxy.m_Count, 1);
    // The address belongs to a variable whose scope has ended, so it is cleared before the last
    // count is dropped.
    proxy.m_Object = nullptr;
    app->DecRemoteRef(5);
    EXPECT_EQ(proxy.m_ID, 0u); // the last count frees the proxy
    RemoteObject* none = nullptr;
    EXPECT_TRUE(ScriptVal(SVT_RemoteObject, &none).IsNil());
    app->Recycle();
}

TEST(ScriptValArgs, ConnectionUseIsHeldAndGivenBack) {
    RemoteApp* app = new RemoteApp;
    {
        ScriptVal args(SVT_Args);
        args.SetApp(app);
        // A new connection starts with a use count of 1 and the args value adds one. Setting the
        // same connection again must not add another, since just one is given back at the end.
        EXPECT_EQ(app->GetUseCount(), 2u);
        args.SetApp(app);
        EXPECT_EQ(app->GetUseCount(), 2u);
        args[1] = "first";
        ScriptVal copy(args);
        EXPECT_EQ(copy.GetApp(), nullptr); // a copy holds no connection
        EXPECT_STREQ(copy[1].ToString(), "first");
        EXPECT_EQ(app->GetUseCount(), 2u);
    }
    EXPECT_EQ(app->GetUseCount(), 1u);
    app->Recycle();
}

TEST(ScriptValCopy, FromOwnEntry) {
    ScriptVal t(SVT_Table);
    *t.FindKeyNest("inner.x", true) = 1;
    *t.FindKeyNest("inner.name", true) = "n";
    // The source lives inside the table that the assignment is about to free, so its content has
    // to be secured before the old table goes. The two keys afterwards are those of "inner".
    t = t["inner"];
    ASSERT_TRUE(t.IsTable());
    EXPECT_EQ(t["x"].ToNumber(), 1.0);
    EXPECT_STREQ(t["name"].ToString(), "n");
    EXPECT_EQ(t.NumKeys(), 2);

    ScriptVal s(SVT_Table);
    s["k"] = "text";
    // The same hazard through Set: the string record passed in belongs to an entry of the table
    // being replaced.
    s.Set(SVT_String, s["k"].GetData());
    EXPECT_STREQ(s.ToString(), "text");
}

TEST(ScriptValUUID, VersionFourLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) { // several blocks of the random bytes behind them
        ScriptVal u = CreateUUID();
        ASSERT_TRUE(u.IsString());
        const std::string text = u.ToString();
        ASSERT_EQ(text.size(), 36u);
        for (size_t p = 0; p < text.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23)
                EXPECT_EQ(text[p], '-');
            else
                EXPECT_TRUE((text[p] >= '0' && text[p] <= '9') || (text[p] >= 'a' && text[p] <= 'f')) << text;
        }
        // Index 14 holds the version digit. Index 19 holds the variant, whose top two bits are 10,
        // leaving 8, 9, a or b as possible digits.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        seen.insert(text);
    }
    // The set drops duplicates, so a size of 200 means that no UUID was repeated.
    EXPECT_EQ(seen.size(), 200u);
    ScriptVal into(1.0);
    CreateUUID(into);
    EXPECT_TRUE(into.IsString());
}

// The random bytes behind UUIDs are kept a block at a time: a forked child must not make the UUIDs
// its parent goes on to make from the same block.
TEST(ScriptValUUID, AForkedChildMakesOtherUUIDsThanItsParent) {
    CreateUUID(); // a block is taken, most of it still unused
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string text = CreateUUID().ToString();
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // would otherwise run twice. Status 0 reports that the whole text was written.
        _exit(write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    // The parent's write end has to be closed before reading, or the loop below would never see
    // the end of the pipe and would wait forever.
    close(out[1]);
    // Made after the fork, so parent and child both draw their next UUID from the state they had
    // in common.
    const std::string parents = CreateUUID().ToString();
    std::string childs;
    char buffer[64];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        childs.append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(childs.size(), 36u);
    EXPECT_NE(childs, parents) << "the child made its parent's next UUID";
}
