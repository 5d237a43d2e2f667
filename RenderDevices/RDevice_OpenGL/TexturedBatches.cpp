// Textured drawing: vertex batches with a texture and a material (opcode 9), full-target passes
// (opcode 10), the bind/draw/unbind steps glyph drawing shares, and GLSL programs with their
// uniforms (opcodes 37 to 40).
//
// Render targets are textures of their own (the target buffer's storage is the texture's GL
// name), so drawing with one needs no extra binding of a drawable as its image.
#include <GL/glew.h>

#include <algorithm>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

namespace {

constexpr int kFullTargetSite = 7;

// The GL texture a texture draws with: its own, else the one borrowed from the texture pool.
GLuint DrawName(const GLTexture* t) {
    return t ? (t->glName ? t->glName : t->pooledName) : 0;
}

GLTexture* SlotTexture(const DeviceMaterial* m, int slot) {
    return m && m->textures[slot] ? m->textures[slot]->texture : nullptr;
}

GLProgram* MaterialProgram(const DeviceMaterial* m) {
    if (!m || !m->shader || !m->shader->program || !m->shader->program->program) return nullptr;
    return m->shader->program;
}

void LinearClamp(GLenum target, GLint wrap) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
}

void UseProgramWithSamplers(const GLProgram* program, int samplers) {
    static const char* const names[] = {"tex1", "tex2", "tex3", "tex4"};
    glUseProgram(program->program);
    for (int i = 0; i < samplers; ++i)
        glUniform1i(glGetUniformLocation(program->program, names[i]), i);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Extra texture units of a material (slots 1 to 7)

namespace {

void BindSlot(RDevice_OpenGL* device, int unit, GLTexture* s) {
    glActiveTexture(GL_TEXTURE0 + unit);
    if (s->is3D) {
        // The enable-state cache does not tell units apart: this switches unit 0's 2D state in
        // the cache as well.
        device->SetEnabled(GL_TEXTURE_2D, false);
        device->SetEnabled(GL_TEXTURE_3D, true);
        glBindTexture(GL_TEXTURE_3D, DrawName(s));
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    } else {
        // Pooled textures have no name of their own: every unit binds what unit 0 would draw.
        glBindTexture(GL_TEXTURE_2D, DrawName(s));
    }
}

void UnbindSlot(RDevice_OpenGL* device, int unit, GLTexture* s) {
    glActiveTexture(GL_TEXTURE0 + unit);
    if (s->is3D) {
        glBindTexture(GL_TEXTURE_3D, 0);
        device->SetEnabled(GL_TEXTURE_3D, false);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Batches (opcode 9)

void RDevice_OpenGL::DrawBatchNow(GLTexture* texture, const DeviceVertexBatch* batch) {
    if (!batch) return;
    const DeviceMaterial* m = batch->material;
    glColor4f(1, 1, 1, 1);
    glShadeModel(GL_FLAT);
    ApplyBlendCode(m ? m->blendCode : 12);
    SetEnabled(GL_TEXTURE_2D, true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, DrawName(texture));
    for (int slot = 1; slot < 8; ++slot)
        if (GLTexture* s = SlotTexture(m, slot)) BindSlot(this, slot, s);
    glActiveTexture(GL_TEXTURE0);
    GLProgram* program = MaterialProgram(m);
    if (program) UseProgramWithSamplers(program, 4);
    LinearClamp(GL_TEXTURE_2D, GL_CLAMP_TO_EDGE);

    glBegin(GL_TRIANGLE_FAN);
    for (uint64_t i = 0; i < batch->count; ++i) {
        const DeviceVertex& v = batch->vertices[i];
        glColor4f(v.r, v.g, v.b, v.a);
        glMultiTexCoord2f(GL_TEXTURE0, v.u0, v.v0);
        glMultiTexCoord2f(GL_TEXTURE1, v.u1, v.v1);
        glVertex2f(v.x, v.y);
    }
    glEnd();

    for (int slot = 1; slot < 8; ++slot)
        if (GLTexture* s = SlotTexture(m, slot)) UnbindSlot(this, slot, s);
    glActiveTexture(GL_TEXTURE0);
    if (program) glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    SetEnabled(GL_TEXTURE_2D, false);
    ResetBlend();
}

// ---------------------------------------------------------------------------------------------
// Full-target passes (opcode 10)

void RDevice_OpenGL::DrawFullTargetNow(GLTexture* target, const DeviceMaterial* m) {
    if (!target) return;
    float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
    glColor4f(1, 1, 1, 1);
    glShadeModel(GL_FLAT);
    if (m) ApplyBlendCode(m->blendCode);
    SetEnabled(GL_TEXTURE_2D, true);
    GLProgram* program = MaterialProgram(m);
    if (m) {
        // Without a material the texture bound to unit 0 now is what the pass draws.
        glBindTexture(GL_TEXTURE_2D, DrawName(SlotTexture(m, 0)));
        if (program) UseProgramWithSamplers(program, 1);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    ReportGLErrors(kFullTargetSite);

    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(w, 0);
    glTexCoord2f(1, 1);
    glVertex2f(w, h);
    glTexCoord2f(0, 1);
    glVertex2f(0, h);
    glEnd();

    if (m && program) glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    SetEnabled(GL_TEXTURE_2D, false);
    ResetBlend();
}

// ---------------------------------------------------------------------------------------------
// Glyph quads

void RDevice_OpenGL::BindTextured(GLTexture* texture, const DeviceMaterial* m) {
    glColor4f(1, 1, 1, 1);
    glShadeModel(GL_FLAT);
    ApplyBlendCode(m ? m->blendCode : 12);
    SetEnabled(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, DrawName(texture));
    if (GLTexture* s = SlotTexture(m, 1)) {
        BindSlot(this, 1, s);
        glActiveTexture(GL_TEXTURE0);
    }
    if (GLProgram* program = MaterialProgram(m)) UseProgramWithSamplers(program, 2);
    LinearClamp(GL_TEXTURE_2D, GL_CLAMP_TO_EDGE);
}

void RDevice_OpenGL::DrawFan(const DeviceVertexBatch* batch) {
    glBegin(GL_TRIANGLE_FAN);
    for (uint64_t i = 0; i < batch->count; ++i) {
        const DeviceVertex& v = batch->vertices[i];
        glColor4f(v.r, v.g, v.b, v.a);
        glTexCoord2f(v.u0, v.v0);
        glVertex2f(v.x, v.y);
    }
    glEnd();
}

void RDevice_OpenGL::UnbindTextured(GLTexture*, const DeviceMaterial* m) {
    if (GLTexture* s = SlotTexture(m, 1)) {
        UnbindSlot(this, 1, s);
        glActiveTexture(GL_TEXTURE0);
    }
    if (MaterialProgram(m)) glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    SetEnabled(GL_TEXTURE_2D, false);
    ResetBlend();
}

// ---------------------------------------------------------------------------------------------
// Programs (opcodes 37 to 40)

namespace {

// Compiles one stage; 0 when it does not compile (the shader is deleted then).
GLuint CompileStage(GLenum kind, const char* source, bool* compiled) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *compiled = status == GL_TRUE;
    return shader;
}

// Deletes the GL objects that were made, then the record.
void DeleteProgram(GLProgram* p) {
    if (p->program) glDeleteProgram(p->program);
    if (p->vertexShader) glDeleteShader(p->vertexShader);
    if (p->fragmentShader) glDeleteShader(p->fragmentShader);
    delete p;
}

} // namespace

GLProgram* RDevice_OpenGL::CreateProgramNow(const char* vertexSource, const void* vertexName,
                                            const char* fragmentSource, const void* fragmentName) {
    auto* p = new GLProgram;
    p->device = this;
    bool vertexOk = true, fragmentOk = true;
    if (vertexSource && vertexName) p->vertexShader = CompileStage(GL_VERTEX_SHADER, vertexSource, &vertexOk);
    if (fragmentSource && fragmentName)
        p->fragmentShader = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, &fragmentOk);
    bool linked = false;
    if (vertexOk && fragmentOk) {
        p->program = glCreateProgram();
        if (p->vertexShader) glAttachShader(p->program, p->vertexShader);
        if (p->fragmentShader) glAttachShader(p->program, p->fragmentShader);
        glLinkProgram(p->program);
        GLint status = 0;
        glGetProgramiv(p->program, GL_LINK_STATUS, &status);
        linked = status == GL_TRUE;
    }
    if (linked) {
        programs.push_back(p);
        return p;
    }
    DeleteProgram(p);
    return nullptr;
}

void RDevice_OpenGL::FreeProgramNow(GLProgram* p) {
    auto it = std::find(programs.begin(), programs.end(), p);
    if (it == programs.end()) return;
    programs.erase(it);
    DeleteProgram(p);
}

void RDevice_OpenGL::SetUniformNow(GLProgram* p, const char* name, const float* values, int count) {
    if (!p || !p->program || !name || !values) return;
    glUseProgram(p->program);
    // A name the program does not have gives location -1, which GL ignores.
    GLint location = glGetUniformLocation(p->program, name);
    if (count == 1)
        glUniform1f(location, values[0]);
    else
        glUniform4f(location, values[0], values[1], values[2], values[3]);
    glUseProgram(0);
}
