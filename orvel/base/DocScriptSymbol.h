#pragma once
// DocScriptSymbol: a script method or attribute that carries its documentation as tags and a
// help text built from them once, at registration. Readers see bit 30 of the flags and walk
// docTags for the structured usage. Static objects of their class's file, built before main and
// destroyed at exit.
#include "orvel/base/TagList.h"
#include "script/core/ScriptObject.h"

namespace orvel {

enum DocTag : uint32_t {
    DocShortHelp = 0x30000000,  // one-line help
    DocUsage = 0x38000002,      // opens a usage form; its text describes the form
    DocReturnType = 0x38000003, // right after DocUsage
    DocReturnName = 0x38000004, // right after DocReturnType; never printed
    DocOptional = 0x18000000,   // non-zero: the following arguments of the form are optional
    DocArgType = 0x38000005,
    DocArgName = 0x38000006, // right after its DocArgType
    DocBody = 0x38000000,    // a paragraph of kind "Body"
    DocCode = 0x38000001,    // a paragraph of kind "Code"
};

class DocScriptSymbol : public ScriptSymbol {
public:
    template <class... A>
    DocScriptSymbol(uint32_t id, const char* name, uint32_t flags, ScriptHandler handler, ScriptInfo& info,
                    const A&... docArgs)
        : ScriptSymbol(id, name, flags | SSF_DOCUMENTED, handler, info, nullptr, nullptr) {
        TagArgWords packed(docArgs...);
        Document(packed.Words(), flags & SSF_KIND_MASK);
    }
    DocScriptSymbol(const DocScriptSymbol&) = delete;
    DocScriptSymbol& operator=(const DocScriptSymbol&) = delete;
    ~DocScriptSymbol();

    const char* ShortHelp() const { return m_ShortHelp; }
    const char* HelpText() const { return m_LongHelp; }

    TagList* docTags = nullptr; // owned

private:
    void Document(uint64_t* words, uint32_t kind);
};

// The help text of a symbol named member of class className and kind (1 function, 2 variable)
// from its doc tags.
StrBuf BuildDocHelpText(const TagList& docTags, const char* className, const char* member, uint32_t kind);

} // namespace orvel
