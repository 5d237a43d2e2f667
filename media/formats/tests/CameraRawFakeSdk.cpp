// A fake camera-raw development library, built by the tests as a plug-in. It exports the eleven
// entry points (one fewer when built with FAKE_CRM_WITHOUT_GET_IMAGE), answers from its state
// and records what it was asked.
#include "CameraRawFakeSdk.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Exports C functions that a host can look up by their plain names, all working on one global
// state. A test fetches that state through FakeCrmGetState, sets the answers in it beforehand and
// reads the counters and recorded arguments afterwards. CrmGetImageInfo accepts only the format id
// that CrmGetFormatId hands out, and CrmGetImage only the reference from CrmCreateProcessRef.
// Nothing here locks the state or resets its counters.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
FakeCrmState g_State;
}

FAKE_EXPORT FakeCrmState* FakeCrmGetState() {
    return &g_State;
}

FAKE_EXPORT int32_t CrmInitializeSDK() {
    // The delay comes before the count, so initCalls rises only once the slow start is over.
    if (g_State.initDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(g_State.initDelayMs));
    ++g_State.initCalls;
    return g_State.initResult;
}

FAKE_EXPORT int32_t CrmTerminateSDK() {
    ++g_State.terminateCalls;
    return 0;
}

FAKE_EXPORT int32_t CrmGetGpuSystemInfo(CrmGpuSystemInfo* info, int32_t) {
    *info = CrmGpuSystemInfo{};
    info->words[0] = g_State.gpuCount;
    info->words[2] = g_State.gpuThirdWord;
    return 0;
}

FAKE_EXPORT int32_t CrmGetGpuInfoList(void* entries, int32_t) {
    // At most 16 entries are filled, even if gpuCount, which CrmGetGpuSystemInfo reports
    // unchanged, is larger. Only the 4 usable bytes of an entry are written; the rest stays as the
    // caller left it.
    for (uint32_t i = 0; i < g_State.gpuCount && i < 16; ++i)
        std::memcpy(static_cast<uint8_t*>(entries) + i * CRM_GPU_INFO_ENTRY_BYTES + CRM_GPU_USABLE_OFFSET,
                    &g_State.gpuUsable[i], 4);
    return 0;
}

FAKE_EXPORT int32_t CrmAllocate(void** block, uint64_t size, int32_t memoryKind) {
    *block = std::malloc(size);
    // Counted even when malloc fails.
    ++g_State.allocations;
    g_State.lastAllocationKind = memoryKind;
    g_State.lastAllocationSize = size;
    return *block ? 0 : 1;
}

FAKE_EXPORT int32_t CrmDeallocate(void* block, int32_t) {
    std::free(block);
    ++g_State.releases;
    return 0;
}

FAKE_EXPORT int32_t CrmGetFormatId(void* block, uint64_t size, int32_t* formatId) {
    if (size < 4 || std::memcmp(block, FAKE_CRM_MAGIC, 4) != 0) return 1;
    *formatId = kFakeCrmFormatId;
    return 0;
}

FAKE_EXPORT int32_t CrmGetImageInfo(int32_t formatId, void*, uint64_t size, uint32_t infoId, void* value) {
    if (formatId != kFakeCrmFormatId) return 1;
    // The test's own entries come first, so they can replace or fail any id, the built-in ones
    // below included. They copy the full CRM_INFO_VALUE_BYTES, while the built-in answers write 8
    // bytes or fewer.
    for (int i = 0; i < g_State.infoCount; ++i)
        if (g_State.infos[i].id == infoId) {
            if (g_State.infos[i].fails) return 1;
            std::memcpy(value, g_State.infos[i].value, CRM_INFO_VALUE_BYTES);
            return 0;
        }
    switch (infoId) {
    case 5:
        g_State.firstInfoSizeArgument = uint32_t(size);
        std::memcpy(value, &g_State.infoSize, 4);
        return 0;
    case 1:
        g_State.laterInfoSizeArgument = uint32_t(size);
        std::memcpy(value, &g_State.width, 2);
        return 0;
    case 2:
        std::memcpy(value, &g_State.height, 2);
        return 0;
    // Succeeds without touching value, so the caller sees whatever it had put there.
    case 3:
        return 0;
    case 65543: {
        const uint32_t square[2] = {1, 1};
        std::memcpy(value, square, 8);
        return 0;
    }
    default:
        return 1;
    }
}

FAKE_EXPORT int32_t CrmCreateProcessRef(void** processRef, uint32_t gpuWord, int32_t memoryKind,
                                        uint32_t gpuMask) {
    g_State.refGpuWord = gpuWord;
    g_State.refMemoryKind = memoryKind;
    g_State.refGpuMask = gpuMask;
    ++g_State.processRefs;
    *processRef = &g_State;
    return 0;
}

#ifndef FAKE_CRM_WITHOUT_GET_IMAGE
FAKE_EXPORT int32_t CrmGetImage(void* processRef, void* buffer, uint64_t bufferSize, uint32_t* written,
                                int32_t bits, int32_t channels, uint32_t rowBytes, int32_t pixelFormat,
                                void* block, uint64_t blockSize, const CrmDecodeParamsA* paramsA,
                                const CrmDecodeParamsB* paramsB) {
    ++g_State.developCalls;
    g_State.developBufferSize = bufferSize;
    g_State.developBlockSize = blockSize;
    g_State.developBits = bits;
    g_State.developChannels = channels;
    g_State.developRowBytes = rowBytes;
    g_State.developPixelFormat = pixelFormat;
    g_State.paramsA = *paramsA;
    g_State.paramsB = *paramsB;
    // The check follows the recording, so a refused call still leaves its arguments in the state.
    // The product is taken in 64 bits and cannot wrap.
    if (processRef != &g_State || uint64_t(rowBytes) * g_State.height > bufferSize) return 1;
    for (uint32_t y = 0; y < g_State.height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(buffer) + uint64_t(y) * rowBytes);
        // Writes three 16-bit samples a pixel whatever bits, channels and pixelFormat ask for;
        // those are only recorded.
        for (uint32_t x = 0; x < g_State.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = FakeCrmSample(x, y, c);
    }
    *written = uint32_t(uint64_t(rowBytes) * g_State.height);
    return 0;
}
#endif

FAKE_EXPORT int32_t CrmReleaseProcessRef(void*) {
    ++g_State.processRefReleases;
    return 0;
}
