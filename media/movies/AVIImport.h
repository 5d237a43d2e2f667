#pragma once
// AVIImport: the movie reader for AVI files, on the AVI file services (AviFileApi). Frames come
// from the services' decompressor as packed bitmaps: 24- and 32-bit ones are handed out as they
// are (bottom-up, layout 10); 8-bit palette and 16-bit 5-5-5 ones are converted into a top-down
// BGR buffer (layout 9).
//
// AVILibraryUsers counts the live AVI readers and writers of the process under its own lock: the
// first initialises the AVI library, the last one to go shuts it down.
#include "media/movies/AviFileApi.h"
#include "media/movies/VideoFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace AVILibraryUsers {
void Raise();
void Lower();
} // namespace AVILibraryUsers

class AVIImport : public VideoFormat {
public:
    AVIImport();
    ~AVIImport() override;

    // 1 when a decompressor opens, -1 when the file opens but no depth is accepted, 0 when the
    // file, its size, stream, start or length cannot be had. Keeps nothing open.
    int32_t IsThisFormat(const char* path) override;
    // Opens the file and negotiates a decompressor at 32 (or 24), 24, 16 and then 8 bits.
    bool Open(const char* path) override;
    // False when no decompressor is open; otherwise true, also when no frame came (nothing is
    // then decoded).
    bool DecodeCurrent() override;
    // False when the clamped frame is already the current one.
    bool SetFrame(int32_t frame) override;
    uint8_t* GetBuffer(int32_t frame, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) override;
    bool IsFree() override { return true; }

private:
    void ReleaseAll();

    AviFile* m_File = nullptr;
    AviStream* m_Stream = nullptr;
    int32_t m_Start = 0;
    AviFrameDecoder* m_Decoder = nullptr;
    const uint8_t* m_Frame = nullptr;       // the last bitmap the decompressor returned, null for none
    size_t m_BitsOffset = 0;                // where the pixel rows of m_Frame start
    std::unique_ptr<uint8_t[]> m_Converted; // width x 3 x height, for 8- and 16-bit frames
    bool m_UsesConverted = false;
};
