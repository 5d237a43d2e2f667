#pragma once
// The one way the program reads and writes XML: thin functions over libxml2 that carry the
// program's text across. Text going in may hold stray 8-bit bytes: valid UTF-8 passes unchanged
// and any other byte is taken as Latin-1, so the document is always valid UTF-8 and text the
// program wrote reads back byte for byte. Text coming out is libxml2's UTF-8 unchanged, in a block
// from xmlMalloc that the caller frees with xmlFree.
//
// Handles pass through untouched; null handles get libxml2's own failure value. No state, no log.
//
// Reading a file: ReadTextFile; xmlResetLastError, XmlParseDoc, xmlGetLastError; accept only a
// document with no error or warning recorded; walk from XmlRootElement; XmlFreeDoc.
// Writing: XmlNewDocWriter, XmlStartDocument(nullptr, "UTF-8", nullptr), elements,
// XmlEndDocument, then xmlSaveToFilename(path, "UTF-8", 35) + XmlSaveDoc + XmlSaveClose (no
// declaration) or XmlDumpToMemory(..., "UTF-8", 1) (with declaration); XmlFreeWriter, XmlFreeDoc.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>

#include <cstddef>

// Writing; libxml2's integer result, negative on failure.
xmlTextWriterPtr XmlNewDocWriter(xmlDocPtr* document, int compression);
int XmlStartDocument(xmlTextWriterPtr writer, const char* version, const char* encoding,
                     const char* standalone);
int XmlStartElement(xmlTextWriterPtr writer, const char* name);
int XmlWriteElementF(xmlTextWriterPtr writer, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int XmlWriteString(xmlTextWriterPtr writer, const char* text);
int XmlWriteStringF(xmlTextWriterPtr writer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The name is passed byte for byte; the value is carried across.
int XmlWriteAttribute(xmlTextWriterPtr writer, const char* name, const char* value);
int XmlWriteAttributeF(xmlTextWriterPtr writer, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int XmlEndElement(xmlTextWriterPtr writer);
int XmlEndDocument(xmlTextWriterPtr writer);
void XmlFreeWriter(xmlTextWriterPtr writer);
long XmlSaveDoc(xmlSaveCtxtPtr context, xmlDocPtr document);
int XmlSaveClose(xmlSaveCtxtPtr context);
// The document as text in a new block (free with xmlFree).
void XmlDumpToMemory(xmlDocPtr document, xmlChar** text, int* length, const char* encoding, int format);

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
