#pragma once
// The picture behind a sprite: pixels in system memory (made empty or loaded from a TIFF file),
// then moved into a device texture that the GPU reads or renders into. The engine keeps its
// textures in one list with reference counts (Engine2D::CreateTexture, LoadTexture,
// ReleaseTexture).

#include <cstdint>
#include <string>

#include "engine/DeviceFront.h"

class Engine2D;

// What LoadTiffImage read. A picture that could not be read has no pixels (and size 0 when the
// file did not open).
struct TiffImage {
    TiffImage() = default;
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;
    TiffImage(TiffImage&& other) noexcept { *this = std::move(other); }
    TiffImage& operator=(TiffImage&& other) noexcept;
    ~TiffImage();

    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 4;
    // When set the record frees the pixels; when clear they pass to the caller (free()).
    bool ownsPixels = false;
    uint8_t* pixels = nullptr;
};

// Reads a TIFF file (names resolved exactly, then case-insensitively). Sizes whose byte count
// does not fit, scan lines larger than the tags promise and read errors refuse the file: the
// answer then has no pixels. Depths other than 8, 16 and 32 give zero-filled pixels.
TiffImage LoadTiffImage(const char* fileName, bool ownsPixels);

class EngineTexture {
public:
    explicit EngineTexture(Engine2D* engine) : engine(engine) {}
    ~EngineTexture();
    EngineTexture(const EngineTexture&) = delete;
    EngineTexture& operator=(const EngineTexture&) = delete;

    bool Init(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits, uint32_t channels,
              bool renderTarget);
    bool Load(const char* fileName);
    // 4 system memory, 2 on the GPU for reading, 1 on the GPU and renderable.
    bool SetState(uint32_t newState);
    bool CopyToLock(const EngineTextureLock* lock);
    uint8_t* CopyFromLock(const EngineTextureLock* lock);
    void SwapRedBlue();
    void ForgetHandle() { handle = nullptr; }

    Engine2D* engine = nullptr;
    uint8_t* pixels = nullptr;
    std::string fileName;
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;
    uint32_t dataKind = 0;
    int32_t bits = 8;
    uint32_t state = 1;
    TextureHandle* handle = nullptr;
    bool renderTarget = false;
    int32_t references = 0;

private:
    void FreePixels();
    // width x height x channels x (bits / 8), or 0 when it does not fit.
    uint64_t ByteSize() const;
};
