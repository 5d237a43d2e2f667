#pragma once
// The camera-raw development library as the reader sees it: eleven operations with a C interface.
// A plug-in library ("Pallex:system\CameraRaw\CrmSdk.so") exports them under these names; without
// one, a built-in back end on LibRaw answers them (CameraRawLibRaw.h). Every operation answers 0
// for success. The records are plain 32-bit words in native byte order.
//
// Threads: the library may be called from several threads at once, each on its own block and
// processing reference.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Filled by CrmGetGpuSystemInfo: word 0 is the number of GPUs, word 2 is handed on to
// CrmCreateProcessRef.
typedef struct CrmGpuSystemInfo {
    uint32_t words[16];
} CrmGpuSystemInfo;

// CrmGetGpuInfoList fills one entry of this many bytes per GPU; the 32-bit word at
// CRM_GPU_USABLE_OFFSET of an entry is non-zero for a GPU the library can use.
#define CRM_GPU_INFO_ENTRY_BYTES 264
#define CRM_GPU_USABLE_OFFSET 256

// The two parameter records of a develop call: 64 and 36 bytes, the first word holding the size.
typedef struct CrmDecodeParamsA {
    uint32_t words[16];
} CrmDecodeParamsA;
typedef struct CrmDecodeParamsB {
    uint32_t words[9];
} CrmDecodeParamsB;

// The value buffer of CrmGetImageInfo holds at least this many bytes; a text value is not
// necessarily terminated.
#define CRM_INFO_VALUE_BYTES 256

// CrmGetImage's fixed arguments: 16-bit samples, three channels, pixel format 18.
#define CRM_IMAGE_BITS 16
#define CRM_IMAGE_CHANNELS 3
#define CRM_IMAGE_PIXEL_FORMAT 18

typedef int32_t (*CrmInitializeSDKProc)(void);
typedef int32_t (*CrmTerminateSDKProc)(void);
typedef int32_t (*CrmGetGpuSystemInfoProc)(CrmGpuSystemInfo* info, int32_t reserved);
typedef int32_t (*CrmGetGpuInfoListProc)(void* entries, int32_t reserved);
typedef int32_t (*CrmAllocateProc)(void** block, uint64_t size, int32_t memoryKind);
typedef int32_t (*CrmDeallocateProc)(void* block, int32_t memoryKind);
typedef int32_t (*CrmGetFormatIdProc)(void* block, uint64_t size, int32_t* formatId);
typedef int32_t (*CrmGetImageInfoProc)(int32_t formatId, void* block, uint64_t size, uint32_t infoId,
                                       void* value);
typedef int32_t (*CrmCreateProcessRefProc)(void** processRef, uint32_t gpuWord, int32_t memoryKind,
                                           uint32_t gpuMask);
typedef int32_t (*CrmGetImageProc)(void* processRef, void* buffer, uint64_t bufferSize, uint32_t* written,
                                   int32_t bitsPerSample, int32_t channels, uint32_t rowBytes,
                                   int32_t pixelFormat, void* block, uint64_t blockSize,
                                   const CrmDecodeParamsA* paramsA, const CrmDecodeParamsB* paramsB);
typedef int32_t (*CrmReleaseProcessRefProc)(void* processRef);

// The eleven entry points; a missing one is null.
typedef struct CrmEntryPoints {
    CrmInitializeSDKProc CrmInitializeSDK;
    CrmTerminateSDKProc CrmTerminateSDK;
    CrmGetGpuSystemInfoProc CrmGetGpuSystemInfo;
    CrmGetGpuInfoListProc CrmGetGpuInfoList;
    CrmAllocateProc CrmAllocate;
    CrmDeallocateProc CrmDeallocate;
    CrmGetFormatIdProc CrmGetFormatId;
    CrmGetImageInfoProc CrmGetImageInfo;
    CrmCreateProcessRefProc CrmCreateProcessRef;
    CrmGetImageProc CrmGetImage;
    CrmReleaseProcessRefProc CrmReleaseProcessRef;
} CrmEntryPoints;

#ifdef __cplusplus
}
#endif
