// Execution of a peer's command and no-more-references packets, on the owner thread (or on the
// connection thread of a process without a script window), and their answers.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCommands.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

#include <cstring>
#include <unistd.h>

namespace {
// The descriptor that came with the command being run on this thread (-1: none).
thread_local int t_CommandFd = -1;
// The connection whose command runs on this thread (null: none).
thread_local RemoteApp* t_ServedConnection = nullptr;

// Names the connection while its command's handler runs; a handler that serves another
// connection meanwhile (a nested message loop) gets it back afterwards.
struct ServingScope {
    explicit ServingScope(RemoteApp* app) : m_Saved(t_ServedConnection) { t_ServedConnection = app; }
    ~ServingScope() { t_ServedConnection = m_Saved; }
    RemoteApp* m_Saved;
};

// Offers a command's descriptor to its handler while it runs; closes it when unclaimed.
struct CommandDescriptor {
    explicit CommandDescriptor(Packet* packet) : m_Saved(t_CommandFd) {
        t_CommandFd = TakePktDescriptor(packet);
    }
    ~CommandDescriptor() {
        if (t_CommandFd >= 0) close(t_CommandFd);
        t_CommandFd = m_Saved;
    }
    int m_Saved;
};
// A peer that has not logged in may only call "__Login" of the application object.
bool IsLoginCommand(const Packet* packet) {
    return (packet->command & SSF_KIND_MASK) == SST_CallMemberFunction && packet->object == 1;
}
bool IsLoginCall(ScriptArgs& args) {
    const ScriptVal& name = args.FindKeyConst(0.0);
    return name.IsString() && strcmp(name.ToString(), "__Login") == 0;
}
} // namespace

RemoteApp* ServedConnection() {
    return t_ServedConnection;
}

int TakeCommandDescriptor() {
    int fd = t_CommandFd;
    t_CommandFd = -1;
    return fd;
}

void RemoteApp::ExecutePacket(Packet* packet, Packet** held) {
    if (!packet) return;
    auto send = [&](Packet* reply) {
        if (held)
            *held = reply;
        else
            SendPkt(reply);
    };
    ScriptVal error(SVT_Table);
    auto answer = [&](ScriptError number, const char* text) {
        if (number != SE_None) error.SetError(number, text);
        send(CreateReply(packet, this, nullptr, &error));
    };
    if (!g_ScriptConfig) return answer(SE_NotInitialized, nullptr);
    if (IsLoginRequired() && (packet->type != PKT_Command || !IsLoginCommand(packet)))
        return answer(SE_NotLoggedIn, nullptr);

    switch (packet->type) {
    case PKT_Command: {
        if (packet->command == 0 || packet->object == 0)
            return answer(SE_Unknown, "No object/symbol id specified.");
        // Hold the object across the call: a PKT_DecRef on the connection thread must not free
        // it under the handler.
        ScriptObject* object = nullptr;
        {
            std::scoped_lock lock(m_Lock);
            RemoteObject* slot = FindLocalObject(packet->object);
            object = slot ? slot->m_Object : nullptr;
            if (object && !object->GetScriptInfo()) object = nullptr;
            if (object) object->IncRef();
        }
        if (!object) return answer(SE_InvalidRemoteObject, nullptr);
        auto* args = new ScriptArgs(nullptr, packet->serial);
        ScriptVal::FromPacket(this, packet, nullptr, args);
        if (!args->IsArgs()) { // a peer sent something else as the arguments
            delete args;
            args = new ScriptArgs(nullptr, packet->serial);
        }
        // The deferred flag is ours to set; from a peer it would silence the answer.
        args->ClearFlags(SVF_Deferred);
        args->SetApp(this);
        if (IsLoginRequired() && !IsLoginCall(*args)) {
            delete args;
            object->DecRef();
            return answer(SE_NotLoggedIn, nullptr);
        }
        ScriptSymbol* symbol = ResolveCommandSymbol(object, packet->command);
        if (!symbol || !symbol->m_Handler) {
            delete args;
            object->DecRef();
            return answer(SE_UnknownSymbol, nullptr);
        }
        {
            CommandDescriptor descriptor(packet);
            ServingScope served(this);
            symbol->m_Handler(symbol->m_Owner->FromObj(object), *args, symbol, false);
        }
        // The answer is written while the object is still held (an object among the results is
        // counted for the peer as it is written), but queued only once the hold and the args
        // are let go: as soon as the answer is out, the caller may destroy the object, so
        // nothing of this command may touch it after that.
        Packet* reply = nullptr;
        if (!args->IsDeferred()) {
            ScriptVal returns = args->GetReturns();
            reply = CreateReply(packet->serial, this, nullptr, &returns);
            if (!reply) reply = CreateReply(packet, this, nullptr, &error);
        }
        delete args;
        object->DecRef();
        if (reply) send(reply);
        return;
    }
    case PKT_NoMoreRefs: {
        RemoteObject* slot = FindLocalObject(packet->object);
        if (!slot) return answer(SE_InvalidObject, "Cannot find object for PKT_NoMoreRefs.");
        std::scoped_lock lock(m_Lock);
        const uint32_t id = slot->m_ID;
        for (int32_t n = slot->m_Count; n > 0 && slot->m_ID == id; --n)
            slot->DecRef();
        send(CreateReply(packet, this, nullptr, nullptr));
        return;
    }
    default:
        return answer(SE_UnknownPacket, nullptr);
    }
}
