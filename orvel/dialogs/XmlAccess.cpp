#include "orvel/dialogs/XmlAccess.h"

#include "script/util/Utf8.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Way in: a block from xmlMalloc with the text as valid UTF-8 (2n + 1 bytes hold the worst case),
// released when it goes out of scope. Null stays null.
class InText {
public:
    explicit InText(const char* text) {
        if (!text) return;
        size_t n = std::strlen(text);
        m_Block = static_cast<char*>(xmlMalloc(2 * n + 1));
        if (m_Block) Utf8FromLatin1Fallback(text, n, m_Block);
    }
    ~InText() {
        if (m_Block) xmlFree(m_Block);
    }
    InText(const InText&) = delete;
    InText& operator=(const InText&) = delete;
    const xmlChar* Get() const { return reinterpret_cast<const xmlChar*>(m_Block); }

private:
    char* m_Block = nullptr;
};

// The formatted text in a C heap block of exactly its length plus one; null on a bad format.
char* FormatText(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return nullptr;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (text) std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    return text;
}

const xmlChar* Raw(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// libxml2 sets up its shared state (the encoding handlers among it) on first use unless told to
// before: two threads making their first documents at once (a save thread and the main thread)
// would set it up together. It is set up here, at start-up, before any thread runs.
const bool s_XmlAccessParserReady = (xmlInitParser(), true);

} // namespace

xmlTextWriterPtr XmlNewDocWriter(xmlDocPtr* document, int compression) {
    return xmlNewTextWriterDoc(document, compression);
}

int XmlStartDocument(xmlTextWriterPtr writer, const char* version, const char* encoding,
                     const char* standalone) {
    return xmlTextWriterStartDocument(writer, version, encoding, standalone);
}

int XmlStartElement(xmlTextWriterPtr writer, const char* name) {
    InText converted(name);
    return xmlTextWriterStartElement(writer, converted.Get());
}

int XmlWriteElementF(xmlTextWriterPtr writer, const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = FormatText(format, args);
    va_end(args);
    InText convertedName(name), convertedText(text);
    std::free(text);
    return xmlTextWriterWriteElement(writer, convertedName.Get(), convertedText.Get());
}

int XmlWriteString(xmlTextWriterPtr writer, const char* text) {
    InText converted(text);
    return xmlTextWriterWriteString(writer, converted.Get());
}

int XmlWriteStringF(xmlTextWriterPtr writer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = FormatText(format, args);
    va_end(args);
    InText converted(text);
    std::free(text);
    return xmlTextWriterWriteString(writer, converted.Get());
}

int XmlWriteAttribute(xmlTextWriterPtr writer, const char* name, const char* value) {
    InText converted(value);
    return xmlTextWriterWriteAttribute(writer, Raw(name), converted.Get());
}

int XmlWriteAttributeF(xmlTextWriterPtr writer, const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = FormatText(format, args);
    va_end(args);
    InText convertedName(name), convertedValue(text);
    std::free(text);
    return xmlTextWriterWriteAttribute(writer, convertedName.Get(), convertedValue.Get());
}

int XmlEndElement(xmlTextWriterPtr writer) {
    return xmlTextWriterEndElement(writer);
}

int XmlEndDocument(xmlTextWriterPtr writer) {
    return xmlTextWriterEndDocument(writer);
}

void XmlFreeWriter(xmlTextWriterPtr writer) {
    if (writer) xmlFreeTextWriter(writer);
}

long XmlSaveDoc(xmlSaveCtxtPtr context, xmlDocPtr document) {
    return xmlSaveDoc(context, document);
}

int XmlSaveClose(xmlSaveCtxtPtr context) {
    return xmlSaveClose(context);
}

void XmlDumpToMemory(xmlDocPtr document, xmlChar** text, int* length, const char* encoding, int format) {
    xmlDocDumpFormatMemoryEnc(document, text, length, encoding, format);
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
    return reinterpret_cast<char*>(xmlNodeGetContent(node));
}

char* XmlGetAttribute(xmlNodePtr node, const char* name) {
    if (!node) return nullptr;
    InText converted(name);
    return reinterpret_cast<char*>(xmlGetProp(node, converted.Get()));
}
