#include "orvel/base/ScriptValXml.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/ScriptValText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {
constexpr const char* kRootName = "orvelPallex";
constexpr size_t kScratchSize = 64;
static_assert(kScratchSize >= kNumberTextSize);
} // namespace

bool ScriptValToXml(const ScriptVal& value, xmlTextWriterPtr writer, char* scratch) {
    switch (value.Type()) {
    case SVT_Number:
        FormatValueNumber(scratch, value.ToNumber(), value.GetFlags(SVF_Float) != 0);
        XmlWriteString(writer, scratch);
        break;
    case SVT_String:
        XmlWriteStringF(writer, "\"%s\"", value.ToString(""));
        break;
    case SVT_Boolean:
        XmlWriteString(writer, value.ToBoolean() ? "true" : "false");
        break;
    case SVT_Table:
    case SVT_Args: {
        double counter = 1;
        bool explicitKeys = value.GetFlags(SVF_Float) != 0;
        TableEntry* entry = nullptr;
        while (value.NextKey(entry)) {
            const ScriptVal& key = entry->GetKey();
            const ScriptVal& item = entry->GetValue();
            if (key.IsNumber()) {
                XmlStartElement(writer, "li");
                if (key.ToNumber() == counter && !explicitKeys) {
                    counter += 1;
                } else {
                    FormatValueNumber(scratch, key.ToNumber(), key.GetFlags(SVF_Float) != 0);
                    XmlWriteAttribute(writer, "Index", scratch);
                }
            } else if (key.IsString()) {
                const char* constructor = item.IsTable() ? item.GetConstructor() : nullptr;
                if (constructor && *constructor) {
                    XmlStartElement(writer, constructor);
                    XmlWriteAttribute(writer, "Name", key.ToString(""));
                } else {
                    XmlStartElement(writer, key.ToString(""));
                }
            } else {
                continue; // no element form for other keys
            }
            ScriptValToXml(item, writer, scratch);
            XmlEndElement(writer);
        }
        break;
    }
    default:
        break; // nil, functions, objects, blocks, code: an empty element
    }
    return true;
}

bool XmlToScriptVal(ScriptVal& value, xmlNodePtr element) {
    if (XmlChildCount(element) == 0) {
        char* text = XmlGetContent(element);
        if (!text) return true;
        size_t length = std::strlen(text);
        char* end = nullptr;
        double number = length ? std::strtod(text, &end) : 0;
        if (length && *end == 0)
            value = number;
        else if (length >= 2 && text[0] == '"' && text[length - 1] == '"')
            value = ScriptVal(text + 1, static_cast<uint32_t>(length - 2));
        else if (std::strcmp(text, "true") == 0)
            value = true;
        else if (std::strcmp(text, "false") == 0)
            value = false;
        xmlFree(text);
        return true;
    }
    value = SVT_Table;
    double counter = 1;
    for (xmlNodePtr child = XmlFirstChild(element); child; child = XmlNextSibling(child)) {
        const char* elementName = reinterpret_cast<const char*>(child->name);
        if (XmlIsElement(child, "li")) {
            char* index = XmlGetAttribute(child, "Index");
            double key = index ? std::strtod(index, nullptr) : counter++;
            if (index) xmlFree(index);
            XmlToScriptVal(value.AddKey(ScriptVal(key)), child);
            continue;
        }
        char* given = XmlGetAttribute(child, "Name");
        ScriptVal& entry = value.AddKey(ScriptVal(given ? given : elementName));
        XmlToScriptVal(entry, child);
        if (given) {
            entry.SetConstructor(elementName);
            xmlFree(given);
        }
    }
    return true;
}

bool SaveScriptValXml(const ScriptVal& value, const char* path, const char* name, int mode) {
    xmlDocPtr document = nullptr;
    xmlTextWriterPtr writer = XmlNewDocWriter(&document, 0);
    if (!writer) return false;
    if (XmlStartDocument(writer, nullptr, "UTF-8", nullptr) >= 0) {
        const char* constructor = value.IsTable() ? value.GetConstructor() : nullptr;
        const char* elementName = name ? name : constructor && *constructor ? constructor : "Unknown";
        char scratch[kScratchSize];
        XmlStartElement(writer, kRootName);
        XmlStartElement(writer, elementName);
        ScriptValToXml(value, writer, scratch);
        XmlEndElement(writer);
        XmlEndElement(writer);
        XmlEndDocument(writer);
    }
    XmlFreeWriter(writer); // flushes into the document
    xmlChar* text = nullptr;
    int length = 0;
    if (document) XmlDumpToMemory(document, &text, &length, "UTF-8", 1);
    XmlFreeDoc(document);
    if (!text || length <= 0) {
        if (text) xmlFree(text);
        return false;
    }
    bool written = WriteWholeFile(path, reinterpret_cast<const char*>(text), length, true, mode);
    xmlFree(text);
    return written;
}

bool LoadScriptValXml(ScriptVal& value, const char* path, const char* name, ValueFileForm* form,
                      bool dataOnly) {
    if (form) *form = ValueFileForm::NotRead;
    char* text = nullptr;
    if (ReadTextFile(path, &text, true) <= 0 || !text) {
        std::free(text);
        return false;
    }
    xmlResetLastError();
    xmlDocPtr document = XmlParseDoc(text);
    bool clean = xmlGetLastError() == nullptr;
    bool accepted = false;
    if (document && clean) {
        xmlNodePtr root = XmlRootElement(document);
        xmlNodePtr stored = XmlIsElement(root, kRootName) ? XmlFirstChild(root) : nullptr;
        // A root without a child element is not this form.
        if (stored && (!name || XmlIsElement(stored, name))) {
            XmlToScriptVal(value, stored);
            value.SetConstructor(reinterpret_cast<const char*>(stored->name));
            accepted = true;
        }
    }
    XmlFreeDoc(document);
    if (form) *form = accepted ? ValueFileForm::Xml : ValueFileForm::Text;
    if (accepted) {
        std::free(text);
        return true;
    }
    char error[256] = "";
    if (dataOnly) {
        const bool read = value.FromDataText(text, error, sizeof error);
        std::free(text);
        return read;
    }
    return value.FromText(text, GetSerializePrologue(), error, sizeof error, true);
}

} // namespace orvel
