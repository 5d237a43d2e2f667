// The XML access layer: text carried in and out, escaping, element lookups, rejected documents
// and the two outputs.
#include "orvel/dialogs/XmlAccess.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A document <root><item a="value">text</item></root> written through the layer, as memory text.
std::string WriteItem(const char* name, const char* attribute, const char* text) {
    // Results of the single steps are ignored because a failed step makes XmlFinish return false,
    // so the one check at the end covers them.
    XmlWriter writer;
    XmlStartElement(writer, "root");
    XmlStartElement(writer, name);
    XmlWriteAttribute(writer, "a", attribute);
    XmlWriteString(writer, text);
    XmlEndElement(writer);
    // A second child after the tested one; reading it back as "42-x" shows that an odd text did
    // not spill into what follows it.
    XmlWriteElementF(writer, "n", "%d-%s", 42, "x");
    XmlEndElement(writer);
    std::string result;
    EXPECT_TRUE(XmlFinish(writer, result));
    return result;
}

// Parses as every reader does: null unless the document is clean.
xmlDocPtr Parse(const std::string& text) {
    // libxml2 keeps its last error until it is reset, so without this an error left by an earlier
    // parse would make a clean document look bad.
    xmlResetLastError();
    xmlDocPtr document = XmlParseDoc(text.c_str());
    // libxml2 can return a tree and still have recorded a warning. That tree is freed here,
    // because the caller gets null and could not free it.
    if (document && xmlGetLastError()) {
        XmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

// Takes ownership of a text the layer returned and frees it with xmlFree. Null becomes "<null>",
// so that a missing element or attribute differs from an empty one in a comparison.
std::string Take(char* text) {
    std::string result = text ? text : "<null>";
    if (text) xmlFree(text);
    return result;
}

} // namespace

// Every text comes back byte for byte, whatever it holds: what XML 1.0 cannot hold travels as
// private-use carriers, and a text that already holds such a character comes back too.
TEST(XmlAccessTest, EveryTextRoundTripsByteForByte) {
    std::string controls;
    // Starts at 1 because the text is passed on as a C string, which a zero byte would end. The
    // loop gives 31 bytes and 0x7F makes 32.
    for (int c = 1; c < 0x20; ++c)
        controls += char(c);
    controls += '\x7F';
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"UTF-8 e acute", "caf\xC3\xA9"},
        {"a lone Latin-1 byte", "caf\xE9"},
        {"beyond Latin-1", "\xE2\x82\xAC 5"},
        {"markup characters", "a < b & c > \"d\" 'e' ]]>"},
        {"every control byte", "<" + controls + ">"},
        {"cut and bad sequences", "\xC3 \xE2\x82 \xF0\x9F\x98 \xC0\xAF \xED\xA0\x80 \xFF\xFE"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF"},
        {"carriers already in the text", "\xEF\x9C\x80 \xEF\x9C\x81 \xEF\x9F\xBF \xEF\x9C"},
        {"white space alone", " \t\r\n "},
        {"line ends", "a\r\nb\rc\n"},
    };
    for (const Case& c : cases) {
        // The same text goes in as attribute value and as element text, since XML treats the two
        // differently: a raw tab or line end in an attribute, for instance, would be read back as
        // a space.
        std::string text = WriteItem("item", c.text.c_str(), c.text.c_str());
        xmlDocPtr document = Parse(text);
        // Must stop the test rather than just record a failure, as the lookups below need a
        // document.
        ASSERT_NE(document, nullptr) << c.name << "\n" << text;
        xmlNodePtr root = XmlRootElement(document);
        EXPECT_EQ(Take(XmlGetChildText(root, "item")), c.text) << c.name;
        EXPECT_EQ(Take(XmlGetAttribute(XmlFindChild(root, "item"), "a")), c.text) << c.name;
        EXPECT_EQ(Take(XmlGetChildText(root, "n")), "42-x");
        XmlFreeDoc(document);
    }
    // Text that needs no carrier is written as it stands; markup is escaped.
    const std::string plain = WriteItem("item", "caf\xC3\xA9 a < b & c", "x");
    EXPECT_NE(plain.find("a=\"caf\xC3\xA9 a &lt; b &amp; c\""), std::string::npos) << plain;
    // A control byte is written as its carrier U+F701.
    EXPECT_NE(WriteItem("item", "", "a\x01").find(">a\xEF\x9C\x81<"), std::string::npos);
    // A document from elsewhere holding U+F700 keeps it: no carrier stands for the terminator.
    xmlDocPtr other = Parse("<r>\xEF\x9C\x80</r>");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Take(XmlGetContent(XmlRootElement(other))), "\xEF\x9C\x80");
    XmlFreeDoc(other);
}

// The first failing step fails the whole document: every later step does nothing and no text
// comes out, whether libxml2, a name or the output refused.
TEST(XmlAccessTest, AnyFailedStepFailsTheWholeDocument) {
    {
        // Each block has a writer of its own, because a writer that has failed stays failed.
        XmlWriter writer;
        EXPECT_EQ(XmlStartElement(writer, "root"), 0);
        // 0xE9 followed by the end of the string is not valid UTF-8. As a name it is refused,
        // while the same bytes as text are carried in the round trip test.
        EXPECT_EQ(XmlStartElement(writer, "caf\xE9"), -1);
        EXPECT_EQ(writer.Error(), EINVAL);
        EXPECT_EQ(XmlWriteString(writer, "later"), -1);
        // Starts out filled, so that the empty string below proves XmlFinish clears the result on
        // failure instead of leaving it alone.
        std::string text = "old";
        EXPECT_FALSE(XmlFinish(writer, text));
        EXPECT_EQ(text, "");
    }
    {
        XmlWriter writer;
        XmlStartElement(writer, "root");
        // A space cannot be part of an XML name.
        EXPECT_EQ(XmlWriteAttribute(writer, "a b", "v"), -1);
        std::string text;
        EXPECT_FALSE(XmlFinish(writer, text));
    }
    {
        XmlWriter writer;
        XmlStartElement(writer, "root");
        XmlEndElement(writer);
        EXPECT_EQ(XmlEndElement(writer), -1) << "nothing left to end";
        std::string text;
        EXPECT_FALSE(XmlFinish(writer, text));
        EXPECT_EQ(writer.Error(), EIO);
    }
    // The output refusing bytes half way, as a full disk would.
    std::string whole;
    // The root is left open for XmlFinish to close, and only the result of XmlFinish is passed on,
    // so a refusal in any of the 2000 elements has to show up there.
    auto write = [](std::string& text) {
        XmlWriter writer;
        XmlStartElement(writer, "root");
        for (int i = 0; i < 2000; ++i)
            XmlWriteElementF(writer, "n", "%d", i);
        return XmlFinish(writer, text);
    };
    ASSERT_TRUE(write(whole));
    // The limit is set through a free function, not on one writer, so it has to be in place before
    // the lambda creates its writer.
    SetXmlWriterOutputLimit(int64_t(whole.size() / 2));
    std::string cut = "old";
    EXPECT_FALSE(write(cut));
    EXPECT_EQ(cut, "");
    // The boundary: a limit of exactly the document's length must still let the whole text
    // through.
    SetXmlWriterOutputLimit(int64_t(whole.size()));
    EXPECT_TRUE(write(cut));
    // Puts the limit back before the last check, or writers in later tests would be cut off too.
    // No ASSERT stands between setting and resetting it, so a failed check cannot skip this line.
    SetXmlWriterOutputLimit(-1);
    EXPECT_EQ(cut, whole);
}

TEST(XmlAccessTest, LookupsAreExactAndTakeTheFirstChild) {
    // Written without white space between the tags, so the root has exactly five child nodes: four
    // elements and a comment.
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
    // Three steps on from the first child is the fourth node. A comment is not an element, even
    // when its text resembles the name asked for.
    EXPECT_FALSE(XmlIsElement(root->children->next->next->next, "c")); // the comment
    int elements = 0;
    // The walk has to step over the comment between sopnode and e, and so arrives at the same four
    // as XmlChildCount.
    for (xmlNodePtr child = XmlFirstChild(root); child; child = XmlNextSibling(child))
        ++elements;
    EXPECT_EQ(elements, 4);
    XmlFreeDoc(document);
}

TEST(XmlAccessTest, DocumentsWithErrorsOrWarningsAreRejected) {
    EXPECT_EQ(Parse("<r><a></r>"), nullptr);
    // Well formed, but the parser warns about the namespace name.
    EXPECT_EQ(Parse("<r xmlns=\"not a uri\"/>"), nullptr);
    // Parsed after two rejected documents, so it also shows that their errors do not carry over.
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
    // The DOCTYPE names the outside subset, s names the outside file, and i is an internal entity
    // whose own text refers to s twice. Loading either file or expanding i would therefore show in
    // the tree.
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
    // An entity that is not expanded stays in the tree as a reference node.
    EXPECT_EQ(a->children->type, XML_ENTITY_REF_NODE);
    // The declaration of s gives just a file name, so its content stays null as long as that file
    // is not read.
    EXPECT_EQ(a->children->content, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(b->children->content), "&s;&s;");
    // fromDtd is declared nowhere but in the outside file, so finding it would mean that the
    // subset had been loaded.
    EXPECT_EQ(xmlGetDocEntity(document, reinterpret_cast<const xmlChar*>("fromDtd")), nullptr);
    XmlFreeDoc(document);
}

TEST(XmlAccessTest, TheDeclarationLineIsTheWritersChoice) {
    for (bool declaration : {true, false}) {
        XmlWriter writer(declaration);
        XmlStartElement(writer, "root");
        XmlWriteAttributeF(writer, "n", "%d", 7);
        std::string text;
        // The root has not been ended; XmlFinish closes it, and as it has no content it comes out
        // as an empty tag.
        ASSERT_TRUE(XmlFinish(writer, text));
        EXPECT_EQ(text, std::string(declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "") +
                            "<root n=\"7\"/>\n");
    }
}

namespace {

// One writer step: 0 start, 1 attribute, 2 text, 3 element with text, 4 end.
struct XmlStep {
    int op;
    std::string name, text;
};

// The steps through the layer: the text, or "failed" with the error.
std::string WriteSteps(const std::vector<XmlStep>& steps, bool declaration) {
    XmlWriter writer(declaration);
    for (const XmlStep& step : steps) {
        switch (step.op) {
        case 0:
            XmlStartElement(writer, step.name.c_str());
            break;
        case 1:
            XmlWriteAttribute(writer, step.name.c_str(), step.text.c_str());
            break;
        case 2:
            XmlWriteString(writer, step.text.c_str());
            break;
        case 3:
            // The text goes in as an argument to "%s", so a percent sign in it would not be read
            // as a format.
            XmlWriteElementF(writer, step.name.c_str(), "%s", step.text.c_str());
            break;
        default:
            XmlEndElement(writer);
            break;
        }
    }
    std::string text;
    return XmlFinish(writer, text) ? text : "failed " + std::to_string(writer.Error());
}

// Swallows libxml2's messages, since some sequences are meant to fail and would otherwise print to
// stderr.
void QuietLibxml2(void*, xmlErrorPtr) {}

// The same steps through libxml2 itself: its text writer feeding a document, which it then writes
// indented. The texts are plain (no carriers needed), as the layer hands libxml2 its text.
std::string LibxmlSteps(const std::vector<XmlStep>& steps, bool declaration) {
    // The handler and its context are global to libxml2, so both are read before being replaced
    // and put back at the end.
    void* context = xmlStructuredErrorContext;
    xmlStructuredErrorFunc previous = xmlStructuredError;
    xmlSetStructuredErrorFunc(nullptr, &QuietLibxml2);
    auto raw = [](const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); };
    xmlDocPtr document = nullptr;
    // The writer builds a tree in document instead of producing text. The tree belongs to this
    // function, which frees it separately from the writer.
    xmlTextWriterPtr writer = xmlNewTextWriterDoc(&document, 0);
    bool ok = writer && xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr) >= 0;
    for (const XmlStep& step : steps) {
        int result = 0;
        switch (step.op) {
        case 0:
            result = xmlTextWriterStartElement(writer, raw(step.name));
            break;
        case 1:
            result = xmlTextWriterWriteAttribute(writer, raw(step.name), raw(step.text));
            break;
        case 2:
            result = xmlTextWriterWriteString(writer, raw(step.text));
            break;
        case 3:
            result = xmlTextWriterWriteElement(writer, raw(step.name), raw(step.text));
            break;
        default:
            result = xmlTextWriterEndElement(writer);
            break;
        }
        // Later steps still run after a failure, but ok cannot become true again.
        ok = ok && result >= 0;
    }
    // ok is tested last so that the document is ended even after a failed step. Ending it also
    // closes elements still open, as XmlFinish does.
    ok = writer && xmlTextWriterEndDocument(writer) >= 0 && ok;
    // Freed before the tree is read, because closing the writer passes on output it may still
    // hold.
    if (writer) xmlFreeTextWriter(writer);
    // 5 is the usual value of EIO, the error the layer gives for a step out of place, so both
    // sides then return the same string.
    std::string text = "failed 5";
    // A document that never got a root element counts as failed.
    if (ok && document && xmlDocGetRootElement(document)) {
        xmlChar* dump = nullptr;
        int length = 0;
        // The memory dump writes the declaration itself, so leaving it out takes a save context
        // with XML_SAVE_NO_DECL. Both branches indent and leave a text in dump that xmlFree
        // releases.
        if (declaration) {
            xmlDocDumpFormatMemoryEnc(document, &dump, &length, "UTF-8", 1);
        } else if (xmlBufferPtr buffer = xmlBufferCreate()) {
            xmlSaveCtxtPtr save =
                xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_AS_XML | XML_SAVE_NO_DECL);
            xmlSaveDoc(save, document);
            // Closing the context flushes it into the buffer, so the length and text are complete
            // only after this.
            xmlSaveClose(save);
            // The length is read before detaching, which leaves the buffer empty.
            length = int(xmlBufferLength(buffer));
            dump = xmlBufferDetach(buffer);
            xmlBufferFree(buffer);
        }
        if (dump) text.assign(reinterpret_cast<const char*>(dump), size_t(length));
        xmlFree(dump);
    }
    if (document) xmlFreeDoc(document);
    xmlSetStructuredErrorFunc(context, previous);
    return text;
}

} // namespace

// The writer makes libxml2's own indented text of the document without building it in libxml2:
// for each sequence of steps, whole or failing, the layer and libxml2 agree byte for byte.
TEST(XmlAccessTest, TheTextIsLibxml2sIndentedDocument) {
    // None of the 35 elements is ended, and e sits at level 35, past the 30 where indents stop
    // deepening, so both the cap and the closing of open elements are exercised.
    const std::vector<XmlStep> deep35 = [] {
        std::vector<XmlStep> steps(35, XmlStep{0, "d", ""});
        steps.push_back({3, "e", "t"});
        return steps;
    }();
    // The attribute lands on the innermost element. Asking for 256 and then 257 levels checks that
    // both sides agree on how much nesting is accepted.
    auto deep = [](int levels) {
        std::vector<XmlStep> steps(size_t(levels), XmlStep{0, "d", ""});
        steps.push_back({1, "x", "1"});
        return steps;
    };
    // Sequences may leave elements open. In the first one the end step closes b, so f becomes its
    // sibling under a, and f and a are closed by the finish.
    const struct {
        const char* name;
        std::vector<XmlStep> steps;
    } cases[] = {
        {"elements on lines of their own, empty ones closed",
         {{0, "a", ""},
          {1, "n", "1"},
          {0, "b", ""},
          {3, "c", "text"},
          {3, "e", ""},
          {4, "", ""},
          {0, "f", ""}}},
        {"text turns the indents off below it",
         {{0, "a", ""},
          {0, "b", ""},
          {0, "c", ""},
          {0, "d", ""},
          {4, "", ""},
          {4, "", ""},
          {2, "mid", ""},
          {0, "g", ""},
          {3, "h", "x"}}},
        {"white space is text too", {{0, "a", ""}, {0, "b", ""}, {2, "  ", ""}, {4, "", ""}, {3, "c", ""}}},
        {"escapes",
         {{0, "a", ""}, {1, "v", "a < b & c > \"d\" 'e'\t\r\n]]>"}, {2, "a < b & c > \"d\"\r\n]]>", ""}}},
        {"UTF-8 as it stands",
         {{0, "a", ""}, {1, "v", "caf\xC3\xA9 \xE2\x82\xAC"}, {3, "b", "\xF0\x9F\x98\x80"}}},
        {"namespace declarations first, the empty and reserved ones dropped",
         {{0, "a", ""},
          {1, "n", "1"},
          {1, "xmlns", "urn:a&b"},
          {1, "xmlns:p", ""},
          {1, "xmlns:p", "x\"y"},
          {1, "xmlns:q", "x\"y'z"},
          {1, "xmlns:xml", "http://www.w3.org/XML/1998/namespace"},
          {1, "xml:lang", "en"}}},
        {"indents stop deepening at 30 levels", deep35},
        {"256 levels open", deep(256)},
        {"257 levels open", deep(257)},
        {"an attribute given twice", {{0, "a", ""}, {1, "n", "1"}, {1, "n", "2"}}},
        {"an attribute after content", {{0, "a", ""}, {2, "x", ""}, {1, "n", "1"}}},
        {"an attribute after an empty text", {{0, "a", ""}, {2, "", ""}, {1, "n", "1"}}},
        {"a second root", {{3, "a", ""}, {3, "b", ""}}},
        {"text outside the root", {{3, "a", ""}, {2, "x", ""}}},
        {"white space outside the root", {{2, " \n", ""}, {3, "a", ""}, {2, "\t", ""}}},
        {"no root", {{2, " ", ""}}},
    };
    for (const auto& c : cases)
        for (bool declaration : {true, false})
            EXPECT_EQ(WriteSteps(c.steps, declaration), LibxmlSteps(c.steps, declaration))
                << c.name << (declaration ? "" : " (no declaration)");

    // Random sequences, most of them well formed.
    const char* const names[] = {"a", "Clip", "n.m", "_x", "p:q", "xmlns", "xmlns:p", "xml:lang"};
    // Both tables hold eight entries, matching the next(8) that picks from them.
    const char* const texts[] = {"", " ", "plain", "a<&>\"'", "caf\xC3\xA9", "\t\r\n", "urn:x", "\"'"};
    // Seeds are fixed, so each run makes the same 400 sequences and the seed in a failure message
    // is enough to repeat it.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        uint32_t state = seed;
        // A linear congruential generator whose product wraps at 32 bits. The upper half is used
        // because the low bits repeat quickly. Seed 1 gives state 1103527590, whose upper half is
        // 16838; modulo 40 that is 38, so the first count is 39.
        auto next = [&state](uint32_t range) {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % range;
        };
        std::vector<XmlStep> steps;
        int depth = 0;
        // True while the last start tag can still take attributes.
        bool fresh = false;
        // Between 1 and 40 steps. Once the root is closed, each further step has a one in eight
        // chance of being tried, which brings in content after the root.
        for (uint32_t count = 1 + next(40), i = 0; i < count && (depth > 0 || i == 0 || next(8) == 0); ++i) {
            int op = int(next(5));
            // An attribute out of place becomes an element with text, except one time in sixteen,
            // when it stays to test the failure.
            if (op == 1 && !fresh && next(16) != 0) op = 3;
            // With nothing open there is nothing to end, so the step starts an element instead.
            if (op == 4 && depth == 0) op = 0;
            // A start opens the way for attributes and an attribute keeps it open; text, a
            // complete element or an end closes it.
            fresh = op == 0 || (op == 1 && fresh);
            // An element with text opens and closes itself, so it leaves the depth as it was.
            depth += op == 0 ? 1 : op == 4 ? -1 : 0;
            // Braces evaluate from left to right, so the name is drawn before the text and a seed
            // gives the same steps with any compiler.
            steps.push_back({op, names[next(8)], texts[next(8)]});
        }
        const bool declaration = next(4) != 0;
        ASSERT_EQ(WriteSteps(steps, declaration), LibxmlSteps(steps, declaration)) << "seed " << seed;
    }
}
