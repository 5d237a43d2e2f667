#pragma once
// The state of the fake camera-raw development library that the tests build as a plug-in: what
// it answers and what it was asked. A test loads the plug-in itself (dlopen gives the reader the
// same copy), sets the answers through FakeCrmGetState, and reads the calls back.
#include "media/formats/CameraRawSdk.h"

#include <atomic>
#include <cstdint>

// The fake knows frames that start with these four bytes.
#define FAKE_CRM_MAGIC "FRMF"
constexpr int32_t kFakeCrmFormatId = 77;

struct FakeCrmInfo {
    uint32_t id = 0;
    bool fails = false;
    uint8_t value[CRM_INFO_VALUE_BYTES] = {};
};

struct FakeCrmState {
    // Answers.
    int32_t initResult = 0;
    int32_t initDelayMs = 0; // a slow initialisation, to let other threads meet the load
    uint32_t gpuCount = 0;
    uint32_t gpuUsable[16] = {};
    uint32_t gpuThirdWord = 0;
    uint16_t width = 4, height = 3; // image information 1 and 2, and the developed image
    uint32_t infoSize = 4242;       // image information 5
    int infoCount = 0;              // entries that answer (or fail) an information id
    FakeCrmInfo infos[64];

    // Calls.
    std::atomic<int> initCalls{0}, terminateCalls{0}, allocations{0}, releases{0}, processRefs{0},
        processRefReleases{0}, developCalls{0};
    int32_t lastAllocationKind = 0;
    uint64_t lastAllocationSize = 0;
    uint32_t refGpuWord = 0, refGpuMask = 0;
    int32_t refMemoryKind = 0;
    uint32_t firstInfoSizeArgument = 0, laterInfoSizeArgument = 0;
    uint64_t developBufferSize = 0, developBlockSize = 0;
    int32_t developBits = 0, developChannels = 0, developPixelFormat = 0;
    uint32_t developRowBytes = 0;
    CrmDecodeParamsA paramsA{};
    CrmDecodeParamsB paramsB{};
};

// The sample the fake develops at a pixel: channel c of (x, y).
inline uint16_t FakeCrmSample(uint32_t x, uint32_t y, int c) {
    return uint16_t(1000 * (c + 1) + 10 * y + x);
}

extern "C" {
typedef FakeCrmState* (*FakeCrmGetStateProc)(void);
}
