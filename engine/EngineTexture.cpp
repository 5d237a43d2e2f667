/*
 * Loads pictures into system memory and moves them between there and device textures. A TIFF is
 * read through libtiff with checked sizes; other textures start with an unfilled buffer of the
 * wanted size. SetState then carries the texture from state 4, where the pixels are in system
 * memory, to state 1 or 2, where they live behind a handle of the engine's drawing context. The
 * copying functions translate between tightly packed, red-first pictures and the padded rows and
 * channel order of a locked texture. Pixel buffers come from the C allocator and are released with
 * free.
 */
#include "engine/EngineTexture.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "engine/Engine2D.h"
#include "platform/StringUtil.h"

namespace {

// The most system memory one picture may take; anything larger is a forged or damaged header.
constexpr uint64_t kMaxPictureBytes = uint64_t(1) << 32;

// Answers false when the product does not fit 64 bits. The factors are passed by value, so out may
// point at one of them, which lets a size be built up in place.
bool Product(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

} // namespace

TiffImage& TiffImage::operator=(TiffImage&& other) noexcept {
    // Assigning an image to itself must not free the pixels it is about to keep.
    if (this != &other) {
        // Freed under the old ownership flag, before that flag is overwritten by the other
        // image's.
        if (ownsPixels) std::free(pixels);
        width = other.width;
        height = other.height;
        bitsPerSample = other.bitsPerSample;
        samplesPerPixel = other.samplesPerPixel;
        ownsPixels = other.ownsPixels;
        pixels = other.pixels;
        // With its pointer cleared, the source's destructor frees nothing, and the buffer has one
        // owner.
        other.pixels = nullptr;
    }
    return *this;
}

TiffImage::~TiffImage() {
    if (ownsPixels) std::free(pixels);
}

// When reading fails, the image comes back without pixels and with zero width and height, so
// callers can test either. With ownsPixels false the destructor leaves the buffer alone, and the
// caller has to take it over and free it.
TiffImage LoadTiffImage(const char* fileName, bool ownsPixels) {
    // libtiff's message handlers are shared by the whole process, so they are switched off once,
    // even if several threads load pictures.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
    TiffImage image;
    image.ownsPixels = ownsPixels;
    int64_t fileSize = 0;
    const int fd = fileName ? OpenRegular(fileName, &fileSize) : -1;
    if (fd < 0) return image;
    TIFF* tiff = TIFFFdOpen(fd, fileName, "ru");
    if (!tiff) {
        // libtiff has not taken the descriptor when opening fails, so it is closed here; otherwise
        // TIFFClose closes it below.
        close(fd);
        return image;
    }
    // A file with several pictures shows its second one.
    TIFFReadDirectory(tiff);
    uint32_t width = 0, height = 0;
    // These presets stand where libtiff has no value to give for a field.
    uint16_t bits = 8, samples = 4, sampleFormat = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    image.width = width;
    image.height = height;
    image.bitsPerSample = bits;
    image.samplesPerPixel = samples;

    // Every size is a checked 64-bit product: a forged header refuses the file.
    uint64_t rowBytes = 0, total = 0;
    // A picture of 100 x 50 with four 8-bit samples has 400 bytes a row and 20000 in all. The
    // total is limited as well, since a product that fits 64 bits can still be far too large to
    // allocate. A depth below 8 bits divides to zero and yields no pixels.
    bool ok = Product(uint64_t(bits / 8), uint64_t(width), &rowBytes) &&
              Product(rowBytes, samples, &rowBytes) && Product(rowBytes, height, &total) &&
              total <= kMaxPictureBytes;
    uint8_t* pixels = nullptr;
    if (ok && total > 0) {
        pixels = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
        ok = pixels != nullptr;
    }
    if (ok && pixels && (bits == 8 || bits == 16 || bits == 32)) {
        // The scan line libtiff will write must fit the row the tags promise.
        const uint64_t lineSize = uint64_t(TIFFScanlineSize64(tiff));
        // The buffer is a whole row long, not just lineSize, because the copy below takes
        // rowBytes; bytes that libtiff does not write stay zero.
        uint8_t* line =
            lineSize <= rowBytes ? static_cast<uint8_t*>(std::calloc(size_t(rowBytes), 1)) : nullptr;
        ok = line != nullptr;
        for (uint32_t row = 0; ok && row < height; ++row) {
            if (TIFFReadScanline(tiff, line, row, 0) < 0)
                ok = false;
            else
                std::memcpy(pixels + uint64_t(row) * rowBytes, line, size_t(rowBytes));
        }
        std::free(line);
    }
    TIFFClose(tiff);
    // One unreadable row discards the whole picture, so a partly decoded one is not passed on.
    if (!ok) {
        std::free(pixels);
        pixels = nullptr;
        image.width = image.height = 0;
    }
    image.pixels = pixels;
    return image;
}

EngineTexture::~EngineTexture() {
    FreePixels();
    // The handle belongs to the context's list and is given back only while the engine still has a
    // context. This is why Engine2D::Close destroys textures before the context.
    if (handle && engine && engine->Context()) engine->Context()->ReleaseTexture(handle);
}

void EngineTexture::FreePixels() {
    std::free(pixels);
    pixels = nullptr;
}

// Zero means that no buffer should be allocated: the depth is under 8 bits, a side or the channel
// count is zero, or the size overflows or exceeds the limit. 64 x 32 with four 8-bit channels
// gives 8192. Testing the depth first keeps a negative one from becoming a huge unsigned number.
uint64_t EngineTexture::ByteSize() const {
    uint64_t n = 0;
    if (bits <= 0 || !Product(width, height, &n) || !Product(n, channels, &n) ||
        !Product(n, uint64_t(bits / 8), &n) || n > kMaxPictureBytes)
        return 0;
    return n;
}

// Always answers true. The new buffer is not cleared, and for a size that ByteSize refuses there
// is none; CopyToLock then has nothing to copy.
bool EngineTexture::Init(uint32_t w, uint32_t h, uint32_t kind, int32_t bitsPerChannel, uint32_t channelCount,
                         bool target) {
    width = w;
    height = h;
    dataKind = kind;
    bits = bitsPerChannel;
    channels = channelCount;
    renderTarget = target;
    state = 4;
    FreePixels();
    const uint64_t n = ByteSize();
    if (n) pixels = static_cast<uint8_t*>(std::malloc(size_t(n)));
    return true;
}

// A null name keeps the present size and format and only allocates a new buffer for them. Any
// other name is folded and given backslashes first, so "a/B.TIF" is looked up as "a\b.tif" and the
// format test does not depend on case.
bool EngineTexture::Load(const char* name) {
    state = 4;
    if (name) {
        fileName = name;
        ToLowerFolded(fileName.data());
        for (char& c : fileName)
            if (c == '/') c = '\\';
        FreePixels();
        if (fileName.find(".tif") != std::string::npos) {
            // The image is loaded as not owning its pixels because the texture takes the buffer
            // over and frees it in FreePixels.
            TiffImage image = LoadTiffImage(fileName.c_str(), false);
            pixels = image.pixels;
            image.pixels = nullptr;
            width = image.width;
            height = image.height;
            bits = image.bitsPerSample;
            channels = image.samplesPerPixel;
        } else if (fileName.find(".jpg") != std::string::npos) {
            uint32_t w = 0, h = 0, b = 0, c = 0;
            pixels =
                static_cast<uint8_t*>(engine->Context()->LoadImageFile(fileName.c_str(), &w, &h, &b, &c));
            width = w;
            height = h;
            bits = int32_t(b);
            channels = c;
        } else {
            std::printf("Image format not supported '%s'\n", fileName.c_str());
        }
    } else {
        FreePixels();
        const uint64_t n = ByteSize();
        if (n) pixels = static_cast<uint8_t*>(std::malloc(size_t(n)));
    }
    // An unsupported format arrives here with the old pixels already freed and so answers false,
    // even if the size fields still hold earlier values.
    return pixels && width && height && bits && channels;
}

// Allowed steps are from 4 to 1, 2 or 4, and from 1 or 2 back to 4; any other pair answers false
// and changes nothing. The state is changed last, after the work for it has succeeded. An engine
// without a context refuses every step.
bool EngineTexture::SetState(uint32_t newState) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return false;
    if (state == 4 && newState == 2) {
        TextureHandle* made = context->CreateTexture(width, height, uint32_t(bits), channels, dataKind, 4);
        if (!made) {
            std::printf("TextureCreate FAILED (GPUREAD)\n");
            return false;
        }
        handle = made;
        EngineTextureLock lock;
        if (!context->LockTexture(handle, &lock, 0)) return false;
        CopyToLock(&lock);
        context->UnlockTexture(handle);
        // The device now holds the picture, so the system copy is dropped only after the upload
        // and unlock.
        FreePixels();
        state = 2;
        return true;
    }
    if (state == 4 && newState == 1) {
        TextureHandle* made = context->CreateTexture(width, height, uint32_t(bits), channels, dataKind, 8);
        if (!made) {
            std::printf("TextureCreate FAILED (GPUREADWRITE)\n");
            return false;
        }
        handle = made;
        // The system pixels are not uploaded for a render target, whose content comes from drawing
        // into it.
        FreePixels();
        state = 1;
        return true;
    }
    if (state == 4 && newState == 4) {
        // This step adds a handle while the system pixels stay. An existing handle is refused,
        // since overwriting the pointer would lose track of it.
        if (handle) return false;
        handle = context->CreateTexture(width, height, uint32_t(bits), channels, dataKind, 1);
        return handle != nullptr;
    }
    if ((state == 1 || state == 2) && newState == 4) {
        EngineTextureLock lock;
        // If the texture cannot be read back, the handle and the state stay as they are.
        if (!handle || !context->ReadTexture(handle, &lock)) return false;
        CopyFromLock(&lock);
        // The pixels are copied out before the read lock is given up, and the texture is released
        // last, because its handle is dead from then on.
        context->ReleaseReadTexture(handle);
        context->ReleaseTexture(handle);
        handle = nullptr;
        state = 4;
        return true;
    }
    return false;
}

namespace {
// A texture larger than its picture (rounded to the device's alignment) is sampled with linear
// filtering: a stretched picture would blend its last column and row with the empty padding and
// fade at its right and bottom ends. One repeated column and row beyond the picture prevent that.
void RepeatEdgesIntoPadding(const EngineTextureLock* lock, uint32_t columns, uint32_t rows) {
    // columns and rows must be at least 1, since the last column and row are found by subtracting
    // one; CopyToLock returns early otherwise.
    if (lock->bitsPerChannel != 8 && lock->bitsPerChannel != 16) return;
    const uint32_t pixelBytes = lock->bitsPerChannel / 8 * lock->channels;
    auto* base = static_cast<uint8_t*>(lock->pixels);
    if (lock->width > columns)
        for (uint32_t row = 0; row < rows; ++row) {
            uint8_t* line = base + uint64_t(row) * lock->rowPitch;
            std::memcpy(line + size_t(columns) * pixelBytes, line + size_t(columns - 1) * pixelBytes,
                        pixelBytes);
        }
    if (lock->height > rows) {
        // The row is copied after the column, one pixel wider than the picture, so the corner is
        // filled too. For a 100 x 50 picture in a 128 x 64 texture, column 99 goes to column 100,
        // then 101 pixels of row 49 go to row 50. The minimum applies when there is no spare
        // column.
        const uint32_t copied = std::min(lock->width, columns + 1);
        std::memcpy(base + uint64_t(rows) * lock->rowPitch, base + uint64_t(rows - 1) * lock->rowPitch,
                    size_t(copied) * pixelBytes);
    }
}
} // namespace

// Copies the part that picture and texture have in common. Having nothing to copy also counts as
// success, so a texture without system pixels can still be moved to the device.
bool EngineTexture::CopyToLock(const EngineTextureLock* lock) {
    const uint32_t rows = std::min(lock->height, height);
    const uint32_t columns = std::min(lock->width, width);
    if (!pixels || !lock->pixels || rows == 0 || columns == 0 || bits <= 0) return true;
    // The source is stepped by the full picture width even when fewer columns are copied, while
    // the destination follows rowPitch, because device rows may be padded.
    const uint64_t sourceStep = uint64_t(width) * uint64_t(bits / 8) * channels;
    // The picture's pixels are red first; a device texture that keeps 8-bit pixels blue first
    // gets them turned round.
    const bool blueFirst = (lock->layoutCode & 12) == 8;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* source = pixels + row * sourceStep;
        uint8_t* destination = static_cast<uint8_t*>(lock->pixels) + uint64_t(row) * lock->rowPitch;
        // Pixels of three or four bytes are written as four, with full alpha where the picture has
        // none. The RGB pixel 10, 20, 30 becomes 30, 20, 10, 255 in a blue-first texture.
        if (bits == 8 && (channels == 3 || channels == 4)) {
            for (uint32_t i = 0; i < columns; ++i) {
                const uint8_t* from = source + channels * i;
                uint8_t* to = destination + 4 * i;
                to[0] = from[blueFirst ? 2 : 0];
                to[1] = from[1];
                to[2] = from[blueFirst ? 0 : 2];
                to[3] = channels == 4 ? from[3] : 255;
            }
        } else if (bits == 16 && channels == 3) {
            auto* d = reinterpret_cast<uint16_t*>(destination);
            const auto* s = reinterpret_cast<const uint16_t*>(source);
            for (uint32_t i = 0; i < columns; ++i) {
                // Six bytes are three 16-bit channels. Pixel 2 is read from sample 6 and written
                // to sample 8, and the fourth sample is set to opaque.
                std::memcpy(d + 4 * i, s + 3 * i, 6);
                d[4 * i + 3] = 0xFFFF;
            }
        } else if (bits == 16 && channels == 4) {
            std::memcpy(destination, source, size_t(columns) * lock->channels * 2);
        }
    }
    // Other depths had no rows copied above, so there is no edge to repeat.
    if (bits == 8 || bits == 16) RepeatEdgesIntoPadding(lock, columns, rows);
    return true;
}

// Replaces the system pixels and takes size, depth and channels from the lock. The buffer is sized
// beforehand from the texture's own depth and four channels, with 10-bit channels counted as 16.
uint8_t* EngineTexture::CopyFromLock(const EngineTextureLock* lock) {
    FreePixels();
    const uint32_t b = bits == 10 ? 16 : uint32_t(bits);
    const uint64_t size = uint64_t(lock->width) * 4 * lock->height * (b / 8);
    pixels = size ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
    width = lock->width;
    height = lock->height;
    bits = int32_t(lock->bitsPerChannel);
    channels = lock->channels;
    if (!pixels) return nullptr;
    const uint64_t rowBytes = uint64_t(lock->bitsPerChannel / 8) * lock->channels * lock->width;
    // Equal to rowBytes, because the fields were just set from the lock: rows are packed without
    // the device's padding.
    const uint64_t destStep = uint64_t(bits / 8) * channels * width;
    // The lock may be deeper than the texture was. For 64 x 32 pixels an 8-bit texture reserves
    // 8192 bytes, while a 16-bit lock with four channels needs 16384, so copying would run past
    // the buffer.
    if (rowBytes * height > size) return pixels;
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(pixels + row * destStep,
                    static_cast<const uint8_t*>(lock->pixels) + uint64_t(row) * lock->rowPitch,
                    size_t(rowBytes));
    // Kept red first, as CopyToLock expects the picture's pixels.
    if (bits == 8 && channels == 4 && (lock->layoutCode & 12) == 8)
        for (uint64_t i = 0; i + 3 < uint64_t(width) * height * 4; i += 4)
            std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// Swaps in place through a lock on the device texture, padding included, so a second call restores
// the order. The pointer moves one byte per channel, so the texture needs 8-bit channels and at
// least three of them.
void EngineTexture::SwapRedBlue() {
    if (!handle) return;
    EngineTextureLock lock;
    if (!handle->Lock(&lock, 2)) return;
    for (uint32_t row = 0; row < lock.height; ++row) {
        uint8_t* p = static_cast<uint8_t*>(lock.pixels) + uint64_t(row) * lock.rowPitch;
        for (uint32_t i = 0; i < lock.width; ++i, p += lock.channels)
            std::swap(p[0], p[2]);
    }
    handle->Unlock();
}
