// A movie server's frame reply: the fields the server reports (pixel format 32-bit, row step
// 64-bit, width and height 32-bit; little-endian, 20 bytes) before the frame's bytes, converted as
// the movie reader does into its frame buffer, sized from the width and height (each capped at
// 256, so that a claim costs little memory and time). A small format number picks one of the formats the
// reader converts; any other is taken as it is.
#include "FuzzSupport.h"
#include "media/movies/MovieServerClient.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
template <class T> T FrameField(const uint8_t* data, size_t at) {
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 20) return 0;
    const uint32_t formats[] = {
        24, 32, MovieFourCC("24BG"), MovieFourCC("ABGR"), MovieFourCC("BGRA"), MovieFourCC("RGBA")};
    const uint32_t field = FrameField<uint32_t>(data, 0);
    const uint32_t format = field < 64 ? formats[field % 6] : field;
    const int64_t rowModulo = FrameField<int64_t>(data, 4);
    const uint32_t width = std::min<uint32_t>(FrameField<uint32_t>(data, 12), 256);
    const uint32_t height = std::min<uint32_t>(FrameField<uint32_t>(data, 16), 256);
    const int32_t rowBytes = MovieFrameBuffer::RowBytesFor(width);
    std::vector<uint8_t> rgb(size_t(rowBytes) * height + 1);
    // The frame's bytes alone, so that any read past them is seen.
    std::vector<uint8_t> frame(data + 20, data + size);
    ConvertDeliveredFrame(frame.data(), frame.size(), format, rowModulo, width, height, rgb.data(), rowBytes);
    return 0;
}
