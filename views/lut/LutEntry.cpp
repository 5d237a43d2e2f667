#include "views/lut/LutEntry.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/RenderSystem.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "views/lut/LutFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct LutReader {
    const char* name;
    bool (*test)(const char* path);
    bool (*load)(LutChannels& list, const char* path);
};

// The order the formats are tried in: only the first that recognises the file loads it.
constexpr LutReader kLutReaders[] = {
    {"ALUT3", IsAlut3Lut, LoadAlut3Lut},
    {"ITX", IsItxLut, LoadItxLut},
    {"3DL", Is3dlLut, Load3dlLut},
    {"LOOK", IsLookLut, LoadLookLut},
};

// An entry as a texel component of 8 (top 255) or 16 bits (top 65535).
uint32_t LutTexelValue(const LutChannel& channel, size_t index, bool sixteen) {
    switch (channel.bytesPerEntry) {
    case 1:
        return sixteen ? uint32_t(channel.U8(index)) << 8 : channel.U8(index);
    case 2:
        return sixteen ? channel.U16(index) : uint32_t(channel.U16(index) >> 8);
    default: {
        float v = channel.F32(index);
        if (!(v > 0)) v = 0; // NaN too
        v = std::min(v, 1.0f);
        return uint32_t((sixteen ? 65535.0f : 255.0f) * v);
    }
    }
}

LutTexelObserver g_LutTexelObserver = nullptr;

} // namespace

void SetLutTexelObserver(LutTexelObserver observer) {
    g_LutTexelObserver = observer;
}

LutEntry::LutEntry(PlxProject* owner, const char* path) : owner(owner), path(path ? path : "") {}

LutEntry::~LutEntry() = default;

void LutEntry::SetFile(const char* newPath) {
    path = newPath ? newPath : "";
}

const char* LutEntry::Name() const {
    return FindFileName(path.c_str());
}

void WriteLutTexels(const LutChannel* channels, uint8_t* base, const TextureLock& layout) {
    const size_t n = size_t(channels[0].latticeSize);
    const bool sixteen = layout.bitsPerChannel == 16;
    if (!sixteen && layout.bitsPerChannel != 8) return;
    const size_t texelBytes = sixteen ? 8 : 4;
    const size_t slicePitch =
        layout.slicePitch ? layout.slicePitch : size_t(layout.rowPitch) * size_t(layout.height);
    const size_t depth = std::min(n, size_t(std::max(layout.depth, 1)));
    const size_t height = std::min(n, size_t(std::max(layout.height, 0)));
    const size_t width = std::min(n, size_t(std::max(layout.width, 0)));
    for (size_t i = 0; i < depth; ++i)
        for (size_t j = 0; j < height; ++j)
            for (size_t k = 0; k < width; ++k) {
                const size_t index = i * n * n + j * n + k;
                uint8_t* texel = base + i * slicePitch + j * layout.rowPitch + k * texelBytes;
                const uint32_t values[4] = {LutTexelValue(channels[2], index, sixteen),
                                            LutTexelValue(channels[1], index, sixteen),
                                            LutTexelValue(channels[0], index, sixteen), 0};
                for (int c = 0; c < 4; ++c) {
                    if (sixteen) {
                        const uint16_t v = uint16_t(values[c]);
                        std::memcpy(texel + c * 2, &v, 2);
                    } else {
                        texel[c] = uint8_t(values[c]);
                    }
                }
            }
}

void LutEntry::Load() {
    const bool requested = reload != 0;
    reload = 0;
    if (path.empty()) return;
    if (texture && !(requested && IsFileNewerThanTime(path.c_str(), fileTime))) return;

    RenderSystem* system = Projects().ProjectRenderSystem(owner);
    if (texture) {
        if (system) system->ReleaseTexture(texture);
        texture = nullptr;
    }
    GetFileModTime(path.c_str(), fileTime);

    LutChannels channels;
    for (const LutReader& reader : kLutReaders) {
        if (!reader.test(path.c_str())) continue;
        std::printf("importing %s\n", reader.name);
        std::fflush(stdout);
        reader.load(channels, path.c_str());
        break;
    }
    if (channels.size() < 3) {
        LogPrintf(1, "WARNING: Lut failed to load\n");
        return;
    }

    texture = CreateLutTexture(system, channels);
}

RenderTexture* CreateLutTexture(RenderSystem* system, const LutChannels& channels) {
    if (channels.size() < 3) return nullptr;
    const int32_t n = channels[0].latticeSize;
    // Trilinear filtering of this texture is nearly all that a viewer LUT costs. On Mesa's
    // software renderer a lookup costs about as much as the picture's own draw; 8-bit texels
    // measured only a few per cent cheaper at a loss of precision, and the cube as a 2-D atlas
    // of its blue slices (two bilinear fetches) or a tetrahedral lookup (four nearest fetches)
    // no cheaper, so the texels keep their 16 bits.
    TextureDesc desc;
    desc.width = desc.height = desc.depth = uint32_t(n);
    desc.channels = 4;
    desc.bitsPerChannel = 16;
    desc.usage = kTextureUsageRenderTarget;
    RenderTexture* texture = system ? system->CreateTexture(desc) : nullptr;
    if (!texture) {
        std::printf("LUT texture failed, size %d\n", n);
        std::fflush(stdout);
        return nullptr;
    }
    texture->Clear(1, 1, 1, 1);
    TextureLock layout;
    auto* base = static_cast<uint8_t*>(texture->WriteStart(&layout, 0));
    // A texture that cannot be mapped stays white and in use.
    if (!base) return texture;
    WriteLutTexels(channels.data(), base, layout);
    if (g_LutTexelObserver) g_LutTexelObserver(base, layout);
    texture->WriteEnd();
    return texture;
}
