#pragma once
// Packet: the unit of every exchange between two scripting processes. A 32-byte little-endian
// header followed by exactly two values in the wire form of ScriptVal (ScriptVal::ToPkt and
// FromPkt). A packet is one block of the C heap: whoever holds it releases it with FreePkt.
//
// Received packets are untrusted: CheckPktBody walks a body without building anything and tells
// whether both values lie well-formed inside the announced size.
#include "script/ScriptApi.h"

#include <cstdint>

class RemoteApp;
class ScriptVal;

struct Packet {
    uint32_t size;    // total length in bytes, header included
    int32_t type;     // PacketType
    uint32_t command; // symbol id or special symbol id of a command; 0 otherwise
    uint32_t object;  // id of the target object in the receiver's reference table
    uint32_t serial;  // serial of a request; a reply carries the serial it answers
    uint8_t reserved[12];
};
static_assert(sizeof(Packet) == 32, "the packet header is 32 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packets are written as they lie in memory");

enum PacketType : int32_t {
    PKT_Reply = -1,
    PKT_Command = 1,
    PKT_IncRef = 2,
    PKT_DecRef = 3,
    PKT_NoMoreRefs = 4,
    PKT_GetObjectInfo = 5,
};

constexpr uint32_t kPacketHeaderSize = 32;
// Deepest nesting of tables and args that a received value may have.
constexpr int kMaxPacketDepth = 256;
// Object id written for an object that the receiver cannot resolve.
constexpr uint32_t kNoObjectID = 0xFFFFFFFFu;

// Builds a packet for app (needed to write object values; may be null) with the two values
// (null: written as nil). Command, object and serial are 0. Null when the heap has no room.
ORVEL_API Packet* CreatePkt(uint32_t type, RemoteApp* app, const ScriptVal* value1, const ScriptVal* value2);
// A PKT_Reply for the serial, or for the serial of the request.
ORVEL_API Packet* CreateReply(uint32_t serial, RemoteApp* app, const ScriptVal* value1,
                              const ScriptVal* value2);
ORVEL_API Packet* CreateReply(const Packet* request, RemoteApp* app, const ScriptVal* value1,
                              const ScriptVal* value2);
// Releases a packet (null allowed), closing a descriptor attached to it.
ORVEL_API void FreePkt(Packet* packet);

// A packet may carry one open descriptor in memory (never on the wire: the reserved bytes hold
// it until the packet is written, and are cleared on every packet received). On a Unix-socket
// connection it travels with the packet's first bytes (SCM_RIGHTS). The packet owns it.
// Attaching replaces (and closes) a descriptor attached before; fd < 0 only detaches.
ORVEL_API void AttachPktDescriptor(Packet* packet, int fd);
// Detaches the packet's descriptor and hands it to the caller; -1 when it carries none.
ORVEL_API int TakePktDescriptor(Packet* packet);
// Clears the reserved bytes of a packet that came from a peer (no descriptor attached).
ORVEL_API void ClearPktDescriptor(Packet* packet);

// True when the body of packet (packet->size bytes in all) holds two well-formed values: every
// count, terminator and byte count inside the packet, nesting at most kMaxPacketDepth.
ORVEL_API bool CheckPktBody(const Packet* packet);
// The same for a buffer of values: `count` values from data, within size bytes.
ORVEL_API bool CheckPktValues(const uint8_t* data, uint32_t size, int count);
