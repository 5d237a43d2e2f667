// Script value XML files: the written form, round trips, the text-form fallback and damaged files.
#include "orvel/base/ScriptValXml.h"
#include "script/core/TableEntry.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;

namespace {

// Reads in binary mode so that line ends are compared as they were written. A file that cannot be
// opened gives an empty text.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The file's text between "<orvelPallex>" and "</orvelPallex>", with the indentation removed.
std::string Body(const std::string& path) {
    std::string text = ReadAll(path), flat;
    size_t from = text.find("<orvelPallex>"), to = text.find("</orvelPallex>");
    // Without both markers the whole text comes back, so a failed comparison shows what the file
    // really held.
    if (from == std::string::npos || to == std::string::npos) return text;
    // 13 is the length of "<orvelPallex>". Every space goes, not only the indentation, so <li
    // Index="3"> turns into <liIndex="3"> and the expected bodies must be written that way. Tabs
    // are kept.
    for (size_t i = from + 13; i < to; ++i)
        if (text[i] != '\n' && text[i] != ' ') flat += text[i];
    return flat;
}

// Whether b holds what a holds: the same types, numbers, texts and constructor names (byte for byte),
// and for tables the same keys with values that are the same in turn.
bool SameStoredValue(const ScriptVal& a, const ScriptVal& b, std::string& why) {
    if (a.Type() != b.Type()) {
        why = "type";
        return false;
    }
    // The second test accepts a pair where a is not a number, since such a value differs even from
    // itself. Zero and minus zero count as equal here; NumbersReadBackExactly compares bits
    // instead.
    if (a.IsNumber() && !(a.ToNumber() == b.ToNumber()) && !(a.ToNumber() != a.ToNumber())) {
        why = "number";
        return false;
    }
    if (a.IsString() && std::string(a.ToString("")) != b.ToString("")) {
        why = std::string("text \"") + a.ToString("") + "\" became \"" + b.ToString("") + "\"";
        return false;
    }
    if (a.IsBoolean() && a.ToBoolean() != b.ToBoolean()) {
        why = "boolean";
        return false;
    }
    if (!a.IsTable()) return true;
    // A table without a constructor and one with an empty constructor name count as the same.
    const char* ca = a.GetConstructor() ? a.GetConstructor() : "";
    const char* cb = b.GetConstructor() ? b.GetConstructor() : "";
    if (std::string(ca) != cb) {
        why = std::string("constructor \"") + ca + "\" became \"" + cb + "\"";
        return false;
    }
    size_t countA = 0, countB = 0;
    TableEntry* e = nullptr;
    // The loop over a below cannot notice keys that only b has, so the entries of both are counted
    // and compared at the end.
    while (b.NextKey(e))
        ++countB;
    e = nullptr;
    while (a.NextKey(e)) {
        ++countA;
        const ScriptVal& key = e->GetKey();
        // Each key of a is looked up in b, so the order of the entries does not matter.
        const ScriptVal& other = key.IsString() ? b.FindKeyConst(key.ToString("")) : b.FindKeyConst(key);
        // Goes down one level per nested table, so a table that contains itself would never end.
        if (!SameStoredValue(e->GetValue(), other, why)) {
            // Each level puts its key in front on the way back, which gives a path such as key
            // "typed": key "li": text. Keys that are neither strings nor numbers are shown as
            // "other".
            why = std::string("key \"") +
                  (key.IsString()   ? key.ToString("")
                   : key.IsNumber() ? "number"
                                    : "other") +
                  "\": " + why;
            return false;
        }
    }
    if (countA != countB) {
        why = "entry count " + std::to_string(countA) + " became " + std::to_string(countB);
        return false;
    }
    return true;
}

// Keys and texts that are no XML names or hold bytes XML cannot carry.
const char* const kHostileTexts[] = {
    "a b",          "1abc",        "&",         "a:b",
    "li",           "xmlFoo",      "",          "<tag>",
    "q\"s",         "tab\tkey",    "line\nkey", "cr\rkey",
    "crlf\r\n",     "\x01ctl",     "\x1F\x7F",  "back\\x41",
    "\\",           "caf\xC3\xA9", "\xE9stray", "\xEF\xBF\xBF",
    "\xED\xA0\x80", "Name",        "Index",     "Escaped",
    "Key",          "  lead",      "trail  ",   "\"",
    "]]>",          "-dash",       "x.y-z_9",   "\xF0\x9F\x98\x80",
};

} // namespace

TEST(ScriptValXmlTest, WrittenForms) {
    TempFolder folder;
    std::string path = folder / "v.xml";
    ScriptVal itemTable(SVT_Table);
    itemTable["x"] = 1;
    itemTable.SetConstructor("Item");

    // The values start as empty tables and are filled below, because their entries cannot be
    // written inside this list.
    struct Case {
        const char* name;
        ScriptVal value;
        const char* body;
    } cases[] = {
        {"numbered keys", ScriptVal(SVT_Table), "<Unknown><li>10</li><li>20</li><li>30</li></Unknown>"},
        {"a gap", ScriptVal(SVT_Table), "<Unknown><li>10</li><liIndex=\"3\">30</li></Unknown>"},
        {"typed table under a string key", ScriptVal(SVT_Table),
         "<Unknown><ItemName=\"first\"><x>1</x></Item></Unknown>"},
        {"string, float, boolean", ScriptVal(SVT_Table),
         "<Unknown><s>\"12\"</s><f>0.1</f><d>0.1</d><b>true</b></Unknown>"},
        {"explicit keys", ScriptVal(SVT_Table), "<Unknown><liIndex=\"1\">1</li></Unknown>"},
        {"empty table", ScriptVal(SVT_Table), "<Unknown/>"},
    };
    // Filled by position, so adding or moving a case above means changing these numbers as well.
    cases[0].value[1] = 10, cases[0].value[2] = 20, cases[0].value[3] = 30;
    // Key 1 is in its place and needs no index. Key 2 is missing, so key 3 has to state its own or
    // it would be read as 2.
    cases[1].value[1] = 10, cases[1].value[3] = 30;
    // The constructor name takes the place of the element name, and the key "first" moves into the
    // Name attribute.
    cases[2].value["first"] = itemTable;
    // The text "12" keeps its quotes in the file, which tells it from the number 12. The float
    // 0.1f is written as 0.1 and not with the digits it has as a double.
    cases[3].value["s"] = "12", cases[3].value["f"] = 0.1f, cases[3].value["d"] = 0.1,
    cases[3].value["b"] = true;
    cases[4].value[1] = 1;
    // On a table this flag makes the writer state every key, so even key 1 gets its Index.
    cases[4].value.SetFlags(SVF_Float);
    for (const Case& c : cases) {
        ASSERT_TRUE(SaveScriptValXml(c.value, path.c_str(), nullptr)) << c.name;
        EXPECT_EQ(Body(path), c.body) << c.name;
        // A search that may only match at position 0 checks that the file starts with the
        // declaration.
        EXPECT_EQ(ReadAll(path).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    }
}

TEST(ScriptValXmlTest, RoundTrips) {
    TempFolder folder;
    std::string path = folder / "prefs.xml";
    ScriptVal value(SVT_Table);
    // Key 2 is left out on purpose: the loader must neither close the gap nor invent an entry for
    // it.
    value[1] = 1, value[3] = 3;
    value["text"] = "caf\xC3\xA9 \xE2\x82\xAC";
    value["quoted"] = "12";
    value["number"] = 12;
    value["yes"] = false;
    value["empty"] = ScriptVal(SVT_Table);
    ScriptVal item(SVT_Table);
    item["w"] = 2.5;
    item.SetConstructor("Item");
    value["entry"] = item;
    ASSERT_TRUE(SaveScriptValXml(value, path.c_str(), "Preferences"));

    ScriptVal back;
    ASSERT_TRUE(LoadScriptValXml(back, path.c_str(), "Preferences"));
    // The value had no constructor of its own. The name passed to the save became the element, and
    // the loader takes the constructor from that element.
    EXPECT_STREQ(back.GetConstructor(), "Preferences");
    EXPECT_EQ(back[1], 1);
    EXPECT_EQ(back[3], 3);
    EXPECT_TRUE(back[2].IsNil());
    EXPECT_EQ(back["text"], "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(back["quoted"].IsString());
    EXPECT_EQ(back["quoted"], "12");
    EXPECT_TRUE(back["number"].IsNumber());
    EXPECT_EQ(back["number"], 12);
    EXPECT_EQ(back["yes"], false);
    // An empty table does not survive the trip: it comes back as nil. Tests that compare whole
    // values must therefore not store one.
    EXPECT_TRUE(back["empty"].IsNil());
    EXPECT_STREQ(back["entry"].GetConstructor(), "Item");
    EXPECT_EQ(back["entry"]["w"], 2.5);
}

// Every double comes back bit for bit, as a value and as a key; float-flagged numbers come back as
// the float they hold.
TEST(ScriptValXmlTest, NumbersReadBackExactly) {
    TempFolder folder;
    std::string path = folder / "numbers.xml";
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 random(73);
    std::vector<double> values = {
        0.0,      -0.0, 1e300, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        0.1 + 0.2};
    while (values.size() < 3000) {
        // Random bits rather than random numbers reach every exponent, very small and very large
        // values included. Infinities and values that are not numbers are dropped below.
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    ScriptVal value(SVT_Table);
    value.SetFlags(SVF_Float); // explicit keys: every key is written
    // 0.0 and -0.0 are equal and would share one key. The first value therefore goes under 0.5,
    // which leaves key 0 to the -0.0 that follows it.
    for (size_t i = 0; i < values.size(); ++i)
        value[values[i] + 0.5 * static_cast<double>(i == 0)] = values[i];
    // Six significant digits would give 1.23457e+06, so this float shows whether the writer adds
    // digits when it needs them.
    value["float"] = 1234567.0f;
    value["pi"] = 3.14159274f;
    ASSERT_TRUE(SaveScriptValXml(value, path.c_str(), "Numbers"));
    ScriptVal back;
    ASSERT_TRUE(LoadScriptValXml(back, path.c_str(), "Numbers"));
    // Compares the bits because == would let a lost minus sign on zero pass.
    auto bitsOf = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    };
    for (size_t i = 0; i < values.size(); ++i) {
        // Must be the same formula as in the filling loop above, or the first value is looked for
        // under the wrong key.
        const double key = values[i] + 0.5 * static_cast<double>(i == 0);
        ASSERT_TRUE(back[key].IsNumber()) << "key " << key;
        ASSERT_EQ(bitsOf(back[key].ToNumber()), bitsOf(values[i])) << values[i];
    }
    EXPECT_EQ(back["float"], 1234567.0);
    // The text holds just enough digits for a float, so the number read back is compared at that
    // precision and not as a double.
    EXPECT_EQ(float(back["pi"].ToNumber()), 3.14159274f);
    // What "%.15g" and "%g" already wrote exactly is written as before.
    EXPECT_NE(ReadAll(path).find("<float>1234567</float>"), std::string::npos);
    ScriptVal plain(SVT_Table);
    plain["d"] = 0.1, plain["f"] = 0.1f, plain["n"] = 12;
    ASSERT_TRUE(SaveScriptValXml(plain, path.c_str(), "Numbers"));
    EXPECT_EQ(Body(path), "<Numbers><d>0.1</d><f>0.1</f><n>12</n></Numbers>");
}

// Every key and every text reads back as it was, in plain tables, typed tables and lists, and a
// value that cannot be written whole leaves the old file as it was.
TEST(ScriptValXmlTest, HostileKeysAndTextsReadBack) {
    TempFolder folder;
    std::string path = folder / "hostile.xml";
    const size_t count = std::size(kHostileTexts);
    ScriptVal value(SVT_Table);
    value.SetConstructor("Preferences"); // the loader names the value after its element
    value[1] = "first";
    for (size_t i = 0; i < count; ++i) {
        // Shifting by 5 gives each key a text other than itself: "a b" at 0 holds "xmlFoo" at 5,
        // and the last five keys wrap round to the start.
        value[kHostileTexts[i]] = kHostileTexts[(i + 5) % count];
        ScriptVal typed(SVT_Table);
        typed["v"] = kHostileTexts[i];
        // Odd positions get an ordinary constructor name and even ones a hostile name, so both
        // kinds of element are written.
        typed.SetConstructor(i % 2 ? "Item" : kHostileTexts[i]);
        value["typed"][kHostileTexts[i]] = typed;
        // The keys run from 1 without a gap, so this table is written as a list, while "typed"
        // holds the same tables under string keys.
        value["list"][static_cast<int>(i + 1)] = typed;
    }
    // Boolean keys have no text of their own that could serve as an element name, yet they must
    // come back as booleans.
    value[ScriptVal(true)] = "yes";
    value[ScriptVal(false)] = 0;
    // Key 2 is added long after key 1, with many string keys in between.
    value[2] = "second";
    // A bare text that starts with a control byte, to check that the outermost value need not be a
    // table.
    ScriptVal text(kHostileTexts[13]);
    for (const ScriptVal* v : {&value, &text}) {
        ASSERT_TRUE(SaveScriptValXml(*v, path.c_str(), "Preferences"));
        ScriptVal back;
        ASSERT_TRUE(LoadScriptValXml(back, path.c_str(), "Preferences"));
        std::string why;
        EXPECT_TRUE(SameStoredValue(*v, back, why)) << why;
    }
    // Keys that were always element names are written as they always were.
    ScriptVal plain(SVT_Table);
    // The tab inside the text stays a plain tab in the file. Body removes only spaces and line
    // breaks, so the comparison can see it.
    plain["x.y-z_9"] = "a\tb";
    ASSERT_TRUE(SaveScriptValXml(plain, path.c_str(), "Preferences"));
    EXPECT_EQ(Body(path), "<Preferences><x.y-z_9>\"a\tb\"</x.y-z_9></Preferences>");

    // A key with no element form (a table) fails the save and the file stays as it was.
    const std::string before = ReadAll(path);
    ScriptVal unwritable(SVT_Table);
    // One entry that could be written goes in beside the bad one, so the save fails over a value
    // that is only partly writable.
    unwritable["a"] = 1;
    unwritable[ScriptVal(SVT_Table)] = 2;
    // Keeps whatever the two failing saves print out of the test's own output.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SaveScriptValXml(unwritable, path.c_str(), "Preferences"));
    // Here the value is fine and the name is not: a name with a space cannot be an element.
    EXPECT_FALSE(SaveScriptValXml(plain, path.c_str(), "two words"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadAll(path), before);
}

// Save then load: random tables of hostile keys and texts come back as they were, and every
// mutant of a saved file is read safely.
TEST(ScriptValXmlTest, SaveThenLoadMutationLoop) {
    TempFolder folder;
    std::string path = folder / "loop.xml";
    std::mt19937 random(7301);
    auto pick = [&random] { return kHostileTexts[random() % std::size(kHostileTexts)]; };
    auto randomText = [&] {
        std::string text;
        // Joins one to four pieces, since n starts between 0 and 3 and the loop includes 0.
        for (int n = random() % 4; n >= 0; --n) {
            // One piece in three is a single random byte from 1 to 255. Zero is left out because
            // the texts are passed on as C strings and would end there.
            if (random() % 3 == 0)
                text += static_cast<char>(1 + random() % 255);
            else
                text += pick();
        }
        return text;
    };
    std::vector<MutationBytes> saved;
    for (int round = 0; round < 300; ++round) {
        ScriptVal value(SVT_Table);
        value.SetConstructor("Preferences");
        // Makes one to twelve entries. A key drawn twice simply overwrites the earlier entry, so
        // the table may end up smaller.
        for (int n = random() % 12; n >= 0; --n) {
            // One entry in four gets a number from 0 to 4 as its key, which mixes list places,
            // gaps and the key 0 with string keys.
            ScriptVal& entry =
                random() % 4 == 0 ? value[static_cast<double>(random() % 5)] : value[randomText().c_str()];
            switch (random() % 4) {
            case 0:
                entry = randomText().c_str();
                break;
            case 1:
                // Dividing by 7 usually leaves a long fraction, so the number needs nearly all its
                // digits to come back exactly.
                entry = static_cast<double>(random()) / 7;
                break;
            case 2:
                entry = random() % 2 == 0;
                break;
            default:
                entry = ScriptVal(SVT_Table);
                // The nested table must have an entry, because an empty one would come back as nil
                // and fail the comparison.
                entry[randomText().c_str()] = randomText().c_str();
                entry.SetConstructor(random() % 2 ? "Item" : randomText().c_str());
                break;
            }
        }
        ASSERT_TRUE(SaveScriptValXml(value, path.c_str(), "Preferences")) << round;
        ScriptVal back;
        ASSERT_TRUE(LoadScriptValXml(back, path.c_str(), "Preferences")) << round;
        std::string why;
        ASSERT_TRUE(SameStoredValue(value, back, why)) << round << ": " << why;
        // Rounds 0, 60, 120, 180 and 240 are kept, which gives the mutation loop five different
        // files to start from.
        if (round % 60 == 0) {
            const std::string text = ReadAll(path);
            saved.emplace_back(text.begin(), text.end());
        }
    }
    MutationLoopOptions options;
    options.name = "value XML save then load";
    options.count = 300;
    RunMutationLoop(options, saved, [&](const MutationBytes& mutant) {
        // The stream is a temporary that closes at the end of the statement, so the whole mutant
        // is in the file before it is loaded.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(mutant.data()), static_cast<std::streamsize>(mutant.size()));
        ScriptVal read;
        // The result is not checked, as a mutant may still be a valid file or may be refused. What
        // counts is that the reader returns.
        LoadScriptValXml(read, path.c_str(), "Preferences", nullptr, true);
    });
}

TEST(ScriptValXmlTest, WhatIsNotThisFormIsReadAsText) {
    TempFolder folder;
    ScriptVal value(SVT_Table);
    value["a"] = 1;
    std::string saved = folder / "saved.xml";
    ASSERT_TRUE(SaveScriptValXml(value, saved.c_str(), "Micon"));

    struct Case {
        const char* name;
        std::string file;
        const char* askedName;
        bool loads;
        double a; // the value of key "a" afterwards, -1 for none
    } cases[] = {
        {"another name: XML refused, no text form", saved, "Preferences", false, -1},
        {"a value text", folder.Write("text.txt", "{ a = 7 }"), "Preferences", true, 7},
        {"a root without children", folder.Write("bare.xml", "<orvelPallex/>"), nullptr, false, -1},
        {"a lone-quote leaf", folder.Write("quote.xml", "<orvelPallex><Micon>\"</Micon></orvelPallex>"),
         nullptr, true, -2},
        {"a missing file", folder / "missing.xml", nullptr, false, -3},
    };
    for (const Case& c : cases) {
        ScriptVal read(SVT_Table);
        // A starting value that no file contains, so a load that leaves the target alone can be
        // told from one that writes to it.
        read["a"] = -3;
        EXPECT_EQ(LoadScriptValXml(read, c.file.c_str(), c.askedName), c.loads) << c.name;
        // In the table above, -2 means the load succeeds but leaves the starting table in place,
        // and -1 means the value is not looked at. Any other number is compared directly, so the
        // missing file's -3 also means unchanged.
        if (c.a == -2) {
            EXPECT_TRUE(read.IsTable()) << c.name; // unchanged by the leaf
            EXPECT_EQ(read["a"], -3) << c.name;
        } else if (c.a != -1) {
            EXPECT_EQ(read["a"], c.a) << c.name;
        }
    }
}

// Damaged files never crash the reader: a deterministic loop of byte changes over a saved file.
TEST(ScriptValXmlTest, DamagedFilesAreSurvived) {
    TempFolder folder;
    ScriptVal value(SVT_Table);
    value[1] = "one";
    value["nested"] = ScriptVal(SVT_Table);
    value["nested"]["x"] = 1.5;
    std::string path = folder / "m.xml";
    ASSERT_TRUE(SaveScriptValXml(value, path.c_str(), "Preferences"));
    const std::string original = ReadAll(path);
    uint32_t seed = 12345;
    // Steps the seed and gives its upper 24 bits. The low bits of such a generator repeat after a
    // few steps and would make the small remainders below follow a pattern.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 400; ++round) {
        // Each round starts from the undamaged text, so damage does not pile up over the rounds.
        std::string text = original;
        int changes = 1 + static_cast<int>(next() % 4);
        // A cut at position 0 can empty the text. The loop then stops, because the remainder by
        // the size would divide by zero.
        for (int i = 0; i < changes && !text.empty(); ++i) {
            size_t at = next() % text.size();
            switch (next() % 4) {
            case 0:
                text[at] = static_cast<char>(next());
                break;
            case 1:
                // The count may reach past the end; erase then removes only what is there.
                text.erase(at, 1 + next() % 8);
                break;
            case 2:
                // The literal has eight characters, and index 8 picks its closing zero byte, so
                // zero bytes are inserted as well.
                text.insert(at, 1, "<>\"&/\xE9\x80="[next() % 9]);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ScriptVal read;
        // Loading may succeed or fail depending on the damage, so only the return from the call
        // matters.
        LoadScriptValXml(read, path.c_str(), "Preferences");
    }
}
