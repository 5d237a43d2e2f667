/*
 * Turns a symbol's doc tags into one printable help text. Document keeps the tag list, copies the
 * short help and has BuildDocHelpText walk the list for the long one; the destructor releases all
 * three. The walk relies on tag order, since each usage form is read as a run of neighbouring
 * tags.
 */
#include "orvel/base/DocScriptSymbol.h"

#include "platform/StrBuf.h"

#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {
const char* TextOf(const uint64_t* item) {
    const char* text = static_cast<const char*>(TagList::ItemValue(item));
    return text ? text : ""; // a missing name prints empty
}
} // namespace

// For kind 1, a form with return type "int", argument "int a", DocOptional 1 and argument "int b"
// on class C and member f gives "int C:f(int a [, int b])". A kind other than 1 or 2 gets no
// signature, only the descriptions.
StrBuf BuildDocHelpText(const TagList& docTags, const char* className, const char* member, uint32_t kind) {
    const char* c = className ? className : "";
    const char* m = member ? member : "";
    StrBuf help;
    for (uint64_t* usage = docTags.FindNext(DocUsage, nullptr); usage;
         usage = docTags.FindNext(DocUsage, usage)) {
        uint64_t* item = docTags.NextItem(usage);
        const char* returnType = nullptr;
        if (item && *item == DocReturnType) {
            returnType = TextOf(item);
            item = docTags.NextItem(item);
            if (item && *item == DocReturnName) item = docTags.NextItem(item);
        }
        if (kind == 1) {
            if (returnType)
                help.AppendFormat("%s %s:%s(", returnType, c, m);
            else
                help.AppendFormat("%s:%s(", c, m);
        } else if (kind == 2 && returnType) {
            help.AppendFormat("%s = %s.%s", returnType, c, m);
        }
        bool optional = false;
        int openBrackets = 0, arguments = 0;
        // Any other tag, such as the next DocUsage, ends the form.
        while (item && (*item == DocOptional || *item == DocArgType)) {
            if (*item == DocOptional) {
                optional = TagList::ItemInt(item) != 0;
                item = docTags.NextItem(item);
                continue;
            }
            const char* type = TextOf(item);
            const char* name = "";
            item = docTags.NextItem(item);
            if (item && *item == DocArgName) {
                name = TextOf(item);
                item = docTags.NextItem(item);
            }
            if (kind == 1) {
                // Each optional argument opens a bracket of its own and all close after the last
                // argument, so two of them nest as " [, int b [, int c]]".
                if (optional) {
                    help.Append(" [");
                    ++openBrackets;
                }
                if (arguments > 0) help.Append(", ");
                help.AppendFormat("%s %s", type, name);
            } else if (kind == 2) {
                help.AppendFormat("%s.%s = %s", c, m, type);
            }
            ++arguments;
        }
        for (int i = 0; i < openBrackets; ++i)
            help.Append("]");
        if (kind == 1)
            help.Append(")\n");
        else if (kind == 2)
            help.Append("\n");
        if (TagList::ItemValue(usage))
            help.AppendFormat("  %s\n\n", static_cast<const char*>(TagList::ItemValue(usage)));
    }
    // Paragraphs follow all the usage forms, wherever they stand in the list.
    for (uint64_t* item = docTags.FirstItem(); item; item = docTags.NextItem(item))
        if ((*item == DocBody || *item == DocCode) && TagList::ItemValue(item))
            help.AppendFormat("%s\n\n", static_cast<const char*>(TagList::ItemValue(item)));
    return help;
}

void DocScriptSymbol::Document(uint64_t* words, uint32_t kind) {
    docTags = new TagList(words, true);
    m_ShortHelp = strdup(docTags->GetString(DocShortHelp, ""));
    StrBuf help = BuildDocHelpText(*docTags, m_Owner ? m_Owner->m_Name : "", m_Name, kind);
    m_LongHelp = strdup(help.Text());
}

DocScriptSymbol::~DocScriptSymbol() {
    std::free(const_cast<char*>(m_ShortHelp));
    std::free(const_cast<char*>(m_LongHelp));
    // The base destructor runs after this body, so the members are left pointing at valid text
    // instead of freed memory.
    m_ShortHelp = m_LongHelp = "";
    delete docTags;
}

} // namespace orvel
