#include "app/RenderLib.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "platform/Log.h"

int32_t g_RenderDeviceKind = 0;

namespace {

// Whether the display can give the device a GL context at all: the device itself makes its
// contexts only when a window is attached, long after start-up has to decide.
bool OpenGLAvailable() {
    if (!glplatform::StartVideo()) return false;
    glplatform::SetPixelFormatAttributes(QuadStereoEnabled());
    bool available = false;
    if (NativeWindow probe = glplatform::CreateHiddenWindow("Pallex")) {
        if (GLContextHandle context = glplatform::CreateContext(probe, false)) {
            available = true;
            glplatform::MakeCurrent(nullptr, nullptr);
            glplatform::DeleteContext(context);
        }
        glplatform::DestroyWindow(probe);
    }
    glplatform::StopVideo();
    return available;
}

} // namespace

RenderLib::RenderLib(const char* systemFolder, int32_t deviceKind)
    : systemFolder(systemFolder ? systemFolder : ""), deviceKind(deviceKind) {
    RenderSystemSetup setup;
    setup.deviceKind = uint32_t(deviceKind);
    setup.systemPath = this->systemFolder.c_str();
    if (deviceKind == int32_t(kRenderDeviceOpenGL) && !OpenGLAvailable()) {
        LogPrintf(2, "FAILED: Open Rendering Device\n");
        return;
    }
    m_Device = RenderSystemInit(&m_System, setup);
}

RenderLib::~RenderLib() {
    Close();
}

void RenderLib::Close() {
    if (m_Closed) return;
    m_Closed = true;
    m_Device = nullptr;
    m_System.Shutdown();
}
