/*
 * Connects the raw codec to the image reader interface for blocks in memory. Mem_Init must come
 * first, as it stores the pointer that Mem_PreRead parses and Read decodes later; the buffer is
 * not copied and has to outlive Read.
 */
#include "media/formats/RawImport.h"

#include "media/metadata/MetaData.h"

bool RawImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    m_Memory = static_cast<const uint8_t*>(buffer);
    m_Size = buffer ? size : 0;
    Mem_PreRead(name, metaData, key, options);
    // True even for an unusable header; m_Usable then makes Read leave the target alone.
    return true;
}

bool RawImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    m_Usable = RawParseHeader(m_Memory, m_Size, m_Header);
    if (!m_Usable) return false;
    if (metaData && key) {
        ScriptVal value;
        if (RawReadMetadata(m_Memory, m_Size, m_Header, value)) {
            // The value is already parsed here, so the lock covers only the assignment.
            metaData->ObtainLock();
            *metaData->GetData(key) = value;
            metaData->ReleaseLock();
        }
    }
    width = uint32_t(m_Header.width);
    height = uint32_t(m_Header.height);
    channels = 4;
    depth = uint16_t(m_Header.depth);
    kind = uint32_t(m_Header.kind);
    formatFlag = 0;
    return true;
}

void RawImport::Read(const PixelBuf* target, orvel::TagList* options) {
    if (target && m_Usable) RawDecode(m_Memory, m_Size, m_Header, *target);
}
