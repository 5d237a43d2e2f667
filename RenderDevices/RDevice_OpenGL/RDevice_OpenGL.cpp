// The device's thread contexts and the submission of commands: each submitting thread gets a
// record with a GL context of its own, and every command runs under the process-wide GL lock.
// The interpreter is in DeviceExecute.cpp, the numbered calls in DeviceCalls.cpp.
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

ProcessState& Process() {
    static ProcessState* state = new ProcessState;
    return *state;
}

uint64_t PlatformThreadId() {
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

void EndThreadRecord(ThreadContext* record);

// Ends the calling thread's record when the thread ends: its own GL context is released and
// deleted on the thread that had it current, and the record never matches a reused thread id.
struct ThreadRecordHolder {
    ThreadContext* record = nullptr;
    ~ThreadRecordHolder() {
        if (record) EndThreadRecord(record);
    }
};
thread_local ThreadRecordHolder t_thread;

void EndThreadRecord(ThreadContext* record) {
    std::scoped_lock lock(GLLock());
    if (record->ended) return;
    if (record->ownContext && glplatform::VideoRunning()) {
        glplatform::MakeCurrent(nullptr, nullptr);
        if (record->device) {
            record->device->ForgetContext(record->ownContext);
            if (record->ownDrawable) record->device->freeThreadWindows.push_back(record->ownDrawable);
        }
        glplatform::DeleteContext(record->ownContext);
        if (Process().currentPair.context == record->ownContext) Process().currentPair = ContextEntry{};
    }
    record->ownContext = nullptr;
    record->ownDrawable = nullptr;
    record->contextFailed = false;
    record->stack.clear();
    record->targetViews.clear();
    record->pendingFramebuffers.clear();
    record->device = nullptr;
    record->threadId = 0;
    record->ended = true;
}

} // namespace

std::recursive_mutex& GLLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

ContextEntry CurrentContextPair() {
    std::scoped_lock lock(GLLock());
    return Process().currentPair;
}

ThreadContext* CallingThreadContext() {
    return t_thread.record;
}

// Used by the start and exit code (DeviceInit.cpp) to keep the cached pair true.
void SetCurrentContextPair(const ContextEntry& pair) {
    Process().currentPair = pair;
}
std::vector<ThreadContext*>& ThreadContextRecords() {
    return Process().records;
}

// ---------------------------------------------------------------------------------------------
// Lifetime

bool RDevice_OpenGL::Create(RDevice_OpenGL*& handle) {
    handle = new RDevice_OpenGL;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Submission

ThreadContext* RDevice_OpenGL::FindOrCreateThreadContext() {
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
    if (deviceDrawable && deviceContext && !record->device) MakeThreadContext(record);
    return record;
}

void RDevice_OpenGL::MakeThreadContext(ThreadContext* record) {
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
    record->contextFailed = !context;
    if (!context) {
        LogPrintf(2, "ERROR: GL context for thread failed: %s\n", glplatform::LastError());
        glplatform::MakeCurrent(nullptr, nullptr);
        Process().currentPair = ContextEntry{};
        if (lent) freeThreadWindows.push_back(drawable);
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

void RDevice_OpenGL::MakeCurrentCached(ThreadContext* threadContext, const ContextEntry* pair) {
    if (!threadContext || threadContext->stack.empty()) return;
    ContextEntry wanted = pair ? *pair : threadContext->stack.back();
    if (!(wanted == Process().currentPair)) {
        glplatform::MakeCurrent(wanted.drawable, wanted.context);
        Process().currentPair = wanted;
        if (wanted.context && glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, wanted.framebuffer);
    }
    SelectEnableState(wanted.context);
}

void RDevice_OpenGL::SelectEnableState(GLContextHandle context) {
    if (!context) {
        currentEnableState = nullptr;
        return;
    }
    std::vector<uint8_t>& cache = enableStates[context];
    if (cache.empty()) cache.assign(65535, 0);
    currentEnableState = &cache;
}

void RDevice_OpenGL::SetEnabled(uint32_t capability, bool on) {
    if (currentEnableState && capability < currentEnableState->size()) {
        uint8_t& cached = (*currentEnableState)[capability];
        if (cached == (on ? 1 : 0)) return;
        cached = on ? 1 : 0;
    }
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void RDevice_OpenGL::ForgetContext(GLContextHandle context) {
    if (!context) return;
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

void RDevice_OpenGL::DeletePendingFramebuffers(ThreadContext* threadContext) {
    if (threadContext->pendingFramebuffers.empty()) return;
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

int64_t RDevice_OpenGL::SubmitCommand(RDevice_OpenGL* device, DeviceCommand* command, bool resultExpected) {
    if (!device || !command) return 0;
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

void RDevice_OpenGL::WaitQueue(RDevice_OpenGL* device) {
    if (!device) return;
    for (;;) {
        {
            std::scoped_lock drain(device->queueDrainLock);
            if (device->queue.size() < 5) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
