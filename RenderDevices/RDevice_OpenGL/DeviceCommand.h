#pragma once
// One command of the OpenGL device and the per-thread record that runs it.
//
// A caller fills a DeviceCommand on its own stack (zero-filled), names an opcode and up to ten
// argument slots, and hands it to SubmitCommand, which numbers it and runs it on the calling
// thread before returning. The device never frees a command.

#include <cstdint>
#include <cstring>
#include <vector>

struct SDL_Window;
class RDevice_OpenGL;

// The native window a device draws into (an SDL window created with SDL_WINDOW_OPENGL).
using NativeWindow = SDL_Window*;
// A GL context as the platform layer hands it out.
using GLContextHandle = void*;

// Opcodes of the device's command API.
enum DeviceOpcode : uint32_t {
    OP_ATTACH = 1,
    OP_EXIT = 2,
    OP_SET_VSYNC = 4,
    OP_CLEAR = 5,
    OP_BLEND = 6,
    OP_CREATE_TEXTURE = 7,
    OP_FREE_TEXTURE = 8,
    OP_DRAW_BATCH = 9,
    OP_DRAW_FULL_TARGET = 10,
    OP_BEGIN_TARGET = 11,
    OP_END_TARGET = 12,
    OP_FILL_TEXTURE = 13,
    OP_COPY_TEXTURE = 14,
    OP_TEXTURE_WIDTH = 15,
    OP_TEXTURE_HEIGHT = 16,
    OP_WRITE_START = 17,
    OP_WRITE_END = 18,
    OP_TEXTURE_INFO = 19,
    OP_SET_LINE_COLOR = 20,
    OP_LINE = 21,
    OP_RECT = 22,
    OP_SET_LINE_STIPPLE = 23,
    OP_SET_LINE_BLEND = 24,
    OP_SET_FONT = 25,
    OP_SET_TEXT_COLOR = 26,
    OP_SET_VIEW_RECT = 27,
    OP_TEXT_DRAW = 28,
    OP_LOAD_FONT = 29,
    OP_CREATE_SURFACE = 30,
    OP_RELEASE_SURFACE = 31,
    OP_PUSH_SURFACE = 32,
    OP_BEGIN_SURFACE = 33,
    OP_POP_SURFACE = 34,
    OP_SWAP_BUFFERS = 35,
    OP_SET_DRAW_BUFFER = 36,
    OP_CREATE_SHADER = 37,
    OP_FREE_SHADER = 38,
    OP_SET_FLOAT = 39,
    OP_SET_FLOAT4 = 40,
    OP_SET_SCISSOR = 41,
};

// One entry of a thread's context stack: the drawable and GL context to make current, and the
// framebuffer to bind in that context (0 for windows, a framebuffer object for render targets;
// framebuffer objects are not shared between contexts, so each belongs to this entry's context).
struct ContextEntry {
    NativeWindow drawable = nullptr;
    GLContextHandle context = nullptr;
    uint32_t framebuffer = 0;

    bool operator==(const ContextEntry&) const = default;
};

// The viewport, matrices and clip that beginning a render target replaced in its GL context
// (render targets share their thread's context, unlike the windows of that context): given back
// when the target ends. depth is the size of the thread's stack with the target entry on it.
struct SavedView {
    int32_t viewport[4] = {};
    float projection[16] = {};
    float modelView[16] = {};
    // The scissor rectangle as GL holds it (pixels of the drawable or target drawn into), and
    // whether it was on.
    int32_t scissorBox[4] = {};
    bool scissorOn = false;
    size_t depth = 0;
};

// One per thread that ever submitted a command. Records live until the process ends; a record
// whose thread has ended is marked so and never matches again (thread ids are reused).
struct ThreadContext {
    uint64_t threadId = 0;
    // Top entry: what this thread renders with. Window surfaces and render targets push and pop.
    std::vector<ContextEntry> stack;

    // The device whose primary context this thread's GL work shares objects with (null until the
    // thread first submits to an attached device, and again after that device exits).
    RDevice_OpenGL* device = nullptr;
    // The context made for this thread (null for the attaching thread, which uses the device's).
    GLContextHandle ownContext = nullptr;
    // The hidden window lent to this thread's own context.
    NativeWindow ownDrawable = nullptr;
    // Set when no context could be made for `device`: this thread's commands to it are dropped.
    bool contextFailed = false;
    // Framebuffer objects to delete the next time their context is current on this thread.
    std::vector<std::pair<GLContextHandle, uint32_t>> pendingFramebuffers;
    // One per render target begun on this thread and not yet ended.
    std::vector<SavedView> targetViews;
    bool ended = false;
};

struct DeviceCommand {
    int64_t sequence = 0;
    uint32_t opcode = 0;
    uint32_t argumentCount = 0;
    // Each slot holds a pointer, a 32-bit integer or float (bit pattern) in its low 32 bits, or
    // a byte in its lowest byte.
    uint64_t arguments[10] = {};
    ThreadContext* threadContext = nullptr;
    uint8_t resultExpected = 0;
    uint64_t result = 0;

    void SetPointer(int slot, const void* p) {
        arguments[slot] = reinterpret_cast<uintptr_t>(p);
        Use(slot);
    }
    void SetInt(int slot, int32_t v) {
        arguments[slot] = static_cast<uint32_t>(v);
        Use(slot);
    }
    void SetUInt(int slot, uint32_t v) {
        arguments[slot] = v;
        Use(slot);
    }
    void SetFloat(int slot, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        arguments[slot] = bits;
        Use(slot);
    }
    void SetByte(int slot, uint8_t v) {
        arguments[slot] = v;
        Use(slot);
    }

    void* Pointer(int slot) const { return reinterpret_cast<void*>(static_cast<uintptr_t>(arguments[slot])); }
    int32_t Int(int slot) const { return static_cast<int32_t>(static_cast<uint32_t>(arguments[slot])); }
    uint32_t UInt(int slot) const { return static_cast<uint32_t>(arguments[slot]); }
    float Float(int slot) const {
        uint32_t bits = static_cast<uint32_t>(arguments[slot]);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint8_t Byte(int slot) const { return static_cast<uint8_t>(arguments[slot]); }

private:
    void Use(int slot) {
        if (argumentCount < static_cast<uint32_t>(slot + 1)) argumentCount = slot + 1;
    }
};
