#include "orvel/dialogs/XmlAccess.h"

#include "script/util/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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

// libxml2 sets up its shared state (the encoding handlers among it) on first use unless told to
// before: two threads making their first documents at once (a save thread and the main thread)
// would set it up together. It is set up here, at start-up, before any thread runs.
const bool s_XmlAccessParserReady = (xmlInitParser(), true);

} // namespace

// What a writer has gathered: the elements and text of the document in the order written, with
// their names, values and text in a pool. The text is made from it at the end, in one pass, as
// libxml2 indents a document: an element whose content is elements alone puts each on a line of
// its own, two spaces deeper (at most 60 spaces); an element holding text writes its content as it
// stands, without line breaks or indents down to its last descendant; an element without content
// closes itself ("<a/>").
// Storage that grows in blocks of its own, never moving what it holds: a large document's records
// are neither copied on growth nor taken from fresh memory for each copy.
template <class T, size_t kBlock> class XmlBlocks {
public:
    T& operator[](size_t at) { return m_Blocks[at / kBlock][at % kBlock]; }
    const T& operator[](size_t at) const { return m_Blocks[at / kBlock][at % kBlock]; }
    size_t size() const { return m_Size; }
    void push_back(const T& value) {
        if (m_Size == m_Blocks.size() * kBlock) m_Blocks.push_back(std::make_unique<T[]>(kBlock));
        (*this)[m_Size++] = value;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_Blocks;
    size_t m_Size = 0;
};

// Text kept in blocks, each piece whole within one block.
class XmlTextPool {
public:
    std::string_view Keep(const char* text, size_t length) {
        if (m_Blocks.empty() || m_Used + length > m_Capacity) {
            m_Capacity = std::max(kBlock, length);
            m_Blocks.push_back(std::make_unique<char[]>(m_Capacity));
            m_Used = 0;
        }
        char* at = m_Blocks.back().get() + m_Used;
        std::memcpy(at, text, length);
        m_Used += length;
        m_Total += length;
        return std::string_view(at, length);
    }
    size_t Total() const { return m_Total; }

private:
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_Blocks;
    size_t m_Capacity = 0, m_Used = 0, m_Total = 0;
};

struct XmlWriterTree {
    static constexpr uint32_t kNone = UINT32_MAX;
    // libxml2's parser takes at most this many elements open above the current one.
    static constexpr size_t kDepthLimit = 256;
    static constexpr size_t kIndentLimit = 30;

    using Span = std::string_view;
    struct Attribute {
        Span name, value;
    };
    struct Node {
        bool element = false;
        bool holdsText = false; // an element with a text child
        Span name;              // element
        Span text;              // text
        uint32_t firstAttribute = 0, attributeCount = 0;
        uint32_t firstChild = kNone, lastChild = kNone, next = kNone;
    };

    XmlTextPool pool;
    XmlBlocks<Node, 1024> nodes;
    XmlBlocks<Attribute, 1024> attributes;
    std::vector<uint32_t> open; // the open elements, outermost first
    uint32_t root = kNone;
    bool attributesOpen = false; // the innermost open element takes attributes still

    Span Keep(const char* text, size_t length) { return pool.Keep(text, length); }
    static std::string_view View(const Span& span) { return span; }

    void Append(uint32_t parent, uint32_t child) {
        Node& owner = nodes[parent];
        if (owner.lastChild == kNone)
            owner.firstChild = child;
        else
            nodes[owner.lastChild].next = child;
        owner.lastChild = child;
    }

    // False when the document cannot take the element: a second root, or deeper than the parser
    // reads.
    bool StartElement(const char* name) {
        if (open.empty() ? root != kNone : open.size() > kDepthLimit) return false;
        Node node;
        node.element = true;
        node.name = Keep(name, std::strlen(name));
        node.firstAttribute = uint32_t(attributes.size());
        const uint32_t at = uint32_t(nodes.size());
        nodes.push_back(node);
        if (open.empty())
            root = at;
        else
            Append(open.back(), at);
        open.push_back(at);
        attributesOpen = true;
        return true;
    }

    // False after content, outside an element, or for a name the element already has (among the
    // attributes and declarations it keeps).
    bool Attribute(const char* name, const char* value) {
        if (open.empty() || !attributesOpen) return false;
        Node& element = nodes[open.back()];
        const std::string_view wanted(name), text(value);
        if (DeclarationKind(wanted, text) != 2)
            for (uint32_t a = element.firstAttribute; a < element.firstAttribute + element.attributeCount;
                 ++a)
                if (View(attributes[a].name) == wanted &&
                    DeclarationKind(wanted, View(attributes[a].value)) != 2)
                    return false;
        attributes.push_back({Keep(name, wanted.size()), Keep(value, text.size())});
        ++element.attributeCount;
        return true;
    }

    // False for text outside the root element that is not white space alone.
    bool Text(const char* text) {
        const size_t length = std::strlen(text);
        if (open.empty()) return std::strspn(text, " \t\r\n") == length;
        attributesOpen = false;
        if (length == 0) return true;
        Node node;
        node.text = Keep(text, length);
        const uint32_t at = uint32_t(nodes.size());
        nodes.push_back(node);
        nodes[open.back()].holdsText = true;
        Append(open.back(), at);
        return true;
    }

    bool EndElement() {
        if (open.empty()) return false;
        open.pop_back();
        attributesOpen = false;
        return true;
    }

    // The reference a character is written as: in content < > & and carriage return; in an
    // attribute value also the double quote and the white space that a reader would fold.
    static const char* EscapeOf(char c, bool attributeValue) {
        switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case '\r':
            return "&#13;";
        case '"':
            return attributeValue ? "&quot;" : nullptr;
        case '\n':
            return attributeValue ? "&#10;" : nullptr;
        case '\t':
            return attributeValue ? "&#9;" : nullptr;
        default:
            return nullptr;
        }
    }

    static void PutEscaped(std::string& out, std::string_view text, bool attributeValue) {
        size_t from = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char* escape = EscapeOf(text[i], attributeValue);
            if (!escape) continue;
            out.append(text.data() + from, i - from);
            out += escape;
            from = i + 1;
        }
        out.append(text.data() + from, text.size() - from);
    }

    // A namespace declaration's value as the document holds it: an ampersand as the reference
    // "&#38;" (a declaration's value is kept as read, references to it unresolved), everything
    // else as it stands; in double quotes, in single ones when it holds a double quote but no
    // single one.
    static void PutNamespace(std::string& out, std::string_view text) {
        const bool doubled = text.find('"') != std::string_view::npos;
        const bool single = text.find('\'') != std::string_view::npos;
        const char quote = doubled && !single ? '\'' : '"';
        out += quote;
        for (char c : text) {
            if (c == '&')
                out += "&#38;";
            else if (c == '"' && quote == '"')
                out += "&quot;";
            else
                out += c;
        }
        out += quote;
    }

    // 0: an attribute; 1: a namespace declaration, which the document holds apart and writes
    // first; 2: a declaration the document does not keep (an empty prefixed one, or one of the
    // reserved prefixes or names).
    static int DeclarationKind(std::string_view name, std::string_view value) {
        constexpr std::string_view xmlName = "http://www.w3.org/XML/1998/namespace";
        constexpr std::string_view xmlnsName = "http://www.w3.org/2000/xmlns/";
        if (name != "xmlns" && name.substr(0, 6) != "xmlns:") return 0;
        if (value == xmlName || value == xmlnsName) return 2;
        if (name == "xmlns") return 1;
        const std::string_view prefix = name.substr(6);
        return value.empty() || prefix == "xml" || prefix == "xmlns" ? 2 : 1;
    }

    void PutIndent(std::string& out, size_t level) const {
        out.append(2 * std::min(level, kIndentLimit), ' ');
    }

    void PutElement(std::string& out, uint32_t at, size_t level, bool format) const {
        const Node& node = nodes[at];
        if (!node.element) {
            PutEscaped(out, View(node.text), false);
            return;
        }
        out += '<';
        out += View(node.name);
        // The namespace declarations first, as the document holds them apart from the attributes.
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t a = node.firstAttribute; a < node.firstAttribute + node.attributeCount; ++a) {
                const std::string_view name = View(attributes[a].name);
                if (DeclarationKind(name, View(attributes[a].value)) != 1 - pass) continue;
                out += ' ';
                out += name;
                out += '=';
                if (pass == 0) {
                    PutNamespace(out, View(attributes[a].value));
                } else {
                    out += '"';
                    PutEscaped(out, View(attributes[a].value), true);
                    out += '"';
                }
            }
        if (node.firstChild == kNone) {
            out += "/>";
            return;
        }
        out += '>';
        const bool inner = format && !node.holdsText;
        if (inner) out += '\n';
        for (uint32_t child = node.firstChild; child != kNone; child = nodes[child].next) {
            if (inner && nodes[child].element) PutIndent(out, level + 1);
            PutElement(out, child, level + 1, inner);
            if (inner) out += '\n';
        }
        if (inner) PutIndent(out, level);
        out += "</";
        out += View(node.name);
        out += '>';
    }

    std::string Render(bool declaration) const {
        std::string out;
        out.reserve(pool.Total() + pool.Total() / 2 + 16 * nodes.size() + 64);
        if (declaration) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        PutElement(out, root, 0, true);
        out += '\n';
        return out;
    }
};

// The steps' access to a writer: each checks the state first and records its own result.
struct XmlWriterSteps {
    static bool Usable(const XmlWriter& writer) { return writer.m_Error == 0 && !writer.m_Finished; }
    static int Check(XmlWriter& writer, bool done) { return done ? 0 : Fail(writer, EIO); }
    static int Fail(XmlWriter& writer, int error) {
        if (writer.m_Error == 0) writer.m_Error = error;
        return -1;
    }
    static XmlWriterTree& Tree(XmlWriter& writer) { return *writer.m_Tree; }

    // The document's text for the caller; the output refuses a text past the limit tests set, as
    // a full disk would.
    static bool Finish(XmlWriter& writer, std::string& text) {
        text.clear();
        if (writer.m_Finished) return false;
        writer.m_Finished = true;
        if (writer.m_Error) return false;
        XmlWriterTree& tree = *writer.m_Tree;
        if (tree.root == XmlWriterTree::kNone) return Fail(writer, EIO), false;
        std::string made = tree.Render(writer.m_Declaration);
        writer.m_Tree.reset();
        const int64_t limit = g_OutputLimit.load();
        if (made.size() > size_t(INT_MAX) || (limit >= 0 && int64_t(made.size()) > limit))
            return Fail(writer, EIO), false;
        text = std::move(made);
        return true;
    }
};

XmlWriter::XmlWriter(bool declaration)
    : m_Tree(std::make_unique<XmlWriterTree>()), m_Declaration(declaration) {}

XmlWriter::~XmlWriter() = default;

int XmlStartElement(XmlWriter& writer, const char* name) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    if (!IsPlainXmlName(name)) return XmlWriterSteps::Fail(writer, EINVAL);
    return XmlWriterSteps::Check(writer, XmlWriterSteps::Tree(writer).StartElement(name));
}

int XmlWriteString(XmlWriter& writer, const char* text) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    std::string scratch;
    const char* held = HeldText(text ? text : "", scratch);
    return XmlWriterSteps::Check(writer, XmlWriterSteps::Tree(writer).Text(held));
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
    return XmlWriterSteps::Check(writer, XmlWriterSteps::Tree(writer).Attribute(name, held));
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
    if (XmlStartElement(writer, name) != 0 || XmlWriteString(writer, text.c_str()) != 0) return -1;
    return XmlEndElement(writer);
}

int XmlEndElement(XmlWriter& writer) {
    if (!XmlWriterSteps::Usable(writer)) return -1;
    return XmlWriterSteps::Check(writer, XmlWriterSteps::Tree(writer).EndElement());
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
