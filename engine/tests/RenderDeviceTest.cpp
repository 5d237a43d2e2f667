// The render device facade on a real OpenGL device (Xvfb and Mesa in CI): textures written,
// filled, copied, drawn and rendered into, checked by the pixels read back.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/RenderDevice.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

namespace {

// Kind flag words that Make passes on as kindFlags. A 2D texture made with kTextureTarget has a
// glName of 0 and keeps its pixels under pooledName, which is why several tests below give that
// kind cases of its own.
constexpr uint32_t kPlain = 0x400, kRenderTarget = 8, kTextureTarget = 4, kSystemMemory = 3;

using Pixel = std::array<int, 4>;

// Each test gets a freshly opened device. Textures, batches, materials and shaders are created
// through rd, and rd keeps lists of them that some tests count, so a helper that creates extra
// objects would upset those counts.
class RenderDeviceTest : public ::testing::Test {
protected:
    // The no-op pause goes in before Open so that it is in place for all the device does. A failed
    // ASSERT here skips the test body, but gtest still runs TearDown, so Close has to cope with a
    // device that did not open.
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        ASSERT_TRUE(rd.Open(0, 3));
        ASSERT_TRUE(RDevice_OpenGL::Attach(rd.GLDevice(), nullptr));
    }
    void TearDown() override {
        // The device closes while the no-op pause is still installed, and nullptr then removes it
        // so that it does not carry over into later tests.
        rd.Close();
        SetDevicePauseFunction(nullptr);
    }

    // Makes a four-channel texture. The result is null when the device refuses the description, so
    // callers check it before use. A depth other than 0, such as 2, is how the tests ask for a 3D
    // texture.
    DeviceTexture* Make(uint32_t width, uint32_t height, uint32_t flags, uint32_t bits = 8,
                        uint32_t depth = 0) {
        DeviceTextureDesc d;
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.channels = 4;
        d.bitsPerChannel = bits;
        d.kindFlags = flags;
        return rd.CreateTexture(d);
    }

    // The pixels of an 8-bit render target as its lock hands them out, row 0 at the bottom; the
    // lock's channel order is kept for At.
    std::vector<uint8_t> Read(DeviceTexture* target) {
        TextureLock lock;
        auto* p = static_cast<uint8_t*>(target->WriteStart(&lock, 0));
        EXPECT_NE(p, nullptr);
        std::vector<uint8_t> bytes;
        // Copies the whole allocation, which may be larger than the size asked for, because the
        // lock reports the allocated height and pitch. On a null lock the vector stays empty and
        // At then answers -1 for every component.
        if (p) bytes.assign(p, p + static_cast<size_t>(lock.rowPitch) * lock.height);
        target->WriteEnd();
        // Kept in the fixture and not returned, so the pixels of one Read must be examined before
        // another target is read whose channel order may differ.
        readBlueFirst = (lock.layoutCode & 12) == 8;
        return bytes;
    }
    // Red, green, blue and alpha of a pixel of the bytes Read gave last.
    Pixel At(const std::vector<uint8_t>& bytes, const DeviceTexture* t, int x, int y) const {
        // Takes rows as tightly packed at the allocated width with 4 bytes a pixel. For a width of
        // 64, pixel (12, 32) starts at byte (32 * 64 + 12) * 4 = 8240.
        size_t i = (static_cast<size_t>(y) * t->info.width + x) * 4;
        // Out of range gives -1 in place of a read past the end. The pixels the tests expect have
        // an alpha of 128 or 255, so this answer cannot pass Near, even though -1 is within 2 of a
        // 0.
        if (i + 3 >= bytes.size()) return {-1, -1, -1, -1};
        if (readBlueFirst) return {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]};
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }

    // A quad from (x1, y1) to (x2, y2) covering the whole texture, in the given vertex colour.
    DeviceVertexBatch* Quad(float x1, float y1, float x2, float y2, float r = 1, float g = 1, float b = 1,
                            float a = 1) {
        DeviceVertexBatch* batch = rd.CreateVertexBatch(4);
        // The corners run round the rectangle, not in a Z, so that the four vertices form a quad.
        // Each row is x, y, u, v, with (x1, y1) at texture coordinate (0, 0) and (x2, y2) at (1,
        // 1). The caller still has to set the material.
        const float corners[4][4] = {{x1, y1, 0, 0}, {x2, y1, 1, 0}, {x2, y2, 1, 1}, {x1, y2, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            DeviceVertex& v = batch->vertices[i];
            v.x = corners[i][0];
            v.y = corners[i][1];
            v.u0 = corners[i][2];
            v.v0 = corners[i][3];
            v.r = r, v.g = g, v.b = b, v.a = a;
        }
        return batch;
    }

    RenderDevice rd;
    bool readBlueFirst = false;
};

::testing::AssertionResult Near(const Pixel& got, const Pixel& want) {
    // A tolerance of 2 a component absorbs GPU rounding: half of 255 is 127.5 and may be stored as
    // 127 or 128. The result is an AssertionResult so that EXPECT_TRUE prints both pixels on a
    // mismatch.
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > 2)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2]
                                                 << ", " << got[3] << "), expected (" << want[0] << ", "
                                                 << want[1] << ", " << want[2] << ", " << want[3] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(RenderDeviceTest, TextureFilledOnAWorkerIsDrawnByTheMainThread) {
    DeviceTexture* source = nullptr;
    // The lambda writes source by reference, so the main thread must not look at it before the
    // join. A null result is skipped on the worker and reported by the ASSERT after the join.
    std::thread worker([&] {
        source = Make(64, 64, kPlain);
        // Components are clamped and rounded: 255, 128, 0, 255.
        if (source) source->Fill(1.2f, 0.5f, -1.0f, 1.0f);
    });
    worker.join();
    ASSERT_NE(source, nullptr);

    DeviceTexture* target = Make(64, 64, kRenderTarget);
    ASSERT_NE(target, nullptr);
    target->Fill(0, 0, 1, 1);
    ASSERT_TRUE(target->BeginTarget());
    // The quad covers 16 to 48 both ways. Pixel (32, 32) is therefore texture, while (12, 32) and
    // (60, 60) lie outside it and must keep the blue of the fill.
    DeviceVertexBatch* batch = Quad(16, 16, 48, 48);
    batch->material = rd.CreateMaterial();
    source->DrawBatch(batch);
    // A half-transparent vertex colour modulates the texture and blends over the target.
    DeviceVertexBatch* blended = Quad(0, 0, 8, 8, 1, 1, 1, 0.5f);
    // A copy, because both batches are drawn within the same target pass and a blend code set on
    // the shared material would change the first batch's material too.
    blended->material = rd.CopyMaterial(batch->material);
    blended->material->blendCode = 10;
    source->DrawBatch(blended);
    target->EndTarget();

    std::vector<uint8_t> pixels = Read(target);
    EXPECT_TRUE(Near(At(pixels, target, 32, 32), {255, 128, 0, 255}));
    EXPECT_TRUE(Near(At(pixels, target, 60, 60), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(At(pixels, target, 12, 32), {0, 0, 255, 255}));
    // Red is 255 * 0.5 + 0 * 0.5 and blue is 0 * 0.5 + 255 * 0.5, both 127.5, so either
    // neighbouring whole number is right. Without blending, blue would stay at 0 or at 255.
    Pixel mixed = At(pixels, target, 4, 4);
    EXPECT_NEAR(mixed[0], 128, 3);
    EXPECT_NEAR(mixed[2], 128, 3);
}

TEST_F(RenderDeviceTest, TargetsKeepTheThreadsOwnViewAndContext) {
    ThreadContext* tc = CallingThreadContext();
    ASSERT_NE(tc, nullptr);
    // The depth of the context stack is measured and not assumed, since SetUp may already have put
    // an entry on it. The checks below are all relative to it.
    size_t base = tc->stack.size();

    DeviceTexture* plain = Make(64, 64, kPlain);
    ASSERT_NE(plain, nullptr);
    // The refusal is reported on standard output as well as by the return value, so the output is
    // captured around the call and both are checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(plain->BeginTarget());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Not render target\n"), std::string::npos);
    // An end without a begin leaves the thread its own context.
    plain->EndTarget();
    EXPECT_EQ(tc->stack.size(), base);

    // The view rectangle is the size asked for, the target the size allocated.
    DeviceTexture* target = Make(30, 20, kRenderTarget);
    ASSERT_NE(target, nullptr);
    EXPECT_GE(target->info.width, 30);
    ASSERT_TRUE(target->BeginTarget());
    EXPECT_EQ(rd.GLDevice()->viewRight, 30);
    EXPECT_EQ(rd.GLDevice()->viewBottom, 20);
    // A successful begin pushes exactly one context and its end pops it again. An unbalanced pair
    // would leave later GL work of this thread in the wrong context.
    EXPECT_EQ(tc->stack.size(), base + 1);
    target->EndTarget();
    EXPECT_EQ(tc->stack.size(), base);
}

TEST_F(RenderDeviceTest, PixelBufferUploadsRoundTrip) {
    // The same round trip runs for both component sizes. A row is 64 * 4 * 1 = 256 bytes at 8 bits
    // and 64 * 4 * 2 = 512 bytes at 16 bits.
    for (uint32_t bits : {8u, 16u}) {
        SCOPED_TRACE(bits);
        DeviceTexture* t = Make(64, 64, kPlain, bits);
        ASSERT_NE(t, nullptr);
        TextureLock lock;
        // Index 1 is refused for this kind of texture with a null pointer. No WriteEnd follows,
        // and the next WriteStart must still succeed.
        EXPECT_EQ(t->WriteStart(&lock, 1), nullptr);
        auto* p = static_cast<uint8_t*>(t->WriteStart(&lock, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lock.pixels, p);
        EXPECT_EQ(lock.rowPitch, 64u * 4 * (bits / 8));
        size_t size = static_cast<size_t>(lock.rowPitch) * 64;
        std::vector<uint8_t> pattern(size);
        // The i / 251 term makes the rows differ. With i * 7 alone a 256-byte row would repeat
        // exactly, as 7 * 256 is a multiple of 256, and swapped or shifted rows would go
        // unnoticed.
        for (size_t i = 0; i < size; ++i)
            pattern[i] = static_cast<uint8_t>(i * 7 + i / 251);
        std::memcpy(p, pattern.data(), size);
        t->WriteEnd();

        // Read-modify-write starts from what the texture holds. 16-bit data is kept in half
        // floats (11 significant bits): within one step of those.
        auto* again = static_cast<uint8_t*>(t->WriteStart(&lock, 2));
        ASSERT_NE(again, nullptr);
        if (bits == 8) {
            EXPECT_EQ(std::memcmp(again, pattern.data(), size), 0);
        } else {
            const auto* want = reinterpret_cast<const uint16_t*>(pattern.data());
            const auto* got = reinterpret_cast<const uint16_t*>(again);
            int worst = 0;
            for (size_t i = 0; i < size / 2; ++i)
                worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
            // Between 32768 and 65535 a half float with 11 significant bits moves in steps of
            // 2^(16 - 11) = 32 of the 16-bit scale. Smaller values have finer steps, so 32 bounds
            // the whole range.
            EXPECT_LE(worst, 32);
        }
        t->WriteEnd();
        // Released inside the loop so that the 16-bit pass does not run with the 8-bit texture
        // still on the device.
        rd.ReleaseTexture(t);
    }
}

// Bytes go from one CPU-side texture through a render target into another and are compared raw at
// both stops. The channel order is therefore part of what must survive, and At is not used.
TEST_F(RenderDeviceTest, CopiesMoveSystemMemoryThroughARenderTarget) {
    DeviceTexture* cpu = Make(64, 64, kSystemMemory);
    DeviceTexture* target = Make(64, 64, kRenderTarget);
    DeviceTexture* back = Make(64, 64, kSystemMemory);
    ASSERT_TRUE(cpu && target && back);
    TextureLock lock;
    auto* p = static_cast<uint8_t*>(cpu->WriteStart(&lock, 0));
    ASSERT_NE(p, nullptr);
    // A second lock of a CPU-side texture hands out the same memory.
    EXPECT_EQ(cpu->WriteStart(&lock, 0), p);
    // The size comes from the lock and not from 64 x 64, so that any margin in the allocation is
    // written and compared as well.
    size_t size = static_cast<size_t>(lock.rowPitch) * lock.height;
    // 253 does not divide a 256-byte row, so each such row starts 3 further on in the pattern than
    // the one before and a copy that mixes up rows shows.
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i % 253);
    // One WriteEnd closes both starts. The pointer p is still read after it, which relies on the
    // memory of a CPU-side texture staying in place while the texture lives.
    cpu->WriteEnd();

    EXPECT_TRUE(cpu->CopyTo(target));
    std::vector<uint8_t> shown = Read(target);
    // An ASSERT, because the memcmp that follows reads size bytes and would run past a shorter
    // vector.
    ASSERT_EQ(shown.size(), size);
    EXPECT_EQ(std::memcmp(shown.data(), p, size), 0);

    EXPECT_TRUE(target->CopyTo(back));
    auto* q = static_cast<uint8_t*>(back->WriteStart(&lock, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, p, size), 0);
    back->WriteEnd();
}

TEST_F(RenderDeviceTest, FragmentShaderPassPaintsItsUniforms) {
    const char* solid = "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
    // A null vertex source asks for a program made from the fragment shader alone.
    ShaderParams* paint =
        rd.CreateShaderParams(nullptr, 0, solid, static_cast<int>(std::strlen(solid)), "solid");
    ASSERT_NE(paint, nullptr);
    const float green[4] = {0, 1, 0, 1};
    EXPECT_TRUE(paint->SetFloat4("colour", green));
    // Setting a uniform the shader does not have still answers true, so callers cannot use the
    // result to find out whether a name exists.
    EXPECT_TRUE(paint->SetFloat("no_such_uniform", 1));

    DeviceTexture* target = Make(64, 64, kRenderTarget);
    ASSERT_NE(target, nullptr);
    DeviceMaterial* m = rd.CreateMaterial();
    m->shader = paint;
    ASSERT_TRUE(target->BeginTarget());
    target->DrawFull(m);
    target->EndTarget();
    std::vector<uint8_t> pixels = Read(target);
    // Opposite corners are checked, because a full draw that misses by one pixel at an edge would
    // still be right in the middle.
    EXPECT_TRUE(Near(At(pixels, target, 0, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(pixels, target, 63, 63), {0, 255, 0, 255}));

    // Slot 0 feeds "tex1"; a float uniform scales it.
    const char* scaled = "uniform sampler2D tex1;\nuniform float gain;\n"
                         "void main() { gl_FragColor = texture2D(tex1, gl_TexCoord[0].xy) * gain; }\n";
    ShaderParams* scale =
        rd.CreateShaderParams(nullptr, 0, scaled, static_cast<int>(std::strlen(scaled)), "scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_TRUE(scale->SetFloat("gain", 0.5f));
    DeviceTexture* source = Make(64, 64, kPlain);
    ASSERT_NE(source, nullptr);
    source->Fill(1, 0.5f, 0, 1);
    // The same material is used again with another shader, so the second pass also shows that the
    // program is taken from the material at each draw.
    m->shader = scale;
    m->SetTexture(0, source);
    ASSERT_TRUE(target->BeginTarget());
    target->DrawFull(m);
    target->EndTarget();
    pixels = Read(target);
    // The source holds (255, 128, 0, 255) and the gain halves it, alpha included. The target was
    // green before: blending over it by alpha would leave about 191 in green, so 64 shows that the
    // pass replaces the pixels.
    EXPECT_TRUE(Near(At(pixels, target, 20, 40), {128, 64, 0, 128}));
}

TEST_F(RenderDeviceTest, ShadersThatDoNotCompileAreRefused) {
    const char* broken = "void main() { gl_FragColor = nonsense; }\n";
    // The program count is compared with its value at the start, since the device may hold
    // programs of its own. A refused shader must leave neither a GL program nor a list entry
    // behind.
    size_t before = rd.GLDevice()->programs.size();
    EXPECT_EQ(rd.CreateShaderParams(nullptr, 0, broken, 40, "broken"), nullptr);
    EXPECT_EQ(rd.GLDevice()->programs.size(), before);
    EXPECT_TRUE(rd.shaderParams.empty());

    const char* vertex = "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n";
    const char* fragment = "void main() { gl_FragColor = gl_Color; }\n";
    // Both sources are passed with a length of 1 and must still compile whole, so that argument
    // does not cut the text short. The null name has to stay null and not become an empty string.
    ShaderParams* both = rd.CreateShaderParams(vertex, 1, fragment, 1, nullptr);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->name, nullptr);
    rd.ReleaseShaderParams(both);
    EXPECT_TRUE(rd.shaderParams.empty());
    EXPECT_EQ(rd.GLDevice()->programs.size(), before);
}

TEST_F(RenderDeviceTest, FillsWriteEachLayoutsOwnEncoding) {
    // A 16-bit 3D texture: 0.5 becomes 32768 in every component of every slice.
    DeviceTexture* volume = Make(4, 4, kTextureTarget, 16, 2);
    ASSERT_NE(volume, nullptr);
    volume->Fill(0.5f, 0.5f, 0.5f, 0.5f);
    // 4 x 4 x 2 texels of 4 components make 128 values. glGetTexImage writes the whole level, so
    // the vector is large enough only while the texture is allocated at exactly the size asked
    // for.
    std::vector<uint16_t> texels(4 * 4 * 2 * 4, 0);
    {
        // Direct GL calls take the GL lock as the device shares it. The inner scope gives it back
        // before the next call into the device.
        std::scoped_lock lock(GLLock());
        GLuint name = volume->texture->glName;
        glBindTexture(GL_TEXTURE_3D, name);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels.data());
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    for (uint16_t v : texels)
        ASSERT_EQ(v, 32768);

    // A 16-bit 2D texture gets 16-bit components, not bytes.
    DeviceTexture* deep = Make(64, 64, kPlain, 16);
    ASSERT_NE(deep, nullptr);
    deep->Fill(1, 0.25f, 0, 1);
    TextureLock lock;
    auto* p = static_cast<uint16_t*>(deep->WriteStart(&lock, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 65535);
    // 0.25 * 65535 is 16383.75, which rounds up to 16384. A fill in bytes would show as pairs of
    // equal bytes, 0x4040 = 16448.
    EXPECT_EQ(p[1], 16384);
    EXPECT_EQ(p[2], 0);
    // Index 64 * 4 * 64 - 1 is the alpha of the last pixel, so a fill that stops at half the byte
    // size is caught.
    EXPECT_EQ(p[64 * 4 * 64 - 1], 65535);
    deep->WriteEnd();
}

TEST_F(RenderDeviceTest, BatchesFeedExtraUnitsIncluding3DTextures) {
    // A pooled 2D texture on unit 0 and a 3D texture in slot 1, mixed by a shader.
    DeviceTexture* pooled = Make(64, 64, kTextureTarget);
    DeviceTexture* volume = Make(4, 4, kTextureTarget, 8, 2);
    ASSERT_TRUE(pooled && volume);
    pooled->Fill(1, 0, 0, 1);
    volume->Fill(0, 1, 0, 1);
    const char* mix = "uniform sampler2D tex1;\nuniform sampler3D tex2;\n"
                      "void main() { gl_FragColor = texture2D(tex1, gl_TexCoord[0].xy) * 0.5"
                      " + texture3D(tex2, vec3(0.5)) * 0.5; }\n";
    ShaderParams* shader = rd.CreateShaderParams(nullptr, 0, mix, 1, "mix");
    ASSERT_NE(shader, nullptr);

    DeviceTexture* target = Make(64, 64, kRenderTarget);
    ASSERT_NE(target, nullptr);
    target->Fill(0, 0, 0, 1);
    // The quad covers the left half alone, so the pixel at (50, 10) proves that the batch leaves
    // the rest of the target untouched.
    DeviceVertexBatch* batch = Quad(0, 0, 32, 64);
    batch->material = rd.CreateMaterial();
    batch->material->shader = shader;
    batch->material->SetTexture(1, volume);
    ASSERT_TRUE(target->BeginTarget());
    pooled->DrawBatch(batch);
    target->EndTarget();
    std::vector<uint8_t> pixels = Read(target);
    // Red comes from unit 0 and green from unit 1, each halved to 128, and the two half alphas add
    // up to 255. A unit that fed nothing would lose its colour here.
    EXPECT_TRUE(Near(At(pixels, target, 10, 10), {128, 128, 0, 255}));
    EXPECT_TRUE(Near(At(pixels, target, 50, 10), {0, 0, 0, 255}));
}

TEST_F(RenderDeviceTest, PooledTexturesFeedEveryExtraUnit) {
    // A pooled texture (a render-target picture's kind) has no GL name of its own; on a unit
    // above 0 it must still draw its pixels, not black. Samplers tex1 to tex4 are units 0 to 3.
    struct Case {
        int unit;
        const char* sampler;
    };
    // Unit 3 is tested with slots 1 and 2 left empty, so a gap below a used slot must not shift or
    // stop the binding.
    for (const Case& c : {Case{1, "tex2"}, Case{3, "tex4"}}) {
        SCOPED_TRACE(c.unit);
        DeviceTexture* base = Make(64, 64, kPlain);
        DeviceTexture* pooled = Make(64, 64, kTextureTarget);
        DeviceTexture* target = Make(64, 64, kRenderTarget);
        ASSERT_TRUE(base && pooled && target);
        // Guards the point of the test: with a GL name of its own the texture would take the
        // ordinary path and the case would pass without proving anything.
        ASSERT_EQ(pooled->texture->glName, 0u);
        base->Fill(1, 0, 0, 1);
        pooled->Fill(0.2f, 0.6f, 1, 1);
        target->Fill(0, 0, 0, 1);
        // The shader samples the extra unit alone. Had it been fed from unit 0 instead, the
        // picture would be the red of base.
        const std::string source = std::string("uniform sampler2D ") + c.sampler +
                                   ";\nvoid main() { gl_FragColor = texture2D(" + c.sampler +
                                   ", gl_TexCoord[0].xy); }\n";
        ShaderParams* shader = rd.CreateShaderParams(nullptr, 0, source.c_str(), 1, "unit");
        ASSERT_NE(shader, nullptr);
        DeviceVertexBatch* batch = Quad(0, 0, 64, 64);
        batch->material = rd.CreateMaterial();
        batch->material->shader = shader;
        batch->material->SetTexture(c.unit, pooled);
        ASSERT_TRUE(target->BeginTarget());
        base->DrawBatch(batch);
        target->EndTarget();
        std::vector<uint8_t> pixels = Read(target);
        // 0.2 * 255 = 51 and 0.6 * 255 = 153, three different colour values, so swapped channels
        // would show as well.
        EXPECT_TRUE(Near(At(pixels, target, 32, 32), {51, 153, 255, 255}));
    }
}

TEST_F(RenderDeviceTest, MappedSystemMemoryUploadsIntoAPlainTexture) {
    // Kind 2 alone: the lock is a mapped pixel buffer kept until a copy moves it.
    DeviceTexture* staged = Make(64, 64, 2);
    DeviceTexture* plain = Make(64, 64, kPlain);
    ASSERT_TRUE(staged && plain);
    TextureLock lock;
    auto* p = static_cast<uint8_t*>(staged->WriteStart(&lock, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(staged->WriteStart(&lock, 0), p);
    size_t size = static_cast<size_t>(lock.rowPitch) * lock.height;
    // The expected bytes are kept in a vector of their own because the mapped pointer must not be
    // read once the lock has ended, unlike the system memory of the test above.
    std::vector<uint8_t> pattern(size);
    for (size_t i = 0; i < size; ++i)
        pattern[i] = static_cast<uint8_t>(i % 241);
    std::memcpy(p, pattern.data(), size);
    staged->WriteEnd();
    EXPECT_TRUE(staged->CopyTo(plain));
    auto* q = static_cast<uint8_t*>(plain->WriteStart(&lock, 2));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, pattern.data(), size), 0);
    plain->WriteEnd();

    // A pooled destination (no GL name of its own) takes the same buffer into its pooled texture.
    DeviceTexture* pooled = Make(64, 64, kTextureTarget);
    ASSERT_NE(pooled, nullptr);
    ASSERT_EQ(pooled->texture->glName, 0u);
    // The second copy takes place without writing staged again, so its buffer must still hold the
    // pixels after the first one.
    EXPECT_TRUE(staged->CopyTo(pooled));
    std::vector<uint8_t> texels(size, 0);
    {
        std::scoped_lock glLock(GLLock());
        glBindTexture(GL_TEXTURE_2D, pooled->texture->pooledName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reading in the texture's own format and type gives the bytes in the order they were
        // uploaded, so they can be compared without sorting channels.
        glGetTexImage(GL_TEXTURE_2D, 0, pooled->texture->pixelFormat, pooled->texture->pixelType,
                      texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    EXPECT_EQ(std::memcmp(texels.data(), pattern.data(), size), 0);
}

// Needs no fixture, as no device opens. A refused Open must print nothing and leave an object on
// which the creators answer null, the size limit has a default and Close can still be called.
TEST(RenderDeviceKinds, OnlyTheOpenGLKindOpens) {
    RenderDevice rd;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rd.Open(0, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rd.kind, 0u);
    EXPECT_EQ(rd.MaxTextureSize(), 4096);
    EXPECT_EQ(rd.CreateMaterial(), nullptr);
    EXPECT_EQ(rd.CreateVertexBatch(4), nullptr);
    EXPECT_EQ(rd.CreateTexture(DeviceTextureDesc{}), nullptr);
    rd.Close();
}

TEST_F(RenderDeviceTest, ReleasesFollowTheReferenceCount) {
    DeviceTexture* t = Make(64, 64, kPlain);
    ASSERT_NE(t, nullptr);
    // The count is set by hand to stand for a second owner. The first release may only lower it,
    // and the second destroys the texture, after which t must not be touched.
    t->references = 2;
    rd.ReleaseTexture(t);
    ASSERT_EQ(rd.textures.size(), 1u);
    rd.ReleaseTexture(t);
    EXPECT_TRUE(rd.textures.empty());

    DeviceMaterial* m = rd.CreateMaterial();
    m->blendCode = 3;
    m->furtherWords[6] = 9;
    // A copy takes over the settings but not the count: it starts at 1 whatever the original has,
    // so a single release removes it and leaves m listed.
    m->references = 5;
    DeviceMaterial* copy = rd.CopyMaterial(m);
    EXPECT_EQ(copy->references, 1);
    EXPECT_EQ(copy->blendCode, 3);
    EXPECT_EQ(copy->furtherWords[6], 9);
    rd.ReleaseMaterial(copy);
    EXPECT_EQ(rd.materials.size(), 1u);

    // This batch lives on the stack and was never in the device's list. Releasing it must be
    // ignored, since deleting it or dropping the listed batch instead would be wrong.
    DeviceVertexBatch outsider(3);
    rd.CreateVertexBatch(2);
    rd.ReleaseVertexBatch(&outsider);
    EXPECT_EQ(rd.batches.size(), 1u);
    EXPECT_EQ(outsider.count, 3u);
}
