// The XML access layer: text carried in and out, escaping, element lookups, rejected documents
// and the two outputs.
#include "orvel/dialogs/XmlAccess.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A document <root><item a="value">text</item></root> written through the layer, as memory text.
std::string WriteItem(const char* name, const char* attribute, const char* text) {
    xmlDocPtr document = nullptr;
    xmlTextWriterPtr writer = XmlNewDocWriter(&document, 0);
    EXPECT_NE(writer, nullptr);
    EXPECT_GE(XmlStartDocument(writer, nullptr, "UTF-8", nullptr), 0);
    XmlStartElement(writer, "root");
    XmlStartElement(writer, name);
    XmlWriteAttribute(writer, "a", attribute);
    XmlWriteString(writer, text);
    XmlEndElement(writer);
    XmlWriteElementF(writer, "n", "%d-%s", 42, "x");
    XmlEndElement(writer);
    XmlEndDocument(writer);
    XmlFreeWriter(writer);
    xmlChar* out = nullptr;
    int length = 0;
    XmlDumpToMemory(document, &out, &length, "UTF-8", 1);
    XmlFreeDoc(document);
    std::string result(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    xmlFree(out);
    return result;
}

// Parses as every reader does: null unless the document is clean.
xmlDocPtr Parse(const std::string& text) {
    xmlResetLastError();
    xmlDocPtr document = XmlParseDoc(text.c_str());
    if (document && xmlGetLastError()) {
        XmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

std::string Take(char* text) {
    std::string result = text ? text : "<null>";
    if (text) xmlFree(text);
    return result;
}

} // namespace

TEST(XmlAccessTest, TextRoundTrips) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"UTF-8 e acute", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"a lone Latin-1 byte", "caf\xE9", "caf\xC3\xA9"},
        {"beyond Latin-1", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"markup characters", "a < b & c", "a < b & c"},
    };
    for (const Case& c : cases) {
        std::string text = WriteItem("item", c.in, c.in);
        if (std::string(c.in).find('<') != std::string::npos) {
            EXPECT_NE(text.find("a &lt; b &amp; c"), std::string::npos) << text;
        }
        xmlDocPtr document = Parse(text);
        ASSERT_NE(document, nullptr) << c.name << "\n" << text;
        xmlNodePtr root = XmlRootElement(document);
        EXPECT_EQ(Take(XmlGetChildText(root, "item")), c.out) << c.name;
        EXPECT_EQ(Take(XmlGetAttribute(XmlFindChild(root, "item"), "a")), c.out) << c.name;
        EXPECT_EQ(Take(XmlGetChildText(root, "n")), "42-x");
        XmlFreeDoc(document);
    }
    // An element name with a stray byte is written as valid UTF-8 too.
    std::string text = WriteItem("caf\xE9", "", "");
    EXPECT_NE(text.find("<caf\xC3\xA9"), std::string::npos);
}

TEST(XmlAccessTest, LookupsAreExactAndTakeTheFirstChild) {
    xmlDocPtr document =
        Parse("<r><SOPNode>one</SOPNode><SOPNode>two</SOPNode><sopnode>three</sopnode><!-- c --><e/></r>");
    ASSERT_NE(document, nullptr);
    xmlNodePtr root = XmlRootElement(document);
    EXPECT_TRUE(XmlIsElement(root, "r"));
    EXPECT_FALSE(XmlIsElement(root, "R"));
    EXPECT_EQ(XmlChildCount(root), 4u);
    EXPECT_EQ(Take(XmlGetChildText(root, "SOPNode")), "one");
    EXPECT_EQ(Take(XmlGetChildText(root, "sopnode")), "three");
    EXPECT_EQ(XmlFindChild(root, "Sopnode"), nullptr);
    EXPECT_EQ(Take(XmlGetChildText(root, "missing")), "<null>");
    EXPECT_FALSE(XmlIsElement(root->children->next->next->next, "c")); // the comment
    int elements = 0;
    for (xmlNodePtr child = XmlFirstChild(root); child; child = XmlNextSibling(child))
        ++elements;
    EXPECT_EQ(elements, 4);
    XmlFreeDoc(document);
}

TEST(XmlAccessTest, DocumentsWithErrorsOrWarningsAreRejected) {
    EXPECT_EQ(Parse("<r><a></r>"), nullptr);
    // Well formed, but the parser warns about the namespace name.
    EXPECT_EQ(Parse("<r xmlns=\"not a uri\"/>"), nullptr);
    xmlDocPtr clean = Parse("<r/>");
    EXPECT_NE(clean, nullptr);
    XmlFreeDoc(clean);
}

// Documents come from outside: an external entity or subset is never read and an entity reference
// keeps the entity's own text, unexpanded.
TEST(XmlAccessTest, EntitiesAreNeitherLoadedNorExpanded) {
    TempFolder folder;
    std::string secret = folder.Write("secret.txt", "SECRET");
    std::string dtd = folder.Write("outside.dtd", "<!ENTITY fromDtd \"SECRET\">");
    xmlDocPtr document =
        XmlParseDoc(("<!DOCTYPE r SYSTEM \"file://" + dtd + "\" [\n<!ENTITY s SYSTEM \"file://" + secret +
                     "\">\n<!ENTITY i \"&s;&s;\">\n]>\n<r><a>&s;</a><b>&i;</b></r>")
                        .c_str());
    ASSERT_NE(document, nullptr);
    xmlNodePtr root = XmlRootElement(document);
    xmlNodePtr a = XmlFindChild(root, "a");
    xmlNodePtr b = XmlFindChild(root, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->children->type, XML_ENTITY_REF_NODE);
    EXPECT_EQ(a->children->content, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(b->children->content), "&s;&s;");
    EXPECT_EQ(xmlGetDocEntity(document, reinterpret_cast<const xmlChar*>("fromDtd")), nullptr);
    XmlFreeDoc(document);
}

TEST(XmlAccessTest, FileOutputHasNoDeclarationMemoryOutputHasOne) {
    TempFolder folder;
    xmlDocPtr document = nullptr;
    xmlTextWriterPtr writer = XmlNewDocWriter(&document, 0);
    XmlStartDocument(writer, nullptr, "UTF-8", nullptr);
    XmlStartElement(writer, "root");
    XmlWriteAttributeF(writer, "n", "%d", 7);
    XmlEndElement(writer);
    XmlEndDocument(writer);
    XmlFreeWriter(writer);
    std::string path = folder / "out.xml";
    xmlSaveCtxtPtr context = xmlSaveToFilename(path.c_str(), "UTF-8", 35);
    ASSERT_NE(context, nullptr);
    XmlSaveDoc(context, document);
    XmlSaveClose(context);
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str().rfind("<root n=\"7\"", 0), 0u) << content.str();

    xmlChar* text = nullptr;
    int length = 0;
    XmlDumpToMemory(document, &text, &length, "UTF-8", 1);
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(text)).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0),
        0u);
    xmlFree(text);
    XmlFreeDoc(document);
}
