// device_upload: the cost of writing a 2048 x 1080 RGBA 16-bit frame through the render device
// facade (WriteStart, CPU fill, WriteEnd, then DrawFull into a render target) against plain GL
// doing the same work in the same context (same internal format and type, a PBO per frame, one
// quad into a framebuffer object). glFinish ends every frame on both paths. After a warm-up the
// two paths run in alternating blocks; the medians per frame and their ratio are printed.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchStats.h"
#include "engine/RenderDevice.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

namespace {

// Both paths run in the one context that the render device opens. The facade's textures are made
// first, and the plain path then copies their size, formats and byte count, so that both move the
// same data. One frame counter runs through both paths and seeds the fill. Direct GL calls from
// here are made under GLLock. The plain path's objects must be freed before the device is closed.
constexpr uint32_t kWidth = 2048, kHeight = 1080;
constexpr int kWarmUp = 5, kBlocks = 6, kFramesPerBlock = 8;

using Clock = std::chrono::steady_clock;

// The CPU's part of a frame, the same on both paths: every 16-bit component written.
void FillFrame(void* pixels, size_t bytes, int frame) {
    auto* p = static_cast<uint64_t*>(pixels);
    // Multiplying by 257 puts the frame number's low byte into both bytes of a component, and the
    // 64-bit constant copies that into all four: frame 1 gives 0x0101 in each.
    uint64_t v = 0x0001000100010001ull * static_cast<uint16_t>(frame * 257);
    // Adding the index makes the words of a frame differ. A tail shorter than 8 bytes would stay
    // unwritten.
    for (size_t i = 0; i < bytes / 8; ++i)
        p[i] = v + i;
}

// Size, formats and byte count must be set before Make, and Make must come before Frame. Each
// method needs the GL context current.
struct PlainPath {
    GLuint texture = 0, target = 0, framebuffer = 0;
    uint32_t width = 0, height = 0;
    GLenum internalFormat = 0, type = 0, targetFormat = 0;
    size_t bytes = 0;

    void Make() {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // With only level 0 present, the default mipmapping filter would leave the texture
        // incomplete and the quad untextured.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, type, nullptr);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, targetFormat, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        // An incomplete framebuffer is only reported; the run goes on.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            std::printf("plain path: framebuffer incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void Frame(int n) {
        GLuint pbo = 0;
        glGenBuffers(1, &pbo);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        // If mapping fails, the fill is skipped but the upload still runs, so that frame's time
        // lacks the CPU part.
        if (void* p = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
            FillFrame(p, bytes, n);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        // With a pixel unpack buffer bound, the null pointer means offset 0 in that buffer, so the
        // binding must last until this call.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, type, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &pbo);

        // The context is shared with the facade, so the viewport is saved here and put back after
        // the draw.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit is one pixel, so the quad from (0, 0) to (width, height) fills the target
        // exactly.
        glOrtho(0, width, 0, height, -1, 1);
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(width, 0);
        glTexCoord2f(1, 1);
        glVertex2f(width, height);
        glTexCoord2f(0, 1);
        glVertex2f(0, height);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        // The pop must come while the projection matrix is still selected, as it undoes the push
        // above.
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glFinish();
    }

    void Free() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDeleteTextures(1, &target);
    }
};

} // namespace

int main() {
    RenderDevice rd;
    if (!rd.Open(0, 3) || !RDevice_OpenGL::Attach(rd.GLDevice(), nullptr)) {
        std::printf("device_upload: no OpenGL device\n");
        return 1;
    }
    DeviceTextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.channels = 4;
    desc.bitsPerChannel = 16;
    desc.kindFlags = 0x400;
    DeviceTexture* frame = rd.CreateTexture(desc);
    // Only the flags change, so the target keeps the frame's size, channels and depth.
    desc.kindFlags = 8;
    DeviceTexture* target = rd.CreateTexture(desc);
    DeviceMaterial* material = rd.CreateMaterial();
    if (!frame || !target || !material) {
        std::printf("device_upload: textures could not be made\n");
        return 1;
    }
    material->SetTexture(0, frame);

    auto facadeFrame = [&](int n) {
        TextureLock lock;
        void* p = frame->WriteStart(&lock, 0);
        // The row pitch counts any padding too; the cast comes first so that the product is
        // computed in size_t.
        if (p) FillFrame(p, static_cast<size_t>(lock.rowPitch) * lock.height, n);
        frame->WriteEnd();
        target->BeginTarget();
        target->DrawFull(material);
        target->EndTarget();
        std::scoped_lock gl(GLLock());
        glFinish();
    };

    PlainPath plain;
    std::vector<double> facadeTimes, plainTimes;
    {
        // The lock is held for this block only and is released before the first frame runs.
        std::scoped_lock gl(GLLock());
        plain.width = frame->texture->width;
        plain.height = frame->texture->height;
        plain.internalFormat = frame->texture->internalFormat;
        plain.type = frame->texture->pixelType;
        plain.targetFormat = target->texture->target ? target->texture->target->format : GL_RGBA8;
        plain.bytes = frame->texture->size;
        plain.Make();
        std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::printf("frame: %u x %u, internal format 0x%X, type 0x%X, target format 0x%X\n", plain.width,
                    plain.height, plain.internalFormat, plain.type, plain.targetFormat);
    }
    auto plainFrame = [&](int n) {
        std::scoped_lock gl(GLLock());
        plain.Frame(n);
    };

    int n = 0;
    for (int i = 0; i < kWarmUp; ++i) {
        facadeFrame(n++);
        plainFrame(n++);
    }
    for (int block = 0; block < kBlocks; ++block) {
        // Even blocks start with the facade and odd ones with plain GL, so a slow drift of the
        // machine weighs on both alike. Six blocks of eight frames give 48 times per path.
        bool facadeFirst = block % 2 == 0;
        for (int pass = 0; pass < 2; ++pass) {
            // In block 1, pass 0 compares true with false and so picks plain GL; pass 1 then picks
            // the facade.
            bool facade = (pass == 0) == facadeFirst;
            for (int i = 0; i < kFramesPerBlock; ++i) {
                auto start = Clock::now();
                if (facade)
                    facadeFrame(n++);
                else
                    plainFrame(n++);
                // Each frame ends in glFinish, so the time covers the GPU's work as well as the
                // wait for the lock.
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                (facade ? facadeTimes : plainTimes).push_back(ms);
            }
        }
    }
    double facadeMedian = Median(facadeTimes), plainMedian = Median(plainTimes);
    std::printf("facade: median %.3f ms per frame (%zu frames)\n", facadeMedian, facadeTimes.size());
    std::printf("plain GL: median %.3f ms per frame (%zu frames)\n", plainMedian, plainTimes.size());
    // This is the ratio of the two medians, not a median of ratios; a zero baseline prints 0. The
    // goal is only printed and does not affect the exit code.
    std::printf("ratio facade / plain: %.3f (goal: at most 1.10)\n",
                plainMedian > 0 ? facadeMedian / plainMedian : 0);
    {
        std::scoped_lock gl(GLLock());
        plain.Free();
    }
    rd.Close();
    return 0;
}
