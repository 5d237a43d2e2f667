// The interpreter: runs the oldest queued command on the GL context of the thread that
// submitted it.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"

// Runs at most one command per call and returns 0 on every path; a command's answer goes into
// c->result. The command record itself is not freed here, only the heap copies that two of the
// opcodes carry.
int RDevice_OpenGL::Execute() {
    DeviceCommand* c;
    {
        // The lock covers just the removal from the queue, so GL work never runs while
        // queueDrainLock is held.
        std::scoped_lock drain(queueDrainLock);
        if (queue.empty()) return 0;
        c = queue.front();
        queue.erase(queue.begin());
    }
    ThreadContext* tc = c->threadContext;
    // A thread whose GL context could not be made (MakeThreadContext logged why) has nothing of its
    // own current: a GL call there jumps through the driver's empty dispatch. Its commands are
    // dropped, and what they own is freed; results stay 0.
    if (tc->contextFailed && tc->device == this && c->opcode != OP_ATTACH && c->opcode != OP_EXIT) {
        DropCommand(c);
        return 0;
    }
    // The record comes from the command and names the submitting thread's own stack. An empty
    // stack means no pair to bind, so the enable state is deselected instead.
    if (!tc->stack.empty())
        MakeCurrentCached(tc, nullptr);
    else
        SelectEnableState(nullptr);
    // This has to follow the context selection: framebuffer objects are not shared between
    // contexts, so the same name in another context would mean a different object.
    DeletePendingFramebuffers(tc);

    // A null key, or a key with a null name, clears the font: the flag goes false, the name empty
    // and the size 0. The opcode has no case in the switch below and ends in default.
    if (c->opcode == OP_SET_FONT) {
        auto* key = static_cast<const FontKey*>(c->Pointer(0));
        hasCurrentFont = key && key->name;
        currentFontName = hasCurrentFont ? key->name : "";
        currentFontSize = hasCurrentFont ? key->size : 0;
    }

    switch (c->opcode) {
    case OP_ATTACH: {
        // Init comes first because it fills deviceDrawable and deviceContext, which the pair below
        // is built from.
        Init(tc, static_cast<NativeWindow>(c->Pointer(0)));
        // The attaching thread renders with the device's own pair.
        ContextEntry pair{deviceDrawable, deviceContext, 0};
        tc->stack.push_back(pair);
        // On an empty stack this rewrites the entry just pushed. On a stack that already had
        // entries it also replaces the bottom one, so both ends name the device's pair.
        tc->stack.front() = pair;
        tc->device = this;
        MakeCurrentCached(tc, nullptr);
        break;
    }
    // Nothing is left to do beyond the context selection and framebuffer cleanup above; the
    // teardown itself is in RDevice_OpenGL::Exit.
    case OP_EXIT:
        break;
    case OP_SET_VSYNC:
        glplatform::SetSwapInterval(c->Byte(0) ? 1 : 0);
        break;
    case OP_CLEAR:
        ClearNow(c->Int(0), c->Int(1), c->Int(2));
        break;
    case OP_BLEND:
        ApplyBlendCode(c->Int(0));
        break;
    // Arguments 0 to 6 are plain numbers and the information record is argument 8; argument 7 is
    // not read. A failed creation gives a null record and so the result 0.
    case OP_CREATE_TEXTURE:
        c->result = reinterpret_cast<uintptr_t>(
            CreateTextureRecord(c->UInt(0), c->UInt(1), c->UInt(2), c->UInt(3), c->UInt(4), c->UInt(5),
                                c->UInt(6), static_cast<TextureLock*>(c->Pointer(8))));
        break;
    case OP_FREE_TEXTURE:
        FreeTextureRecord(static_cast<GLTexture*>(c->Pointer(0)));
        break;
    case OP_DRAW_BATCH: {
        // The batch and material copies belong to the command.
        auto* batch = static_cast<DeviceVertexBatch*>(c->Pointer(1));
        // The draw must finish before the deletes below, since it reads the copied vertices and
        // material. DropCommand frees the same two objects when the draw is skipped.
        DrawBatchNow(static_cast<GLTexture*>(c->Pointer(0)), batch);
        if (batch) {
            delete batch->material;
            delete batch;
        }
        break;
    }
    // Unlike OP_DRAW_BATCH, the material is not deleted afterwards, so it must stay alive with its
    // owner until the command has run.
    case OP_DRAW_FULL_TARGET:
        DrawFullTargetNow(static_cast<GLTexture*>(c->Pointer(0)),
                          static_cast<DeviceMaterial*>(c->Pointer(1)));
        break;
    case OP_BEGIN_TARGET:
        c->result = BeginTargetNow(tc, static_cast<GLTexture*>(c->Pointer(0))) ? 1 : 0;
        break;
    case OP_END_TARGET:
        EndTargetNow(tc);
        break;
    case OP_FILL_TEXTURE: {
        // The texture is argument 0, so the four colour components start at argument 1.
        float colour[4] = {c->Float(1), c->Float(2), c->Float(3), c->Float(4)};
        FillNow(tc, static_cast<GLTexture*>(c->Pointer(0)), colour);
        break;
    }
    case OP_COPY_TEXTURE:
        CopyNow(tc, static_cast<GLTexture*>(c->Pointer(0)), static_cast<GLTexture*>(c->Pointer(1)));
        break;
    case OP_WRITE_START:
        c->result =
            reinterpret_cast<uintptr_t>(WriteStartNow(tc, static_cast<GLTexture*>(c->Pointer(0)),
                                                      static_cast<TextureLock*>(c->Pointer(1)), c->UInt(2)));
        break;
    case OP_WRITE_END:
        WriteEndNow(tc, static_cast<GLTexture*>(c->Pointer(0)));
        break;
    // A null texture answers 0 here and for the height below.
    case OP_TEXTURE_WIDTH: {
        auto* t = static_cast<GLTexture*>(c->Pointer(0));
        c->result = t ? t->width : 0;
        break;
    }
    case OP_TEXTURE_HEIGHT: {
        auto* t = static_cast<GLTexture*>(c->Pointer(0));
        c->result = t ? t->height : 0;
        break;
    }
    case OP_TEXTURE_INFO:
        FillTextureInfo(static_cast<GLTexture*>(c->Pointer(0)), static_cast<TextureLock*>(c->Pointer(1)));
        break;
    case OP_SET_LINE_COLOR:
        for (int i = 0; i < 4; ++i)
            lineColour[i] = c->Float(i);
        break;
    case OP_LINE:
        LineNow(c->Float(0), c->Float(1), c->Float(2), c->Float(3), false);
        break;
    case OP_RECT:
        LineNow(c->Float(0), c->Float(1), c->Float(2), c->Float(3), true);
        break;
    case OP_SET_LINE_STIPPLE:
        SetStippleNow(c->Int(0), static_cast<uint16_t>(c->UInt(1)));
        break;
    case OP_SET_LINE_BLEND:
        lineBlendCode = c->Int(0);
        break;
    case OP_SET_TEXT_COLOR:
        for (int i = 0; i < 4; ++i)
            textColour[i] = c->Float(i);
        break;
    // The command carries position and size, while the device keeps edges: arguments 10, 20, 300,
    // 200 give left 10, top 20, right 310 and bottom 220.
    case OP_SET_VIEW_RECT:
        viewLeft = c->Int(0);
        viewTop = c->Int(1);
        viewRight = c->Int(0) + c->Int(2);
        viewBottom = c->Int(1) + c->Int(3);
        break;
    case OP_TEXT_DRAW:
        // The text has to be drawn before it is freed, as TextDrawNow gets the command's own
        // pointer.
        TextDrawNow(static_cast<const char*>(c->Pointer(0)), c->Int(1), c->Int(2), c->Int(3));
        // The text copy belongs to the command.
        std::free(c->Pointer(0));
        break;
    case OP_LOAD_FONT:
        c->result = LoadFontNow(tc, static_cast<const FontKey*>(c->Pointer(0))) ? 1 : 0;
        break;
    case OP_CREATE_SURFACE:
        c->result =
            static_cast<uint64_t>(CreateSurfaceNow(c->Int(0), c->Int(1), c->Int(2), c->Int(3),
                                                   static_cast<NativeWindow>(c->Pointer(4)), c->Byte(5)));
        break;
    case OP_RELEASE_SURFACE:
        ReleaseSurfaceNow(static_cast<int64_t>(c->arguments[0]));
        break;
    case OP_PUSH_SURFACE:
        PushSurfaceNow(tc, static_cast<int64_t>(c->arguments[0]));
        break;
    case OP_BEGIN_SURFACE:
        SetUpSurface(tc, static_cast<int64_t>(c->arguments[0]));
        break;
    case OP_POP_SURFACE:
        PopSurfaceNow(tc, static_cast<int64_t>(c->arguments[0]));
        break;
    case OP_SWAP_BUFFERS:
        SwapSurface(static_cast<int64_t>(c->arguments[0]));
        break;
    case OP_SET_DRAW_BUFFER:
        SetDrawBufferNow(c->Int(1));
        break;
    case OP_CREATE_SHADER:
        c->result = reinterpret_cast<uintptr_t>(
            CreateProgramNow(static_cast<const char*>(c->Pointer(0)), c->Pointer(1),
                             static_cast<const char*>(c->Pointer(2)), c->Pointer(3)));
        break;
    case OP_FREE_SHADER:
        FreeProgramNow(static_cast<GLProgram*>(c->Pointer(0)));
        break;
    // The single value is put in a local so that it can go through the same pointer-and-count call
    // as the four-float form. The result is 1 whatever SetUniformNow finds.
    case OP_SET_FLOAT: {
        float value = c->Float(2);
        SetUniformNow(static_cast<GLProgram*>(c->Pointer(0)), static_cast<const char*>(c->Pointer(1)), &value,
                      1);
        c->result = 1;
        break;
    }
    case OP_SET_FLOAT4:
        SetUniformNow(static_cast<GLProgram*>(c->Pointer(0)), static_cast<const char*>(c->Pointer(1)),
                      static_cast<const float*>(c->Pointer(2)), 4);
        c->result = 1;
        break;
    case OP_SET_SCISSOR:
        SetScissorNow(tc, c->Float(0), c->Float(1), c->Float(2), c->Float(3));
        break;
    // Opcodes without a case are ignored and leave c->result as it was.
    default:
        break;
    }
    return 0;
}

// Frees what a skipped command owns, mirroring the frees in Execute. An opcode that starts to
// carry heap memory needs its release in both places, or dropped commands leak it. Opcodes that
// only borrow pointers fall to default.
void RDevice_OpenGL::DropCommand(DeviceCommand* c) {
    switch (c->opcode) {
    case OP_DRAW_BATCH:
        if (auto* batch = static_cast<DeviceVertexBatch*>(c->Pointer(1))) {
            delete batch->material;
            delete batch;
        }
        break;
    case OP_TEXT_DRAW:
        std::free(c->Pointer(0));
        break;
    default:
        break;
    }
}
