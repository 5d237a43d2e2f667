// Window surfaces (per-window drawables with a top-left pixel coordinate system), presenting and
// stereo buffer selection, the opaque clear, lines and rectangle outlines, the scissor, and the
// blend codes every drawing path of the device applies.
//
// Surfaces render with the device GL context, which lives on the attaching (main) thread: only
// that thread pushes, begins and draws surfaces.
#include <GL/glew.h>

#include <cmath>
#include <utility>

#include "platform/Log.h"
#include "platform/NativeWindowGone.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

void SetCurrentContextPair(const ContextEntry& pair);
std::vector<ThreadContext*>& ThreadContextRecords();

namespace {

// Process-wide, under GLLock.
int64_t g_surfaceIds = 0;
int g_surfaceCreations = 0;
// Every window a device drew to, with its drawable; checked for a GL format once.
std::vector<std::pair<NativeWindow, NativeWindow>> g_windows;

} // namespace

void RDevice_OpenGL::ForgetWindow(NativeWindow window) {
    if (!window) return;
    std::scoped_lock lock(GLLock());
    // The window a device was attached to carries the device's own pair until the device closes,
    // which lets go of its drawable then.
    for (ThreadContext* record : ThreadContextRecords())
        if (record->device && record->device->deviceDrawable == window) return;
    for (auto it = g_windows.begin(); it != g_windows.end(); ++it)
        if (it->first == window) {
            g_windows.erase(it);
            break;
        }
    // Nothing stays current on the window, and the next command makes its pair current again
    // instead of taking a later window made at the same address for this one.
    if (CurrentContextPair().drawable == window) glplatform::MakeCurrent(nullptr, nullptr);
    glplatform::ForgetDrawable(window);
    SetCurrentContextPair(ContextEntry{});
}

namespace {

void ForgetGoingWindow(void* sdlWindow) {
    RDevice_OpenGL::ForgetWindow(static_cast<NativeWindow>(sdlWindow));
}

} // namespace

void ListenForGoingWindows() {
    SetNativeWindowGoneHook(&ForgetGoingWindow);
}

// The GL drawables of every window a device drew to (made again when a window is used again).
void ForgetWindowDrawables() {
    for (auto& [window, drawable] : g_windows)
        glplatform::ForgetDrawable(drawable);
}

WindowSurface* RDevice_OpenGL::FindSurface(int64_t id) {
    for (auto& s : surfaces)
        if (s->id == id) return s.get();
    return nullptr;
}

int64_t RDevice_OpenGL::CreateSurfaceNow(int x, int y, int width, int height, NativeWindow target,
                                         uint8_t flag) {
    if (!target) return 0;
    int clientWidth = 0, clientHeight = 0;
    glplatform::WindowClientSize(target, &clientWidth, &clientHeight);

    auto s = std::make_unique<WindowSurface>();
    s->id = ++g_surfaceIds;
    s->clientHeight = clientHeight;
    s->x = x;
    s->y = y;
    s->width = width;
    s->height = height;
    s->flag = flag;
    s->window = target;
    s->context = deviceContext;

    const std::pair<NativeWindow, NativeWindow>* record = nullptr;
    for (auto& w : g_windows)
        if (w.first == target) record = &w;
    if (target == window) {
        s->drawable = deviceDrawable;
    } else if (record) {
        s->drawable = record->second;
    } else {
        s->drawable = target;
        if (!glplatform::WindowHasGL(target)) LogPrintf(2, "FAILED: SetPixelFormat()\n");
    }
    bool known = record != nullptr;

    // Made current directly; the cached pair follows so that the next command does not take
    // this window for the thread's own drawable.
    glplatform::MakeCurrent(s->drawable, deviceContext);
    SetCurrentContextPair(ContextEntry{s->drawable, deviceContext, 0});
    SelectEnableState(deviceContext);
    glViewport(x, y, width, height);

    if (!known) g_windows.emplace_back(target, s->drawable);
    int64_t id = s->id;
    surfaces.push_back(std::move(s));
    if (++g_surfaceCreations <= 3) DevicePause(50);
    return id;
}

void RDevice_OpenGL::ReleaseSurfaceNow(int64_t id) {
    for (auto it = surfaces.begin(); it != surfaces.end(); ++it) {
        if ((*it)->id != id) continue;
        (*it)->window = nullptr;
        if ((*it)->context && (*it)->context != deviceContext) glplatform::DeleteContext((*it)->context);
        surfaces.erase(it);
        return;
    }
}

void RDevice_OpenGL::SetUpSurface(ThreadContext* threadContext, int64_t id) {
    WindowSurface* s = FindSurface(id);
    if (!s) return;
    MakeCurrentCached(threadContext, nullptr);
    glDrawBuffer(GL_BACK);
    // Window y runs downwards, GL's upwards.
    int flippedY = s->clientHeight - s->y - s->height;
    glViewport(s->x, flippedY, s->width, s->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, s->width, s->height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    surfaceXOffset = s->x;
    surfaceYOffset = flippedY;
    surfaceHeight = s->height;
}

void RDevice_OpenGL::PushSurfaceNow(ThreadContext* threadContext, int64_t id) {
    WindowSurface* s = FindSurface(id);
    if (!s) return;
    threadContext->stack.push_back(ContextEntry{s->drawable, s->context, 0});
    SetUpSurface(threadContext, id);
}

void RDevice_OpenGL::PopSurfaceNow(ThreadContext* threadContext, int64_t id) {
    if (!FindSurface(id)) return;
    if (!threadContext->stack.empty()) threadContext->stack.pop_back();
    MakeCurrentCached(threadContext, nullptr);
}

void RDevice_OpenGL::SwapSurface(int64_t id) {
    if (WindowSurface* s = FindSurface(id)) glplatform::SwapWindow(s->drawable);
}

void RDevice_OpenGL::SetDrawBufferNow(int buffer) {
    if (!QuadStereoEnabled()) return;
    switch (buffer) {
    case 0:
        glDrawBuffer(GL_BACK);
        break;
    case 1:
        glDrawBuffer(GL_BACK_LEFT);
        break;
    case 2:
        glDrawBuffer(GL_BACK_RIGHT);
        break;
    default:
        break;
    }
}

void RDevice_OpenGL::ClearNow(int red, int green, int blue) {
    const float k = 0.003921569f; // 1 / 255
    SetEnabled(GL_BLEND, false);
    glColor4f(red * k, green * k, blue * k, 1.0f);
    glShadeModel(GL_FLAT);
    // A quad rather than glClear: it honours the scissor and leaves depth alone.
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(5000, 0);
    glVertex2f(5000, 5000);
    glVertex2f(0, 5000);
    glEnd();
}

void RDevice_OpenGL::LineNow(float x1, float y1, float x2, float y2, bool outline) {
    ApplyBlendCode(lineBlendCode == -1 ? 10 : lineBlendCode);
    glLineWidth(1.0f);
    glColor4f(lineColour[0], lineColour[1], lineColour[2], lineColour[3]);
    glShadeModel(GL_FLAT);
    if (outline) {
        glBegin(GL_LINE_LOOP);
        glVertex2f(x1, y1);
        glVertex2f(x2, y1);
        glVertex2f(x2, y2);
        glVertex2f(x1, y2);
        glEnd();
    } else {
        glBegin(GL_LINES);
        glVertex2f(x1, y1);
        glVertex2f(x2, y2);
        glEnd();
    }
    SetEnabled(GL_BLEND, false);
}

void RDevice_OpenGL::SetStippleNow(int factor, uint16_t pattern) {
    if (factor <= 0) {
        SetEnabled(GL_LINE_STIPPLE, false);
        return;
    }
    glLineStipple(factor, pattern);
    SetEnabled(GL_LINE_STIPPLE, true);
}

void RDevice_OpenGL::SetScissorNow(ThreadContext* threadContext, float x1, float y1, float x2, float y2) {
    if (x2 - x1 > 0.5f && y2 - y1 > 0.5f) {
        SetEnabled(GL_SCISSOR_TEST, true);
        // Asked of the calling thread's own stack: another thread may be inside a target of its
        // own meanwhile.
        const bool inTarget = DrawsIntoTarget(threadContext);
        const float bottom = inTarget ? y1 : static_cast<float>(surfaceHeight) - y2 + surfaceYOffset;
        const float left = inTarget ? x1 : x1 + static_cast<float>(surfaceXOffset);
        glScissor(static_cast<GLint>(std::trunc(left)), static_cast<GLint>(std::trunc(bottom)),
                  static_cast<GLsizei>(std::trunc(x2 - x1)), static_cast<GLsizei>(std::trunc(y2 - y1)));
    } else {
        SetEnabled(GL_SCISSOR_TEST, false);
    }
}

void RDevice_OpenGL::ApplyBlendCode(int code) {
    BlendState s = BlendStateForCode(code, caps.separateBlend, caps.blendEquation);
    if (s.resetEquation) glBlendEquation(s.resetEquation);
    if (!s.enabled) {
        SetEnabled(GL_BLEND, false);
        return;
    }
    SetEnabled(GL_BLEND, true);
    if (s.separate)
        glBlendFuncSeparate(s.srcColour, s.dstColour, s.srcAlpha, s.dstAlpha);
    else
        glBlendFunc(s.srcColour, s.dstColour);
    if (s.equation) glBlendEquation(s.equation);
}

void RDevice_OpenGL::ResetBlend() {
    if (caps.blendEquation) glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    if (caps.separateBlend) glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    if (glMajor * 10 + glMinor >= 14) glBlendColor(0, 0, 0, 0);
    SetEnabled(GL_BLEND, false);
}
