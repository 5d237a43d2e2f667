// Script metadata sources: every Lua or Python script of "Scripts:Events/Metadata/" adds its own
// data to the records through its GetMetaData(Item, Data, Schema) function.
#include "media/metadata/sources/MetaSources.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "media/metadata/MetaData.h"
#include "script/core/TableEntry.h"
#include "script/util/KsPath.h"
#include "scripting/ScriptState.h"

// The source owns the script state that SetAttrs obtained from the language; a source that never
// got one deletes null, which does nothing.
ScriptMetaSource::~ScriptMetaSource() {
    delete state;
}

// The key comes from the tag first, and the script may then replace it. The script runs here once,
// so that its globals, GetMetaData among them, are in place before Fill calls it. Because of the
// test for a null state, later calls with a language and path don't run it again.
bool ScriptMetaSource::SetAttrs(orvel::TagList* tags) {
    if (tags) {
        if (const char* text = tags->GetString(kMetaSourceTagKey, nullptr)) key.Set(text);
        auto* language = static_cast<orvel::ScriptLanguage*>(tags->GetPtr(kMetaSourceTagLanguage, nullptr));
        const char* path = tags->GetString(kMetaSourceTagPath, nullptr);
        if (language && path && !state) {
            state = language->NewState();
            if (state) {
                // Its result is not checked: a script with errors still makes a source.
                state->RunFile(path);
                ScriptVal subKey;
                // A script may choose its own key: one that sets SubKey = 'Grade' files its data
                // under "Grade" instead of the name given in the tags.
                if (state->GetGlobal("SubKey", subKey) && subKey.IsString()) key.Set(subKey.ToString(""));
            }
        }
    }
    return MetaSource::SetAttrs(tags);
}

// Takes over one reference to a non-null record and releases it at the end, so a caller that still
// needs the record must hold another. A null record is the one case that returns false; a failing
// script still returns true.
bool ScriptMetaSource::Fill(MetaData* record) {
    if (!record) return false;
    {
        std::scoped_lock lock(record->lock);
        ScriptVal& data = *record->GetData(key.Text());
        ScriptVal& schema = *record->GetSchema(key.Text());
        ScriptVal readData, readSchema;
        if (state) {
            data.SetFlags(SVF_Ordered);
            schema.SetFlags(data.GetFlags(~0xFFu));
            state->SetGlobal("Data", data);
            state->SetGlobal("Schema", schema);
            // The script sees the whole data table as Item, so it can build on what other keys
            // already hold, such as Item.File.Path.
            state->SetGlobal("Item", *record->GetData(nullptr));
            state->Call("GetMetaData", "Item", "Data", "Schema");
            // Results are read back from the globals, not from a return value, so the script hands
            // over its data by filling these tables.
            state->GetGlobal("Data", readData);
            state->GetGlobal("Schema", readSchema);
            state->CollectGarbage();
        }
        // No state (the language made none), a failed script or empty data: no entry at all.
        ScriptVal& allData = *record->GetData(nullptr);
        ScriptVal& allSchema = *record->GetSchema(nullptr);
        if (!readData.IsTable() || readData.IsEmpty() || !readSchema.IsTable()) {
            // Assigning nil also clears the tables that GetData and GetSchema were asked for under
            // this key above.
            allData[key.Text()] = ScriptVal();
            allSchema[key.Text()] = ScriptVal();
        } else {
            // A new table is built because its order follows insertion: with data set as b, a and
            // a schema listing a, b, the result reads a, b.
            ScriptVal ordered(SVT_Table);
            ordered.SetFlags(readData.GetFlags(~0xFFu));
            TableEntry* cursor = nullptr;
            // Keys that the schema names first, in its order; the others keep theirs.
            while (readSchema.NextKey(cursor))
                if (!readData.FindKeyConst(cursor->GetKey()).IsNil())
                    ordered[cursor->GetKey()] = readData.FindKeyConst(cursor->GetKey());
            // A null cursor starts the second walk at the first entry; this pass adds just the
            // keys that the schema pass left out.
            cursor = nullptr;
            while (readData.NextKey(cursor))
                if (ordered.FindKeyConst(cursor->GetKey()).IsNil())
                    ordered[cursor->GetKey()] = cursor->GetValue();
            allData[key.Text()] = ordered;
            allSchema[key.Text()] = readSchema;
        }
    }
    // The lock's scope has closed by now: this may be the last reference, and the lock lives
    // inside the record.
    record->DecRef();
    return true;
}

namespace {

// Makes one source per matching file, keyed by the file's name with its extension, such as
// "x.lua", unless the script sets SubKey. A folder that can't be read adds nothing.
void AddScripts(const KsPath& folder, const char* pattern, orvel::ScriptLanguage* language) {
    ScriptVal found;
    if (!folder.ReadDir(pattern, found, false, false) || !found.IsTable()) return;
    TableEntry* cursor = nullptr;
    while (found.NextKey(cursor)) {
        const ScriptVal& entry = cursor->GetValue();
        ScriptMetaSource* source =
            NewScriptMetaSource(kMetaSourceTagLanguage, static_cast<void*>(language), kMetaSourceTagKey,
                                entry.FindKeyConst("Name").ToString(""), kMetaSourceTagPath,
                                entry.FindKeyConst("FullPath").ToString(""), 0u);
        AddMetaSource(source);
    }
}

} // namespace

void InitMetaSources(orvel::ScriptLanguage* lua, orvel::ScriptLanguage* python) {
    AddMetaSource(NewCustomMetaSource(kMetaSourceTagKey, "UserFile", kMetaSourceTagKind, "File", 0u));
    AddMetaSource(NewCustomMetaSource(kMetaSourceTagKey, "UserClip", kMetaSourceTagKind, "Clip", 0u));
    KsPath folder("Scripts:Events/Metadata/");
    // The "Scripts:" prefix has to be mapped before AddScripts reads the folder.
    AppMapPath(folder);
    if (lua) AddScripts(folder, "*.lua", lua);
    if (python && python->IsAvailable()) AddScripts(folder, "*.py", python);
    // Started last, so the thread finds the list of sources already built.
    StartMetaDataThread();
}
