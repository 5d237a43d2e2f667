// MSKImport's operations and its class definition. The definition is a static object that
// nothing refers to; it stays in every program that can make image readers because
// NewImageFormat refers to MSKImport, whose virtual table lives in this file.
#include "media/formats/RawImport.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/ClassDef.h"

bool MSKImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    m_Memory = static_cast<const uint8_t*>(buffer);
    m_Size = buffer ? size : 0;
    Mem_PreRead(name, metaData, key, options);
    return true;
}

bool MSKImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    uint32_t w = 0, h = 0;
    if (!MskParseHeader(m_Memory, m_Size, w, h)) return false;
    width = w;
    height = h;
    channels = 3;
    depth = 8;
    kind = kSampleUnsigned;
    formatFlag = 0;
    if (metaData && key) {
        metaData->ObtainLock();
        metaData->GetData(key); // made when missing
        metaData->ReleaseLock();
    }
    return true;
}

void MSKImport::Read(const PixelBuf* target, orvel::TagList* options) {
    if (target && width) MskDecode(m_Memory, m_Size, *target);
}

namespace {
orvel::ClassDefT<MSKImport> s_MskDefinition("ImageFormat.Import", "orvel.MSKImport", "MSK", 0);
} // namespace
