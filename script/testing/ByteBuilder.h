/*
 * Appends each field to one growing byte vector, so the order of calls is the layout, and Size()
 * taken before a call is the offset of the field it adds. A length known only later is written as
 * a placeholder and patched through that offset once the rest is in place. Appends and patches
 * return the builder, so calls chain.
 */
#pragma once
// Builds binary fixtures field by field: little- and big-endian integers and floats, fixed-size
// text fields, fills, and patches of fields already written.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteBuilder {
public:
    ByteBuilder& U8(uint8_t v) {
        m_Bytes.push_back(v);
        return *this;
    }
    ByteBuilder& U16LE(uint16_t v) { return Int(v, 2, false); }
    ByteBuilder& U16BE(uint16_t v) { return Int(v, 2, true); }
    ByteBuilder& U32LE(uint32_t v) { return Int(v, 4, false); }
    ByteBuilder& U32BE(uint32_t v) { return Int(v, 4, true); }
    ByteBuilder& F32LE(float v) { return Int(Bits(v), 4, false); }
    ByteBuilder& F32BE(float v) { return Int(Bits(v), 4, true); }
    // A text field of exactly `field` bytes: the text cut or padded with zeros.
    ByteBuilder& Text(const std::string& text, size_t field) {
        for (size_t i = 0; i < field; ++i)
            m_Bytes.push_back(i < text.size() ? (uint8_t)text[i] : 0);
        return *this;
    }
    ByteBuilder& Bytes(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
        return *this;
    }
    ByteBuilder& Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
    ByteBuilder& Fill(size_t count, uint8_t value) {
        m_Bytes.insert(m_Bytes.end(), count, value);
        return *this;
    }
    // Overwrites a field written before (offset + size within the bytes).
    ByteBuilder& PatchU32BE(size_t offset, uint32_t v) { return Patch(offset, v, 4, true); }
    ByteBuilder& PatchU32LE(size_t offset, uint32_t v) { return Patch(offset, v, 4, false); }
    ByteBuilder& PatchU16BE(size_t offset, uint16_t v) { return Patch(offset, v, 2, true); }
    ByteBuilder& PatchU16LE(size_t offset, uint16_t v) { return Patch(offset, v, 2, false); }

    size_t Size() const { return m_Bytes.size(); }
    const std::vector<uint8_t>& Get() const { return m_Bytes; }

private:
    static uint32_t Bits(float v) {
        uint32_t bits;
        // Copying the bytes avoids the undefined behaviour of reading a float through an integer
        // pointer; 1.0f gives 0x3F800000.
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    ByteBuilder& Int(uint64_t v, int size, bool bigEndian) {
        // Shifting makes the result independent of the host's byte order: 0x1234 with size 2
        // appends 34 12, or 12 34 when bigEndian.
        for (int i = 0; i < size; ++i)
            m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * (bigEndian ? size - 1 - i : i))));
        return *this;
    }
    ByteBuilder& Patch(size_t offset, uint64_t v, int size, bool bigEndian) {
        // A patch never grows the vector: bytes beyond its end are dropped silently, so four bytes
        // at offset 6 of 8 change only two.
        for (int i = 0; i < size && offset + i < m_Bytes.size(); ++i)
            m_Bytes[offset + i] = static_cast<uint8_t>(v >> (8 * (bigEndian ? size - 1 - i : i)));
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};
