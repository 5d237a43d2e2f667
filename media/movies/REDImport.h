#pragma once
// REDImport: the movie reader for RED camera clips (".r3d"), on the clip layer of RedClip.h. It
// decodes the current frame at the decode scale's resolution into 16-bit planar RGB and turns it
// into 8-bit RGB in the RED frame cache, a small process-wide list of decoded frames shared by
// every RED reader, from which GetBuffer lends the pixels.
//
// Threads: every operation of a reader takes its reader lock, so a reader may be called from
// any thread. Lock order: a reader lock, then the clip-opening lock, the RED frame cache's lock
// or a metadata record's lock; the state's three flags each have a lock of their own, taken last.
#include "media/movies/RedClip.h"
#include "media/movies/VideoFormat.h"
#include "platform/Locked.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class REDImport;

// What a reader holds of an open clip; the reader owns it.
struct RedClipState {
    RedClipState();
    ~RedClipState();
    // Frees the decode job and the decode buffer.
    void FreeDecodeBuffer();

    std::unique_ptr<RedClip> clip;
    int32_t decodeWidth = 0, decodeHeight = 0; // full size shifted right by the decode scale
    int32_t decodeScale = 0;                   // the scale the decode buffer was made for
    std::unique_ptr<RedDecodeJob> decodeJob;
    size_t bufferSize = 0;           // decode width x decode height x 6
    uint8_t* decodeBuffer = nullptr; // 16-byte aligned (std::aligned_alloc), freed with std::free
    LockedFlag busy;                 // between SetFrame and DecodeCurrent, and while lent
    LockedFlag holdsBuffer;          // with owner, under holdsBuffer's lock
    RedClipState* owner = nullptr;
    LockedFlag invalid; // the next SetFrame acts even for the same frame
    REDImport* reader = nullptr;
};

// One decoded frame of the RED frame cache: 8-bit R, G, B, rows of width x 3 bytes, top row first.
struct RedFrame {
    std::string fileName; // the clip's path, compared exactly
    int32_t width = 0, height = 0;
    int32_t channels = 3, bits = 8;
    int32_t frame = 0, decodeScale = 0;
    std::unique_ptr<uint8_t[]> pixels;
    bool inUse = false;    // being filled: neither found, reused nor dropped
    bool valid = false;    // holds a complete frame
    int32_t lockCount = 0; // GetBuffer loans not given back: never reused nor dropped
};

// The process-wide RED frame cache, in order of making. Look at or change it only under its lock.
struct RedFrameCache {
    CritSec lock;
    std::vector<std::unique_ptr<RedFrame>> frames;
};
RedFrameCache& RedFrames();

// When the cache holds more than `limit` entries, drops every entry that is neither lent nor in
// use (one pass). The pixels are freed after the lock is released.
void TrimRedFrames(int32_t limit);
// TrimRedFrames (0): at shutdown, the class's exit hook.
void FreeRedFrames();

class REDImport : public VideoFormat {
public:
    REDImport();
    ~REDImport() override;

    // Keeps the path; 1 when it holds ".r3d" in any letter case, else -1.
    int32_t IsThisFormat(const char* path) override;
    // Loads the clip under the clip-opening lock and prints its size, rates, frame count and start
    // time code. A clip that does not load prints "ERROR: loading '<path>' (<status>)" and leaves
    // the reader without a state: every later operation answers false or null.
    bool Open(const char* path) override;
    void Close() override;
    void Free() override;
    // Gives back the decode buffer when the reader is idle (decoded frames stay in the cache).
    void FreeBuffers() override;
    bool IsFree() override;
    // A frame found in the cache, or the frame decoded into a cache entry. False without a state,
    // for a clip of no frames, or when the decode fails (nothing of it stays in the cache).
    bool DecodeCurrent() override;
    // Limits the frame to 0 .. frame count - 1; true when a decode is needed (another frame, or
    // the state was marked invalid). Remakes the decode buffer when the decode size changed.
    bool SetFrame(int32_t frame) override;
    // 0 to 5 are kept, anything larger becomes 4. Scale 5 decodes as scale 4 does.
    void SetDecodeScale(int32_t scale) override;
    // The clip's items under their keys, then "TimeCode" of the current frame and "FrameRate".
    void Metadata(MetaData* record, const char* subTable) override;
    // Lends the cached pixels of the current frame at the decode scale (row bytes width x 3).
    // When another reader has taken the frame's entry since DecodeCurrent, the frame is decoded
    // again; null when nothing was decoded. Give the pixels back with ReleaseBuffer.
    uint8_t* GetBuffer(int32_t frame, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) override;
    void ReleaseBuffer(uint8_t* pixels) override;
    void FreeFrameBuffer() override;

    // The open clip's state, null after a failed open or Free (for inspection).
    const RedClipState* State() const { return m_State.get(); }
    // The frame that the last SetFrame chose.
    int32_t RequestedFrame() const { return m_RequestedFrame; }
    // The clip's start time code and time-code rate, as Open read them.
    const std::string& StartTimecode() const { return m_StartTimecode; }
    float TimecodeRate() const { return m_TimecodeRate; }

private:
    // The scale whose decode mode and size a decode at scale `scale` uses.
    static int32_t DecodeSizeScale(int32_t scale) { return scale > 4 ? 4 : scale; }
    // DecodeCurrent under the reader lock: the cache entry that holds the current frame, lent
    // (lock count raised under the cache lock) when `lend` is set; null when nothing decoded.
    RedFrame* DecodeCurrentEntry(bool lend);

    std::unique_ptr<RedClipState> m_State;
    int32_t m_RequestedFrame = 0;
    CritSec m_ReaderLock;
    std::string m_FileName;
    std::string m_StartTimecode;
    float m_TimecodeRate = 0;
};
