/*
 * Builds the argument value of a remote call, gathers the return values a handler adds to it, and
 * hands them to a process-wide reply sender. Return values share the entry list with the call's
 * own entries but sit under negative keys, so the Return family fills -1, -2 and so on, and
 * GetReturns later copies that range into a table for SendReply. A sender has to be installed
 * through SetScriptReplySender before a reply can go out. DeferReply moves the call into a heap
 * object so that it can be answered later.
 */
#include "script/core/ScriptArgs.h"

#include "script/core/RemoteApp.h"
#include "script/core/ScriptLog.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<ScriptReplySender> s_ReplySender{nullptr};

bool IsTableOrArgs(const ScriptVal& v) {
    return v.IsTable() || v.IsArgs();
}
} // namespace

std::string ScriptErrorText(int number) {
    static const char* const texts[] = {"",
                                        "Unknown Error",
                                        "Invalid arguments.",
                                        "Unsupported operation.",
                                        "Not logged in.",
                                        "Unknown Packet type.",
                                        "Invalid object.",
                                        "Scripting not initialized.",
                                        "Invalid index.",
                                        "Unknown Symbol.",
                                        "Invalid RemoteObject."};
    // The bound must match the table's eleven entries, so a new text needs a higher limit. Number
    // 6 gives "Invalid object.", while 11 falls through to "Unknown error number 11."
    if (number >= 0 && number <= 10) return texts[number];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Unknown error number %d.", number);
    return buffer;
}

void SetScriptReplySender(ScriptReplySender sender) {
    s_ReplySender = sender;
}

// ---- ScriptArgs

ScriptArgs::ScriptArgs(RemoteApp* app, unsigned long serial) {
    Set(SVT_Args, nullptr);
    // The serial is kept in 32 bits; where unsigned long is wider, the upper bits are dropped.
    m_Data.args.serial = static_cast<uint32_t>(serial);
    m_Data.args.returns = 0;
    SetApp(app);
}

ScriptArgs::ScriptArgs(const ScriptArgs& other) : ScriptVal(static_cast<const ScriptVal&>(other)) {}

ScriptArgs& ScriptArgs::operator=(const ScriptArgs& other) {
    ScriptVal::operator=(static_cast<const ScriptVal&>(other));
    return *this;
}

ScriptArgs::~ScriptArgs() = default;

int ScriptArgs::NumArgs() const {
    // The subtracted key is the member name a received call keeps under key 0.
    return NumKeys() - 1;
}

uint32_t ScriptArgs::GetSerial() const {
    return IsArgs() ? m_Data.args.serial : 0;
}

uint32_t ScriptArgs::GetReturnCount() const {
    return IsArgs() ? m_Data.args.returns : 0;
}

ScriptVal ScriptArgs::GetReturns() const {
    ScriptVal returns(SVT_Table);
    if (!IsArgs()) return returns;
    for (int i = 1; i <= m_Data.args.returns; ++i)
        returns.FindKey(static_cast<double>(-i)) = FindKeyConst(static_cast<double>(-i));
    return returns;
}

bool ScriptArgs::SendReply() {
    if (!IsArgs()) return false;
    ScriptVal returns = GetReturns();
    RemoteApp* app = m_Data.args.app;
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // replaces the sender in between.
    ScriptReplySender sender = s_ReplySender.load();
    if (!app || !sender) return false;
    return sender(app, m_Data.args.serial, returns);
}

ScriptArgs* ScriptArgs::DeferReply() {
    // Serial 0 is refused here, although SendReply itself does not check it.
    if (!IsArgs() || !m_Data.args.app || m_Data.args.serial == 0) return nullptr;
    // The caller owns the returned object and must delete it.
    auto* detached = new ScriptArgs(m_Data.args.app, m_Data.args.serial);
    // Move the call: type word, counter and the whole entry list; the connection use stays
    // with each value (the new one took its own).
    detached->m_Type = m_Type;
    detached->m_Data.args.returns = m_Data.args.returns;
    detached->m_Data.args.first = m_Data.args.first;
    // Ownership of the entries has passed to the detached call; keeping the pointer would leave
    // two values holding one list.
    m_Data.args.first = nullptr;
    SetFlags(SVF_Deferred);
    return detached;
}

// ---- ScriptVal: the Return family and errors

void ScriptVal::Return(const ScriptVal& value) {
    if (IsArgs()) {
        // The counter is 8 bits: wrapping would store the 256th value under key 0, where a
        // received call keeps its member name. Further values are dropped.
        if (m_Data.args.returns == 255) {
            ScriptLog(SCRIPTLOG_WARNING, "WARNING: more than 255 return values, value dropped\n");
            return;
        }
        // Incremented before use, so the first value gets key -1 and the counter equals the last
        // key's magnitude, which GetReturns relies on.
        int k = ++m_Data.args.returns;
        FindKey(static_cast<double>(-k)) = value;
    } else if (IsTable()) {
        // A table keeps no counter: the value goes under the first free key -1, -2, ...
        int k = 1;
        // Gaps are filled first: with -1, -2 and -4 present, the next value goes under -3.
        while (Exists(ScriptVal(static_cast<double>(-k))))
            ++k;
        FindKey(static_cast<double>(-k)) = value;
    }
}

void ScriptVal::ReturnNil() {
    Return(ScriptVal());
}
void ScriptVal::ReturnNumber(double number) {
    Return(ScriptVal(number));
}
void ScriptVal::ReturnString(const char* text) {
    Return(ScriptVal(text));
}
void ScriptVal::ReturnMemBlock(const MemBlock& block) {
    Return(ScriptVal(block));
}

void ScriptVal::ReturnCode(const void* code, unsigned long length, unsigned long args) {
    Return(ScriptVal(code, static_cast<uint32_t>(length), static_cast<uint32_t>(args)));
}

void ScriptVal::ReturnBoolean(bool b) {
    Return(ScriptVal(b));
}

void ScriptVal::ReturnFunction(ScriptSymbol* symbol) {
    ScriptVal function;
    uint64_t handle = reinterpret_cast<uintptr_t>(symbol);
    function.Set(SVT_Function, &handle);
    Return(function);
}

void ScriptVal::ReturnObject(ScriptObject* object) {
    Return(ScriptVal(object));
}

void ScriptVal::SetError(ScriptError number, const char* text) {
    if (!IsTableOrArgs(*this)) return;
    // Declared outside the block because text may point into its buffer until ErrorString is
    // stored.
    std::string fallback;
    if (!text && number != SE_None) {
        fallback = ScriptErrorText(number);
        text = fallback.c_str();
    }
    FindKey("Error") = static_cast<double>(number);
    if (text) FindKey("ErrorString") = text;
}
