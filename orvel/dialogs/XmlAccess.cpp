#include "orvel/dialogs/XmlAccess.h"

#include "script/util/Utf8.h"

#include <libxml/xmlsave.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The byte carriers: U+F700 + byte, in UTF-8 EF 9C..9F 80..BF. U+F700 itself (byte 0) never
// carries: a terminator cannot be in the text.
constexpr unsigned char kCarrierLead = 0xEF;
constexpr uint32_t kCarrierBase = 0xF700;

// The length of the character at `at` when the document can hold it as it stands, else 0.
size_t HeldLength(const unsigned char* at) {
    if (*at < 0x80) return *at >= 0x20 || *at == '\t' || *at == '\n' || *at == '\r' ? 1 : 0;
    uint32_t codePoint = 0;
    const size_t used = DecodeUtf8(at, codePoint);
    if (!used || codePoint == 0xFFFE || codePoint == 0xFFFF) return 0;
    return codePoint > kCarrierBase && codePoint <= kCarrierBase + 0xFF ? 0 : used;
}

// The text as the document holds it: itself when every character can stand, else its mapped form
// in scratch (each byte of what cannot stand as its carrier).
const char* HeldText(const char* text, std::string& scratch) {
    if (!text) return nullptr;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    for (size_t used; *at && (used = HeldLength(at)) != 0;)
        at += used;
    if (!*at) return text;
    scratch.assign(text, reinterpret_cast<const char*>(at));
    while (*at) {
        size_t used = HeldLength(at);
        if (used) {
            scratch.append(reinterpret_cast<const char*>(at), used);
            at += used;
            continue;
        }
        uint32_t codePoint = 0;
        used = *at < 0x80 ? 1 : DecodeUtf8(at, codePoint);
        for (size_t i = 0; i < std::max<size_t>(used, 1); ++i, ++at) {
            const uint32_t carrier = kCarrierBase + *at;
            scratch += char(kCarrierLead);
            scratch += char(0x80 | ((carrier >> 6) & 0x3F));
            scratch += char(0x80 | (carrier & 0x3F));
        }
    }
    return scratch.c_str();
}

// Turns every carrier of a text read from a document back into its byte, in place.
char* ReleaseCarriedBytes(char* text) {
    char* in = text ? std::strchr(text, char(kCarrierLead)) : nullptr;
    if (!in) return text;
    char* out = in;
    while (*in) {
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        if (at[0] == kCarrierLead && at[1] >= 0x9C && at[1] <= 0x9F && at[2] >= 0x80 && at[2] <= 0xBF &&
            !(at[1] == 0x9C && at[2] == 0x80)) {
            *out++ = char(((at[1] & 0x03) << 6) | (at[2] & 0x3F));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
    return text;
}

// A name the writer puts as it stands: ASCII letters, digits, "_", "-", "." and ":", starting with
// a letter, "_" or ":". The program's names are all such; anything else fails the write.
bool IsPlainXmlName(const char* name) {
    auto first = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    };
    if (!name || !first(*name)) return false;
    for (const char* c = name + 1; *c; ++c)
        if (!first(*c) && !(*c >= '0' && *c <= '9') && *c != '-' && *c != '.') return false;
    return true;
}

// The formatted text; false on a bad format.
bool FormatText(std::string& out, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return false;
    out.resize(size_t(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.pop_back();
    return true;
}

const xmlChar* Raw(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

std::atomic<int64_t> g_OutputLimit{-1};

// libxml2 says nothing on the standard error while it lives: a writer that failed reports its
// failure to its caller, and ending a document cut short makes the parser below the writer
// complain about the open elements.
void QuietXmlError(void*, xmlErrorPtr) {}
class QuietXmlErrors {
public:
    QuietXmlErrors() : m_Context(xmlStructuredErrorContext), m_Previous(xmlStructuredError) {
        xmlSetStructuredErrorFunc(nullptr, &QuietXmlError);
    }
    ~QuietXmlErrors() { xmlSetStructuredErrorFunc(m_Context, m_Previous); }
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

private:
    void* m_Context;
    xmlStructuredErrorFunc m_Previous;
};

// libxml2 sets up its shared state (the encoding handlers among it) on first use unless told to
// before: two threads making their first documents at once (a save thread and the main thread)
// would set it up together. It is set up here, at start-up, before any thread runs.
const bool s_XmlAccessParserReady = (xmlInitParser(), true);

} // namespace

// The steps' access to a writer: each checks the state first and records its own result.
struct XmlWriterSteps {
    static bool Usable(const XmlWriter& writer) { return writer.m_Error == 0 && writer.m_Writer; }
    static int Check(XmlWriter& writer, int result) {
        if (result < 0 && writer.m_Error == 0) writer.m_Error = EIO;
        return writer.m_Error == 0 ? 0 : -1;
    }
    static int Fail(XmlWriter& writer, int error) {
        if (writer.m_Error == 0) writer.m_Error = error;
        return -1;
    }
    static xmlTextWriterPtr Handle(const XmlWriter& writer) { return writer.m_Writer; }

    // The document's text for the caller; the output refuses a text past the limit tests set, as
    // a full disk would.
    static bool TakeOutput(const xmlChar* bytes, int length, std::string& text) {
        const int64_t limit = g_OutputLimit.load();
        if (!bytes || length <= 0 || (limit >= 0 && length > limit)) return false;
        text.assign(reinterpret_cast<const char*>(bytes), size_t(length));
        return true;
    }

    static bool Finish(XmlWriter& writer, std::string& text) {
        QuietXmlErrors quiet;
        text.clear();
        if (writer.m_Finished) return false;
        writer.m_Finished = true;
        if (Usable(writer)) Check(writer, xmlTextWriterEndDocument(writer.m_Writer));
        // The writer hands the last of its text to the document when it is freed.
        if (writer.m_Writer) xmlFreeTextWriter(writer.m_Writer);
        writer.m_Writer = nullptr;
        if (writer.m_Error) return false;
        if (!xmlDocGetRootElement(writer.m_Document)) return Fail(writer, EIO), false;
        // Indented, as XML, with or without the declaration.
        xmlChar* dump = nullptr;
        int length = 0;
        if (writer.m_Declaration) {
            xmlDocDumpFormatMemoryEnc(writer.m_Document, &dump, &length, "UTF-8", 1);
        } else if (xmlBufferPtr buffer = xmlBufferCreate()) {
            xmlSaveCtxtPtr save =
                xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_AS_XML | XML_SAVE_NO_DECL);
            const long saved = save ? xmlSaveDoc(save, writer.m_Document) : -1;
            const int closed = save ? xmlSaveClose(save) : -1;
            if (saved >= 0 && closed >= 0) {
                length = int(xmlBufferLength(buffer));
                dump = xmlBufferDetach(buffer);
            }
            xmlBufferFree(buffer);
        }
        const bool made = TakeOutput(dump, length, text);
        if (dump) xmlFree(dump);
        if (!made) return Fail(writer, EIO), false;
        return true;
    }
};

XmlWriter::XmlWriter(bool declaration) : m_Declaration(declaration) {
    m_Writer = xmlNewTextWriterDoc(&m_Document, 0);
    if (!m_Writer) {
        m_Error = ENOMEM;
        return;
    }
    XmlWriterSteps::Check(*this, xmlTextWriterStartDocument(m_Writer, nullptr, "UTF-8", nullptr));
}

XmlWriter::~XmlWriter() {
    QuietXmlErrors quiet;
    if (m_Writer) xmlFreeTextWriter(m_Writer);
    if (m_Document) xmlFreeDoc(m_Document);
}

int XmlStartElement(XmlWriter& writer, const char* name) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    if (!IsPlainXmlName(name)) return XmlWriterSteps::Fail(writer, EINVAL);
    return XmlWriterSteps::Check(writer,
                                 xmlTextWriterStartElement(XmlWriterSteps::Handle(writer), Raw(name)));
}

int XmlWriteString(XmlWriter& writer, const char* text) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    std::string scratch;
    const char* held = HeldText(text ? text : "", scratch);
    return XmlWriterSteps::Check(writer, xmlTextWriterWriteString(XmlWriterSteps::Handle(writer), Raw(held)));
}

int XmlWriteStringF(XmlWriter& writer, const char* format, ...) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = FormatText(text, format, args);
    va_end(args);
    if (!formatted) return XmlWriterSteps::Fail(writer, EINVAL);
    return XmlWriteString(writer, text.c_str());
}

int XmlWriteAttribute(XmlWriter& writer, const char* name, const char* value) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    if (!IsPlainXmlName(name)) return XmlWriterSteps::Fail(writer, EINVAL);
    std::string scratch;
    const char* held = HeldText(value ? value : "", scratch);
    return XmlWriterSteps::Check(
        writer, xmlTextWriterWriteAttribute(XmlWriterSteps::Handle(writer), Raw(name), Raw(held)));
}

int XmlWriteAttributeF(XmlWriter& writer, const char* name, const char* format, ...) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = FormatText(text, format, args);
    va_end(args);
    if (!formatted) return XmlWriterSteps::Fail(writer, EINVAL);
    return XmlWriteAttribute(writer, name, text.c_str());
}

int XmlWriteElementF(XmlWriter& writer, const char* name, const char* format, ...) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    if (!IsPlainXmlName(name)) return XmlWriterSteps::Fail(writer, EINVAL);
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = FormatText(text, format, args);
    va_end(args);
    if (!formatted) return XmlWriterSteps::Fail(writer, EINVAL);
    std::string scratch;
    const char* held = HeldText(text.c_str(), scratch);
    return XmlWriterSteps::Check(
        writer, xmlTextWriterWriteElement(XmlWriterSteps::Handle(writer), Raw(name), Raw(held)));
}

int XmlEndElement(XmlWriter& writer) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    return XmlWriterSteps::Check(writer, xmlTextWriterEndElement(XmlWriterSteps::Handle(writer)));
}

bool XmlFinish(XmlWriter& writer, std::string& text) {
    return XmlWriterSteps::Finish(writer, text);
}

void SetXmlWriterOutputLimit(int64_t bytes) {
    g_OutputLimit.store(bytes);
}

xmlDocPtr XmlParseMemory(const char* text, size_t length, bool quiet) {
    // No network access; and no entity expansion, no external subset, no lifted limits (none of
    // XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_HUGE): documents come from outside.
    if (!text || length > size_t(INT_MAX)) return nullptr;
    const int quietness = quiet ? XML_PARSE_NOERROR | XML_PARSE_NOWARNING : 0;
    return xmlReadMemory(text, int(length), nullptr, nullptr, XML_PARSE_NONET | quietness);
}

xmlDocPtr XmlParseDoc(const char* text) {
    return text ? XmlParseMemory(text, strlen(text)) : nullptr;
}

xmlNodePtr XmlRootElement(xmlDocPtr document) {
    return xmlDocGetRootElement(document);
}

void XmlFreeDoc(xmlDocPtr document) {
    if (document) xmlFreeDoc(document);
}

xmlNodePtr XmlFirstChild(xmlNodePtr node) {
    return xmlFirstElementChild(node);
}

xmlNodePtr XmlNextSibling(xmlNodePtr node) {
    return xmlNextElementSibling(node);
}

unsigned long XmlChildCount(xmlNodePtr node) {
    return xmlChildElementCount(node);
}

bool XmlIsElement(xmlNodePtr node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->name && name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

xmlNodePtr XmlFindChild(xmlNodePtr node, const char* name) {
    for (xmlNodePtr child = XmlFirstChild(node); child; child = XmlNextSibling(child))
        if (XmlIsElement(child, name)) return child;
    return nullptr;
}

char* XmlGetChildText(xmlNodePtr node, const char* name) {
    xmlNodePtr child = XmlFindChild(node, name);
    return child ? XmlGetContent(child) : nullptr;
}

char* XmlGetContent(xmlNodePtr node) {
    if (!node) return nullptr;
    return ReleaseCarriedBytes(reinterpret_cast<char*>(xmlNodeGetContent(node)));
}

char* XmlGetAttribute(xmlNodePtr node, const char* name) {
    if (!node) return nullptr;
    return ReleaseCarriedBytes(reinterpret_cast<char*>(xmlGetProp(node, Raw(name))));
}
