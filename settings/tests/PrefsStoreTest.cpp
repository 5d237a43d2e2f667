/*
 * Exercises a preference store that is addressed by dotted keys such as "UI.Skin", where each part
 * before the last names a group. Values go in through Put or Set, reach the file through Save and
 * come back through Load, while FillPrefDefaults adds what is still missing afterwards. The
 * fixture gives the file tests a temporary data folder, and RoundTrip passes a store through the
 * file into a second one. The later tests cover file permissions, a reader running beside a
 * writer, and randomly damaged files.
 */
#include "settings/PrefsStore.h"

#include "platform/ProgramFolders.h"
#include "script/core/TableEntry.h"
#include "script/testing/TempFolder.h"
#include "settings/PrefDefaults.h"
#include "settings/base/Profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// "AllData:" is a fresh temporary folder, mapped through the start-up path map.
class Prefs : public testing::Test {
protected:
    // The data member is constructed before this body runs, so the folder already exists when the
    // program folders are set up.
    Prefs() {
        InitProgramFolders("");
        SetupProfile();
    }
    ~Prefs() override { FreeProfileTexts(); }

    // Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
    // string.
    std::string FileText() const {
        std::ifstream in(data / "Pallex.prefs", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFileText(const std::string& text) const { data.Write("Pallex.prefs", text); }
    // Saves store and loads the file into a new store.
    std::unique_ptr<PrefsStore> RoundTrip(PrefsStore& store) {
        // ASSERT macros need a function returning void, so these only record a failure; the caller
        // gets a store even when loading failed.
        EXPECT_TRUE(store.Save("AllData:Pallex.prefs"));
        auto loaded = std::make_unique<PrefsStore>();
        EXPECT_TRUE(loaded->Load("AllData:Pallex.prefs"));
        return loaded;
    }

    TempDataFolder data;
};

// Numbers, nil and missing keys all give the marker text, so a comparison with "25" passes for the
// string and not for the number 25.
std::string Text(PrefsStore& store, const char* key) {
    ScriptVal value;
    store.Get(key, value);
    return value.IsString() ? value.ToString("") : "<not a string>";
}

// One listener call as recorded; stored is what the store itself returned for the key while the
// callback was running.
struct Call {
    std::string listener, key, oldValue, newValue, stored;
};

} // namespace

TEST_F(Prefs, KeysKindsAndListeners) {
    PrefsStore store;
    EXPECT_FALSE(store.Has("UI.Skin"));
    FillPrefDefaults(store);
    EXPECT_EQ(Text(store, "UI.Skin"), "default");

    // Set keeps kinds and never creates; Put assigns.
    EXPECT_FALSE(store.Set("UI.Skin", ScriptVal(3)));
    // The refused Set must also leave the old value in place, not just return false.
    EXPECT_EQ(Text(store, "UI.Skin"), "default");
    EXPECT_TRUE(store.Put("UI.Skin", ScriptVal(3)));
    ScriptVal value;
    ASSERT_TRUE(store.Get("UI.Skin", value));
    EXPECT_TRUE(value.IsNumber());
    EXPECT_FALSE(store.Set("UI.Missing", ScriptVal("x")));
    value = "untouched";
    EXPECT_TRUE(store.Get("UI.Missing", value)); // the group exists: nil
    EXPECT_TRUE(value.IsNil());
    EXPECT_FALSE(store.Has("UI.Missing"));
    value = "untouched";
    // Here the group itself is missing, so Get fails and leaves the output alone, unlike the nil
    // result above.
    EXPECT_FALSE(store.Get("Nowhere.Key", value));
    EXPECT_EQ(std::string(value.ToString("")), "untouched");
    EXPECT_FALSE(store.Get("UI.Skin.Deeper", value));          // a number is no group
    EXPECT_TRUE(store.Put("UI.Skin.Deeper", ScriptVal(true))); // Put replaces it by a group
    EXPECT_TRUE(store.Has("UI.Skin.Deeper"));
    EXPECT_TRUE(store.Put("PathMap.PathMap.1.From", ScriptVal("Scripts:")));
    EXPECT_EQ(Text(store, "PathMap.PathMap.1.From"), "Scripts:");

    // Listeners by prefix, in registration order, before the value changes.
    std::vector<Call> calls;
    struct Context {
        PrefsStore* store;
        std::vector<Call>* calls;
    } context{&store, &calls};
    // The lambda captures nothing and finds the store and the call list through owner, so context
    // must outlive every change made below. The handle's prefix tells which registration was
    // called.
    auto record = [](void* owner, PrefsListener* handle, const char* key, const ScriptVal& oldValue,
                     const ScriptVal& newValue) {
        auto* c = static_cast<Context*>(owner);
        c->calls->push_back(
            {handle->prefix, key, oldValue.ToString("nil"), newValue.ToString("nil"), Text(*c->store, key)});
    };
    PrefsListener* ui = store.AddListener(&context, "UI.", record);
    PrefsListener* skin = store.AddListener(&context, "UI.Skin", record);
    EXPECT_NE(ui, skin);
    // "UI.Skin" is a group at this point because of "UI.Skin.Deeper". Put turns it back into a
    // string, without which the Set of a string that follows would be refused.
    store.Put("UI.Skin", ScriptVal("default"));
    ASSERT_TRUE(store.Set("UI.Skin", ScriptVal("dark")));
    store.Set("UI.FullScreen", ScriptVal(true));
    store.Set("UI.FullScreen", ScriptVal(7)); // refused: nobody is told
    store.Put("Email.SMTP.Port", ScriptVal(587));
    // The Put and the Set of "UI.Skin" reach both listeners, which makes four calls, and
    // "UI.FullScreen" matches only "UI.", which makes five. The refused Set and the "Email." key
    // add none.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2].listener, "UI.");
    EXPECT_EQ(calls[3].listener, "UI.Skin");
    for (int i : {2, 3}) {
        EXPECT_EQ(calls[i].oldValue, "default");
        EXPECT_EQ(calls[i].newValue, "dark");
        EXPECT_EQ(calls[i].stored, "default"); // the callback reads the store: old value
    }
    EXPECT_EQ(calls[4].listener, "UI.");
    EXPECT_EQ(calls[4].key, "UI.FullScreen");
}

TEST_F(Prefs, ValueFileForm) {
    PrefsStore store;
    // Indexes 1 and 2 follow on from the start and are written without an attribute; 5 comes after
    // a gap and must carry its index, or it would read back as 3.
    store.Put("List.1", ScriptVal("a"));
    store.Put("List.2", ScriptVal("b"));
    store.Put("List.5", ScriptVal("e"));
    // The same digits as text and as a number: the quotes in the file are what keeps the two kinds
    // apart.
    store.Put("Kinds.Text", ScriptVal("25"));
    store.Put("Kinds.Number", ScriptVal(25));
    store.Put("PathMap.PathMap", ScriptVal(SVT_Table));
    auto loaded = RoundTrip(store);
    const std::string file = FileText();
    EXPECT_NE(file.find("<li>\"a\"</li>"), std::string::npos) << file;
    EXPECT_NE(file.find("<li>\"b\"</li>"), std::string::npos) << file;
    EXPECT_NE(file.find("<li Index=\"5\">\"e\"</li>"), std::string::npos) << file;
    EXPECT_NE(file.find("<Text>\"25\"</Text>"), std::string::npos) << file;
    EXPECT_NE(file.find("<Number>25</Number>"), std::string::npos) << file;
    EXPECT_NE(file.find("<PathMap/>"), std::string::npos) << file;
    EXPECT_EQ(Text(*loaded, "List.5"), "e");
    EXPECT_EQ(Text(*loaded, "List.2"), "b");
    EXPECT_EQ(Text(*loaded, "Kinds.Text"), "25");
    ScriptVal number;
    ASSERT_TRUE(loaded->Get("Kinds.Number", number));
    EXPECT_TRUE(number.IsNumber());
    // The empty element does not bring the table back on loading; FillPrefDefaults has to supply
    // it again.
    EXPECT_FALSE(loaded->Has("PathMap.PathMap"));
    FillPrefDefaults(*loaded);
    ScriptVal paths;
    ASSERT_TRUE(loaded->Get("PathMap.PathMap", paths));
    EXPECT_TRUE(paths.IsTable());
}

TEST_F(Prefs, LoadingRules) {
    struct {
        const char* name;
        std::string file;
        bool result;
        const char* skin; // "UI.Skin" afterwards; "keep": the value before, null: empty table
    } cases[] = {
        {"xml form", "<orvelPallex><Preferences><UI><Skin>\"x\"</Skin></UI></Preferences></orvelPallex>",
         true, "x"},
        {"no entries", "<orvelPallex><Preferences>\"text\"</Preferences></orvelPallex>", true, "keep"},
        {"root without children", "<orvelPallex/>", false, nullptr},
        {"wrong root", "<Other><Preferences><UI><Skin>\"x\"</Skin></UI></Preferences></Other>", false,
         nullptr},
        {"wrong first child", "<orvelPallex><Micon><UI/></Micon></orvelPallex>", false, nullptr},
        {"text form of a table", "{UI={Skin=\"t\"}}", true, "t"},
        {"text form of no table", "42", false, nullptr},
        {"neither form", "<<<", false, nullptr},
        {"same index twice",
         "<orvelPallex><Preferences><UI><Skin><li Index=\"2\">\"a\"</li><li Index=\"2\">\"b\"</li></Skin>"
         "</UI></Preferences></orvelPallex>",
         true, nullptr},
        {"same name twice",
         "<orvelPallex><Preferences><UI><Skin>\"first\"</Skin><Skin>\"second\"</Skin></UI></Preferences>"
         "</orvelPallex>",
         true, "first"},
    };
    // Each case starts from "before", which separates three outcomes: the file's value was taken,
    // the old value was kept, or the store was emptied. Most of the false results here leave an
    // empty table behind.
    for (const auto& c : cases) {
        PrefsStore store;
        store.Put("UI.Skin", ScriptVal("before"));
        WriteFileText(c.file);
        EXPECT_EQ(store.Load("AllData:Pallex.prefs"), c.result) << c.name;
        // This case has a null skin too, because "UI.Skin" becomes a table, so it must be handled
        // before the null check. For a repeated index the later entry wins; for a repeated name
        // the first one does.
        if (std::string(c.name) == "same index twice") {
            EXPECT_EQ(Text(store, "UI.Skin.2"), "b") << c.name;
            continue;
        }
        if (!c.skin) {
            // Get is the sharper question here: it would return true with nil if a "UI" group were
            // left, and fails only when the group is gone as well.
            ScriptVal root;
            EXPECT_FALSE(store.Get("UI.Skin", root)) << c.name; // an empty table: no "UI" group
            continue;
        }
        EXPECT_EQ(Text(store, "UI.Skin"), std::string(c.skin) == "keep" ? "before" : c.skin) << c.name;
    }
    // A missing file and an empty one also return false, but unlike the unreadable forms above
    // they leave the store's contents untouched.
    PrefsStore store;
    store.Put("UI.Skin", ScriptVal("before"));
    EXPECT_FALSE(store.Load("AllData:missing.prefs"));
    WriteFileText("");
    EXPECT_FALSE(store.Load("AllData:Pallex.prefs"));
    EXPECT_EQ(Text(store, "UI.Skin"), "before");
}

TEST_F(Prefs, TextIsUtf8) {
    PrefsStore store;
    // One two-byte and one three-byte character, so both lengths pass through the file.
    store.Put("Email.Sender.Name", ScriptVal("Zo\xc3\xab \xe2\x82\xac"));
    auto loaded = RoundTrip(store);
    EXPECT_EQ(Text(*loaded, "Email.Sender.Name"), "Zo\xc3\xab \xe2\x82\xac");

    // A byte that is no UTF-8 comes back as it was.
    store.Put("Email.Sender.Name", ScriptVal("\xe9"));
    loaded = RoundTrip(store);
    EXPECT_EQ(Text(*loaded, "Email.Sender.Name"), "\xe9");
}

TEST_F(Prefs, DefinitionsFillWhatIsMissingInTableOrder) {
    const char* const keys[] = {
        "UI.Skin",
        "UI.FullScreen",
        "UI.ShowUserBar",
        "UI.Hover.Thumb",
        "UI.Hover.ThumbRect",
        "UI.Hover.Micon",
        "UI.Hover.Slot",
        "UI.Hover.Dope",
        "Assign.Message.Assign",
        "Assign.Message.Unassign",
        "Assign.Notify.Send",
        "Assign.Notify.Edit",
        "Status.Notify.Send",
        "Status.Notify.Edit",
        "Micon_Show_Mode",
        "Micon_Show_Proxy",
        "Micon_Show_Key",
        "Email.SMTP.Server",
        "Email.SMTP.Port",
        "Email.SMTP.Authenticate",
        "Email.SMTP.UseSSL",
        "Email.SMTP.Username",
        "Email.SMTP.Password",
        "Email.Sender.Name",
        "Email.Sender.Address",
        "Email.ReplyTo.Address",
        "PathMap.PathMap",
        "ProgramOut.DisplayFrame",
        "ProgramOut.ShowOverlays",
        "Playback.Fallback",
    };
    // Must stop the test on a mismatch, since the loop below indexes the list up to 29.
    ASSERT_EQ(PrefDefaultList().size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_STREQ(PrefDefaultList()[i]->key, keys[i]);

    PrefsStore fresh;
    EXPECT_FALSE(fresh.Load("AllData:Pallex.prefs"));
    FillPrefDefaults(fresh);
    ScriptVal value;
    ASSERT_TRUE(fresh.Get("Assign.Message.Assign", value));
    EXPECT_TRUE(value.IsString()); // the empty string, not nil
    ASSERT_TRUE(fresh.Get("Email.SMTP.Port", value));
    EXPECT_TRUE(value.IsNumber());
    // The port has to be an integer: equality with 25 alone would hold for a float as well.
    EXPECT_FALSE(value.GetFlags(SVF_Float));
    EXPECT_EQ(value.ToNumber(), 25);
    ASSERT_TRUE(fresh.Save("AllData:Pallex.prefs"));
    const std::string file = FileText();
    const char* const elements[] = {
        "<UI>",     "<Skin>",    "<FullScreen>",      "<Hover>",          "<Dope>",
        "<Assign>", "<Status>",  "<Micon_Show_Mode>", "<Micon_Show_Key>", "<Email>",
        "<Port>",   "<ReplyTo>", "<PathMap/>",        "<ProgramOut>",     "<Playback>"};
    // Each search starts where the previous element was found, so the loop passes only if the
    // elements appear in the file in this order.
    size_t at = 0;
    for (const char* element : elements) {
        const size_t found = file.find(element, at);
        ASSERT_NE(found, std::string::npos) << element << " after " << at << " in\n" << file;
        at = found;
    }

    // A file's own values stay, in their places; what it lacks follows.
    WriteFileText("<orvelPallex><Preferences><Micon_Show_Mode>\"OnHover\"</Micon_Show_Mode><UI><Skin>\"dark\""
                  "</Skin></UI><Email><SMTP><Port>\"587\"</Port></SMTP></Email></Preferences></orvelPallex>");
    PrefsStore own;
    ASSERT_TRUE(own.Load("AllData:Pallex.prefs"));
    FillPrefDefaults(own);
    EXPECT_EQ(Text(own, "UI.Skin"), "dark");
    EXPECT_EQ(Text(own, "Micon_Show_Mode"), "OnHover");
    // The file holds the port in quotes, so it stays a string and is not converted to the
    // default's kind. That is why Set with a number is refused next.
    EXPECT_EQ(Text(own, "Email.SMTP.Port"), "587");
    EXPECT_FALSE(own.Set("Email.SMTP.Port", ScriptVal(25)));
    for (const char* key : keys)
        EXPECT_TRUE(own.Has(key) || std::string(key) == "PathMap.PathMap") << key;
    ASSERT_TRUE(own.Save("AllData:Pallex.prefs"));
    const std::string saved = FileText();
    // The file's order beats the table's: the table has "UI.Skin" before "Micon_Show_Mode" and the
    // server before the port, yet both pairs stay as the file had them.
    EXPECT_LT(saved.find("<Micon_Show_Mode>"), saved.find("<UI>"));
    EXPECT_LT(saved.find("<Skin>"), saved.find("<FullScreen>"));
    EXPECT_LT(saved.find("<Port>"), saved.find("<Server>"));
}

TEST_F(Prefs, SavedFileIsTheUsersAlone) {
    PrefsStore store;
    FillPrefDefaults(store);
    struct stat info {};
    ASSERT_TRUE(store.Save("AllData:Pallex.prefs"));
    ASSERT_EQ(stat((data / "Pallex.prefs").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Widening the mode first shows that saving over an existing file narrows it again, rather
    // than keeping the mode it finds.
    ASSERT_EQ(chmod((data / "Pallex.prefs").c_str(), 0644), 0);
    ASSERT_TRUE(store.Save("AllData:Pallex.prefs"));
    ASSERT_EQ(stat((data / "Pallex.prefs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Prefs, ReadersSeeWholeValues) {
    PrefsStore store;
    FillPrefDefaults(store);
    // The texts differ in both letter and length, so a mixture, or one text cut to the other's
    // size, equals neither.
    const std::string a(4000, 'a'), b(3000, 'b');
    // Has to happen before the reader starts, because the default value would be counted as torn.
    store.Set("Email.SMTP.Server", ScriptVal(a.c_str()));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            ScriptVal value;
            store.Get("Email.SMTP.Server", value);
            const std::string text = value.ToString("");
            if (text != a && text != b) torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    // Writes at least 20000 times and goes on until the reader has finished 100 reads, so a thread
    // that starts late cannot let the test pass without any overlap.
    for (int i = 0; i < 20000 || reads.load() < 100; ++i)
        store.Set("Email.SMTP.Server", ScriptVal((i % 2 ? a : b).c_str()));
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The preference file is outside input: damaged files must load as a table or fail cleanly.
TEST_F(Prefs, MutatedFilesLoadCleanly) {
    PrefsStore seed;
    FillPrefDefaults(seed);
    seed.Put("PathMap.PathMap.1.From", ScriptVal("Scripts:"));
    seed.Put("PathMap.PathMap.3.To", ScriptVal("a;b"));
    ASSERT_TRUE(seed.Save("AllData:Pallex.prefs"));
    const std::string original = FileText();
    // Built from a brace list, so there is no terminator and sizeof gives exactly the eleven
    // entries, the zero byte included.
    const char bytes[] = {'<', '>', '/', '"', '=', '{', '}', '\0', '\xe9', '\xc3', ' '};
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    std::mt19937 random(777);
    for (int round = 0; round < 1500; ++round) {
        std::string text = original;
        // One to four edits a round: about a third cut out 1 to 12 bytes, the rest overwrite a
        // single byte. An erase near the end simply stops there.
        for (int k = 1 + int(random() % 4); k > 0; --k) {
            const size_t at = random() % text.size();
            if (random() % 3 == 0)
                text.erase(at, 1 + random() % 12);
            else
                text[at] = random() % 2 ? char(random()) : bytes[random() % sizeof(bytes)];
            // The next edit takes a remainder by text.size(), which must not be zero.
            if (text.empty()) text = "<";
        }
        WriteFileText(text);
        PrefsStore store;
        // The result is ignored because both outcomes are allowed; what counts is that the store
        // can still be filled.
        store.Load("AllData:Pallex.prefs");
        // Whatever was read, the store is a table that the definitions fill completely.
        FillPrefDefaults(store);
        for (const PrefDefault* record : PrefDefaultList())
            ASSERT_TRUE(store.Has(record->key)) << record->key << " after loading\n" << text;
    }
}
