/*
 * Pins down how ScriptVal behaves as a table: the order of its entries, the lookup forms, dotted
 * paths, copying, merging and removal. The tests build small tables and mostly compare the text
 * that Keys makes by walking NextKey, so that order and visibility are checked together. A
 * recurring rule is that a writable lookup may add an entry with no value, which Exists reports
 * but NumKeys and NextKey pass over until something is assigned. Const lookups add nothing and
 * answer with the shared nil or with a null pointer, depending on the form. The tests share no
 * table, so each can run alone.
 */
#include "script/core/KsID.h"
#include "script/core/ScriptVal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {
// The visible keys of a table in list order, numbers written plainly and strings quoted.
std::string Keys(const ScriptVal& t) {
    std::string out;
    // A null cursor starts the walk. NextKey moves it to the next entry that has a value and
    // returns false at the end.
    for (TableEntry* e = nullptr; t.NextKey(e);) {
        if (!out.empty()) out += ",";
        const ScriptVal& k = e->GetKey();
        if (k.IsNumber()) {
            char number[32];
            // The %g format drops a needless fraction, so 3.0 prints as 3 while 1.5 stays 1.5.
            snprintf(number, sizeof number, "%g", k.ToNumber());
            out += number;
        } else if (k.IsString())
            out += std::string("'") + k.ToString() + "'";
        else
            out += "?";
    }
    return out;
}

ScriptVal MakeTable() {
    return ScriptVal(SVT_Table);
}
} // namespace

TEST(ScriptValTable, NumberKeysAddedThroughLookupsStayAscending) {
    // A new number goes before the first larger number, and text goes to the end. In the second
    // row 3 is placed before 5 but behind 'a', 'b' is appended, and 4 then lands between 3 and 5.
    // In the third row the repeated 2 finds its existing entry.
    struct {
        std::vector<ScriptVal> keys;
        std::string expected;
    } cases[] = {
        {{5, 3, 4}, "3,4,5"},
        {{"a", 5, 3, "b", 4}, "'a',3,4,5,'b'"},
        {{2, 1.5, -1, 2}, "-1,1.5,2"},
        {{"x", 10, "y", 1}, "'x',1,10,'y'"},
    };
    for (const auto& c : cases) {
        ScriptVal t = MakeTable();
        // The assignment matters: without a value the new entry would be left out of the text that
        // Keys returns.
        for (const ScriptVal& k : c.keys)
            t.FindKey(k) = 1;
        EXPECT_EQ(Keys(t), c.expected);
    }
    // The typed number forms order the same way.
    ScriptVal t = MakeTable();
    t[5] = 1;
    t[3u] = 1;
    t[4L] = 1;
    t[1.0f] = 1;
    EXPECT_EQ(Keys(t), "1,3,4,5");
}

TEST(ScriptValTable, ExactAndCaseInsensitiveLookups) {
    ScriptVal t = MakeTable();
    t["name"] = 1;
    t.FindKey("Name") = 2;
    EXPECT_EQ(Keys(t), "'name','Name'");
    // Both spellings match here, and the first in list order wins, which is 'name' with the value
    // 1.
    ScriptVal* found = t.FindKeyNoCase(ScriptVal("NAME"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ToNumber(), 1.0);
    EXPECT_EQ(t.FindKeyNoCaseConst("nAmE")->ToNumber(), 1.0);
    EXPECT_EQ(t.FindKeyNoCaseConst("namex", 4)->ToNumber(), 1.0);
    // Given a ScriptVal, the lookup without case only searches. The form taking plain text, used
    // for Other below, adds the key when nothing matches.
    EXPECT_EQ(t.FindKeyNoCase(ScriptVal("other")), nullptr);
    EXPECT_EQ(t.FindKeyNoCaseConst("other"), nullptr);
    EXPECT_EQ(t.NumKeys(), 2);
    ScriptVal* added = t.FindKeyNoCase("Other");
    ASSERT_NE(added, nullptr);
    *added = 3;
    EXPECT_EQ(Keys(t), "'name','Name','Other'");
    EXPECT_EQ(t.FindKeyNoCase(ScriptVal(true)), nullptr);

    // Counted forms compare exactly the first n characters and keep keys separate by length.
    EXPECT_EQ(t.FindKeyConst("names", 4).ToNumber(), 1.0);
    // A shorter count is not a prefix search: 'nam' does not match the stored 'name'.
    EXPECT_TRUE(t.FindKeyConst("nam", 3).IsNil());
    // Only the counted characters become the key, so the dot and the rest of the text are ignored.
    t.FindKey("nam.rest", 3) = 4;
    EXPECT_EQ(t["nam"].ToNumber(), 4.0);

    // Identifiers look up by their text.
    EXPECT_EQ(t[KsID("Name", false)].ToNumber(), 2.0);
    EXPECT_EQ(t.FindKeyConst(KsID("Name", true)).ToNumber(), 2.0);
}

TEST(ScriptValTable, KeyMatchingByType) {
    ScriptVal t = MakeTable();
    // Object keys match by address, so the addresses of two integers are enough; they must not be
    // followed as objects.
    int a = 0, b = 0;
    t[ScriptVal(reinterpret_cast<ScriptObject*>(&a))] = "a";
    t[ScriptVal(true)] = "yes";
    t[ScriptVal(false)] = "no";
    t[1] = "one";
    EXPECT_STREQ(t.FindKeyConst(ScriptVal(reinterpret_cast<ScriptObject*>(&a))).ToString(), "a");
    EXPECT_TRUE(t.FindKeyConst(ScriptVal(reinterpret_cast<ScriptObject*>(&b))).IsNil());
    EXPECT_STREQ(t[true].ToString(), "yes"); // a bool key stays a boolean
    EXPECT_STREQ(t[ScriptVal(false)].ToString(), "no");
    EXPECT_STREQ(t["1"].IsNil() ? "nil" : "set", "nil"); // text "1" is not the number 1

    // Keys of these types are never found again: every lookup adds an entry.
    ScriptVal tableKey(SVT_Table);
    t[tableKey] = 1;
    t[tableKey] = 2;
    EXPECT_FALSE(t.Exists(tableKey));
    // NaN compares unequal even to itself, so a search by equality cannot find it.
    ScriptVal nan(std::numeric_limits<double>::quiet_NaN());
    t[nan] = 1;
    t[nan] = 2;
    // Four entries come from the object, the two booleans and the number 1, two from the table key
    // and two from NaN. The lookup of text "1" left no value, so it does not count.
    EXPECT_EQ(t.NumKeys(), 8);
}

TEST(ScriptValTable, DuplicatesAndInvisibleEntries) {
    ScriptVal t = MakeTable();
    // For text, AddKey appends without searching, so duplicates can arise, and later lookups reach
    // the first of them.
    t.AddKey("x") = 1;
    t.AddKey("x") = 2;
    EXPECT_EQ(t.NumKeys(), 2);
    EXPECT_EQ(t["x"].ToNumber(), 1.0);
    // AddKey of a number key searches like FindKey.
    t.AddKey(3) = 1;
    t.AddKey(3) = 2;
    // The two 'x' entries count separately, but the second AddKey(3) reused the first one's entry,
    // which gives 3 and not 4.
    EXPECT_EQ(t.NumKeys(), 3);

    ScriptVal u = MakeTable();
    // The results are dropped on purpose: each call leaves an entry without a value.
    u.FindKey("ghost");
    u.FindKey(7);
    EXPECT_EQ(u.NumKeys(), 0);
    EXPECT_TRUE(u.IsEmpty());
    EXPECT_TRUE(u.Exists("ghost"));
    EXPECT_FALSE(u.Exists("absent"));
    // The assignment fills the entry that is already there. The one for 7 still has no value and
    // stays out of the count.
    u["ghost"] = 1;
    EXPECT_EQ(u.NumKeys(), 1);
    EXPECT_EQ(Keys(u), "'ghost'");
}

TEST(ScriptValTable, MissingKeysAndNonTables) {
    ScriptVal t = MakeTable();
    const ScriptVal& missing = t.FindKeyConst("x");
    EXPECT_EQ(&missing, &nil);
    // Failed const lookups share this one object, so a write that took effect here would change
    // what the others return.
    const_cast<ScriptVal&>(missing) = 5;
    EXPECT_TRUE(nil.IsNil());
    EXPECT_EQ(t.NumKeys(), 0);

    ScriptVal number(4.0);
    // A value that is no table has nowhere to put an entry, so the lookup hands out a scratch
    // value and the number itself stays 4.
    ScriptVal& scratch = number.FindKey("x");
    scratch = 9;
    EXPECT_EQ(number.ToNumber(), 4.0);
    EXPECT_TRUE(number.FindKey(1).IsNil()); // the scratch value is reset by every such lookup
    EXPECT_TRUE(number.FindKeyConst("x").IsNil());
    EXPECT_EQ(number.FindKeyNoCase("x"), nullptr);
    EXPECT_EQ(number.NumKeys(), 0);
    EXPECT_TRUE(number.IsEmpty());
    // The cursor starts at an arbitrary address that is not null, to show that NextKey on a plain
    // value neither changes nor needs it.
    TableEntry* cursor = reinterpret_cast<TableEntry*>(&number);
    EXPECT_FALSE(number.NextKey(cursor));
    EXPECT_EQ(cursor, reinterpret_cast<TableEntry*>(&number));
    EXPECT_TRUE(t.FindKey(static_cast<const char*>(nullptr)).IsNil());
    EXPECT_EQ(t.NumKeys(), 0);
}

TEST(ScriptValTable, NestedPaths) {
    ScriptVal t = MakeTable();
    // With create set, the absent tables 'a' and 'b' are made on the way. A part written as a
    // whole number becomes a number key, so the last step is 3 and not the text "3".
    ScriptVal* v = t.FindKeyNest("a.b.3", true);
    ASSERT_NE(v, nullptr);
    *v = "deep";
    ASSERT_TRUE(t["a"].IsTable());
    ASSERT_TRUE(t["a"]["b"].IsTable());
    EXPECT_STREQ(t["a"]["b"][3].ToString(), "deep");
    EXPECT_EQ(Keys(t["a"]["b"]), "3");

    ScriptVal u = MakeTable();
    // Null means that the path broke off before its last part: 'a' does not exist and create is
    // off.
    EXPECT_EQ(u.FindKeyNest("a.x", false), nullptr);
    EXPECT_EQ(u.FindKeyNestConst("a.x"), nullptr);
    *u.FindKeyNest("a.y", true) = 1;
    // Now 'a' is a table and only the last key is absent, which the const form reports with the
    // shared nil instead of null.
    EXPECT_EQ(u.FindKeyNestConst("a.x"), &nil);
    ScriptVal* x = u.FindKeyNest("a.x", false);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(u["a"].Exists("x"));
    EXPECT_EQ(u["a"].NumKeys(), 1); // x added without a value

    ScriptVal w = MakeTable();
    *w.FindKeyNest("a..b", true) = 1;
    // An empty part between two dots counts as the number 0.
    EXPECT_EQ(w["a"][0]["b"].ToNumber(), 1.0);
    *w.FindKeyNest("a.c.", true) = 2;
    // The trailing dot leaves an empty last part, which is also read as 0.
    EXPECT_EQ(w["a"]["c"][0].ToNumber(), 2.0);
    *w.FindKeyNest("a. -2.+3", true) = 3;
    // Leading blanks and a sign are accepted in a number part, so " -2" and "+3" become -2 and 3.
    EXPECT_EQ(w["a"][-2][3].ToNumber(), 3.0);
    *w.FindKeyNest("a.99999999999", true) = 4;
    // A number part too large for an int is held at the largest int.
    EXPECT_EQ(w["a"][2147483647].ToNumber(), 4.0);
    *w.FindKeyNest("a. ", true) = 5; // blanks alone are text
    EXPECT_EQ(w["a"][" "].ToNumber(), 5.0);

    ScriptVal r = MakeTable();
    // With create set, a plain value in the way is replaced by a table, so the 7 is lost.
    r["a"] = 7;
    ASSERT_NE(r.FindKeyNest("a.b", true), nullptr);
    EXPECT_TRUE(r["a"].IsTable());
    EXPECT_EQ(r.FindKeyNest("a.b.c", false), nullptr); // b exists but is nil, not a table

    ScriptVal list = MakeTable();
    *list.FindKeyNest("LIST.2.NAME", true) = "second";
    const ScriptVal* name = list.FindKeyNoCaseNestConst("list.2.name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->ToString(), "second");
    // Unlike FindKeyNestConst, this form returns null for an absent last key, not the address of
    // nil.
    EXPECT_EQ(list.FindKeyNoCaseNestConst("list.2.missing"), nullptr);
    EXPECT_EQ(list.FindKeyNoCaseNestConst("list.3.name"), nullptr);
    ScriptVal* made = list.FindKeyNoCaseNest("List.2.Other", false);
    ASSERT_NE(made, nullptr);                                      // the final text part is added
    EXPECT_EQ(list.FindKeyNoCaseNest("list.2.9", false), nullptr); // a final number part is only searched
    *list.FindKeyNoCaseNest("LiSt.new.x", true) = 1;
    // The differently written LiSt led into the existing LIST table and did not start a second
    // one.
    EXPECT_EQ(list["LIST"]["new"]["x"].ToNumber(), 1.0);

    // Paths given as values and identifiers.
    EXPECT_STREQ(list.FindKeyNestConst(ScriptVal("LIST.2.NAME"))->ToString(), "second");
    EXPECT_STREQ(list.FindKeyNestConst(KsID("LIST.2.NAME", false))->ToString(), "second");
    EXPECT_EQ(list.FindKeyNestConst(ScriptVal(1.0)), nullptr);
    EXPECT_EQ(list.FindKeyNest(static_cast<const char*>(nullptr), true), nullptr);

    // The final part needs a table: a path on a plain value gives null without create.
    EXPECT_EQ(ScriptVal(1.0).FindKeyNest("x", false), nullptr);
}

TEST(ScriptValTable, CopyKeepsEntries) {
    struct {
        int first;
        bool oneLine;
    } cases[] = {{1, true}, {0, false}};
    // Both runs hold 100 numbers under consecutive keys, but only the run starting at 1 gets
    // SVF_OneLine in its copy. A key k must hold (k - first) * 0.5, so with first = 1 key 3 holds
    // 1.0.
    for (const auto& c : cases) {
        ScriptVal t = MakeTable();
        for (int i = 0; i < 100; ++i)
            t[c.first + i] = i * 0.5;
        ScriptVal copy(t);
        EXPECT_EQ(copy.NumKeys(), 100);
        EXPECT_EQ(copy.GetFlags(SVF_OneLine) != 0, c.oneLine) << c.first;
        int expectKey = c.first;
        for (TableEntry* e = nullptr; copy.NextKey(e); ++expectKey) {
            EXPECT_EQ(e->GetKey().ToNumber(), expectKey);
            EXPECT_EQ(e->GetValue().ToNumber(), (expectKey - c.first) * 0.5);
        }
    }
    // Floats stay floats on the one-pass path, and flags and names are kept.
    ScriptVal f = MakeTable();
    f.SetFlags(0x4000 | SVF_Ordered);
    f.SetConstructor("Vec");
    // 70 entries are enough for the one-pass copy, while the 64 used further down are not.
    for (int i = 1; i <= 70; ++i)
        f[i] = 1.5f;
    ScriptVal g = f;
    EXPECT_EQ(g[70].GetFlags(SVF_Float), SVF_Float);
    // The mask leaves out the low eight bits. The copy keeps both flags set above and adds
    // SVF_OneLine itself.
    EXPECT_EQ(g.GetFlags(0xFFFFFF00), 0x4000u | SVF_Ordered | SVF_OneLine);
    EXPECT_STREQ(g.GetConstructor(), "Vec");
    EXPECT_EQ(g.GetConstructor(), f.GetConstructor()); // the name's buffer is shared

    // Short or mixed arrays go the general way.
    ScriptVal small = MakeTable();
    for (int i = 1; i <= 64; ++i)
        small[i] = i;
    EXPECT_EQ(ScriptVal(small).GetFlags(SVF_OneLine), 0u);

    ScriptVal dup = MakeTable();
    // The general copy must not go through lookups, or the second 'k' would be merged into the
    // first.
    dup.AddKey("k") = 1;
    dup.AddKey("k") = 2;
    dup[2] = "two";
    ScriptVal dupCopy(dup);
    EXPECT_EQ(Keys(dupCopy), "'k','k',2");
    EXPECT_EQ(dupCopy.NumKeys(), 3);

    // Values are deep copies.
    ScriptVal nested = MakeTable();
    *nested.FindKeyNest("in.v", true) = 1;
    ScriptVal deep(nested);
    *deep.FindKeyNest("in.v", true) = 2;
    EXPECT_EQ(nested["in"]["v"].ToNumber(), 1.0);

    // Args copy every entry through lookups and drop the connection.
    ScriptVal args(SVT_Args);
    args[2] = "b";
    args[1] = "a";
    args["k"] = 1;
    ScriptVal argsCopy(args);
    EXPECT_TRUE(argsCopy.IsArgs());
    EXPECT_EQ(Keys(argsCopy), "1,2,'k'");
}

TEST(ScriptValTable, SetTableThenAddKeyAppends) {
    // The chain is built by hand with new and is not deleted here after being passed to SetTable.
    TableEntry* first = new TableEntry(ScriptVal("p"));
    first->m_Value = 1;
    first->m_Next = new TableEntry(2.0);
    first->m_Next->m_Value = 2;
    ScriptVal t = MakeTable();
    t.SetTable(first);
    // SetTable was given only the head, so appending has to find the real end of the chain;
    // otherwise 'q' would not follow 2.
    t.AddKey("q") = 3;
    EXPECT_EQ(Keys(t), "'p',2,'q'");
    ScriptVal notTable(1.0);
    notTable.SetTable(nullptr);
    EXPECT_TRUE(notTable.IsNumber());
}

TEST(ScriptValTable, Constructors) {
    ScriptVal t = MakeTable();
    EXPECT_EQ(t.GetConstructor(), nullptr);
    t.SetConstructor("Point");
    EXPECT_STREQ(t.GetConstructor(), "Point");
    KsID id("Shared", true);
    t.SetConstructor(id);
    EXPECT_STREQ(t.GetConstructor(), "Shared");
    // Comparing addresses shows that the table uses the identifier's own text here and not a
    // duplicate.
    EXPECT_EQ(t.GetConstructor(), static_cast<const char*>(id));
    // The identifier is a temporary that ends with this statement, so the name must remain valid
    // without it.
    t.SetConstructor(KsID("Lit", false));
    EXPECT_STREQ(t.GetConstructor(), "Lit");
    // The argument points at the name being replaced, so the old text must not be released before
    // the new one has been taken.
    t.SetConstructor(t.GetConstructor()); // from its own name
    EXPECT_STREQ(t.GetConstructor(), "Lit");
    t.SetConstructor(static_cast<const char*>(nullptr));
    EXPECT_EQ(t.GetConstructor(), nullptr);
    ScriptVal n(1.0);
    n.SetConstructor("x");
    EXPECT_EQ(n.GetConstructor(), nullptr);
}

TEST(ScriptValTable, Merge) {
    ScriptVal a = MakeTable();
    a["a"] = 1;
    *a.FindKeyNest("b.c", true) = 2;
    a.SetConstructor("A");
    ScriptVal b = MakeTable();
    b["a"] = "x";
    *b.FindKeyNest("b.d", true) = 3;
    b["e"] = 4;
    b.SetConstructor("B");
    // The left side wins: 'a' keeps 1 although the right side holds "x". Where both sides hold a
    // table, as under 'b', the two are merged, and the absent 'e' is added.
    a += b;
    EXPECT_EQ(Keys(a), "'a','b','e'");
    EXPECT_EQ(a["a"].ToNumber(), 1.0);
    EXPECT_EQ(Keys(a["b"]), "'c','d'");
    EXPECT_EQ(a["b"]["d"].ToNumber(), 3.0);
    EXPECT_EQ(a["e"].ToNumber(), 4.0);
    EXPECT_STREQ(a.GetConstructor(), "A");

    ScriptVal n;
    n += b;
    EXPECT_TRUE(n.IsTable());
    EXPECT_EQ(n.NumKeys(), 3);
    ScriptVal num(1.0);
    // For plain values of the same type += replaces and does not add, so 1 += 2 gives 2. A value
    // of another type changes nothing.
    num += ScriptVal(2.0);
    EXPECT_EQ(num.ToNumber(), 2.0);
    num += ScriptVal("s");
    EXPECT_EQ(num.ToNumber(), 2.0);
    ScriptVal self = MakeTable();
    self[ScriptVal(SVT_Table)] = 1; // a key that never matches
    self["k"] = 1;
    // The table key finds no match and is added again, while 'k' is found, so two entries become
    // three. The merge must also end although it lengthens the list it is reading.
    self += self;
    EXPECT_EQ(self.NumKeys(), 3);
}

TEST(ScriptValTable, Removal) {
    ScriptVal a = MakeTable();
    a["a"] = 1;
    a["b"] = 2;
    ScriptVal b = MakeTable();
    b["a"] = 1;
    b["b"] = 3;
    // An entry goes only if both key and value agree: 'a' is 1 on both sides and is removed, 'b'
    // is 2 against 3 and stays.
    a -= b;
    ASSERT_TRUE(a.IsTable());
    EXPECT_EQ(Keys(a), "'b'");
    EXPECT_EQ(a["b"].ToNumber(), 2.0);

    ScriptVal one = MakeTable();
    one["a"] = 1;
    ScriptVal same = MakeTable();
    same["a"] = 1;
    // A table left without entries turns into nil, so the variable is no longer a table
    // afterwards.
    one -= same;
    EXPECT_TRUE(one.IsNil());

    for (const ScriptVal& other : {ScriptVal(), ScriptVal(3.0), MakeTable()}) {
        ScriptVal empty = MakeTable();
        empty -= other;
        EXPECT_TRUE(empty.IsNil());
    }

    ScriptVal nested = MakeTable();
    *nested.FindKeyNest("t.x", true) = 1;
    *nested.FindKeyNest("t.y", true) = 2;
    nested["k"] = 5;
    ScriptVal drop = MakeTable();
    *drop.FindKeyNest("t.x", true) = 1;
    *drop.FindKeyNest("t.y", true) = 2;
    // Removal works inside 't' first. Once both of its entries are gone it becomes nil, and the
    // key disappears from the outer table as well.
    nested -= drop;
    EXPECT_EQ(Keys(nested), "'k'");

    ScriptVal s("v");
    s -= ScriptVal("v");
    EXPECT_TRUE(s.IsNil());
    ScriptVal keep(1.0);
    keep -= ScriptVal(2.0);
    EXPECT_EQ(keep.ToNumber(), 1.0);
    ScriptVal mine = MakeTable();
    mine["z"] = 1;
    const ScriptVal& itself = mine;
    // Both sides are the same object, so entries are removed from the very list that is being
    // compared.
    mine -= itself;
    EXPECT_TRUE(mine.IsNil());
}

TEST(ScriptValTable, SetFromCallerRecord) {
    ScriptVal source = MakeTable();
    source[2] = "b";
    source["k"] = 1;
    ScriptVal::TableData record{nullptr, nullptr, "Made"};
    // The record borrows the entries of source, so the constructor must copy them; taking them
    // over would leave two tables with one list.
    record.first = static_cast<const ScriptVal::TableData*>(source.GetData())->first;
    // The type argument may carry flag bits above the low eight: 0x8000 is kept as a flag and the
    // rest selects the table type.
    ScriptVal t(static_cast<ScriptValType>(SVT_Table | 0x8000), &record);
    EXPECT_EQ(Keys(t), "2,'k'");
    EXPECT_STREQ(t.GetConstructor(), "Made");
    EXPECT_EQ(t.GetFlags(0xFFFFFF00), 0x8000u);
    t[2] = "changed";
    EXPECT_STREQ(source[2].ToString(), "b"); // entries were copied, not adopted

    ScriptVal args;
    // Args built from the same record take its entries but not its constructor name.
    args.Set(SVT_Args, &record);
    EXPECT_TRUE(args.IsArgs());
    EXPECT_EQ(Keys(args), "2,'k'");
    EXPECT_EQ(args.GetConstructor(), nullptr);
    // Assigning a bare type drops the old contents and leaves an empty value of that type.
    args = SVT_Table;
    EXPECT_TRUE(args.IsTable());
    EXPECT_TRUE(args.IsEmpty());
}
