#pragma once
// The one way the program reads and writes XML: thin functions over libxml2 for reading, and a
// writer of the same indented text libxml2 writes, that carry the program's text across byte for
// byte.
//
// Writing goes through an XmlWriter, which gathers the document in memory and checks every step:
// the first failure (a step the document cannot take, such as an attribute after content, a second
// root element or an attribute given twice; an element or attribute name that is no plain XML
// name; the output refusing bytes) makes every later step do nothing and XmlFinish answer false,
// so a document cut short is never handed to a file. The text is libxml2's indented form of the
// document (as libxml2 would write it after reading the steps), made in one pass over what was
// gathered. Text (attribute values, content, formatted
// text) may hold any byte but the terminator. What an XML 1.0 document cannot hold is written in a
// mapped form that the reading functions below turn back into the same bytes: each byte of
//   - a control character other than tab, line feed and carriage return,
//   - a sequence that is not valid UTF-8 (a stray byte, a surrogate, an overlong form),
//   - U+FFFE and U+FFFF,
//   - a character in U+F701..U+F7FF itself (so that text already holding one comes back too),
// becomes the private-use character U+F700 + the byte (in UTF-8: EF 9C..9F 80..BF). Every other
// character passes unchanged, so the document is always valid UTF-8 and text without such bytes is
// written exactly as before.
//
// Text coming out (XmlGetContent, XmlGetChildText, XmlGetAttribute) is libxml2's UTF-8 with every
// U+F701..U+F7FF turned back into its byte, in a block from xmlMalloc that the caller frees with
// xmlFree.
//
// Handles pass through untouched; null handles get libxml2's own failure value. No log.
//
// Reading a file: ReadTextFile; xmlResetLastError, XmlParseDoc, xmlGetLastError; accept only a
// document with no error or warning recorded; walk from XmlRootElement; XmlFreeDoc.
// Writing: an XmlWriter, elements, then XmlFinish for the whole text, which the caller writes with
// WriteWholeFile (a failed write keeps the old file).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct XmlWriterTree;

class XmlWriter {
public:
    // declaration: the text begins with the line <?xml version="1.0" encoding="UTF-8"?>.
    explicit XmlWriter(bool declaration = true);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    bool Ok() const { return m_Error == 0; }
    // The first failure as an errno value (EIO for a step the document cannot take or output
    // refused, EINVAL for a bad name or format);
    // 0 while every step succeeded.
    int Error() const { return m_Error; }

private:
    friend struct XmlWriterSteps;

    std::unique_ptr<XmlWriterTree> m_Tree;
    bool m_Declaration = true;
    bool m_Finished = false;
    int m_Error = 0;
};

// The steps; each answers 0, or -1 when it or an earlier step failed (then it does nothing).
int XmlStartElement(XmlWriter& writer, const char* name);
int XmlWriteElementF(XmlWriter& writer, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int XmlWriteString(XmlWriter& writer, const char* text);
int XmlWriteStringF(XmlWriter& writer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int XmlWriteAttribute(XmlWriter& writer, const char* name, const char* value);
int XmlWriteAttributeF(XmlWriter& writer, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int XmlEndElement(XmlWriter& writer);
// Ends every open element and the document: true with the whole text in text, or false with text
// empty when any step failed (writer.Error() says why). A writer is finished once.
bool XmlFinish(XmlWriter& writer, std::string& text);

// For tests: every writer's output refuses a document of more than this many bytes, as a full disk
// would half way through it (negative: no limit, as at start).
void SetXmlWriterOutputLimit(int64_t bytes);

// Reading. The parser fetches nothing over the network, expands no entity, loads no external
// subset and keeps libxml2's depth and entity-amplification limits; null when the text is not a
// well-formed document.
xmlDocPtr XmlParseDoc(const char* text);
// The same over length bytes (which may hold no terminating zero). quiet: libxml2 prints nothing
// to the standard error (its last error is still recorded).
xmlDocPtr XmlParseMemory(const char* text, size_t length, bool quiet = false);
xmlNodePtr XmlRootElement(xmlDocPtr document);
void XmlFreeDoc(xmlDocPtr document);
xmlNodePtr XmlFirstChild(xmlNodePtr node);
xmlNodePtr XmlNextSibling(xmlNodePtr node);
unsigned long XmlChildCount(xmlNodePtr node);
// An element node named exactly name (case-sensitive, byte for byte).
bool XmlIsElement(xmlNodePtr node, const char* name);
xmlNodePtr XmlFindChild(xmlNodePtr node, const char* name);
// The text below the first element child of that name (later ones are never consulted); null
// when there is none or it has no content. Free with xmlFree.
char* XmlGetChildText(xmlNodePtr node, const char* name);
char* XmlGetContent(xmlNodePtr node);
char* XmlGetAttribute(xmlNodePtr node, const char* name);
