// Device start (inside opcode 1), exit and destruction.
#include <GL/glew.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"

void SetCurrentContextPair(const ContextEntry& pair);
std::vector<ThreadContext*>& ThreadContextRecords();
void ListenForGoingWindows();
void ForgetWindowDrawables();

namespace {

// Shared by every device in the process, so hidden windows made by different devices get different
// numbers.
std::atomic<int> g_hiddenWindowCounter{0};
// Stays 1 until an Init finds another alignment; TextureSizeAlignment hands it out.
std::atomic<int> g_textureAlignment{1};

// Hidden windows made at Attach for the contexts of other threads (windows are made on the
// main thread only). More threads than this share the device's drawable.
constexpr int kThreadWindows = 4;

// The pattern must take one string and then one integer, in that order. Results longer than 127
// characters are cut.
std::string Format(const char* format, const char* name, int number) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, name, number);
    return buffer;
}

// Flushes at once, so the progress text is visible even if a later start step hangs or crashes.
void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Returns the names as one space-separated text on both paths, so the capability code need not
// know which kind of context it came from.
std::string ExtensionText() {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (all) return all;
    // Core contexts list extensions one by one.
    std::string text;
    // Starts at 0 so that a failed query leaves the loop with nothing to do.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // glGetStringi is a pointer that GLEW loads, and it is null when the driver does not offer it,
    // hence the test before the call.
    for (GLint i = 0; glGetStringi && i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        if (e) {
            text += e;
            text += ' ';
        }
    }
    return text;
}

} // namespace

int TextureSizeAlignment() {
    return g_textureAlignment.load();
}

void RDevice_OpenGL::SetWindowPixelFormat() {
    glplatform::SetPixelFormatAttributes(QuadStereoEnabled());
}

// Brings the device up in a fixed order: video, window, contexts, GLEW, capabilities, format
// table, text objects, thread windows. A failing step returns false at once and leaves what was
// already made in the device's members, where Exit and Destroy look for it.
bool RDevice_OpenGL::Init(ThreadContext*, NativeWindow givenWindow) {
    if (!glplatform::StartVideo()) {
        LogPrintf(2, "Error registering window class\n");
        return false;
    }
    // Set only after a successful start, because Destroy uses it to decide whether StopVideo is
    // due.
    videoStarted = true;
    // Windows of the window layer tell the device before they go (see ForgetWindow).
    ListenForGoingWindows();
    bool stereo = QuadStereoEnabled();
    // This must come before any window is created, since a window takes its pixel format from
    // these attributes.
    glplatform::SetPixelFormatAttributes(stereo);

    NativeWindow target = givenWindow;
    if (!target) {
        // The number is used in both names: the first hidden window of the process gets 0 and the
        // title "hid_PallexWindow_0".
        int number = g_hiddenWindowCounter.fetch_add(1);
        hiddenWindowClassName = Format("hid_%s_%d", "PallexClass", number);
        std::string title = Format("hid_%s_%d", "PallexWindow", number);
        target = glplatform::CreateHiddenWindow(title.c_str());
        if (!target && stereo) {
            // No stereo visual: take the closest format, the stereo check below reports it.
            glplatform::SetPixelFormatAttributes(false);
            target = glplatform::CreateHiddenWindow(title.c_str());
        }
        if (!target) {
            LogPrintf(2, "Error opening dummy window\n");
            return false;
        }
        // Only a window made here is stored in hiddenWindow, so Destroy destroys that one and
        // leaves a window given by the caller alone.
        hiddenWindow = target;
    }
    window = target;
    deviceDrawable = target;

    // The window's format is fixed when it is made; one not made for GL cannot take ours.
    if (!glplatform::WindowHasGL(target)) {
        LogPrintf(2, "FAILED: SetPixelFormat()\n");
        DevicePause(10000);
        return false;
    }
    primaryContext = glplatform::CreateContext(target, false);
    if (!primaryContext) {
        LogPrintf(2, "FAILED: ChoosePixelFormat()\n");
        DevicePause(10000);
        return false;
    }
    if (stereo) {
        if (glplatform::DrawableHasStereo(target)) {
            Print("GOT STEREO\n");
        } else {
            // Missing stereo is not a failure. The process-wide switch goes off and the attributes
            // are set again, so that windows made later, such as the thread windows below, are
            // requested without stereo.
            SetQuadStereo(false);
            glplatform::SetPixelFormatAttributes(false);
            Print("NO STEREO SUPPORT\n");
            DevicePause(1000);
        }
    }
    // This second context is the one the device renders with; the primary one is kept beside it
    // until Exit deletes both.
    deviceContext = glplatform::CreateContext(target, true);
    if (!deviceContext) {
        LogPrintf(2, "FAILED: ChoosePixelFormat()\n");
        DevicePause(10000);
        return false;
    }
    glplatform::MakeCurrent(target, deviceContext);
    // The pair was bound directly and not through MakeCurrentCached, so it has to be recorded by
    // hand.
    SetCurrentContextPair(ContextEntry{target, deviceContext, 0});
    SelectEnableState(deviceContext);

    int width = 0, height = 0;
    glplatform::WindowClientSize(target, &width, &height);
    glViewport(0, 0, width, height);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // If the query gives nothing useful, the value the member already has is kept.
    if (maxSize > 0) maxTextureSize = maxSize;
    // Must be set before glewInit. It makes GLEW load entry points that the driver does not
    // advertise in the classic extension string, which core contexts lack.
    glewExperimental = GL_TRUE;
    // Needs a current context, which the MakeCurrent above provides. Any other error is only
    // logged, and the start goes on.
    GLenum glewStatus = glewInit();
    // Without a GLX display (EGL) GLEW reports 4 although the GL entry points are loaded.
    if (glewStatus != GLEW_OK && glewStatus != 4)
        LogPrintf(1, "WARNING: GLEW: %s\n", reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    Print("extensions check\n");

    CapabilityInput input;
    // glGetString can return null, and a std::string must not be built from null, so null becomes
    // an empty text here and for the vendor.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    input.version = version ? version : "";
    input.extensions = ExtensionText();
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    input.vendor = vendor ? vendor : "";
    std::printf("OpenGL vendor string '%s'\n", input.vendor.c_str());

    CapabilityResult found = DeriveCapabilities(input);
    glMajor = found.glMajor;
    glMinor = found.glMinor;
    // Storing only values other than 1 keeps a later device that reports 1 from undoing the
    // alignment an earlier device needed.
    if (found.textureAlignment != 1) g_textureAlignment.store(found.textureAlignment);
    caps = found.caps;
    // These lines show what was detected. The first two may print 0 although the device goes on to
    // use both features, because the flags are forced on further down.
    std::printf(" use pixel buffer objects: %d\n", caps.pixelBufferObjects ? 1 : 0);
    std::printf(" use pbuffer target: %d\n", caps.offscreenTargets ? 1 : 0);
    std::printf(" use non pow: %d\n", caps.nonPowerOfTwo ? 1 : 0);
    std::printf(" use float: %d,%d\n", caps.floatTextures ? 1 : 0, caps.halfFloatPixels ? 1 : 0);
    std::printf(" use bgra: %d\n", caps.bgra ? 1 : 0);
    std::printf(" use separate blend: %d\n", caps.separateBlend ? 1 : 0);
    std::fflush(stdout);

    if (!found.versionOk) {
        LogPrintf(2, "FAILED: OpenGL 1.3 or better required !\n");
        DevicePause(10000);
        return false;
    }
    if (found.warnMissingBuffers) {
        LogPrintf(1, "WARNING: Display driver doesn't support pbos or pbuffers!\n");
        DevicePause(1000);
    }
    // The device always uses both.
    caps.pixelBufferObjects = true;
    caps.offscreenTargets = true;

    // Runs once caps has its final values, including the two flags forced just above.
    AdjustTextureFormats(ActiveTextureFormats(), caps);

    textMaterial = new DeviceMaterial;
    textMaterial->blendCode = 10;
    textBatch = new DeviceVertexBatch;
    // The batch only points at the material and does not own it, so Destroy deletes the two
    // separately.
    textBatch->material = textMaterial;

    for (int i = 0; i < kThreadWindows; ++i) {
        NativeWindow w = glplatform::CreateHiddenWindow(Format("hid_%s_%d", "PallexThread", i).c_str());
        // Having fewer windows than planned is no error, so the loop just stops at the first
        // failure.
        if (!w) break;
        threadWindows.push_back(w);
        // threadWindows lists all of them for destruction, while freeThreadWindows lists those not
        // in use.
        freeThreadWindows.push_back(w);
    }
    // Creating windows leaves the attaching thread's pair current; state it again all the same.
    glplatform::MakeCurrent(target, deviceContext);
    Print("done\n");
    return true;
}

// Releases GL objects, then thread contexts, then the device's own contexts. The device object and
// its texture records survive for Destroy, which calls this again; fields are therefore emptied or
// set to null as their contents go.
void RDevice_OpenGL::Exit(RDevice_OpenGL* device) {
    if (!device) return;
    DeviceCommand c;
    c.opcode = OP_EXIT;
    SubmitCommand(device, &c, false);
    std::printf("no thread to exit\n");
    std::fflush(stdout);

    std::scoped_lock lock(GLLock());
    ThreadContext* caller = CallingThreadContext();
    // Deleting GL objects needs a context, so the caller's own stack decides whether the deletes
    // below can be made.
    bool haveContext = caller && !caller->stack.empty() && caller->stack.back().context;
    if (haveContext) {
        // GL objects go while a context of this device is current; the records stay until
        // Destroy (callers may still free them).
        {
            std::scoped_lock list(device->textureListLock);
            for (GLTexture* t : device->textures)
                device->ReleaseTextureObjects(t);
        }
        // Textures had to go first: ReleaseTextureObjects returns borrowed target buffers and
        // pooled names, and only then can the pools be emptied without leaving a texture pointing
        // into them.
        device->DestroyAllTargetBuffers();
        for (auto& e : device->texturePool)
            if (e->glName) glDeleteTextures(1, &e->glName);
        device->texturePool.clear();
        for (auto& e : device->pboPool) {
            if (e->buffer) {
                if (e->mapped) {
                    // glUnmapBuffer works on the bound buffer, so a mapped entry is bound first
                    // and the binding cleared afterwards.
                    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, e->buffer);
                    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                }
                glDeleteBuffers(1, &e->buffer);
            }
        }
        device->pboPool.clear();
        if (device->packBuffer) glDeleteBuffers(1, &device->packBuffer);
        device->packBuffer = 0;
    } else {
        device->targetPool.clear();
    }

    // Every thread context made for this device goes with it. A context still current on a
    // living thread is destroyed by GLX once that thread releases it.
    for (ThreadContext* r : ThreadContextRecords()) {
        if (r->device != device) continue;
        if (r->ownContext) {
            // A context that is current is not destroyed straight away, so the caller lets go of
            // its own before the delete.
            if (r == caller) glplatform::MakeCurrent(nullptr, nullptr);
            device->ForgetContext(r->ownContext);
            glplatform::DeleteContext(r->ownContext);
            r->ownContext = nullptr;
        }
        r->ownDrawable = nullptr;
        r->contextFailed = false;
        // The record stays in the list, but with no device, stack or failure mark it no longer
        // refers to this device.
        r->stack.clear();
        r->targetViews.clear();
        r->pendingFramebuffers.clear();
        r->device = nullptr;
    }
    // The loop above took the drawable from every thread record of this device, so all thread
    // windows count as free again.
    device->freeThreadWindows = device->threadWindows;
    if (device->deviceContext || device->primaryContext) glplatform::MakeCurrent(nullptr, nullptr);
    device->ForgetContext(device->deviceContext);
    device->ForgetContext(device->primaryContext);
    glplatform::DeleteContext(device->deviceContext);
    glplatform::DeleteContext(device->primaryContext);
    device->deviceContext = nullptr;
    device->primaryContext = nullptr;
    device->enableStates.clear();
    device->currentEnableState = nullptr;
    SetCurrentContextPair(ContextEntry{});
}

// Does the full teardown and sets the caller's handle to null, so a second call with the same
// handle returns at once.
void RDevice_OpenGL::Destroy(RDevice_OpenGL*& handle) {
    RDevice_OpenGL* device = handle;
    if (!device) return;
    Exit(device);
    {
        std::scoped_lock lock(GLLock());
        delete device->textBatch;
        delete device->textMaterial;
        device->DestroyFonts();
        // Program records that were never freed; their GL names went with the contexts.
        for (GLProgram* p : device->programs)
            delete p;
        device->programs.clear();
        device->packBuffer = 0;
        device->textBatch = nullptr;
        device->textMaterial = nullptr;
        {
            std::scoped_lock list(device->textureListLock);
            for (GLTexture* t : device->textures) {
                // After an Exit that had a context this finds the names already zero. It is
                // repeated because records may still hold something when Exit had none.
                device->ReleaseTextureObjects(t);
                delete t;
            }
            device->textures.clear();
        }
        device->surfaces.clear();
        device->targetFormats.clear();
        ForgetWindowDrawables();
        // The window the device was attached to, drawn to through the device's own pair.
        glplatform::ForgetDrawable(device->window);
        for (NativeWindow w : device->threadWindows)
            glplatform::DestroyWindow(w);
        device->threadWindows.clear();
        device->freeThreadWindows.clear();
        glplatform::DestroyWindow(device->hiddenWindow);
        device->hiddenWindow = nullptr;
        device->hiddenWindowClassName.clear();
        // Video stops after the windows are destroyed, and only if Init started it.
        if (device->videoStarted) glplatform::StopVideo();
    }
    // Outside the block above, because textureListLock is a member and must be unlocked before the
    // device that holds it is deleted.
    delete device;
    handle = nullptr;
}
