// Member calls and key access on values: local objects and tables here; remote objects go
// through the connection layer's command sender.
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCall.h"
#include "script/core/ScriptObject.h"

#include <atomic>

namespace {
std::atomic<ScriptRemoteCommander> s_RemoteCommander{nullptr};

// Sends a command to the object a remote object value refers to and returns the first result;
// nil when no sender is installed or no reply came.
ScriptVal RemoteCommand(const ScriptVal& target, uint32_t command, ScriptArgs& args) {
    ScriptRemoteCommander commander = s_RemoteCommander.load();
    RemoteObject* remote = target.ToRemoteObject();
    if (!commander || !remote) return ScriptVal();
    ScriptVal reply = commander(remote, command, args);
    if (!reply.IsTable() && !reply.IsArgs()) return ScriptVal();
    return ScriptVal(reply.FindKeyConst(-1.0));
}
} // namespace

void SetScriptRemoteCommander(ScriptRemoteCommander commander) {
    s_RemoteCommander = commander;
}

ScriptVal ScriptVal::CallMember(const char* name) {
    return CallMemberRefs(name, {});
}

ScriptVal ScriptVal::CallMemberRefs(const char* name, std::initializer_list<const ScriptVal*> arguments) {
    ScriptArgs list;
    double key = 1;
    for (const ScriptVal* argument : arguments)
        list.FindKey(key++) = *argument; // copies drop the read-only flag
    return CallMemberA(name, list);
}

ScriptVal ScriptVal::CallMemberA(const char* name, ScriptArgs& args) {
    switch (Type()) {
    case SVT_RemoteObject:
        if (args.IsTable() || args.IsArgs())
            args.FindKey(0.0) = name;
        else if (args.IsRemoteObject())
            args.SetKey(0.0, ScriptVal(name));
        return RemoteCommand(*this, SST_CallMemberFunction, args);
    case SVT_LocalObject: {
        ScriptObject* object = m_Data.object;
        ScriptInfo* info = object ? object->GetScriptInfo() : nullptr;
        ScriptSymbol* method = info && name ? info->FindSymbol(name, SSF_METHOD) : nullptr;
        if (!method) return ScriptVal();
        // The call's own list: a copy of args bound to the same connection; args stays as it is.
        // Key 0 names the member unless the caller put something there, as on the wire and in
        // the Lua binding, so that a method counts its arguments (NumArgs) alike on every path.
        ScriptArgs list;
        static_cast<ScriptVal&>(list) = static_cast<const ScriptVal&>(args);
        list.SetApp(args.GetApp());
        if ((list.IsTable() || list.IsArgs()) && !list.Exists(ScriptVal(0.0))) list.FindKey(0.0) = name;
        method->Call(object, list, false);
        return ScriptVal(list.FindKeyConst(-1.0));
    }
    default:
        return ScriptVal();
    }
}

ScriptVal ScriptVal::GetKey(const char* key) {
    if (IsTable() || IsArgs()) return ScriptVal(FindKey(key));
    if (IsRemoteObject()) {
        ScriptArgs args;
        args.FindKey(0.0) = key;
        return RemoteCommand(*this, SST_GetTable, args);
    }
    return ScriptVal();
}

ScriptVal ScriptVal::GetKey(double key) {
    if (IsTable() || IsArgs()) return ScriptVal(FindKey(key));
    if (IsRemoteObject()) {
        ScriptArgs args;
        args.FindKey(0.0) = key;
        return RemoteCommand(*this, SST_GetTable, args);
    }
    return ScriptVal();
}

void ScriptVal::SetKey(const char* key, const ScriptVal& value) {
    if (IsTable() || IsArgs()) {
        FindKey(key) = value;
    } else if (IsRemoteObject()) {
        ScriptArgs args;
        args.FindKey(0.0) = key;
        args.FindKey(1.0) = value;
        RemoteCommand(*this, SST_SetTable, args);
    }
}

void ScriptVal::SetKey(double key, const ScriptVal& value) {
    if (IsTable() || IsArgs()) {
        FindKey(key) = value;
    } else if (IsRemoteObject()) {
        ScriptArgs args;
        args.FindKey(0.0) = key;
        args.FindKey(1.0) = value;
        RemoteCommand(*this, SST_SetTable, args);
    }
}
