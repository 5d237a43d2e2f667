#include "orvel/base/ScriptValXml.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "platform/Log.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/ScriptValText.h"
#include "script/util/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvel {

namespace {
constexpr const char* kRootName = "orvelPallex";
constexpr size_t kScratchSize = 64;
static_assert(kScratchSize >= kNumberTextSize);

// Whether the key can stand as an element name of its own, as keys always did: ASCII letters,
// digits, "_", "-" and "." that start with a letter or "_". No ":" (a namespace prefix to the
// reader), and not "li", which is the entry element.
bool IsPlainElementName(const char* name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!name || !letter(*name) || std::strcmp(name, "li") == 0) return false;
    for (const char* c = name + 1; *c; ++c)
        if (!letter(*c) && !(*c >= '0' && *c <= '9') && *c != '-' && *c != '.') return false;
    return true;
}

// The length of the character at `at` when XML can carry it, else 0. Control characters other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF, have no form in an XML 1.0
// document, not even as character references. A byte that is no UTF-8 is carried by the XML layer
// itself, as it is in every text.
size_t CarriedLength(const unsigned char* at) {
    uint32_t codePoint = 0;
    const size_t used = DecodeUtf8(at, codePoint);
    if (!used) return 1;
    const bool control = codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' && codePoint != '\r';
    return control || codePoint == 0xFFFE || codePoint == 0xFFFF ? 0 : used;
}

bool XmlCarries(const char* text) {
    for (const auto* at = reinterpret_cast<const unsigned char*>(text); *at;) {
        const size_t used = CarriedLength(at);
        if (!used) return false;
        at += used;
    }
    return true;
}

// The escaped form, for an entry marked Escaped: every character XML cannot carry and every
// backslash as "\xHH" a byte, the rest as it is.
std::string EscapeBytes(const char* text) {
    std::string out;
    for (const auto* at = reinterpret_cast<const unsigned char*>(text); *at;) {
        const size_t carried = *at == '\\' ? 0 : CarriedLength(at);
        if (carried) {
            out.append(reinterpret_cast<const char*>(at), carried);
            at += carried;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = std::max<size_t>(DecodeUtf8(at, codePoint), 1);
        for (size_t i = 0; i < length; ++i) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", at[i]);
            out += hex;
        }
        at += length;
    }
    return out;
}

// Undoes EscapeBytes; a backslash not followed by two hexadecimal digits stays as it is.
std::string UnescapeBytes(const char* text) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string out;
    for (const char* at = text; *at; ++at) {
        if (at[0] == '\\' && at[1] == 'x' && digit(at[2]) >= 0 && digit(at[3]) >= 0) {
            out += static_cast<char>(digit(at[2]) * 16 + digit(at[3]));
            at += 3;
        } else {
            out += *at;
        }
    }
    return out;
}

// One step of a document write: false once any libxml2 call has failed, so that a document the
// writer gave up on is never saved.
struct WriteSteps {
    XmlWriter& writer;
    bool ok = true;

    void Check(int result) { ok = ok && result >= 0; }
    void Attribute(const char* name, const char* value, bool escaped) {
        if (!ok) return;
        Check(escaped ? XmlWriteAttribute(writer, name, EscapeBytes(value).c_str())
                      : XmlWriteAttribute(writer, name, value));
    }
};

bool WriteContent(WriteSteps& steps, const ScriptVal& value, char* scratch, bool escaped);

// One table entry as an element, or false for a key that has no element form. Number keys are
// "li" (with "Index" unless the key is the next list position), a string key the key's own element
// when it is a plain name, else "li" with "Key"; a typed table under a string key is the
// constructor's element with the key in "Name", and any other typed table carries its constructor
// in "Constructor". Boolean keys are "li" with "Boolean". Text that XML cannot carry marks the
// entry "Escaped".
bool WriteEntry(WriteSteps& steps, const ScriptVal& key, const ScriptVal& item, double& counter,
                bool explicitKeys, char* scratch) {
    const char* constructor = item.IsTable() ? item.GetConstructor() : nullptr;
    if (constructor && !*constructor) constructor = nullptr;
    const char* name = key.IsString() ? key.ToString("") : nullptr;
    if (!name && !key.IsNumber() && !key.IsBoolean()) return false; // tables, functions: no form
    const bool escaped = (name && !XmlCarries(name)) || (constructor && !XmlCarries(constructor)) ||
                         (item.IsString() && !XmlCarries(item.ToString("")));
    const char* element = "li";
    if (name && constructor && IsPlainElementName(constructor))
        element = constructor;
    else if (name && !constructor && IsPlainElementName(name))
        element = name;
    steps.Check(XmlStartElement(steps.writer, element));
    if (escaped) steps.Attribute("Escaped", "1", false);
    if (key.IsNumber()) {
        if (key.ToNumber() == counter && !explicitKeys) {
            counter += 1;
        } else {
            FormatValueNumber(scratch, key.ToNumber(), key.GetFlags(SVF_Float) != 0);
            steps.Attribute("Index", scratch, false);
        }
    } else if (key.IsBoolean()) {
        steps.Attribute("Boolean", key.ToBoolean() ? "true" : "false", false);
    } else if (element == constructor) {
        steps.Attribute("Name", name, escaped);
    } else if (element != name) {
        steps.Attribute("Key", name, escaped);
    }
    if (constructor && element != constructor) steps.Attribute("Constructor", constructor, escaped);
    if (!steps.ok || !WriteContent(steps, item, scratch, escaped)) return false;
    steps.Check(XmlEndElement(steps.writer));
    return steps.ok;
}

// The content of an element that the caller opened (and marked Escaped when escaped is set).
bool WriteContent(WriteSteps& steps, const ScriptVal& value, char* scratch, bool escaped) {
    switch (value.Type()) {
    case SVT_Number:
        FormatValueNumber(scratch, value.ToNumber(), value.GetFlags(SVF_Float) != 0);
        steps.Check(XmlWriteString(steps.writer, scratch));
        break;
    case SVT_String: {
        std::string quoted = "\"";
        quoted += escaped ? EscapeBytes(value.ToString("")) : value.ToString("");
        quoted += '"';
        steps.Check(XmlWriteString(steps.writer, quoted.c_str()));
        break;
    }
    case SVT_Boolean:
        steps.Check(XmlWriteString(steps.writer, value.ToBoolean() ? "true" : "false"));
        break;
    case SVT_Table:
    case SVT_Args: {
        double counter = 1;
        const bool explicitKeys = value.GetFlags(SVF_Float) != 0;
        TableEntry* entry = nullptr;
        while (steps.ok && value.NextKey(entry))
            if (!WriteEntry(steps, entry->GetKey(), entry->GetValue(), counter, explicitKeys, scratch))
                return false;
        break;
    }
    default:
        break; // nil, functions, objects, blocks, code: an empty element
    }
    return steps.ok;
}

// An attribute of the element, unescaped when the element is marked so; empty when absent.
bool EntryAttribute(xmlNodePtr element, const char* name, bool escaped, std::string& out) {
    char* value = XmlGetAttribute(element, name);
    if (!value) return false;
    out = escaped ? UnescapeBytes(value) : std::string(value);
    xmlFree(value);
    return true;
}

bool ReadElement(ScriptVal& value, xmlNodePtr element, bool escaped);

} // namespace

bool ScriptValToXml(const ScriptVal& value, XmlWriter& writer, char* scratch) {
    WriteSteps steps{writer};
    return WriteContent(steps, value, scratch, false);
}

bool XmlToScriptVal(ScriptVal& value, xmlNodePtr element) {
    return ReadElement(value, element, false);
}

namespace {

bool ReadElement(ScriptVal& value, xmlNodePtr element, bool escaped) {
    if (XmlChildCount(element) == 0) {
        char* text = XmlGetContent(element);
        if (!text) return true;
        size_t length = std::strlen(text);
        char* end = nullptr;
        double number = length ? std::strtod(text, &end) : 0;
        if (length && *end == 0) {
            value = number;
        } else if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
            if (escaped) {
                text[length - 1] = 0;
                const std::string bytes = UnescapeBytes(text + 1);
                value = ScriptVal(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
            } else {
                value = ScriptVal(text + 1, static_cast<uint32_t>(length - 2));
            }
        } else if (std::strcmp(text, "true") == 0) {
            value = true;
        } else if (std::strcmp(text, "false") == 0) {
            value = false;
        }
        xmlFree(text);
        return true;
    }
    value = SVT_Table;
    double counter = 1;
    for (xmlNodePtr child = XmlFirstChild(element); child; child = XmlNextSibling(child)) {
        const char* elementName = reinterpret_cast<const char*>(child->name);
        std::string mark, key, constructor;
        const bool childEscaped = EntryAttribute(child, "Escaped", false, mark);
        if (XmlIsElement(child, "li")) {
            ScriptVal* entry = nullptr;
            if (EntryAttribute(child, "Key", childEscaped, key)) {
                entry = &value.AddKey(ScriptVal(key.c_str(), static_cast<uint32_t>(key.size())));
            } else if (EntryAttribute(child, "Boolean", false, key)) {
                entry = &value.AddKey(ScriptVal(key == "true"));
            } else {
                char* index = XmlGetAttribute(child, "Index");
                double number = index ? std::strtod(index, nullptr) : counter++;
                if (index) xmlFree(index);
                entry = &value.AddKey(ScriptVal(number));
            }
            ReadElement(*entry, child, childEscaped);
            if (EntryAttribute(child, "Constructor", childEscaped, constructor))
                entry->SetConstructor(constructor.c_str());
            continue;
        }
        const bool named = EntryAttribute(child, "Name", childEscaped, key);
        ScriptVal& entry = value.AddKey(named ? ScriptVal(key.c_str(), static_cast<uint32_t>(key.size()))
                                              : ScriptVal(elementName));
        ReadElement(entry, child, childEscaped);
        if (named) entry.SetConstructor(elementName);
    }
    return true;
}

} // namespace

bool SaveScriptValXml(const ScriptVal& value, const char* path, const char* name, int mode) {
    const char* constructor = value.IsTable() ? value.GetConstructor() : nullptr;
    const char* elementName = name ? name : constructor && *constructor ? constructor : "Unknown";
    if (!IsPlainElementName(elementName)) {
        LogPrintf(2, "ERROR: %s: \"%s\" cannot name the stored value\n", path, elementName);
        return false;
    }
    XmlWriter writer;
    WriteSteps steps{writer};
    char scratch[kScratchSize];
    steps.Check(XmlStartElement(steps.writer, kRootName));
    if (steps.ok) steps.Check(XmlStartElement(steps.writer, elementName));
    const bool escaped = value.IsString() && !XmlCarries(value.ToString(""));
    if (escaped) steps.Attribute("Escaped", "1", false);
    const bool complete = steps.ok && WriteContent(steps, value, scratch, escaped);
    std::string text;
    if (!complete || !XmlFinish(writer, text)) {
        LogPrintf(2,
                  "ERROR: %s: the value could not be written whole (a key of a type with no written "
                  "form?); the file is left as it was\n",
                  path);
        return false;
    }
    return WriteWholeFile(path, text.data(), int64_t(text.size()), true, mode);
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
            std::string mark;
            ReadElement(value, stored, EntryAttribute(stored, "Escaped", false, mark));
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
