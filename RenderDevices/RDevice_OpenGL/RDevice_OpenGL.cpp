#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"

namespace {

// Process-wide state shared by all devices. Never destroyed: thread records outlive devices, and
// threads may end (and release their records) during static destruction.
struct ProcessState {
    // The pair last made current by any thread.
    ContextEntry currentPair;
    std::vector<ThreadContext*> records;
};

ProcessState& Process()
{
    static ProcessState* state = new ProcessState;
    return *state;
}

uint64_t PlatformThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void EndThreadRecord(ThreadContext* record);

// Ends the calling thread's record when the thread ends: its own GL context is released and
// deleted on the thread that had it current, and the record never matches a reused thread id.
struct ThreadRecordHolder {
    ThreadContext* record = nullptr;
    ~ThreadRecordHolder()
    {
        if (record)
            EndThreadRecord(record);
    }
};
thread_local ThreadRecordHolder t_thread;

void EndThreadRecord(ThreadContext* record)
{
    std::scoped_lock lock(GLLock());
    if (record->ended)
        return;
    if (record->ownContext && glplatform::VideoRunning()) {
        glplatform::MakeCurrent(nullptr, nullptr);
        if (record->device) {
            record->device->ForgetContext(record->ownContext);
            if (record->ownDrawable)
                record->device->freeThreadWindows.push_back(record->ownDrawable);
        }
        glplatform::DeleteContext(record->ownContext);
        if (Process().currentPair.context == record->ownContext)
            Process().currentPair = ContextEntry{};
    }
    record->ownContext = nullptr;
    record->ownDrawable = nullptr;
    record->stack.clear();
    record->targetViews.clear();
    record->pendingFramebuffers.clear();
    record->device = nullptr;
    record->threadId = 0;
    record->ended = true;
}

}  // namespace

std::recursive_mutex& GLLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

ContextEntry CurrentContextPair()
{
    std::scoped_lock lock(GLLock());
    return Process().currentPair;
}

ThreadContext* CallingThreadContext() { return t_thread.record; }

// Used by the start and exit code (DeviceInit.cpp) to keep the cached pair true.
void SetCurrentContextPair(const ContextEntry& pair) { Process().currentPair = pair; }
std::vector<ThreadContext*>& ThreadContextRecords() { return Process().records; }

// ---------------------------------------------------------------------------------------------
// Lifetime

bool RDevice_OpenGL::Create(RDevice_OpenGL*& handle)
{
    handle = new RDevice_OpenGL;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Submission

ThreadContext* RDevice_OpenGL::FindOrCreateThreadContext()
{
    std::scoped_lock listLock(threadListLock);
    ThreadContext* record = t_thread.record;
    if (!record || record->ended) {
        record = nullptr;
        uint64_t id = PlatformThreadId();
        for (ThreadContext* r : Process().records)
            if (!r->ended && r->threadId == id) {
                record = r;
                break;
            }
        if (!record) {
            record = new ThreadContext;
            record->threadId = id;
            Process().records.push_back(record);
        }
        t_thread.record = record;
    }
    // A thread gets a context of its own once the device is attached. A record that outlived an
    // earlier device (its context went with that device's exit) gets a new one for this device.
    if (deviceDrawable && deviceContext && !record->device)
        MakeThreadContext(record);
    return record;
}

void RDevice_OpenGL::MakeThreadContext(ThreadContext* record)
{
    NativeWindow drawable = deviceDrawable;
    bool lent = false;
    if (!freeThreadWindows.empty()) {
        drawable = freeThreadWindows.back();
        freeThreadWindows.pop_back();
        lent = true;
    } else {
        // GLX lets several threads draw to one window with their own contexts.
        LogPrintf(1, "WARNING: no hidden window left for a GL thread, sharing the device window\n");
    }
    // A new context shares objects with the context current on the calling thread: make the
    // primary current here for the moment of creation (it is never current anywhere else).
    glplatform::MakeCurrent(drawable, primaryContext);
    GLContextHandle context = glplatform::CreateContext(drawable, true);
    record->device = this;
    if (!context) {
        LogPrintf(2, "ERROR: GL context for thread failed: %s\n", glplatform::LastError());
        glplatform::MakeCurrent(nullptr, nullptr);
        Process().currentPair = ContextEntry{};
        if (lent)
            freeThreadWindows.push_back(drawable);
        return;
    }
    record->ownContext = context;
    record->ownDrawable = lent ? drawable : nullptr;
    record->stack.push_back(ContextEntry{drawable, context, 0});
    Process().currentPair = ContextEntry{};
    MakeCurrentCached(record, nullptr);
    glewExperimental = GL_TRUE;
    glewInit();
}

void RDevice_OpenGL::MakeCurrentCached(ThreadContext* threadContext, const ContextEntry* pair)
{
    if (!threadContext || threadContext->stack.empty())
        return;
    ContextEntry wanted = pair ? *pair : threadContext->stack.back();
    if (!(wanted == Process().currentPair)) {
        glplatform::MakeCurrent(wanted.drawable, wanted.context);
        Process().currentPair = wanted;
        if (wanted.context && glBindFramebuffer)
            glBindFramebuffer(GL_FRAMEBUFFER, wanted.framebuffer);
    }
    SelectEnableState(wanted.context);
}

void RDevice_OpenGL::SelectEnableState(GLContextHandle context)
{
    if (!context) {
        currentEnableState = nullptr;
        return;
    }
    std::vector<uint8_t>& cache = enableStates[context];
    if (cache.empty())
        cache.assign(65535, 0);
    currentEnableState = &cache;
}

void RDevice_OpenGL::SetEnabled(uint32_t capability, bool on)
{
    if (currentEnableState && capability < currentEnableState->size()) {
        uint8_t& cached = (*currentEnableState)[capability];
        if (cached == (on ? 1 : 0))
            return;
        cached = on ? 1 : 0;
    }
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void RDevice_OpenGL::ForgetContext(GLContextHandle context)
{
    if (!context)
        return;
    enableStates.erase(context);
    currentEnableState = nullptr;
    for (auto& target : targetPool) {
        auto& fbs = target->framebuffers;
        for (size_t i = 0; i < fbs.size();)
            if (fbs[i].first == context)
                fbs.erase(fbs.begin() + i);
            else
                ++i;
    }
    for (ThreadContext* r : Process().records) {
        auto& pending = r->pendingFramebuffers;
        for (size_t i = 0; i < pending.size();)
            if (pending[i].first == context)
                pending.erase(pending.begin() + i);
            else
                ++i;
    }
}

void RDevice_OpenGL::DeletePendingFramebuffers(ThreadContext* threadContext)
{
    if (threadContext->pendingFramebuffers.empty())
        return;
    GLContextHandle current = glplatform::CurrentContext();
    auto& pending = threadContext->pendingFramebuffers;
    for (size_t i = 0; i < pending.size();) {
        if (current && pending[i].first == current) {
            GLuint fbo = pending[i].second;
            glDeleteFramebuffers(1, &fbo);
            pending.erase(pending.begin() + i);
        } else {
            ++i;
        }
    }
}

int64_t RDevice_OpenGL::SubmitCommand(RDevice_OpenGL* device, DeviceCommand* command, bool resultExpected)
{
    if (!device || !command)
        return 0;
    std::scoped_lock lock(GLLock());
    ThreadContext* record = device->FindOrCreateThreadContext();
    int64_t sequence = device->sequenceCounter.FetchAdd(1);
    command->sequence = sequence;
    command->threadContext = record;
    command->resultExpected = resultExpected ? 1 : 0;
    {
        std::scoped_lock drain(device->queueDrainLock);
        device->queue.push_back(command);
    }
    try {
        device->Execute();
    } catch (...) {
        std::printf("OGL CATCH\n");
        std::fflush(stdout);
    }
    return sequence;
}

void RDevice_OpenGL::WaitQueue(RDevice_OpenGL* device)
{
    if (!device)
        return;
    for (;;) {
        {
            std::scoped_lock drain(device->queueDrainLock);
            if (device->queue.size() < 5)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---------------------------------------------------------------------------------------------
// The interpreter

int RDevice_OpenGL::Execute()
{
    DeviceCommand* c;
    {
        std::scoped_lock drain(queueDrainLock);
        if (queue.empty())
            return 0;
        c = queue.front();
        queue.erase(queue.begin());
    }
    ThreadContext* tc = c->threadContext;
    if (!tc->stack.empty())
        MakeCurrentCached(tc, nullptr);
    else
        SelectEnableState(nullptr);
    DeletePendingFramebuffers(tc);

    if (c->opcode == OP_SET_FONT)
        currentFontKey = static_cast<const FontKey*>(c->Pointer(0));

    switch (c->opcode) {
    case OP_ATTACH: {
        Init(tc, static_cast<NativeWindow>(c->Pointer(0)));
        // The attaching thread renders with the device's own pair.
        ContextEntry pair{deviceDrawable, deviceContext, 0};
        tc->stack.push_back(pair);
        tc->stack.front() = pair;
        tc->device = this;
        MakeCurrentCached(tc, nullptr);
        break;
    }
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
    case OP_CREATE_TEXTURE:
        c->result = reinterpret_cast<uintptr_t>(
            CreateTextureRecord(c->UInt(0), c->UInt(1), c->UInt(2), c->UInt(3), c->UInt(4), c->UInt(5), c->UInt(6),
                                static_cast<TextureLock*>(c->Pointer(8))));
        break;
    case OP_FREE_TEXTURE:
        FreeTextureRecord(static_cast<GLTexture*>(c->Pointer(0)));
        break;
    case OP_DRAW_BATCH: {
        // The batch and material copies belong to the command.
        auto* batch = static_cast<DeviceVertexBatch*>(c->Pointer(1));
        DrawBatchNow(static_cast<GLTexture*>(c->Pointer(0)), batch);
        if (batch) {
            delete batch->material;
            delete batch;
        }
        break;
    }
    case OP_DRAW_FULL_TARGET:
        DrawFullTargetNow(static_cast<GLTexture*>(c->Pointer(0)), static_cast<DeviceMaterial*>(c->Pointer(1)));
        break;
    case OP_BEGIN_TARGET:
        c->result = BeginTargetNow(tc, static_cast<GLTexture*>(c->Pointer(0))) ? 1 : 0;
        break;
    case OP_END_TARGET:
        EndTargetNow(tc);
        break;
    case OP_FILL_TEXTURE: {
        float colour[4] = {c->Float(1), c->Float(2), c->Float(3), c->Float(4)};
        FillNow(tc, static_cast<GLTexture*>(c->Pointer(0)), colour);
        break;
    }
    case OP_COPY_TEXTURE:
        CopyNow(tc, static_cast<GLTexture*>(c->Pointer(0)), static_cast<GLTexture*>(c->Pointer(1)));
        break;
    case OP_WRITE_START:
        c->result = reinterpret_cast<uintptr_t>(WriteStartNow(tc, static_cast<GLTexture*>(c->Pointer(0)),
                                                              static_cast<TextureLock*>(c->Pointer(1)), c->UInt(2)));
        break;
    case OP_WRITE_END:
        WriteEndNow(tc, static_cast<GLTexture*>(c->Pointer(0)));
        break;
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
    case OP_SET_VIEW_RECT:
        viewLeft = c->Int(0);
        viewTop = c->Int(1);
        viewRight = c->Int(0) + c->Int(2);
        viewBottom = c->Int(1) + c->Int(3);
        break;
    case OP_TEXT_DRAW:
        TextDrawNow(static_cast<const char*>(c->Pointer(0)), c->Int(1), c->Int(2), c->Int(3));
        // The text copy belongs to the command.
        std::free(c->Pointer(0));
        break;
    case OP_LOAD_FONT:
        c->result = LoadFontNow(tc, static_cast<const FontKey*>(c->Pointer(0))) ? 1 : 0;
        break;
    case OP_CREATE_SURFACE:
        c->result = static_cast<uint64_t>(CreateSurfaceNow(c->Int(0), c->Int(1), c->Int(2), c->Int(3),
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
    case OP_SET_FLOAT: {
        float value = c->Float(2);
        SetUniformNow(static_cast<GLProgram*>(c->Pointer(0)), static_cast<const char*>(c->Pointer(1)), &value, 1);
        c->result = 1;
        break;
    }
    case OP_SET_FLOAT4:
        SetUniformNow(static_cast<GLProgram*>(c->Pointer(0)), static_cast<const char*>(c->Pointer(1)),
                      static_cast<const float*>(c->Pointer(2)), 4);
        c->result = 1;
        break;
    case OP_SET_SCISSOR:
        SetScissorNow(c->Float(0), c->Float(1), c->Float(2), c->Float(3));
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The command API

namespace {

int64_t Submit(RDevice_OpenGL* device, DeviceCommand& c, bool resultExpected = false)
{
    return RDevice_OpenGL::SubmitCommand(device, &c, resultExpected);
}

DeviceCommand Command(uint32_t opcode)
{
    DeviceCommand c;
    c.opcode = opcode;
    return c;
}

// Colours, lines, rectangles and scissors: four floats in the first four slots.
int64_t SubmitFloat4(RDevice_OpenGL* device, uint32_t opcode, float a, float b, float c3, float d)
{
    DeviceCommand c = Command(opcode);
    c.SetFloat(0, a);
    c.SetFloat(1, b);
    c.SetFloat(2, c3);
    c.SetFloat(3, d);
    return Submit(device, c);
}

void SetSurfaceId(DeviceCommand& c, int slot, int64_t id)
{
    c.arguments[slot] = static_cast<uint64_t>(id);
    c.argumentCount = slot + 1;
}

}  // namespace

bool RDevice_OpenGL::Attach(RDevice_OpenGL* device, NativeWindow window)
{
    if (!device)
        return false;
    DeviceCommand c = Command(OP_ATTACH);
    c.SetPointer(0, window);
    Submit(device, c, true);
    return true;
}

int64_t RDevice_OpenGL::SetVSync(RDevice_OpenGL* device, bool on)
{
    DeviceCommand c = Command(OP_SET_VSYNC);
    c.SetByte(0, on ? 1 : 0);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::Clear(RDevice_OpenGL* device, int red, int green, int blue)
{
    DeviceCommand c = Command(OP_CLEAR);
    c.SetInt(0, red);
    c.SetInt(1, green);
    c.SetInt(2, blue);
    return Submit(device, c);
}

GLTexture* RDevice_OpenGL::CreateTexture(RDevice_OpenGL* device, uint32_t width, uint32_t height, uint32_t depth,
                                         uint32_t bitsPerChannel, uint32_t channels, uint32_t dataKind,
                                         uint32_t flags, void* ignored, TextureLock* info)
{
    if (!device)
        return nullptr;
    RoundTextureSize(device->caps, TextureSizeAlignment(), depth, &width, &height);
    // System-memory textures need no GL object: made here, without GLLock or a context.
    if (flags == TEX_SYSTEM_MEMORY)
        return device->CreateTextureRecord(width, height, depth, bitsPerChannel, channels, dataKind, flags, info);
    DeviceCommand c = Command(OP_CREATE_TEXTURE);
    c.SetUInt(0, width);
    c.SetUInt(1, height);
    c.SetUInt(2, depth);
    c.SetUInt(3, bitsPerChannel);
    c.SetUInt(4, channels);
    c.SetUInt(5, dataKind);
    c.SetUInt(6, flags);
    c.SetPointer(7, ignored);
    c.SetPointer(8, info);
    Submit(device, c, true);
    return reinterpret_cast<GLTexture*>(static_cast<uintptr_t>(c.result));
}

int64_t RDevice_OpenGL::FreeTexture(RDevice_OpenGL* device, GLTexture* texture)
{
    DeviceCommand c = Command(OP_FREE_TEXTURE);
    c.SetPointer(0, texture);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::DrawBatch(RDevice_OpenGL* device, GLTexture* texture, const DeviceVertexBatch* batch)
{
    if (!device)
        return 0;
    DeviceVertexBatch* copy = nullptr;
    if (batch) {
        copy = new DeviceVertexBatch(*batch);
        copy->material = batch->material ? new DeviceMaterial(*batch->material) : nullptr;
    }
    DeviceCommand c = Command(OP_DRAW_BATCH);
    c.SetPointer(0, texture);
    c.SetPointer(1, copy);
    return Submit(device, c);
}

void RDevice_OpenGL::DrawFullTarget(RDevice_OpenGL* device, GLTexture* target, DeviceMaterial* material,
                                    uint64_t ignored)
{
    DeviceCommand c = Command(OP_DRAW_FULL_TARGET);
    c.SetPointer(0, target);
    c.SetPointer(1, material);
    c.arguments[2] = ignored;
    c.argumentCount = 3;
    Submit(device, c, true);
}

bool RDevice_OpenGL::BeginTarget(RDevice_OpenGL* device, GLTexture* texture)
{
    DeviceCommand c = Command(OP_BEGIN_TARGET);
    c.SetPointer(0, texture);
    Submit(device, c, true);
    return static_cast<uint8_t>(c.result) != 0;
}

int64_t RDevice_OpenGL::EndTarget(RDevice_OpenGL* device, GLTexture* texture)
{
    DeviceCommand c = Command(OP_END_TARGET);
    c.SetPointer(0, texture);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::FillTexture(RDevice_OpenGL* device, GLTexture* texture, float red, float green, float blue,
                                    float alpha)
{
    DeviceCommand c = Command(OP_FILL_TEXTURE);
    c.SetPointer(0, texture);
    c.SetFloat(1, red);
    c.SetFloat(2, green);
    c.SetFloat(3, blue);
    c.SetFloat(4, alpha);
    return Submit(device, c);
}

bool RDevice_OpenGL::CopyTexture(RDevice_OpenGL* device, GLTexture* source, GLTexture* destination,
                                 uint64_t ignored)
{
    if (!device)
        return false;
    DeviceCommand c = Command(OP_COPY_TEXTURE);
    c.SetPointer(0, source);
    c.SetPointer(1, destination);
    c.arguments[2] = ignored;
    c.argumentCount = 3;
    Submit(device, c, true);
    return true;
}

uint32_t RDevice_OpenGL::TextureWidth(RDevice_OpenGL*, GLTexture* texture) { return texture ? texture->width : 0; }

uint32_t RDevice_OpenGL::TextureHeight(RDevice_OpenGL*, GLTexture* texture) { return texture ? texture->height : 0; }

uint32_t RDevice_OpenGL::TextureInfo(RDevice_OpenGL*, GLTexture* texture, TextureLock* info)
{
    FillTextureInfo(texture, info);
    return texture ? texture->width : 0;
}

int64_t RDevice_OpenGL::SetLineColor(RDevice_OpenGL* device, float red, float green, float blue, float alpha)
{
    return SubmitFloat4(device, OP_SET_LINE_COLOR, red, green, blue, alpha);
}

int64_t RDevice_OpenGL::Line(RDevice_OpenGL* device, float x1, float y1, float x2, float y2)
{
    return SubmitFloat4(device, OP_LINE, x1, y1, x2, y2);
}

int64_t RDevice_OpenGL::Rect(RDevice_OpenGL* device, float x1, float y1, float x2, float y2)
{
    return SubmitFloat4(device, OP_RECT, x1, y1, x2, y2);
}

int64_t RDevice_OpenGL::SetLineStipple(RDevice_OpenGL* device, int factor, uint16_t pattern)
{
    DeviceCommand c = Command(OP_SET_LINE_STIPPLE);
    c.SetInt(0, factor);
    c.SetUInt(1, pattern);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetLineBlend(RDevice_OpenGL* device, int blendCode)
{
    DeviceCommand c = Command(OP_SET_LINE_BLEND);
    c.SetInt(0, blendCode);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetFont(RDevice_OpenGL* device, const FontKey* key)
{
    DeviceCommand c = Command(OP_SET_FONT);
    c.SetPointer(0, key);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetTextColor(RDevice_OpenGL* device, float red, float green, float blue, float alpha)
{
    return SubmitFloat4(device, OP_SET_TEXT_COLOR, red, green, blue, alpha);
}

int64_t RDevice_OpenGL::SetViewRect(RDevice_OpenGL* device, int x, int y, int width, int height)
{
    DeviceCommand c = Command(OP_SET_VIEW_RECT);
    c.SetInt(0, x);
    c.SetInt(1, y);
    c.SetInt(2, width);
    c.SetInt(3, height);
    return Submit(device, c);
}

bool RDevice_OpenGL::LoadFont(RDevice_OpenGL* device, const FontKey* key)
{
    DeviceCommand c = Command(OP_LOAD_FONT);
    c.SetPointer(0, key);
    Submit(device, c, true);
    return static_cast<uint8_t>(c.result) != 0;
}

int64_t RDevice_OpenGL::CreateSurface(RDevice_OpenGL* device, int x, int y, int width, int height,
                                      NativeWindow window, uint8_t flag)
{
    DeviceCommand c = Command(OP_CREATE_SURFACE);
    c.SetInt(0, x);
    c.SetInt(1, y);
    c.SetInt(2, width);
    c.SetInt(3, height);
    c.SetPointer(4, window);
    c.SetByte(5, flag);
    Submit(device, c, true);
    return static_cast<int64_t>(c.result);
}

void RDevice_OpenGL::ReleaseSurface(RDevice_OpenGL* device, int64_t id)
{
    DeviceCommand c = Command(OP_RELEASE_SURFACE);
    SetSurfaceId(c, 0, id);
    Submit(device, c, true);
}

int64_t RDevice_OpenGL::PushSurface(RDevice_OpenGL* device, int64_t id)
{
    DeviceCommand c = Command(OP_PUSH_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::BeginSurface(RDevice_OpenGL* device, int64_t id)
{
    DeviceCommand c = Command(OP_BEGIN_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::PopSurface(RDevice_OpenGL* device, int64_t id)
{
    DeviceCommand c = Command(OP_POP_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SwapBuffers(RDevice_OpenGL* device, int64_t id)
{
    DeviceCommand c = Command(OP_SWAP_BUFFERS);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetDrawBuffer(RDevice_OpenGL* device, int64_t id, int buffer)
{
    DeviceCommand c = Command(OP_SET_DRAW_BUFFER);
    SetSurfaceId(c, 0, id);
    c.SetInt(1, buffer);
    return Submit(device, c);
}

GLProgram* RDevice_OpenGL::CreateShader(RDevice_OpenGL* device, const char* vertexSource, const char* vertexName,
                                        const char* fragmentSource, const char* fragmentName)
{
    DeviceCommand c = Command(OP_CREATE_SHADER);
    c.SetPointer(0, vertexSource);
    c.SetPointer(1, vertexName);
    c.SetPointer(2, fragmentSource);
    c.SetPointer(3, fragmentName);
    Submit(device, c, true);
    return reinterpret_cast<GLProgram*>(static_cast<uintptr_t>(c.result));
}

void RDevice_OpenGL::FreeShader(RDevice_OpenGL* device, GLProgram* program)
{
    DeviceCommand c = Command(OP_FREE_SHADER);
    c.SetPointer(0, program);
    Submit(device, c, true);
}

int64_t RDevice_OpenGL::SetScissor(RDevice_OpenGL* device, float x1, float y1, float x2, float y2)
{
    return SubmitFloat4(device, OP_SET_SCISSOR, x1, y1, x2, y2);
}

int RDevice_OpenGL::MaxTextureSize(RDevice_OpenGL* device) { return device ? device->maxTextureSize : 4096; }

void* writeStart(RDevice_OpenGL* device, GLTexture* texture, TextureLock* lock, uint32_t mode)
{
    if (!device)
        return nullptr;
    if (texture && texture->flags == TEX_SYSTEM_MEMORY && (mode == 0 || mode == 1)) {
        // Direct: the pixels stay in the texture's CPU copy until a copy moves them to GL.
        texture->lockMode = mode;
        if (!texture->systemCopy)
            texture->systemCopy = std::calloc(1, texture->size ? texture->size : 1);
        if (lock && texture->systemCopy)
            RDevice_OpenGL::FillLockRecord(texture, lock, texture->systemCopy, LOCK_SLICES | LOCK_DATA_KIND);
        return texture->systemCopy;
    }
    DeviceCommand c = Command(OP_WRITE_START);
    c.SetPointer(0, texture);
    c.SetPointer(1, lock);
    c.SetUInt(2, mode);
    Submit(device, c, true);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(c.result));
}

void WriteEnd(RDevice_OpenGL* device, GLTexture* texture)
{
    if (!device)
        return;
    if (!texture) {
        LogPrintf(2, "ERROR: WriteEnd nullptr\n");
        return;
    }
    if (texture->flags == TEX_SYSTEM_MEMORY && (texture->lockMode == 0 || texture->lockMode == 1)) {
        // Direct: pixels written into the CPU copy stay there.
        return;
    }
    DeviceCommand c = Command(OP_WRITE_END);
    c.SetPointer(0, texture);
    Submit(device, c);
}

int64_t TextDraw(RDevice_OpenGL* device, const char* text, int length, int x, int y)
{
    if (!device)
        return 0;
    char* copy = nullptr;
    if (text) {
        size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
        copy = static_cast<char*>(std::malloc(n + 1));
        std::memcpy(copy, text, n);
        copy[n] = 0;
    }
    DeviceCommand c = Command(OP_TEXT_DRAW);
    c.SetPointer(0, copy);
    c.SetInt(1, length);
    c.SetInt(2, x);
    c.SetInt(3, y);
    return Submit(device, c);
}

bool SetFloat(RDevice_OpenGL* device, GLProgram* program, const char* name, float value)
{
    DeviceCommand c = Command(OP_SET_FLOAT);
    c.SetPointer(0, program);
    c.SetPointer(1, name);
    c.SetFloat(2, value);
    RDevice_OpenGL::SubmitCommand(device, &c, true);
    return true;
}

bool SetFloat4(RDevice_OpenGL* device, GLProgram* program, const char* name, const float* values)
{
    DeviceCommand c = Command(OP_SET_FLOAT4);
    c.SetPointer(0, program);
    c.SetPointer(1, name);
    c.SetPointer(2, values);
    RDevice_OpenGL::SubmitCommand(device, &c, true);
    return true;
}
