#pragma once
// RMFImport: the reader of image type 9 (camera-raw frames, ".rmf"). It hands the frame's bytes
// to the camera-raw development library (CameraRawLibrary.h): Mem_PreRead has the library identify
// the frame and reads its size and camera metadata, Read develops it into 16-bit RGB, Mem_Free
// returns the library's memory. Memory path only; the file and region operations and
// CanReadMemory stay the framework's (so the frame cache never develops two frames at once).
//
// Registered as "orvel.RMFImport" in "ImageFormat.Import"; the class's exit hook ends the library.
// One thread at a time per reader.
#include "media/formats/CameraRawSdk.h"
#include "media/formats/ImageFormat.h"

#include <cstdint>

class ScriptVal;

class RMFImport : public ImageFormat {
public:
    // Frames larger than this are refused.
    static constexpr uint64_t kMaxFrameBytes = 12018400;

    // The first reader of the process loads the library; readers made meanwhile wait for it.
    RMFImport();
    ~RMFImport() override;

    // Stores the frame (not owned) and pre-reads it; true.
    bool Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData, const char* key,
                  orvel::TagList* options) override;
    bool Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) override;
    // Develops the frame into a target of 16-bit four-channel pixels: the first three samples of
    // every pixel that frame and target share; the fourth is left as it was.
    void Read(const PixelBuf* target, orvel::TagList* options) override;
    // Releases the library block.
    void Mem_Free() override;

    uint32_t gpuMask = 0;   // bit i: the library may use GPU i
    int32_t memoryKind = 1; // 1 without a GPU, 2 with one
    void* block = nullptr;  // the library's copy of the frame
    uint64_t blockSize = 0;
    int32_t blockKind = 1; // the memory kind the block was allocated with
    CrmGpuSystemInfo gpuInfo{};
    CrmDecodeParamsA paramsA{{64, 65537, 65537, 1, 0, 0, 0, 0, 6500, 0, 1, 1}};
    CrmDecodeParamsB paramsB{{36, 65538, 65537, 1, 1, 0, 0, 4096, 2160}};
    uint32_t infoSize = 0;
    int32_t formatId = 0;
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
    const uint8_t* memory = nullptr;
    uint64_t memorySize = 0;

private:
    void ChooseGpu();
    bool PrepareBlock();
    // One image information query into value (zeroed first); true when the library answered 0.
    bool Query(uint32_t infoId, uint32_t sizeArgument, uint8_t* value);
    void WriteMetaData(ScriptVal& data);
};
