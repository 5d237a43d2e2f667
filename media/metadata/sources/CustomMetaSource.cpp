// The custom metadata sources: user-entered fields kept in small ".plxmeta" files.
#include "media/metadata/sources/MetaSources.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/ScriptValXml.h"
#include "orvel/dialogs/XmlAccess.h"
#include "script/core/TableEntry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <libxml/xmlerror.h>

namespace {

// Atomic because the function is installed on one thread while Fill reads it on the metadata
// thread.
std::atomic<MetaFieldDefinitions> g_Definitions{nullptr};

// A clip name that names one file inside the metadata folder.
bool PlainFileName(const char* name) {
    // "Shot 1" passes; an empty name, "..", "a/b" and "C:x" are refused, as each could lead to
    // something other than a file in the folder.
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

// Reads the older form: a root "PallexMetadata" whose child elements each give one string field.
void ReadOldForm(const char* path, ScriptVal& data) {
    char* text = nullptr;
    if (ReadTextFile(path, &text, true) <= 0 || !text) {
        std::free(text);
        return;
    }
    xmlResetLastError();
    xmlDocPtr document = XmlParseDoc(text);
    std::free(text);
    xmlNodePtr root = document ? XmlRootElement(document) : nullptr;
    if (root && XmlIsElement(root, "PallexMetadata")) {
        // Only direct children count, and the text nodes between them are skipped.
        // <Scene>12</Scene> becomes data["Scene"] = "12", always a string; if an element name
        // repeats, the last one wins.
        for (xmlNodePtr child = XmlFirstChild(root); child; child = XmlNextSibling(child)) {
            if (child->type != XML_ELEMENT_NODE) continue;
            char* content = XmlGetContent(child);
            data[reinterpret_cast<const char*>(child->name)] = content ? content : "";
            if (content) xmlFree(content);
        }
    }
    XmlFreeDoc(document);
}

// Every defined field that data lacks becomes "<not set>".
void MarkUnset(const ScriptVal& definitions, ScriptVal& data) {
    if (!definitions.IsTable() || !data.IsTable()) return;
    TableEntry* cursor = nullptr;
    while (definitions.NextKey(cursor)) {
        // The field name comes from the entry's "Name", not from its key in the definitions. Only
        // nil counts as unset, so an empty string stays as it is.
        const char* name = cursor->GetValue().FindKeyConst("Name").ToString(nullptr);
        if (name && data.FindKeyConst(name).IsNil()) data[name] = kNotSet;
    }
}

} // namespace

void SetMetaFieldDefinitions(MetaFieldDefinitions function) {
    g_Definitions.store(function);
}

ScriptVal GetMetaFieldDefinitions(const char* kind) {
    // Loaded once into a local, so clearing the function between the test and the call cannot lead
    // to a call through null.
    MetaFieldDefinitions function = g_Definitions.load();
    return function ? function(kind) : ScriptVal();
}

bool CustomMetaSource::SetAttrs(orvel::TagList* tags) {
    if (tags) {
        if (const char* text = tags->GetString(kMetaSourceTagKey, nullptr)) key.Set(text);
        if (const char* text = tags->GetString(kMetaSourceTagKind, nullptr)) kind.Set(text);
    }
    return MetaSource::SetAttrs(tags);
}

std::string CustomMetaSource::FilePath(MetaData* record) const {
    std::string path;
    if (!record) return path;
    std::scoped_lock lock(record->lock);
    // Folder "D:\media\" and prefix "shot_" give "D:\media\shot_.plxmeta". The frame number and
    // suffix are left out, so all frames of a sequence share one file.
    if (std::strcmp(kind.Text(), "File") == 0) {
        path = std::string(record->folder.Text()) + record->prefix.Text() + ".plxmeta";
    } else if (std::strcmp(kind.Text(), "Clip") == 0) {
        // A clip name is used as a file name: one that is not a plain name would place the file
        // outside the metadata folder.
        if (!record->project || !PlainFileName(record->clipName.Text())) return path;
        StrBuf folder;
        MapProjectPath(record->project, folder, "PROJECTDATA:metadata\\");
        // Without a mapped folder the name alone would be a path relative to the current
        // directory.
        if (!*folder.Text()) return path;
        path = std::string(folder.Text()) + record->clipName.Text() + ".plxmeta";
    }
    return path;
}

bool CustomMetaSource::Fill(MetaData* record) {
    if (!record) return false;
    const std::string path = FilePath(record);
    bool filled = false;
    {
        std::scoped_lock lock(record->lock);
        ScriptVal& data = *record->GetData(key.Text());
        ScriptVal& schema = *record->GetSchema(key.Text());
        schema["_Editable"] = true;
        const ScriptVal definitions = GetMetaFieldDefinitions(kind.Text());
        if (definitions.IsTable()) {
            TableEntry* cursor = nullptr;
            while (definitions.NextKey(cursor)) {
                const ScriptVal& definition = cursor->GetValue();
                const char* name = definition.FindKeyConst("Name").ToString(nullptr);
                if (!name) continue;
                // A fresh table replaces any earlier schema entry of this name and carries only
                // the Type, which MetaData::FormatValue looks up.
                ScriptVal described(SVT_Table);
                described["Type"] = definition.FindKeyConst("Type");
                schema[name] = described;
            }
            // Files lie beside shared media: their value text is read as data only, and a huge
            // file is not read at all.
            const int64_t length = path.empty() ? 0 : GetFileLength(path.c_str());
            // Loaded into a local first, so a failed load leaves nothing half read in the record.
            ScriptVal read;
            if (length > 0 && length <= kLargestMetaFile &&
                orvel::LoadScriptValXml(read, path.c_str(), "Metadata", nullptr, true) && read.IsTable()) {
                // This replaces everything under the source key, so values that were there before
                // and are not in the file are gone.
                data = read;
            } else {
                data = ScriptVal(SVT_Table);
                if (length > 0 && length <= kLargestMetaFile) ReadOldForm(path.c_str(), data);
            }
            MarkUnset(definitions, data);
            // True means that definitions were found; with no readable file the fields are all
            // "<not set>" and the answer is still true.
            filled = true;
        }
    }
    // The lock guard's block has ended, since dropping this reference may destroy the record and
    // its lock.
    record->DecRef();
    return filled;
}

bool CustomMetaSource::Save(MetaData* record) {
    if (!record) return false;
    const std::string path = FilePath(record);
    bool written = false;
    {
        std::scoped_lock lock(record->lock);
        ScriptVal& data = *record->GetData(key.Text());
        // Called only for its effect: it makes sure the schema has a table under this key as well.
        record->GetSchema(key.Text());
        if (!path.empty()) {
            CreateFolders(path.c_str(), true);
            // Fields without a value are not written.
            ScriptVal stored(SVT_Table);
            TableEntry* cursor = nullptr;
            // {Scene="4", Take="<not set>"} is stored as {Scene="4"}. The marker is matched by its
            // text, so a user who types exactly that text has the field left out too.
            while (data.NextKey(cursor))
                if (!(cursor->GetValue().IsString() && cursor->GetValue() == kNotSet))
                    stored[cursor->GetKey()] = cursor->GetValue();
            written = orvel::SaveScriptValXml(stored, path.c_str(), "Metadata");
            // The record takes the stripped table and then gets its markers back for the fields
            // still defined, whether or not the write succeeded. A marker whose definition has
            // since gone disappears here.
            data = stored;
            MarkUnset(GetMetaFieldDefinitions(kind.Text()), data);
        }
    }
    record->DecRef();
    return written;
}
