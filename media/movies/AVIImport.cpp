/*
 * Reads AVI movies through the shared file services. OpenStream turns a path into file and stream
 * handles, Negotiate finds a bitmap depth that the decompressor accepts, DecodeCurrent fetches the
 * bitmap of currentFrame, and GetBuffer hands out its pixels. IsThisFormat runs the first two
 * steps and closes everything again, while Open keeps the handles in members. After Open the order
 * is SetFrame, DecodeCurrent, GetBuffer: SetFrame only records a position, and GetBuffer returns
 * whatever the last decode left.
 */
#include "media/movies/AVIImport.h"

#include "media/formats/ImageFormat.h"
#include "platform/Locked.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Held across the count change and the library call, so a second user cannot go on before the
// first one's LibraryInit has returned.
CritSec g_LibraryLock;
int32_t g_LibraryUsers = 0;

// Bytes of a bitmap row of `bits` per pixel, padded to 4 bytes.
uint64_t PaddedRow(uint64_t width, uint32_t bits) {
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 pixels of 24 bits are
    // 15 bytes, so the row takes 16.
    return ((width * bits / 8) + 3) & ~uint64_t(3);
}

// The file's stream 0 with its start and length; false (nothing held) when one of them cannot be
// had or the picture size is beyond what a frame may be.
struct OpenedStream {
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    AviFileInfo info;
    int32_t start = 0, length = 0;
};

// On true the caller owns both handles and must release the stream and the file. Each failing path
// gives back what it took and nulls the pointers.
bool OpenStream(const char* path, OpenedStream& opened) {
    AviFileApi& api = GetAviFileApi();
    opened.file = api.FileOpen(path, kAviOpenRead);
    if (!opened.file) return false;
    // The largest bitmap a decompressor may deliver, 32 bits a pixel, must be within the size rule.
    if (api.FileInfo(opened.file, opened.info) && opened.info.width > 0 && opened.info.height > 0 &&
        ImageSizeAllowed(opened.info.width, opened.info.height, 4, 8)) {
        opened.stream = api.FileGetStream(opened.file, kAviStreamTypeVideo, 0);
        if (opened.stream) {
            opened.start = api.StreamStart(opened.stream);
            opened.length = api.StreamLength(opened.stream);
            if (opened.start != -1 && opened.length != -1) return true;
            api.StreamRelease(opened.stream);
            opened.stream = nullptr;
        }
    }
    api.FileRelease(opened.file);
    opened.file = nullptr;
    return false;
}

// Asks for a decompressor at the stream's depth (32, or 24 below that), then 8 bits less each
// time down to 8. Null when none accepts; *depth gets the accepted depth.
AviFrameDecoder* Negotiate(AviStream* stream, int32_t* depth) {
    AviFileApi& api = GetAviFileApi();
    BitmapHeader request;
    request.bitCount = 32;
    AviStreamInfo info;
    int32_t formatSize = 0;
    // The format is read in two calls, one for its size and one for its bytes. If either fails,
    // request keeps a width and height of 0 and asks for 32 bits.
    if (api.StreamInfo(stream, info) && api.StreamReadFormat(stream, 0, nullptr, &formatSize) &&
        formatSize >= int32_t(sizeof(BitmapHeader))) {
        std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[size_t(formatSize)]);
        if (format && api.StreamReadFormat(stream, 0, format.get(), &formatSize) &&
            formatSize >= int32_t(sizeof(BitmapHeader))) {
            BitmapHeader own;
            std::memcpy(&own, format.get(), sizeof own);
            request.width = own.width;
            request.height = own.height;
            // A stream that states 16 bits, or 0 for unknown, starts at 24; one of 32 or more
            // starts at 32.
            request.bitCount = own.bitCount < 32 ? 24 : 32;
        }
    }
    for (int32_t bits = request.bitCount; bits >= 8; bits -= 8) {
        request.bitCount = uint16_t(bits);
        // A height may be negative, so its magnitude is used; widening to 64 bits first keeps the
        // negation of the smallest int32 from overflowing.
        const uint64_t image = PaddedRow(uint64_t(std::max(0, request.width)), uint32_t(bits)) *
                               uint64_t(request.height < 0 ? -int64_t(request.height) : request.height);
        request.sizeImage = uint32_t(std::min<uint64_t>(image, UINT32_MAX));
        if (AviFrameDecoder* decoder = api.GetFrameOpen(stream, request)) {
            *depth = bits;
            return decoder;
        }
    }
    return nullptr;
}

} // namespace

void AVILibraryUsers::Raise() {
    std::scoped_lock lock(g_LibraryLock);
    if (g_LibraryUsers++ == 0) GetAviFileApi().LibraryInit();
}

void AVILibraryUsers::Lower() {
    std::scoped_lock lock(g_LibraryLock);
    if (g_LibraryUsers > 0 && --g_LibraryUsers == 0) GetAviFileApi().LibraryExit();
}

AVIImport::AVIImport() {
    AVILibraryUsers::Raise();
}

AVIImport::~AVIImport() {
    ReleaseAll();
    AVILibraryUsers::Lower();
}

// Closes from the decompressor outwards to the file. Nulling the pointers makes a second call
// harmless, which matters because both Open and the destructor come through here.
void AVIImport::ReleaseAll() {
    AviFileApi& api = GetAviFileApi();
    // DecodeCurrent allocates this buffer only when it is null, so one sized for the previous
    // movie must not survive into the next.
    m_Converted.reset();
    m_Frame = nullptr;
    if (m_Decoder) api.GetFrameClose(m_Decoder);
    if (m_Stream) api.StreamRelease(m_Stream);
    if (m_File) api.FileRelease(m_File);
    m_Decoder = nullptr;
    m_Stream = nullptr;
    m_File = nullptr;
}

int32_t AVIImport::IsThisFormat(const char* path) {
    OpenedStream opened;
    if (!OpenStream(path, opened)) return 0;
    AviFileApi& api = GetAviFileApi();
    int32_t depth = 0;
    AviFrameDecoder* decoder = Negotiate(opened.stream, &depth);
    if (decoder) api.GetFrameClose(decoder);
    api.StreamRelease(opened.stream);
    api.FileRelease(opened.file);
    return decoder ? 1 : -1;
}

// When no depth is accepted, the file and stream stay in the members although the result is false;
// the next Open or the destructor releases them.
bool AVIImport::Open(const char* path) {
    ReleaseAll();
    OpenedStream opened;
    if (!OpenStream(path, opened)) return false;
    m_File = opened.file;
    m_Stream = opened.stream;
    m_Start = opened.start;
    width = opened.info.width;
    height = opened.info.height;
    // A scale of 0 would divide by zero, so frameRate then keeps its earlier value. Rate 1000 and
    // scale 40 give 25.
    if (opened.info.scale != 0) frameRate = float(opened.info.rate) / float(opened.info.scale);
    bitsPerChannel = 8;
    bytesPerPixel = 3;
    layoutCode = 10;
    frameCount = opened.length;
    int32_t depth = 0;
    m_Decoder = Negotiate(m_Stream, &depth);
    if (!m_Decoder) return false;
    bytesPerPixel = depth / 8;
    return true;
}

bool AVIImport::SetFrame(int32_t frame) {
    // With 100 frames a request for 250 becomes 99, and a negative one becomes 0. The inner max
    // keeps the upper bound at 0 for an empty movie, since clamp needs its bounds in order.
    frame = std::clamp(frame, 0, std::max(0, frameCount - 1));
    if (frame == currentFrame) return false;
    currentFrame = frame;
    return true;
}

bool AVIImport::DecodeCurrent() {
    if (!m_Decoder) return false;
    if (frameCount < currentFrame) currentFrame = frameCount - 1;
    // Cleared before anything can fail, so that after an early return GetBuffer answers null
    // instead of showing the previous frame.
    m_Frame = nullptr;
    m_UsesConverted = false;
    size_t bytes = 0;
    const uint8_t* bitmap = GetAviFileApi().GetFrame(m_Decoder, currentFrame, &bytes);
    if (!bitmap || bytes < sizeof(BitmapHeader)) return true;
    BitmapHeader header;
    std::memcpy(&header, bitmap, sizeof header);
    const uint64_t headerSize = header.size ? header.size : sizeof(BitmapHeader);
    const uint32_t bits = header.bitCount;
    // Everything read below must lie inside the bitmap: a short one decodes nothing.
    if (bits == 8 || bits == 16) {
        const uint64_t paletteBytes = bits == 8 ? 256 * 4 : 0;
        // With 8 bits the rows follow the 40-byte header and 256 palette entries of 4 bytes, at
        // offset 1064. With 16 bits they follow the header directly.
        const uint64_t start = (bits == 8 ? sizeof(BitmapHeader) : headerSize) + paletteBytes;
        if (start + PaddedRow(width, bits) * height > bytes) return true;
        const size_t converted = size_t(width) * 3 * size_t(height);
        if (!m_Converted) m_Converted.reset(new (std::nothrow) uint8_t[converted]);
        if (!m_Converted) return true;
        const uint8_t* palette = bitmap + sizeof(BitmapHeader);
        const size_t sourceRow = size_t(PaddedRow(width, bits));
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* source = bitmap + start + sourceRow * y;
            // Source row 0 is the bottom of the picture and goes to the last output row, which
            // makes the result top-down.
            uint8_t* into = m_Converted.get() + size_t(width) * 3 * (height - 1 - y);
            for (uint32_t x = 0; x < width; ++x, into += 3) {
                if (bits == 8) {
                    const uint8_t* entry = palette + 4 * size_t(source[x]);
                    into[0] = entry[0];
                    into[1] = entry[1];
                    into[2] = entry[2];
                } else {
                    // The low byte comes first. The lowest five bits go to byte 0, the next five
                    // to byte 1 and the next five to byte 2; the top bit is dropped.
                    const uint32_t word = uint32_t(source[2 * x]) | uint32_t(source[2 * x + 1]) << 8;
                    for (int channel = 0; channel < 3; ++channel) {
                        const uint32_t value = (word >> (5 * channel)) & 31;
                        // Repeating the top three bits at the bottom stretches 0..31 over the full
                        // 0..255: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                        into[channel] = uint8_t(value << 3 | value >> 2);
                    }
                }
            }
        }
        bytesPerPixel = 3;
        layoutCode = 9;
        m_UsesConverted = true;
    } else {
        // Here bytesPerPixel is still the negotiated depth / 8, so this measures rows of 3 or 4
        // bytes a pixel, padded to 4 bytes.
        if (headerSize + PaddedRow(width, uint32_t(bytesPerPixel) * 8) * height > bytes) return true;
        layoutCode = 10;
    }
    m_Frame = bitmap;
    m_BitsOffset = size_t(headerSize);
    return true;
}

// The frame argument is ignored: the result is the last decoded frame. The pointer stays owned by
// this object or its decompressor, so it must not be freed or kept past the next decode.
uint8_t* AVIImport::GetBuffer(int32_t, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) {
    if (!m_Frame) return nullptr;
    if (outWidth) *outWidth = width;
    if (outHeight) *outHeight = height;
    if (m_UsesConverted) {
        // Converted rows are packed without padding, unlike the bitmap rows below: 5 pixels take
        // 15 bytes here and 16 there.
        if (rowBytes) *rowBytes = int32_t(width) * bytesPerPixel;
        return m_Converted.get();
    }
    if (rowBytes) *rowBytes = int32_t((int64_t(width) * bytesPerPixel + 3) & ~int64_t(3));
    // The services hand out the bitmap read-only; callers only read the pixels.
    return const_cast<uint8_t*>(m_Frame) + m_BitsOffset;
}
