#pragma once
// The viewer benchmarks' common ground: the render library on the OpenGL device that they draw
// through, a 1920 x 1080 RGBA 8-bit off-screen target of the device, the end of a frame
// (glFinish), and the plain-GL baseline: a framebuffer object of the target's size drawn with a
// pass-through program, one quad per texture across the target's width.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/GLTexture.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/RenderDevice.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/RenderLib.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

constexpr uint32_t kBenchTargetWidth = 1920, kBenchTargetHeight = 1080;

// The render library with its OpenGL device attached; null (and a line saying so) without one.
// The caller deletes it.
inline RenderLib* OpenBenchLibrary(const char* bench) {
    auto* library = new RenderLib("sys/", 3);
    if (!library->GetRenderDevice() ||
        !RDevice_OpenGL::Attach(library->GetRenderDevice()->GLDevice(), nullptr)) {
        std::printf("%s: no OpenGL device\n", bench);
        delete library;
        return nullptr;
    }
    return library;
}

// An RGBA 8-bit off-screen target of the target's size; null when it cannot be made.
inline RenderPicture* MakeBenchTarget(RenderSystem* system) {
    TextureDesc desc;
    desc.width = kBenchTargetWidth;
    desc.height = kBenchTargetHeight;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageOffscreenTarget;
    return system->CreateRenderPicture(desc);
}

// The end of a frame: the device has drawn everything.
inline void FinishBenchFrame() {
    std::scoped_lock gl(GLLock());
    glFinish();
}

// Each call holds the GL lock.
inline void PrintBenchRenderer() {
    std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

inline GLuint BenchProgram(const char* fragment) {
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &fragment, nullptr);
    glCompileShader(shader);
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) std::printf("plain path: program did not link\n");
    glDeleteShader(shader);
    return program;
}

// The baseline's target and program; the caller holds the GL lock for every call.
struct PlainTarget {
    GLuint target = 0, framebuffer = 0, program = 0;
    GLint viewport[4] = {};

    void Make(GLenum format = GL_RGBA8) {
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, format, kBenchTargetWidth, kBenchTargetHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            std::printf("plain path: framebuffer incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        program = BenchProgram("uniform sampler2D tex1;\n"
                               "void main()\n{\n gl_FragColor = texture2D( tex1, gl_TexCoord[0].xy );\n}\n");
    }
    // Into the framebuffer (cleared unless asked not to), with the target's pixels as coordinates
    // and the program.
    void Begin(bool clear = true) {
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kBenchTargetWidth, kBenchTargetHeight);
        if (clear) glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, kBenchTargetWidth, 0, kBenchTargetHeight, -1, 1);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tex1"), 0);
    }
    // The texture across the target's width, from y0 to y1.
    void Quad(GLuint texture, float y0, float y1) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, y0);
        glTexCoord2f(1, 0);
        glVertex2f(kBenchTargetWidth, y0);
        glTexCoord2f(1, 1);
        glVertex2f(kBenchTargetWidth, y1);
        glTexCoord2f(0, 1);
        glVertex2f(0, y1);
        glEnd();
    }
    // Back to the device's state; the frame ends with glFinish.
    void End() {
        glDisable(GL_BLEND);
        glUseProgram(0);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glFinish();
    }
    void Free() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        glDeleteProgram(program);
    }
};
