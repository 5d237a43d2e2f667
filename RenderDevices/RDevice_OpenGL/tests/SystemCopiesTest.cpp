// The main-memory blocks of system-memory textures: blocks given back are handed out again to
// textures of their size, zero-filled; a few at most, of one size only.
#include "RenderDevices/RDevice_OpenGL/SystemCopies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kFrame = size_t(2048) * 1080 * 8; // a 2K frame of 16-bit RGBA

bool AllZero(const void* block, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(block);
    return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; });
}

TEST(SystemCopies, AFrameGivenBackIsTheNextFramesBlockZeroFilled) {
    ReleaseKeptSystemCopies();
    void* first = TakeSystemCopy(kFrame);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AllZero(first, kFrame));
    std::memset(first, 0x5A, kFrame);
    GiveBackSystemCopy(first, kFrame);
    EXPECT_EQ(KeptSystemCopyBytes(), kFrame);
    void* second = TakeSystemCopy(kFrame);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(AllZero(second, kFrame)); // nothing of the frame that gave it up
    EXPECT_EQ(KeptSystemCopyBytes(), 0u);
    GiveBackSystemCopy(second, kFrame);
    EXPECT_EQ(ReleaseKeptSystemCopies(), kFrame);
    EXPECT_EQ(KeptSystemCopyBytes(), 0u);
}

TEST(SystemCopies, FewBlocksOfOneSizeAreKept) {
    ReleaseKeptSystemCopies();
    std::vector<void*> blocks;
    for (size_t i = 0; i < kKeptSystemCopies + 2; ++i)
        blocks.push_back(TakeSystemCopy(kFrame));
    for (void* block : blocks)
        GiveBackSystemCopy(block, kFrame);
    EXPECT_EQ(KeptSystemCopyBytes(), kKeptSystemCopies * kFrame);
    // A frame of another size: the kept blocks fit none of its kind and go.
    const size_t other = kFrame / 2 + 4096;
    void* small = TakeSystemCopy(other);
    ASSERT_NE(small, nullptr);
    std::memset(small, 1, other); // the block has the size asked for
    GiveBackSystemCopy(small, other);
    EXPECT_EQ(KeptSystemCopyBytes(), other);
    // Small blocks come from the heap and are never kept; a size of 0 still gives a block.
    void* tiny = TakeSystemCopy(0);
    ASSERT_NE(tiny, nullptr);
    GiveBackSystemCopy(tiny, 0);
    EXPECT_EQ(KeptSystemCopyBytes(), other);
    ReleaseKeptSystemCopies();
}

} // namespace
