/*
 * Runs members of script objects and supplies the root class, whose members handle text
 * conversion, comparison, indexing, calls by name, object lookup and help. A call by name takes
 * two steps in CallScriptFunc: the nearest SST_GetTable entry turns the name under key 0 into a
 * function value, then the nearest SST_CallFunction entry runs that value. Handlers are run
 * through ScriptSymbol::Call, which works directly or moves the call to the owner thread through
 * the script window. Input and results travel in the same ScriptArgs value. The help functions
 * walk the global class list and the base chains of its classes.
 */
#include "script/core/ScriptCommands.h"

#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLog.h"
#include "script/core/ScriptObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---- the root class. Its descriptor is defined before its symbols (static objects of one
// translation unit are built in order), and its base is null from the start.

namespace {
struct RootScriptInfo : ScriptInfoT<ScriptObject> {
    // The null base ends walks along a base chain, such as the loop in DoHelp.
    RootScriptInfo() : ScriptInfoT<ScriptObject>(1, "", "", "") { m_Base.store(nullptr); }
};
RootScriptInfo s_RootInfo;
} // namespace

// The address of a static object is a constant initializer, so this pointer is set before any
// constructor runs, while the descriptor behind it may still be waiting for its own.
ScriptInfo* g_RootScriptInfo = &s_RootInfo;

namespace {

// The call record of a call moved to the owner thread; lives on the caller's stack.
struct CallRecord {
    ScriptObject* object;
    // Points at the caller's own value, so results written on the owner thread are there when the
    // caller goes on.
    ScriptArgs* args;
    ScriptSymbol* symbol;
    bool set;
};

// Handlers take a void pointer, so the object must first be converted to the pointer the symbol's
// class expects. The class that owns the symbol does this, as it may be a base of the object's
// actual class.
void RunHandler(ScriptObject* object, ScriptArgs& args, ScriptSymbol* symbol, bool set) {
    symbol->m_Handler(symbol->m_Owner->FromObj(object), args, symbol, set);
}

// Has the signature the script window calls for MSG_USER: the function travels in wParam and the
// record in lParam. It goes straight to RunHandler because the thread was already chosen in
// ScriptSymbol::Call.
void MarshalCall(void* argument) {
    auto* record = static_cast<CallRecord*>(argument);
    RunHandler(record->object, *record->args, record->symbol, record->set);
}

ScriptSymbol* Nearest(ScriptObject* object, uint32_t id) {
    ScriptInfo* info = object ? object->GetScriptInfo() : nullptr;
    return info ? info->FindSymbol(nullptr, id) : nullptr;
}

// Truncates a number toward zero to 64 bits; NaN and numbers out of range give 0.
uint64_t TruncateToWord(double d) {
    // Written as a negated range test because every comparison with NaN is false, which sends NaN
    // to the 0 branch too.
    if (!(d > -9.3e18 && d < 1.85e19)) return 0;
    // Negative numbers go through the signed type, since converting a negative double straight to
    // an unsigned type is undefined. -1.5 becomes -1 and so 0xFFFFFFFFFFFFFFFF.
    return d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
}

// ---- root members

void RootToString(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnString(ScriptObjectText(static_cast<ScriptObject*>(object)).c_str());
}

// Equality is identity: a value of any other type, nil included, compares unequal, and so does a
// different object with the same content.
void RootEQ(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& other = args.FindKeyConst(1.0);
    args.ReturnBoolean(other.Type() == SVT_LocalObject && other.ToLocalObject() == object);
}

// Reads the member named by key 0. Attributes and constants run their handler on the same args, so
// the handler's result is already the answer.
void RootGetTable(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<ScriptObject*>(objectPtr);
    const ScriptVal& key = args.FindKeyConst(0.0);
    if (!key.IsString()) {
        args.SetError(SE_InvalidIndex, nullptr);
        return;
    }
    const char* name = key.ToString("");
    ScriptInfo* info = object->GetScriptInfo();
    if (ScriptSymbol* symbol = info ? info->FindSymbol(name, 0) : nullptr) {
        switch (symbol->Kind()) {
        case SSF_ATTRIBUTE:
        case SSF_CONSTANT:
            symbol->Call(object, args, false);
            break;
        case SSF_METHOD:
            // A method is not run here. Its function value goes back, and the caller passes it on
            // to SST_CallFunction, as CallScriptFunc does.
            args.ReturnFunction(symbol);
            break;
        default:
            args.ReturnNil();
            break;
        }
        return;
    }
    // A class name reads as that class's constructor.
    for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next) {
        // Reached only when the object has no member of that name, so members take precedence over
        // class names. A class without an SST_Create entry does not end the search.
        if (c->m_Name && std::strcmp(c->m_Name, name) == 0) {
            if (ScriptSymbol* create = c->FindSymbol(nullptr, SST_Create)) {
                args.ReturnFunction(create);
                return;
            }
        }
    }
    args.ReturnNil();
}

// Writes the attribute named by key 0; ScriptVal::SetKey puts the new value under key 1. Keys that
// are no strings, unknown names and members of other kinds are ignored without an error.
void RootSetTable(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<ScriptObject*>(objectPtr);
    const ScriptVal& key = args.FindKeyConst(0.0);
    if (!key.IsString()) return;
    ScriptInfo* info = object->GetScriptInfo();
    ScriptSymbol* symbol = info ? info->FindSymbol(key.ToString(""), 0) : nullptr;
    if (symbol && symbol->Kind() == SSF_ATTRIBUTE) symbol->Call(object, args, true);
}

// The function value stays under key 0 during the call, so the arguments keep their keys 1..n and
// NumArgs counts them as in a call that carries a name there.
void RootCallFunction(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& function = args.FindKeyConst(0.0);
    if (!function.IsFunction()) return;
    // Function values may come from a peer: only symbols of this process are called.
    auto* symbol = reinterpret_cast<ScriptSymbol*>(static_cast<uintptr_t>(function.ToFunction()));
    if (!ScriptSymbol::IsLiveSymbol(symbol)) {
        args.SetError(SE_UnknownSymbol, nullptr);
        return;
    }
    symbol->Call(static_cast<ScriptObject*>(object), args, false);
}

void RootCallMemberFunction(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& name = args.FindKeyConst(0.0);
    // The name may point into entry 0 of args, which CallScriptFunc later overwrites with the
    // function value; it does so only after the lookup is finished.
    CallScriptFunc(static_cast<ScriptObject*>(object), name.ToString(nullptr), args);
}

void RootLocalObject(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The address comes as two 32-bit halves, low under 1 and high under 2, because a double holds
    // integers exactly only up to 2^53. For 0x7F1234567890 they are 878082192 and 32530. The mask
    // keeps a negative low half from spilling ones into the high half.
    uint64_t low = TruncateToWord(args.FindKeyConst(1.0).ToNumber(0)) & 0xFFFFFFFFu;
    uint64_t high = TruncateToWord(args.FindKeyConst(2.0).ToNumber(0)) & 0xFFFFFFFFu;
    // The address comes from outside: answer only objects that exist in this process, and to a
    // peer only those its connection was given and holds, so that probing addresses reaches
    // nothing else.
    auto* object = reinterpret_cast<ScriptObject*>(static_cast<uintptr_t>(high << 32 | low));
    RemoteApp* app = args.GetApp();
    if (ScriptObject::IsLiveObject(object) && (!app || app->HoldsLocalObject(object)))
        args.ReturnObject(object);
    else
        args.ReturnNil();
}

void RootGetHelp(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<ScriptObject*>(objectPtr);
    const ScriptVal& topic = args.FindKeyConst(1.0);
    if (!object->GetScriptInfo() || !(topic.IsNil() || topic.IsString())) {
        args.ReturnNil();
        return;
    }
    const char* text = topic.ToString("");
    // No topic, or an empty one, asks for the list of classes.
    if (!*text) {
        std::string list = "\nClasses:\n";
        for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next) {
            if (!c->m_Name || !*c->m_Name || !c->m_Symbols) continue;
            list += "  ";
            list += c->m_Name;
            if (c->m_Description && *c->m_Description) {
                list += " - ";
                list += c->m_Description;
            }
            list += "\n";
        }
        args.ReturnString(AlignHelpText(list).c_str());
        return;
    }
    std::string className = text, memberName;
    // These are the separators DoHelp prints between class and member. "Foo:Bar" splits into "Foo"
    // and "Bar"; a topic without one leaves memberName empty, which asks DoHelp for the listing.
    size_t split = className.find_first_of(".:/");
    if (split != std::string::npos) {
        memberName = className.substr(split + 1);
        className.resize(split);
    }
    for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next) {
        if (!c->m_Name || className != c->m_Name || !c->IsChainLinked()) continue;
        // When DoHelp finds nothing, the loop goes on to a further class of the same name, and the
        // answer is nil only after the whole list.
        if (DoHelp(args, c, memberName.c_str())) return;
    }
    args.ReturnNil();
}

void RootGetAttrs(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<ScriptObject*>(objectPtr);
    // A separate args value keeps the SST_GetSetAttrs protocol, table under 1 and filter under 2,
    // from overwriting the caller's arguments, which filter still refers to. Serial 0 means that
    // no reply is expected for it.
    ScriptArgs attrs(args.GetApp(), 0);
    attrs.FindKey(1.0) = ScriptVal(SVT_Table);
    const ScriptVal& filter = args.FindKeyConst(1.0);
    attrs.FindKey(2.0) = filter;
    if (ScriptSymbol* symbol = Nearest(object, SST_GetSetAttrs)) symbol->Call(object, attrs, false);
    const ScriptVal& table = attrs.FindKeyConst(1.0);
    // The handler may fill in more than was asked for, so the filter is applied again here.
    // Without an SST_GetSetAttrs entry the table stays empty.
    if (filter.IsNil())
        args.Return(table);
    else
        args.Return(table.FindKeyConst(filter));
}

// Uses the same SST_GetSetAttrs entry as RootGetAttrs, with set true and the caller's table under
// key 1; it returns no value.
void RootSetAttrs(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<ScriptObject*>(objectPtr);
    ScriptArgs attrs(args.GetApp(), 0);
    attrs.FindKey(1.0) = args.FindKeyConst(1.0);
    if (ScriptSymbol* symbol = Nearest(object, SST_GetSetAttrs)) symbol->Call(object, attrs, true);
}

void RootGetApp(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The configuration is null until InitScripting has run; the answer is then nil.
    ScriptConfig* config = g_ScriptConfig;
    ScriptObject* app = config && config->GetHostObject ? config->GetHostObject(config->UserData) : nullptr;
    if (app)
        args.ReturnObject(app);
    else
        args.ReturnNil();
}

// Entries with a null name are looked up by id, as Nearest does, and stay out of help texts. The
// named methods are found by name through RootGetTable.
ScriptSymbol s_RootToString(1, nullptr, SST_ToString, &RootToString, s_RootInfo);
ScriptSymbol s_RootEQ(1, nullptr, SST_EQ, &RootEQ, s_RootInfo);
ScriptSymbol s_RootGetTable(1, nullptr, SST_GetTable, &RootGetTable, s_RootInfo);
ScriptSymbol s_RootSetTable(1, nullptr, SST_SetTable, &RootSetTable, s_RootInfo);
ScriptSymbol s_RootCallFunction(1, nullptr, SST_CallFunction, &RootCallFunction, s_RootInfo);
ScriptSymbol s_RootCallMemberFunction(1, nullptr, SST_CallMemberFunction, &RootCallMemberFunction,
                                      s_RootInfo);
ScriptSymbol s_RootLocalObject(1, nullptr, SSID_LocalObject, &RootLocalObject, s_RootInfo);
ScriptSymbol s_RootGetHelp(1, "GetHelp", SSF_METHOD, &RootGetHelp, s_RootInfo);
ScriptSymbol s_RootGetAttrs(1, "GetAttrs", SSF_METHOD, &RootGetAttrs, s_RootInfo);
ScriptSymbol s_RootSetAttrs(1, "SetAttrs", SSF_METHOD, &RootSetAttrs, s_RootInfo);
ScriptSymbol s_RootGetApp(1, "GetApp", SSF_METHOD, &RootGetApp, s_RootInfo);

} // namespace

// ---- running a member

void ScriptSymbol::Call(ScriptObject* object, ScriptArgs& args, bool set) {
    // Reading and writing have separate flags, so an attribute can be read on any thread and still
    // be written on the owner thread only. Methods run with set false and follow SSF_OWNER_GET.
    const uint32_t ownerBit = set ? SSF_OWNER_SET : SSF_OWNER_GET;
    if ((m_Flags & ownerBit) && !IsScriptOwnerThread()) {
        CallRecord record{object, &args, this, set};
        // Stays false when there is no script window, so that case and a failed send share the log
        // message below.
        bool delivered = false;
        if (MsgHandle wnd = GetScriptWnd())
            SendMsg(wnd, MSG_USER, reinterpret_cast<MsgWParam>(&MarshalCall),
                    reinterpret_cast<MsgLParam>(&record), &delivered);
        if (!delivered)
            ScriptLog(SCRIPTLOG_ERROR,
                      "ERROR: '%s' must run on the owner thread, which has no script window\n",
                      m_Name                         ? m_Name
                      : GetSpecialSymbolName(Kind()) ? GetSpecialSymbolName(Kind())
                                                     : "?");
        return;
    }
    RunHandler(object, args, this, set);
}

bool CallScriptFunc(ScriptObject* object, const char* name, ScriptArgs& args) {
    ScriptSymbol* getTable = Nearest(object, SST_GetTable);
    if (!getTable) return false;
    // The lookup gets its own args, so a failed search leaves the caller's untouched. It carries
    // the same connection, which handlers can consult through GetApp.
    ScriptArgs lookup(args.GetApp(), 0);
    lookup.FindKey(0.0) = name;
    getTable->Call(object, lookup, false);
    const ScriptVal& function = lookup.FindKeyConst(-1.0);
    if (!function.IsFunction()) return false;
    ScriptSymbol* callFunction = Nearest(object, SST_CallFunction);
    if (!callFunction) return false;
    args.FindKey(0.0) = function;
    callFunction->Call(object, args, false);
    // True says that the SST_CallFunction entry ran, not that the member succeeded:
    // RootCallFunction may have set SE_UnknownSymbol in args.
    return true;
}

ScriptSymbol* ResolveCommandSymbol(ScriptObject* object, uint32_t command) {
    ScriptInfo* info = object ? object->GetScriptInfo() : nullptr;
    // Bits above the kind are masked off, so command 0x183 resolves like 0x83.
    return info ? info->FindSymbol(nullptr, command & SSF_KIND_MASK) : nullptr;
}

// ---- help

std::string AlignHelpText(const std::string& text) {
    const size_t npos = std::string::npos;
    size_t column = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t k = text.find_first_of("\n-", pos);
        if (k == npos) break;
        // The first pass finds the widest text before a dash; lines without a dash count with
        // their full length. For "AB - x" and "ABCD - y" the widths are 3 and 5, blanks included,
        // so column is 5.
        column = std::max(column, k - pos);
        if (text[k] == '-') {
            size_t newline = text.find('\n', k);
            if (newline == npos) break;
            pos = newline + 1;
        } else {
            pos = k + 1;
        }
    }
    std::string out;
    out.reserve(text.size() + 64);
    for (size_t pos = 0; pos < text.size();) {
        size_t k = text.find_first_of("\n-", pos);
        if (k == npos) break; // text after the last newline is dropped
        if (text[k] == '\n') {
            out.append(text, pos, k - pos + 1);
            pos = k + 1;
            continue;
        }
        size_t newline = text.find('\n', k);
        out.append(text, pos, k - pos);
        // The subtraction cannot wrap below zero, as the first pass measured this line too. With
        // column 5, "AB " gets 3 blanks and "ABCD " gets 1, which puts both dashes at offset 6.
        out.append(column - (k - pos) + 1, ' ');
        // Copies from the first dash on, so later dashes in the description stay as they are. A
        // last line without a newline gets one.
        out.append(text, k, newline == npos ? npos : newline - k);
        out += '\n';
        if (newline == npos) break;
        pos = newline + 1;
    }
    return out;
}

bool DoHelp(ScriptArgs& args, ScriptInfo* info, const char* name) {
    if (!info) return false;
    const bool listing = !name || !*name;
    std::string text;
    if (listing) {
        if (info->m_Name) text = info->m_Name;
        text += " Members:\n";
    }
    // The AllowRestricted hook is asked at most once per call, and only when a restricted or
    // hidden symbol turns up.
    bool allowAsked = false, allow = false;
    bool listed = false;
    // Goes from the class to its bases, so a request for one member is answered by the nearest
    // match. Unlinked() is a marker and not a class to read, hence the second test.
    for (ScriptInfo* c = info; c && c != ScriptInfo::Unlinked(); c = c->GetBase()) {
        for (ScriptSymbol* s = c->m_Symbols; s; s = s->m_Next) {
            const uint32_t kind = s->Kind();
            // Leaves out unnamed symbols and the special entries, whose kinds start at 128.
            if (!s->m_Name || kind >= 128) continue;
            if (s->m_Flags & (SSF_RESTRICTED | SSF_HIDDEN)) {
                if (!allowAsked) {
                    allow = ScriptAllowRestricted();
                    allowAsked = true;
                }
                if (!allow) continue;
            }
            if (!listing && std::strcmp(s->m_Name, name) != 0) continue;
            if (kind == SSF_CONSTANT) continue;

            std::string line = listing ? "  " : "";
            if (c->m_Name) line += c->m_Name;
            // A method Add of class List is listed as "  List:Add()", an attribute Size that can
            // be read and written as "  List.Size [RW]".
            line += kind == SSF_METHOD ? ":" : kind == SSF_ATTRIBUTE ? "." : kind == SSF_HELP ? "/" : "";
            line += s->m_Name;
            if (kind == SSF_METHOD) {
                line += "()";
            } else if (kind == SSF_ATTRIBUTE) {
                switch (s->m_Flags & (SSF_READ | SSF_WRITE)) {
                case SSF_READ:
                    line += " [R]";
                    break;
                case SSF_WRITE:
                    line += " [W]";
                    break;
                case SSF_READ | SSF_WRITE:
                    line += " [RW]";
                    break;
                default:
                    break;
                }
            }
            if (s->m_ShortHelp && *s->m_ShortHelp) {
                line += " - ";
                line += s->m_ShortHelp;
            }
            if (!listing) {
                line += "\n\n";
                if (s->m_LongHelp) line += s->m_LongHelp;
                args.ReturnString(line.c_str());
                return true;
            }
            text += line;
            text += "\n";
            listed = true;
        }
    }
    // A heading with no members under it counts as nothing found, and args stays unchanged so that
    // RootGetHelp can try another class.
    if (!listing || !listed) return false;
    args.ReturnString(AlignHelpText(text).c_str());
    return true;
}

// ---- texts

std::string ScriptObjectText(ScriptObject* object) {
    // Addresses are written as sixteen upper-case hexadecimal digits (glibc's %p differs).
    char address[17];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
    ScriptInfo* info = object ? object->GetScriptInfo() : nullptr;
    // Without a descriptor or class name the text starts with the blank; a null object gives "
    // (0x0000000000000000)".
    std::string text = info && info->m_Name ? info->m_Name : "";
    text += " (0x";
    text += address;
    text += ")";
    return text;
}
