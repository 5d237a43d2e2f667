/*
 * Recycles file buffers and textures through one deque, which shares a lock with its byte total.
 * The Give methods append an item and add its bytes; the Take methods remove a fitting one and
 * subtract the same bytes, so the total matches the deque whenever the lock is free. ShrinkTo and
 * Close move items out under the lock and release them after it.
 */
#include "media/cache/SpareMemory.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"

namespace {

bool SameTexture(const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels &&
           a.pixelType == b.pixelType && a.bitsPerChannel == b.bitsPerChannel && a.usage == b.usage &&
           a.spare == b.spare;
}

} // namespace

SpareMemory::~SpareMemory() {
    Close();
}

void SpareMemory::Free(const Item& item) {
    FileBuffer::Release(item.buffer);
    if (item.texture) item.system->ReleaseTexture(item.texture);
}

FileBuffer* SpareMemory::TakeBuffer(uint64_t size) {
    {
        std::scoped_lock lock(m_Lock);
        auto best = m_Items.end();
        for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
            if (!it->buffer) continue;
            const uint64_t capacity = it->buffer->GetCapacity();
            // The order of the tests matters: with capacity below size, the unsigned subtraction
            // would wrap. For a size of 800, capacities from 800 to 900 pass.
            if (capacity < size || capacity - size > size / 8) continue;
            if (best == m_Items.end() || capacity < best->buffer->GetCapacity()) best = it;
        }
        if (best != m_Items.end()) {
            FileBuffer* buffer = best->buffer;
            m_Bytes -= best->bytes;
            m_Items.erase(best);
            buffer->Reuse(size);
            return buffer;
        }
    }
    return FileBuffer::Alloc(size);
}

void SpareMemory::GiveBuffer(FileBuffer* buffer) {
    if (!buffer) return;
    if (!buffer->IsMapped()) {
        std::scoped_lock lock(m_Lock);
        // Close sets the flag under this same lock, so no buffer can enter the deque after Close
        // has emptied it.
        if (!m_Closed) {
            Item item;
            item.buffer = buffer;
            item.bytes = buffer->GetCapacity();
            m_Items.push_back(item);
            m_Bytes += item.bytes;
            return;
        }
    }
    FileBuffer::Release(buffer);
}

RenderTexture* SpareMemory::TakeTexture(RenderSystem* system, const TextureDesc& desc) {
    std::scoped_lock lock(m_Lock);
    for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
        // Buffer items have a null texture and must be skipped before the description is read. The
        // search runs from the front, so the longest-kept match goes out first.
        if (!it->texture || it->system != system || !SameTexture(it->texture->desc, desc)) continue;
        RenderTexture* texture = it->texture;
        m_Bytes -= it->bytes;
        m_Items.erase(it);
        return texture;
    }
    return nullptr;
}

void SpareMemory::GiveTexture(RenderSystem* system, RenderTexture* texture) {
    if (!system || !texture) return;
    {
        // Under the lock throughout: once Close has run, the render system may destroy its
        // textures, so nothing here may touch one any more.
        std::scoped_lock lock(m_Lock);
        // A user that took a reference of its own may still read the pixels: only a texture
        // nobody else holds is written again.
        if (!m_Closed && texture->References() == 1) {
            Item item;
            item.system = system;
            item.texture = texture;
            item.bytes = texture->ByteSize();
            m_Items.push_back(item);
            m_Bytes += item.bytes;
            return;
        }
    }
    system->ReleaseTexture(texture);
}

uint64_t SpareMemory::Bytes() {
    std::scoped_lock lock(m_Lock);
    return m_Bytes;
}

void SpareMemory::TakeOldest(uint64_t keep, std::deque<Item>* out) {
    // Whole items leave, so the total can end below keep: items of 40, 30 and 30 bytes with a keep
    // of 50 go from 100 to 60 to 30.
    while (m_Bytes > keep && !m_Items.empty()) {
        m_Bytes -= m_Items.front().bytes;
        out->push_back(m_Items.front());
        m_Items.pop_front();
    }
}

uint64_t SpareMemory::ShrinkTo(uint64_t keep) {
    std::deque<Item> freed;
    uint64_t kept;
    {
        std::scoped_lock lock(m_Lock);
        TakeOldest(keep, &freed);
        kept = m_Bytes;
    }
    for (const Item& item : freed)
        Free(item);
    return kept;
}

void SpareMemory::Close() {
    std::deque<Item> freed;
    {
        std::scoped_lock lock(m_Lock);
        m_Closed = true;
        // The swap leaves the deque empty, so a second Close, such as the destructor's after an
        // explicit one, releases nothing twice.
        freed.swap(m_Items);
        m_Bytes = 0;
    }
    for (const Item& item : freed)
        Free(item);
}
