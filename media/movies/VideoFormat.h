#pragma once
// VideoFormat: the one interface through which movies are read. A reader is a stateful cursor
// over one movie: opened on a file, told which frame is current, asked to decode that frame into
// a buffer of its own, and asked for that buffer.
//
// Calling order that every user follows:
//   - either IsThisFormat on a fresh reader, which is then deleted (the type probe);
//   - or Open, then SetDecodeScale, then any number of SetFrame and DecodeCurrent, with
//     SetDecodeScale again at any time and FreeBuffers and Close in between when memory is
//     trimmed; pixels are taken with GetBuffer and given back with ReleaseBuffer; then deletion.
// Readers are created and deleted directly by their single owner (never shared, although they
// are reference-counted objects) and have no lock: one thread at a time.
#include "orvel/base/Object.h"

#include <cstdint>

class MetaData;

class VideoFormat : public orvel::Object {
public:
    VideoFormat() = default;
    ~VideoFormat() override = default;

    // Probes a file without keeping it open: 1 when this reader can decode it, 0 or -1 when not.
    virtual int32_t IsThisFormat(const char* path);
    // Opens the movie and fills the size, depths, layout, frame rate and frame count.
    virtual bool Open(const char* path);
    // Releases the heavy decoding resources; a later DecodeCurrent acquires them again.
    virtual void Close();
    // Releases everything Open acquired (the destructor does the same work).
    virtual void Free();
    // Drops the decoded picture: the next SetFrame then asks for a decode even for the same frame.
    virtual void FreeBuffers();
    // True when the reader holds nothing that FreeBuffers could drop.
    virtual bool IsFree();
    // Decodes the current frame into the reader's buffer.
    virtual bool DecodeCurrent();
    // Clamps the frame to 0 .. frame count - 1 and makes it current; true when a decode is needed.
    virtual bool SetFrame(int32_t frame);
    // Power-of-two reduction of the delivered size.
    virtual void SetDecodeScale(int32_t scale);
    // Copies what the reader knows into the named sub-table of the record's data, then releases
    // the reference that the caller handed over with the record.
    virtual void Metadata(MetaData* record, const char* subTable);
    // The decoded pixels of the current frame (the frame argument is informative), with their row
    // bytes and size; null when nothing is decoded. Give them back with ReleaseBuffer.
    virtual uint8_t* GetBuffer(int32_t frame, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight);
    virtual void ReleaseBuffer(uint8_t* pixels);
    // Frees a converted-frame buffer.
    virtual void FreeFrameBuffer();

    int32_t currentFrame = 0;
    int32_t decodeScale = 0; // delivered width and height are the full ones shifted right by this
    uint32_t width = 0, height = 0;
    int32_t bitsPerChannel = 8;
    int32_t bytesPerPixel = 3;
    int32_t sampleKind = 0; // PixelBuf sample kind
    int32_t layoutCode = 5; // PixelBuf layout: 10 blue first bottom-up, 9 blue first top-down, 8 blue first
    float frameRate = 24.0f;
    int32_t frameCount = 0;
    int32_t audioSampleRate = 44100;
    int32_t audioChannels = 2;
    int32_t audioBits = 16;
};
