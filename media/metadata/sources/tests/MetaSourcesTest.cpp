// The metadata thread and the built-in sources: deferral until the media is loaded, dropped
// records, custom fields in ".plxmeta" files of three forms, script sources with their order and
// keys, the active-project test, clip names that are no file names, and the thread's stop.
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "app/AppServiceHooks.h"
#include "app/App_Plx.h"
#include "media/metadata/MetaData.h"
#include "media/metadata/sources/MetaSources.h"
#include "script/core/TableEntry.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "scripting/LuaScriptState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

PlxProject* const kActive = reinterpret_cast<PlxProject*>(0x1000);
PlxProject* const kOther = reinterpret_cast<PlxProject*>(0x2000);

std::string Internal(const std::string& native) {
    std::string path = native;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + "\\";
}

void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One "Notes" field of type "String" for clips; "Shot" and "Take" for files.
ScriptVal Definitions(const char* kind) {
    ScriptVal list(SVT_Table);
    auto add = [&](double index, const char* name) {
        ScriptVal field(SVT_Table);
        field["Name"] = name;
        field["Type"] = "String";
        list[index] = field;
    };
    if (std::string(kind) == "Clip") {
        add(1, "Notes");
    } else {
        add(1, "Shot");
        add(2, "Take");
    }
    return list;
}

std::vector<std::string> Keys(const ScriptVal& table) {
    std::vector<std::string> keys;
    TableEntry* cursor = nullptr;
    while (table.NextKey(cursor))
        keys.push_back(cursor->GetKey().ToString("?"));
    return keys;
}

// A language that answers whether it is available and makes Lua states (the Python stand-in).
class FakePython : public orvel::ScriptLanguage {
public:
    bool IsAvailable() override { return available; }
    orvel::ScriptState* NewState(uintptr_t) override { return lua.NewState(); }
    bool available = true;
    orvel::LuaScriptLanguage lua;
};

// Counts the records it is handed.
class CountingSource : public MetaSource {
public:
    bool Fill(MetaData* record) override {
        ++fills;
        return MetaSource::Fill(record);
    }
    std::atomic<int> fills{0};
};

} // namespace

class MetaSourcesTest : public ::testing::Test, public PathMapHost {
protected:
    void SetUp() override {
        SetPathMapHost(this);
        SetMetaFieldDefinitions(&Definitions);
    }
    void TearDown() override {
        StopMetaDataThread();
        ClearMetaSources();
        SetMetaFieldDefinitions(nullptr);
        SetPathMapHost(nullptr);
    }
    PlxProject* CurrentProject() override { return kActive; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        table.FindKey("Scripts:") = Internal(folder / "scripts").c_str();
        table.FindKey("PROJECTDATA:") = Internal(folder / "project").c_str();
    }

    // A clip record of the project with a file record pending in the given state.
    MetaData* Clip(const char* clipName, int32_t fileState = kMetaStateComplete, PlxProject* of = kActive) {
        auto* file = new MetaData();
        file->IncRef();
        file->state = fileState;
        file->GetData("File")->FindKey("Path") = "x.dpx";
        auto* clip = new MetaData();
        clip->IncRef();
        clip->clipName.Set(clipName);
        clip->project = of;
        clip->SetPending(file);
        return clip;
    }
    std::string ClipFile(const char* clipName) {
        return folder / ("project/metadata/" + std::string(clipName) + ".plxmeta");
    }
    CustomMetaSource* Custom(const char* key, const char* kind) {
        CustomMetaSource* source = NewCustomMetaSource(kMetaSourceTagKey, key, kMetaSourceTagKind, kind, 0u);
        AddMetaSource(source);
        return source;
    }
    // Fills a clip record with one source and answers it (the test's reference).
    MetaData* Filled(MetaSource* source, const char* clipName) {
        MetaData* record = Clip(clipName);
        record->IncRef();
        source->Fill(record);
        return record;
    }
    ScriptMetaSource* Script(const std::string& name, const std::string& text,
                             orvel::ScriptLanguage* language) {
        const std::string path = folder / ("scripts/Events/Metadata/" + name);
        Write(path, text);
        ScriptMetaSource* source =
            NewScriptMetaSource(kMetaSourceTagLanguage, static_cast<void*>(language), kMetaSourceTagKey,
                                name.c_str(), kMetaSourceTagPath, path.c_str(), 0u);
        AddMetaSource(source);
        return source;
    }

    TempFolder folder;
    orvel::LuaScriptLanguage lua;
};

TEST_F(MetaSourcesTest, RecordsWaitForTheirMediaAndUnwantedOnesAreDropped) {
    StartMetaDataThread();
    MetaData* clip = Clip("c1", kMetaStateRequested);
    MetaData* file = clip->pending;
    clip->IncRef();
    clip->RequestLoad();
    EXPECT_EQ(clip->state, kMetaStateRequested);
    EXPECT_EQ(clip->GetSerial(), 2);
    // Records requested after it are completed while it stays requested.
    for (int pass = 0; pass < 2; ++pass) {
        MetaData* probe = Clip("probe");
        probe->IncRef();
        probe->RequestLoad();
        ASSERT_TRUE(WaitFor([&] { return probe->GetState() == kMetaStateComplete; }));
        probe->DecRef();
        EXPECT_EQ(clip->GetState(), kMetaStateRequested);
        EXPECT_NE(clip->pending, nullptr);
    }
    file->SetState(kMetaStateComplete);
    const auto loaded = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return clip->GetState() == kMetaStateComplete; }));
    EXPECT_LT(std::chrono::steady_clock::now() - loaded, std::chrono::milliseconds(500));
    EXPECT_EQ(clip->pending, nullptr); // merged
    clip->DecRef();

    // Released by everyone else while queued: dropped without a merge or a source run.
    StopMetaDataThread();
    auto* counting = new CountingSource();
    AddMetaSource(counting);
    MetaData* dropped = Clip("c2");
    MetaData* pending = dropped->pending;
    pending->IncRef(); // watched: the merge or the record's end releases the clip's reference
    dropped->IncRef();
    dropped->RequestLoad();
    EXPECT_EQ(dropped->refCount.load(), 2); // the test's and the queue's
    dropped->DecRef();                      // only the queue holds it now
    StartMetaDataThread();
    ASSERT_TRUE(WaitFor([&] { return pending->refCount.load() == 1; }));
    EXPECT_EQ(counting->fills.load(), 0);
    pending->DecRef();
}

TEST_F(MetaSourcesTest, CustomClipFieldsReadAndStoreWithoutUnsetValues) {
    CustomMetaSource* source = Custom("UserClip", "Clip");
    MetaData* record = Filled(source, "shot010");
    const ScriptVal& data = *record->GetData("UserClip");
    const ScriptVal& schema = *record->GetSchema("UserClip");
    EXPECT_EQ(data.FindKeyConst("Notes"), kNotSet);
    EXPECT_EQ(schema.FindKeyConst("Notes").FindKeyConst("Type"), "String");
    EXPECT_EQ(schema.FindKeyConst("_Editable"), true);

    // Storing leaves the unset field out of the file; reading it back gives it again.
    (*record->GetData("UserClip"))["Mood"] = "calm";
    EXPECT_EQ(record->Store(), 1);
    const std::string written = ReadAll(ClipFile("shot010"));
    EXPECT_NE(written.find("<Mood>\"calm\"</Mood>"), std::string::npos) << written;
    EXPECT_EQ(written.find("Notes"), std::string::npos) << written;
    EXPECT_EQ(record->GetData("UserClip")->FindKeyConst("Notes"), kNotSet);
    MetaData* again = Filled(source, "shot010");
    EXPECT_EQ(again->GetData("UserClip")->FindKeyConst("Notes"), kNotSet);
    EXPECT_EQ(again->GetData("UserClip")->FindKeyConst("Mood"), "calm");
    again->DecRef();
    record->DecRef();
}

TEST_F(MetaSourcesTest, CustomFilesOfEveryFormAreReadAsData) {
    CustomMetaSource* source = Custom("UserClip", "Clip");
    struct Case {
        const char* name;
        std::string text;
        const char* notes; // what Notes reads
    } cases[] = {
        {"old", "<?xml version=\"1.0\"?>\n<PallexMetadata><Notes>grain</Notes></PallexMetadata>\n", "grain"},
        {"text", "{ Notes = \"sharp\" }", "sharp"},
        // Text that names globals is no data: nothing is read.
        {"global", "{ Notes = os.getenv(\"HOME\") }", kNotSet},
        // A loop never ends by itself: the data-only read stops it.
        {"loop", "(function() while true do end end)()", kNotSet},
        {"bomb", "(function() local t = {} for i = 1, 1e9 do t[i] = string.rep(\"x\", 1e6) end end)()",
         kNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(ClipFile(c.name), c.text);
        MetaData* record = Filled(source, c.name);
        EXPECT_EQ(record->GetData("UserClip")->FindKeyConst("Notes"), c.notes);
        record->DecRef();
    }

    // An old-form file does not pull in another file through an external entity.
    Write(folder / "secret.txt", "hidden");
    Write(ClipFile("entity"), "<?xml version=\"1.0\"?>\n<!DOCTYPE PallexMetadata [<!ENTITY x SYSTEM \"" +
                                  (folder / "secret.txt") +
                                  "\">]>\n<PallexMetadata><Notes>&x;</Notes></PallexMetadata>\n");
    MetaData* entity = Filled(source, "entity");
    EXPECT_EQ(std::string(entity->GetData("UserClip")->FindKeyConst("Notes").ToString("")).find("hidden"),
              std::string::npos);
    entity->DecRef();

    // A file over 16 MB is not read (a sparse file: the value, then zeros).
    Write(ClipFile("large"), "{ Notes = \"big\" }");
    std::filesystem::resize_file(ClipFile("large"), kLargestMetaFile + 1);
    MetaData* large = Filled(source, "large");
    EXPECT_EQ(large->GetData("UserClip")->FindKeyConst("Notes"), kNotSet);
    large->DecRef();
}

// A link planted at a ".plxmeta" file's name (they lie in shared folders) is refused: the save
// fails and the file it names stays as it was.
TEST_F(MetaSourcesTest, ALinkAtAMetadataFilesNameIsRefused) {
    CustomMetaSource* source = Custom("UserClip", "Clip");
    Write(folder / "sentinel", "kept");
    std::filesystem::create_directories(std::filesystem::path(ClipFile("linked")).parent_path());
    std::filesystem::create_symlink(folder / "sentinel", ClipFile("linked"));
    MetaData* record = Filled(source, "linked");
    (*record->GetData("UserClip"))["Notes"] = "x";
    record->IncRef();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(source->Save(record));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is a symbolic link"), std::string::npos);
    record->DecRef();
    EXPECT_EQ(ReadAll(folder / "sentinel"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(ClipFile("linked")));
}

TEST_F(MetaSourcesTest, ClipNamesThatAreNoFileNamesHaveNoFile) {
    CustomMetaSource* source = Custom("UserClip", "Clip");
    for (const char* name : {"..", ".", "a\\b", "a/b", "c:d", ""}) {
        SCOPED_TRACE(name);
        MetaData* record = Filled(source, name);
        EXPECT_EQ(record->GetData("UserClip")->FindKeyConst("Notes"), kNotSet);
        (*record->GetData("UserClip"))["Notes"] = "x";
        record->IncRef();
        EXPECT_FALSE(source->Save(record));
        record->DecRef();
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "project/metadata"));
    EXPECT_FALSE(std::filesystem::exists(folder / "project/metadata.plxmeta"));
    EXPECT_FALSE(std::filesystem::exists(folder / "project/b.plxmeta"));

    // No project: no clip file either. A file record's file lies beside the media.
    MetaData* orphan = Clip("free");
    orphan->project = nullptr;
    EXPECT_EQ(source->FilePath(orphan), "");
    orphan->folder.Set("M:\\media\\");
    orphan->prefix.Set("plate.");
    CustomMetaSource* files = Custom("UserFile", "File");
    EXPECT_EQ(files->FilePath(orphan), "M:\\media\\plate..plxmeta");
    orphan->DecRef();
}

TEST_F(MetaSourcesTest, ScriptSourcesOrderTheirDataAndDropEmptyOnes) {
    Script("order.lua",
           "function GetMetaData(Item, Data, Schema)\n"
           "  Data.b = 2; Data.a = Item.File.Path\n"
           "  Schema.a = { Type = 'String' }; Schema.b = { Type = 'Int' }\n"
           "end\n",
           &lua);
    Script("empty.lua", "function GetMetaData(Item, Data, Schema) end\n", &lua);
    Script("broken.lua", "function GetMetaData(Item, Data\n", &lua);
    ScriptMetaSource* renamed = Script(
        "renamed.lua", "SubKey = 'Grade'\nfunction GetMetaData(I, D, S) D.x = 1; S.x = {} end\n", &lua);
    EXPECT_STREQ(renamed->key.Text(), "Grade");

    MetaData* record = Clip("c");
    record->IncRef();
    record->RequestLoad();
    StartMetaDataThread();
    ASSERT_TRUE(WaitFor([&] { return record->GetState() == kMetaStateComplete; }));
    record->ObtainLock();
    const ScriptVal& data = *record->GetData(nullptr);
    EXPECT_EQ(Keys(data.FindKeyConst("order.lua")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(data.FindKeyConst("order.lua").FindKeyConst("a"), "x.dpx");
    EXPECT_TRUE(data.FindKeyConst("empty.lua").IsNil());
    EXPECT_TRUE(record->GetSchema(nullptr)->FindKeyConst("empty.lua").IsNil());
    EXPECT_TRUE(data.FindKeyConst("broken.lua").IsNil());
    EXPECT_EQ(data.FindKeyConst("Grade").FindKeyConst("x"), 1);
    EXPECT_EQ(record->GetSerial(), 1 + 1 + 1 + 4); // the request, the merge, one per source
    record->ReleaseLock();
    record->DecRef();

    // A record of another project is completed without source data.
    MetaData* other = Clip("o", kMetaStateComplete, kOther);
    other->IncRef();
    other->RequestLoad();
    ASSERT_TRUE(WaitFor([&] { return other->GetState() == kMetaStateComplete; }));
    EXPECT_TRUE(other->GetData(nullptr)->FindKeyConst("order.lua").IsNil());
    other->DecRef();
}

TEST_F(MetaSourcesTest, StartUpFindsTheScriptsOfBothLanguages) {
    Write(folder / "scripts/Events/Metadata/x.lua", "function GetMetaData(I, D, S) end\n");
    Write(folder / "scripts/Events/Metadata/x.py", "def GetMetaData(I, D, S): pass\n");
    FakePython python;
    for (bool available : {true, false}) {
        SCOPED_TRACE(available);
        python.available = available;
        InitMetaSources(&lua, &python);
        std::vector<std::string> keys;
        for (size_t i = 0; i < MetaSourceCount(); ++i)
            keys.push_back(MetaSourceAt(i)->key.Text());
        std::vector<std::string> expected = {"UserFile", "UserClip", "x.lua"};
        if (available) expected.push_back("x.py");
        EXPECT_EQ(keys, expected);
        // The thread runs; its stop takes no longer than one wait.
        const auto start = std::chrono::steady_clock::now();
        StopMetaDataThread();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        ClearMetaSources();
    }
}

// Damaged ".plxmeta" files of the three forms: each mutant is read through the clip source and
// gives a table in which the defined field is set, to a read value or to "<not set>".
TEST_F(MetaSourcesTest, DamagedCustomFilesReadCleanly) {
    CustomMetaSource* source = Custom("UserClip", "Clip");
    MetaData* written = Clip("written");
    (*written->GetData("UserClip"))["Notes"] = "grain";
    (*written->GetData("UserClip"))["Take"] = 3;
    ASSERT_EQ(written->Store(), 1);
    written->DecRef();
    std::vector<MutationBytes> fixtures;
    for (const std::string& text :
         {ReadAll(ClipFile("written")),
          std::string("{ Notes = \"sharp\", Take = 4, Deep = { 1, 2.5, true } }"),
          std::string("<?xml version=\"1.0\"?>\n<PallexMetadata><Notes>grain</Notes><Take>5</Take>"
                      "</PallexMetadata>\n")})
        fixtures.emplace_back(text.begin(), text.end());
    ASSERT_NE(fixtures[0].size(), 0u);

    MutationLoopOptions options;
    options.name = "custom metadata file";
    options.count = 400;
    const std::string path = ClipFile("m");
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(mutant.data()), std::streamsize(mutant.size()));
        MetaData* record = Filled(source, "m");
        const ScriptVal& data = *record->GetData("UserClip");
        ASSERT_TRUE(data.IsTable());
        EXPECT_FALSE(data.FindKeyConst("Notes").IsNil());
        record->DecRef();
    });
}

// Linking the sources fills the application's hooks: start-up builds the list with the field
// definitions of the application's MIcon table, and shutdown stops the thread and empties it.
TEST(MetaSourcesInstallTest, TheApplicationStartsAndStopsTheSources) {
    App_Plx app;
    {
        ScriptVal field(SVT_Table);
        field["Name"] = "Notes";
        field["Type"] = "String";
        std::scoped_lock guard(app.lock);
        app.miconTables = SVT_Table;
        app.miconTables["Metadata"] = SVT_Table;
        app.miconTables["Metadata"]["Clip"] = SVT_Table;
        app.miconTables["Metadata"]["Clip"][1.0] = field;
    }
    ASSERT_NE(ServiceHooks().initMetaSources, nullptr);
    ASSERT_NE(ServiceHooks().stopMetaSources, nullptr);
    ServiceHooks().initMetaSources();
    ASSERT_GE(MetaSourceCount(), 2u);
    EXPECT_STREQ(MetaSourceAt(0)->key.Text(), "UserFile");
    EXPECT_STREQ(MetaSourceAt(1)->key.Text(), "UserClip");
    EXPECT_EQ(GetMetaFieldDefinitions("Clip").FindKeyConst(1.0).FindKeyConst("Name"), "Notes");
    EXPECT_TRUE(GetMetaFieldDefinitions("File").IsNil());
    ServiceHooks().stopMetaSources();
    EXPECT_EQ(MetaSourceCount(), 0u);
    EXPECT_TRUE(GetMetaFieldDefinitions("Clip").IsNil());
}

// The main thread requests and stores records while the metadata thread merges and fills them
// (run under ThreadSanitizer too): every record completes with both sources' data, and every
// store writes its file.
TEST_F(MetaSourcesTest, RequestsAndStoresMeetTheThreadSafely) {
    Custom("UserClip", "Clip");
    Script("take.lua", "function GetMetaData(Item, Data, Schema) Data.path = Item.File.Path end\n", &lua);
    StartMetaDataThread();
    std::vector<MetaData*> records;
    for (int i = 0; i < 40; ++i) {
        MetaData* record = Clip(("r" + std::to_string(i)).c_str());
        records.push_back(record);
        record->IncRef();
        record->RequestLoad();
        record->ObtainLock();
        (*record->GetData("UserClip"))["Notes"] = i;
        record->ReleaseLock();
        EXPECT_EQ(record->Store(), 1);
    }
    for (MetaData* record : records) {
        ASSERT_TRUE(WaitFor([&] { return record->GetState() == kMetaStateComplete; }));
        record->ObtainLock();
        EXPECT_EQ(record->GetData("take.lua")->FindKeyConst("path"), "x.dpx");
        record->ReleaseLock();
        EXPECT_TRUE(std::filesystem::exists(ClipFile(record->clipName.Text())));
        record->DecRef();
    }
}
