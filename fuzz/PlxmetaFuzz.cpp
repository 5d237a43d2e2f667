// A ".plxmeta" file of custom metadata beside the media: read by the "UserFile" source as a value
// file (XML, else value text read as data only), else in the older XML form.
#include "FuzzSupport.h"
#include "media/metadata/MetaData.h"
#include "media/metadata/sources/MetaSources.h"

#include <string>

namespace {
ScriptVal FuzzDefinitions(const char*) {
    ScriptVal list(SVT_Table);
    const char* names[] = {"Shot", "Take"};
    for (int i = 0; i < 2; ++i) {
        ScriptVal field(SVT_Table);
        field["Name"] = names[i];
        field["Type"] = "String";
        list[double(i + 1)] = field;
    }
    return list;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetMetaFieldDefinitions(&FuzzDefinitions);
    const std::string path = FuzzInputFile("input.plxmeta", data, size);
    static CustomMetaSource* source =
        NewCustomMetaSource(kMetaSourceTagKey, "UserFile", kMetaSourceTagKind, "File", 0u);
    auto* record = new MetaData();
    record->IncRef();
    record->folder.Set(path.substr(0, path.size() - std::string("input.plxmeta").size()).c_str());
    record->prefix.Set("input");
    record->IncRef(); // Fill gives one reference back
    source->Fill(record);
    record->DecRef();
    return 0;
}
