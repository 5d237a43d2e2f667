// The wire form of ScriptVal and the packets built from it. Integers are written as they lie in
// memory (little-endian); the reader trusts nothing: every count, terminator and byte count is
// checked against the end of the packet, and nesting is limited.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/SharedText.h"
#include "script/core/TableEntry.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t kUUIDLength = 36;

void Put32(uint8_t*& cursor, uint32_t v) {
    memcpy(cursor, &v, 4);
    cursor += 4;
}

bool Get32(const uint8_t*& cursor, const uint8_t* end, uint32_t& v) {
    if (end - cursor < 4) return false;
    memcpy(&v, cursor, 4);
    cursor += 4;
    return true;
}

// Fills exactly 36 bytes with no NUL, whatever the value holds: nil or a text of another length
// becomes zeros. CalcPktSize and both readers count on that fixed width.
void PutUUID(uint8_t*& cursor, const ScriptVal& uuid) {
    const char* text = uuid.IsString() ? uuid.ToString("") : "";
    if (strlen(text) == kUUIDLength)
        memcpy(cursor, text, kUUIDLength);
    else
        memset(cursor, 0, kUUIDLength);
    cursor += kUUIDLength;
}

// The length of the text at cursor up to its NUL, which must lie before end; -1 without one.
long TextLength(const uint8_t* cursor, const uint8_t* end) {
    const void* nul = memchr(cursor, 0, static_cast<size_t>(end - cursor));
    return nul ? static_cast<const uint8_t*>(nul) - cursor : -1;
}

// Structure check of one value: the same walk as FromPkt, building nothing.
bool CheckValue(const uint8_t*& cursor, const uint8_t* end, int depth) {
    uint32_t word;
    if (!Get32(cursor, end, word)) return false;
    // The low byte is the type and the upper 24 bits carry flags, so only the low byte chooses the
    // layout. Each case must consume the same bytes as its counterpart in FromPkt, or the values
    // after it would be read from the wrong place.
    switch (word & 0xFF) {
    case SVT_Number:
    case SVT_Function:
        if (end - cursor < 8) return false;
        cursor += 8;
        return true;
    case SVT_String: {
        long n = TextLength(cursor, end);
        if (n < 0) return false;
        cursor += n + 1;
        return true;
    }
    case SVT_Boolean:
        if (end - cursor < 1) return false;
        cursor += 1;
        return true;
    case SVT_Table:
    case SVT_Args: {
        // The outermost value has depth 0. A table at the limit is refused while a number or text
        // there still passes, so the recursion, and with it the stack, stays bounded whatever the
        // packet claims.
        if (depth >= kMaxPacketDepth) return false;
        if ((word & 0xFF) == SVT_Table) {
            long n = TextLength(cursor, end);
            if (n < 0) return false;
            cursor += n + 1;
        }
        uint32_t count;
        if (!Get32(cursor, end, count)) return false;
        // Every entry takes at least two type words.
        if (count > static_cast<uint64_t>(end - cursor) / 8) return false;
        // Keys and values alternate, hence two values per entry. The count test above also keeps 2
        // * count from wrapping, since a body below 4 GiB allows fewer than 2^29 entries. With 20
        // bytes left, a count of 2 passes and 3 fails.
        for (uint32_t i = 0; i < 2 * count; ++i)
            if (!CheckValue(cursor, end, depth + 1)) return false;
        return true;
    }
    case SVT_RemoteObject:
    case SVT_LocalObject:
        if (end - cursor < 4 + static_cast<long>(kUUIDLength)) return false;
        cursor += 4 + kUUIDLength;
        return true;
    case SVT_Code:
    case SVT_MemBlock: {
        uint32_t count;
        if (!Get32(cursor, end, count)) return false;
        if (count > static_cast<uint64_t>(end - cursor)) return false;
        cursor += count;
        return true;
    }
    default: // nil and the types without data
        return true;
    }
}

} // namespace

// ---- Sizes and writing --------------------------------------------------------------------------

uint32_t ScriptVal::CalcPktSize() const {
    // Must agree byte for byte with ToPkt: CreatePkt allocates by this result, and ToPkt has no
    // end pointer to stop at. The 4-byte type word is included, so the text "abc" takes 4 + 3 + 1
    // = 8 bytes.
    switch (Type()) {
    case SVT_Nil:
        return 4;
    case SVT_Number:
    case SVT_Function:
        return 12;
    case SVT_String:
        return static_cast<uint32_t>(strlen(ToString(""))) + 5;
    case SVT_Boolean:
        return 5;
    case SVT_Table:
    case SVT_Args: {
        // Type word plus entry count; a table adds its name and a NUL even when it has no name. An
        // unnamed table holding 1 = true takes 8 + 1 + 12 + 5 = 26 bytes, an empty args value 8.
        uint32_t size = 8;
        if (Type() == SVT_Table) {
            const char* name = GetConstructor();
            size += 1 + (name ? static_cast<uint32_t>(strlen(name)) : 0);
        }
        for (const TableEntry* e = FirstEntry(); e; e = e->m_Next)
            size += e->m_Key.CalcPktSize() + e->m_Value.CalcPktSize();
        return size;
    }
    case SVT_RemoteObject:
    case SVT_LocalObject:
        return 8 + kUUIDLength;
    case SVT_Code:
        return m_Data.code.length + 8;
    case SVT_MemBlock:
        return m_Data.memory.size + 8;
    default:
        return 4;
    }
}

// Appends the value at cursor and leaves cursor just behind it, so nested values follow each other
// without gaps. The caller provides CalcPktSize bytes and keeps the value unchanged between the
// two calls; a list that grew in between would be written past the end of the buffer.
bool ScriptVal::ToPkt(RemoteApp* app, uint8_t*& cursor) const {
    Put32(cursor, m_Type & ~SVF_ReadOnly);
    switch (Type()) {
    case SVT_Number:
    case SVT_Function:
        memcpy(cursor, &m_Data.words[0], 8);
        cursor += 8;
        break;
    case SVT_String: {
        const char* text = ToString("");
        size_t n = strlen(text) + 1;
        memcpy(cursor, text, n);
        cursor += n;
        break;
    }
    case SVT_Boolean:
        *cursor++ = m_Data.boolean;
        break;
    case SVT_Table:
    case SVT_Args: {
        if (Type() == SVT_Table) {
            const char* name = GetConstructor();
            size_t n = name ? strlen(name) : 0;
            if (n) memcpy(cursor, name, n);
            cursor[n] = 0;
            cursor += n + 1;
        }
        // The number of entries is known only after the walk, so four bytes are reserved here and
        // filled in behind the loop. They may be unaligned after a name, hence the memcpy.
        uint8_t* countAt = cursor;
        cursor += 4;
        uint32_t count = 0;
        for (const TableEntry* e = FirstEntry(); e; e = e->m_Next) {
            ++count;
            e->m_Key.ToPkt(app, cursor);
            e->m_Value.ToPkt(app, cursor);
        }
        memcpy(countAt, &count, 4);
        break;
    }
    case SVT_RemoteObject: {
        const RemoteObject* remote = m_Data.remote;
        // The ID of a proxy means something only on the connection that owns it. Sent over another
        // one, the object goes out as kNoObjectID, which FromPkt turns into nil.
        Put32(cursor, remote && app && remote->m_App == app ? remote->m_ID : kNoObjectID);
        PutUUID(cursor, remote && remote->m_App ? remote->m_App->GetUUID() : ScriptVal());
        break;
    }
    case SVT_LocalObject: {
        // Writing has a side effect here: IncLocalRef is called for each local object written,
        // nested ones included, and its slot supplies the ID for the peer. Use CalcPktSize, not a
        // trial ToPkt, to learn a size.
        RemoteObject* slot = app && m_Data.object ? app->IncLocalRef(m_Data.object) : nullptr;
        Put32(cursor, slot ? slot->m_ID : kNoObjectID);
        PutUUID(cursor, GetAppUUID());
        break;
    }
    case SVT_Code:
        Put32(cursor, m_Data.code.length);
        if (m_Data.code.length) memcpy(cursor, m_Data.code.bytes, m_Data.code.length);
        cursor += m_Data.code.length;
        break;
    case SVT_MemBlock:
        Put32(cursor, m_Data.memory.size);
        if (m_Data.memory.size) memcpy(cursor, m_Data.memory.data, m_Data.memory.size);
        cursor += m_Data.memory.size;
        break;
    default:
        break;
    }
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

bool ScriptVal::FromPkt(RemoteApp* app, const uint8_t*& cursor, const uint8_t* end, int depth) {
    // The old content goes first, and a type is set only once its data has been read, so a packet
    // that ends early leaves nil. A true result does not promise a value: refused code and unknown
    // objects also come out as nil, with cursor moved past them.
    CleanUp();
    uint32_t word;
    if (!Get32(cursor, end, word)) return false;
    // A peer never sends the read-only flag; a value that arrives with it must stay writable.
    word &= ~SVF_ReadOnly;
    const uint32_t type = word & 0xFF;
    switch (type) {
    case SVT_Nil:
        return true;
    case SVT_Number:
    case SVT_Function:
        if (end - cursor < 8) return false;
        memcpy(&m_Data.words[0], cursor, 8);
        cursor += 8;
        m_Type = word;
        return true;
    case SVT_String: {
        long n = TextLength(cursor, end);
        if (n < 0) return false;
        // Always a fresh buffer: the text may begin with the marker byte, and the packet's
        // memory is never kept.
        ScriptVal text(reinterpret_cast<const char*>(cursor), static_cast<uint32_t>(n));
        cursor += n + 1;
        TakeOver(text);
        m_Type = (m_Type & 0xFF) | (word & ~0xFFu);
        return true;
    }
    case SVT_Boolean:
        if (end - cursor < 1) return false;
        m_Data.boolean = *cursor++;
        m_Type = word;
        return true;
    case SVT_Table:
    case SVT_Args: {
        if (depth >= kMaxPacketDepth) return false;
        const char* name = nullptr;
        long nameLength = 0;
        if (type == SVT_Table) {
            nameLength = TextLength(cursor, end);
            if (nameLength < 0) return false;
            name = reinterpret_cast<const char*>(cursor);
            cursor += nameLength + 1;
        }
        uint32_t count;
        if (!Get32(cursor, end, count)) return false;
        if (count > static_cast<uint64_t>(end - cursor) / 8) return false;
        Set(static_cast<ScriptValType>(type), nullptr);
        if (nameLength > 0) {
            char* buffer = SharedText::Create(name, static_cast<size_t>(nameLength));
            if (!buffer) {
                CleanUp();
                return false;
            }
            m_Data.table.constructor = m_ConstructorOwner = buffer;
        }
        TableEntry* last = nullptr;
        bool ok = true;
        for (uint32_t i = 0; i < count && ok; ++i) {
            auto* entry = new TableEntry();
            if (!entry) {
                ok = false;
                break;
            }
            // The entry is linked in before its key and value are read. If either fails, the
            // half-filled entry is already part of the list and CleanUp can reach it with the
            // rest.
            if (last)
                last->m_Next = entry;
            else if (type == SVT_Table)
                m_Data.table.first = entry;
            else
                m_Data.args.first = entry;
            last = entry;
            if (type == SVT_Table) m_Data.table.last = entry;
            ok = entry->m_Key.FromPkt(app, cursor, end, depth + 1) &&
                 entry->m_Value.FromPkt(app, cursor, end, depth + 1);
        }
        if (!ok) {
            CleanUp();
            return false;
        }
        m_Type = type | (word & ~0xFFu);
        return true;
    }
    case SVT_RemoteObject: {
        // An object of ours that we handed to this connection comes back as the local object.
        uint32_t id;
        if (!Get32(cursor, end, id) || end - cursor < static_cast<long>(kUUIDLength)) return false;
        cursor += kUUIDLength;
        // The UUID is skipped unread. kNoObjectID, an ID this connection does not know and a slot
        // without an object all leave nil but still return true, so one lost object does not cost
        // the rest of the packet.
        RemoteObject* slot = app && id != kNoObjectID ? app->FindLocalObject(id) : nullptr;
        if (slot && slot->m_Object) {
            m_Data.object = slot->m_Object;
            m_Type = SVT_LocalObject | (word & ~0xFFu);
        }
        return true;
    }
    case SVT_LocalObject: {
        // The peer's object: a proxy on this connection, whose count the value takes over.
        uint32_t id;
        if (!Get32(cursor, end, id) || end - cursor < static_cast<long>(kUUIDLength)) return false;
        cursor += kUUIDLength;
        if (!app || id == kNoObjectID) return true;
        RemoteObject* proxy = app->IncRemoteRef(id);
        if (!proxy) return true;
        // A connection that leads back to this process: the proxy also knows the object.
        if (!proxy->m_Object && app->GetUUID() == GetAppUUID() && !GetAppUUID().IsNil())
            proxy->m_Object = RemoteApp::GetObjectPtr(id);
        m_Data.remote = proxy;
        m_Type = SVT_RemoteObject | (word & ~0xFFu);
        return true;
    }
    case SVT_Code:
    case SVT_MemBlock: {
        uint32_t count;
        if (!Get32(cursor, end, count) || count > static_cast<uint64_t>(end - cursor)) return false;
        const uint8_t* bytes = cursor;
        // The cursor passes the bytes before the decision about code, so that a refused block is
        // skipped as a whole and the next value starts where it should.
        cursor += count;
        if (type == SVT_Code) {
            // Code runs when it reaches Lua, so it is only taken from peers we trust with it.
            if (!app || !app->AcceptsCode()) return true;
            ScriptVal code(bytes, count, 0);
            TakeOver(code);
        } else {
            ScriptVal block(MemBlock{const_cast<uint8_t*>(bytes), count});
            TakeOver(block);
        }
        m_Type = (m_Type & 0xFF) | (word & ~0xFFu);
        return true;
    }
    default:
        m_Type = word;
        return true;
    }
}

// ---- Packets ----------------------------------------------------------------------------------

Packet* CreatePkt(uint32_t type, RemoteApp* app, const ScriptVal* value1, const ScriptVal* value2) {
    static const ScriptVal& none = *new ScriptVal; // never destroyed: threads may still send at exit
    const ScriptVal& v1 = value1 ? *value1 : none;
    const ScriptVal& v2 = value2 ? *value2 : none;
    // Summed in 64 bits so the total can be compared with the 32-bit limit before it is narrowed.
    // A missing value is sent as nil, so with both absent the packet is the header plus 8 bytes.
    const uint64_t size = uint64_t(kPacketHeaderSize) + v1.CalcPktSize() + v2.CalcPktSize();
    if (size > 0xFFFFFFFFu) return nullptr;
    auto* packet = static_cast<Packet*>(malloc(size));
    if (!packet) return nullptr;
    // Clears the header fields that callers may fill in later; zeros in reserved mean that no
    // descriptor is attached. The body is not cleared, because the two ToPkt calls write it.
    memset(packet, 0, kPacketHeaderSize);
    packet->size = static_cast<uint32_t>(size);
    packet->type = static_cast<int32_t>(type);
    uint8_t* cursor = reinterpret_cast<uint8_t*>(packet) + kPacketHeaderSize;
    v1.ToPkt(app, cursor);
    v2.ToPkt(app, cursor);
    return packet;
}

Packet* CreateReply(uint32_t serial, RemoteApp* app, const ScriptVal* value1, const ScriptVal* value2) {
    Packet* packet = CreatePkt(static_cast<uint32_t>(PKT_Reply), app, value1, value2);
    if (packet) packet->serial = serial;
    return packet;
}

Packet* CreateReply(const Packet* request, RemoteApp* app, const ScriptVal* value1, const ScriptVal* value2) {
    return CreateReply(request ? request->serial : 0, app, value1, value2);
}

namespace {
constexpr uint32_t kDescriptorMark = 0x44465344u; // "DSFD"
}

// Takes over fd in every case: without a packet it is closed at once, and a descriptor attached
// earlier is closed before the new one is stored. A negative fd just removes the old one.
void AttachPktDescriptor(Packet* packet, int fd) {
    if (!packet) {
        if (fd >= 0) close(fd);
        return;
    }
    int old = TakePktDescriptor(packet);
    if (old >= 0) close(old);
    if (fd < 0) return;
    // The mark is what says a descriptor is present. The number alone could not, since 0 is a
    // valid descriptor and also what a cleared header holds.
    memcpy(packet->reserved, &kDescriptorMark, 4);
    memcpy(packet->reserved + 4, &fd, 4);
}

// Moves ownership to the caller, who must close the result. The bytes are wiped, so a second call
// returns -1 and FreePkt will not close the descriptor again.
int TakePktDescriptor(Packet* packet) {
    if (!packet) return -1;
    uint32_t mark;
    memcpy(&mark, packet->reserved, 4);
    if (mark != kDescriptorMark) return -1;
    int fd;
    memcpy(&fd, packet->reserved + 4, 4);
    memset(packet->reserved, 0, sizeof packet->reserved);
    return fd;
}

void ClearPktDescriptor(Packet* packet) {
    if (packet) memset(packet->reserved, 0, sizeof packet->reserved);
}

// Packets come from malloc, so they must end here and not in delete. A descriptor nobody took is
// closed too; null is fine, since TakePktDescriptor answers -1 and free ignores it.
void FreePkt(Packet* packet) {
    int fd = TakePktDescriptor(packet);
    if (fd >= 0) close(fd);
    free(packet);
}

bool CheckPktValues(const uint8_t* data, uint32_t size, int count) {
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    for (int i = 0; i < count; ++i)
        if (!CheckValue(cursor, end, 0)) return false;
    return true;
}

// The caller must hold packet->size bytes in memory. The size test comes first because the
// subtraction below would wrap for a smaller packet. Two values are expected, as CreatePkt writes
// two even when none are given.
bool CheckPktBody(const Packet* packet) {
    if (!packet || packet->size < kPacketHeaderSize) return false;
    return CheckPktValues(reinterpret_cast<const uint8_t*>(packet) + kPacketHeaderSize,
                          packet->size - kPacketHeaderSize, 2);
}

Packet* ScriptVal::ToPacket(RemoteObject* target, int command, const ScriptVal* value1,
                            const ScriptVal* value2) {
    return ToPacket(target ? target->m_App : nullptr, target ? target->m_ID : 0, command, value1, value2);
}

Packet* ScriptVal::ToPacket(RemoteApp* app, uint32_t object, int command, const ScriptVal* value1,
                            const ScriptVal* value2) {
    Packet* packet = CreatePkt(PKT_Command, app, value1, value2);
    if (packet) {
        packet->command = static_cast<uint32_t>(command);
        packet->object = object;
    }
    return packet;
}

// Return values sit under the negative keys -1 to -n and are copied to a plain table under the
// same keys; other entries of args are not sent. The second value is always a table, empty when
// args is null or not an args value.
Packet* ScriptVal::ToReply(RemoteApp* app, uint32_t serial, const ScriptVal* value1, ScriptVal* args) {
    ScriptVal table(SVT_Table);
    if (args) {
        uint32_t n = args->IsArgs() ? static_cast<ScriptArgs*>(args)->GetReturnCount() : 0;
        // The index is converted to double before the sign changes: negating the unsigned 1 would
        // give 4294967295 instead of -1.
        for (uint32_t i = 1; i <= n; ++i)
            table.FindKey(-static_cast<double>(i)) = args->FindKey(-static_cast<double>(i));
    }
    return CreateReply(serial, app, value1, &table);
}

Packet* ScriptVal::ToReply(RemoteObject* target, const Packet* request, const ScriptVal* value1,
                           ScriptVal* args) {
    return ToReply(target ? target->m_App : nullptr, request ? request->serial : 0, value1, args);
}

bool ScriptVal::FromPacket(RemoteApp* app, const Packet* packet, ScriptVal* value1, ScriptVal* value2) {
    // Scratch values stand in for outputs the caller does not want, because the first value has to
    // be read to find where the second starts.
    ScriptVal scratch1, scratch2;
    ScriptVal& v1 = value1 ? *value1 : scratch1;
    ScriptVal& v2 = value2 ? *value2 : scratch2;
    // An args target keeps its reply serial across the read.
    const bool keepSerial = v2.IsArgs();
    const uint32_t serial = keepSerial ? v2.m_Data.args.serial : 0;
    v1.CleanUp();
    v2.CleanUp();
    if (!packet || packet->size < kPacketHeaderSize) return false;
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(packet) + kPacketHeaderSize;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(packet) + packet->size;
    bool ok = v1.FromPkt(app, cursor, end) && v2.FromPkt(app, cursor, end);
    // Both outputs are emptied on any failure, so the caller never sees the first value of a
    // packet whose second was bad.
    if (!ok) {
        v1.CleanUp();
        v2.CleanUp();
    }
    if (keepSerial && v2.IsArgs()) v2.m_Data.args.serial = serial;
    return ok;
}

bool ScriptVal::FromPacket(RemoteObject* target, const Packet* packet, ScriptVal* value1, ScriptVal* value2) {
    return FromPacket(target ? target->m_App : nullptr, packet, value1, value2);
}
