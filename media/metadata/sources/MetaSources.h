#pragma once
// The built-in metadata sources: custom fields kept in ".plxmeta" files ("UserFile" beside the
// media, "UserClip" in the project's data folder), and one source per script of
// "Scripts:Events/Metadata/". They stand on the script host and on the application's MIcon table,
// so they build apart from the metadata record; the program links them.
//
// Threads: Fill runs on the metadata thread, Save on the thread that stores (the main thread).
#include "media/metadata/MetaSource.h"
#include "script/core/ScriptVal.h"

namespace orvel {
class ScriptLanguage;
class ScriptState;
class TagList;
} // namespace orvel

// Factory tags.
constexpr uint32_t kMetaSourceTagLanguage = 0x60020000; // orvel::ScriptLanguage*
constexpr uint32_t kMetaSourceTagKey = 0x30020000;      // text: the source key (a script's file name)
constexpr uint32_t kMetaSourceTagPath = 0x30020001;     // text: the script's full path
constexpr uint32_t kMetaSourceTagKind = 0x30030000;     // text: "File" or "Clip"

// The text of a field without a value.
constexpr const char* kNotSet = "<not set>";
// Custom metadata files larger than this are not read.
constexpr int64_t kLargestMetaFile = 16 * 1024 * 1024;

// The field definitions of a kind ("File" or "Clip"): a copy of MIcon["Metadata"][kind], taken
// under the application's MIcon lock by the function the application installs (tests install
// their own). Nil without a function.
using MetaFieldDefinitions = ScriptVal (*)(const char* kind);
void SetMetaFieldDefinitions(MetaFieldDefinitions function);
ScriptVal GetMetaFieldDefinitions(const char* kind);

class ScriptMetaSource : public MetaSource {
public:
    ~ScriptMetaSource() override;
    // Makes the state of the language and runs the script once; "SubKey" renames the source.
    bool SetAttrs(orvel::TagList* tags) override;
    // Runs the script's GetMetaData(Item, Data, Schema) on a copy of the record's tables: data
    // keys that the schema names come first, in its order; empty data removes the key.
    bool Fill(MetaData* record) override;

    orvel::ScriptState* state = nullptr; // owned; null when the language made none
};

class CustomMetaSource : public MetaSource {
public:
    bool SetAttrs(orvel::TagList* tags) override;
    // Reads the ".plxmeta" file into data[key]; every defined field without a value reads
    // "<not set>". False without definitions.
    bool Fill(MetaData* record) override;
    // Writes data[key] without its "<not set>" fields. False without a file place or when the
    // write fails.
    bool Save(MetaData* record) override;
    // The ".plxmeta" place of the record, or "" when it has none (another kind, a record without
    // a project, or a clip name that is no plain file name).
    std::string FilePath(MetaData* record) const;

    StrBuf kind;
};

template <class... A> ScriptMetaSource* NewScriptMetaSource(const A&... args);
template <class... A> CustomMetaSource* NewCustomMetaSource(const A&... args);

// Builds the source list: "UserFile", "UserClip", then a source per "*.lua" of
// "Scripts:Events/Metadata/" (mapped by the application), then per "*.py" when Python is
// available; then starts the metadata thread.
void InitMetaSources(orvel::ScriptLanguage* lua, orvel::ScriptLanguage* python);

#include "orvel/base/ClassDef.h"
#include "orvel/base/TagList.h"

template <class... A> ScriptMetaSource* NewScriptMetaSource(const A&... args) {
    return orvel::NewObject<ScriptMetaSource>(args...);
}
template <class... A> CustomMetaSource* NewCustomMetaSource(const A&... args) {
    return orvel::NewObject<CustomMetaSource>(args...);
}
