#pragma once
// MOVImport: the movie reader for ".mov", ".mp4" and every other movie the movie server opens. It
// reads nothing itself: the movie is opened in a server state, each frame is asked for with
// "LoadFrame", and the delivered rows are converted into the reader's own top-down RGB buffer
// (3 bytes per pixel, rows padded to 4 bytes).
//
// The server's shared frame is kept mapped while its name and size stay the same (and the object
// still holds that size: a shrunk one would fault), and given back ("ReleaseMapFile") at Close and
// at Free: a new shared object per frame would cost several times a frame's decode.
//
// Threads: two threads may use one reader at once (the frame cache's loader and decoder); every
// operation that touches the state or the frame buffer holds the reader lock.
#include "media/movies/MovieServerClient.h"
#include "media/movies/VideoFormat.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class MOVImport : public VideoFormat {
public:
    // Waits for the movie server's start-up (at most 15 s, once per process).
    MOVImport();
    ~MOVImport() override;

    // 1 when the server opens the file (as a movie or, failing that, as anything it opens), -1
    // when not or when there is no server. The movie stays open for a following Open.
    int32_t IsThisFormat(const char* path) override;
    bool Open(const char* path) override;
    // Lets go of the server's movie and the memory charge; the next SetFrame reopens it.
    void Close() override;
    // As Close, and the server state goes too.
    void Free() override;
    void FreeBuffers() override;
    bool IsFree() override;
    bool DecodeCurrent() override;
    bool SetFrame(int32_t frame) override;
    void Metadata(MetaData* record, const char* subTable) override;
    uint8_t* GetBuffer(int32_t frame, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) override;
    void ReleaseBuffer(uint8_t* pixels) override;
    void FreeFrameBuffer() override;

    int32_t RequestedFrame() const { return m_RequestedFrame; }
    const std::string& CodecId() const { return m_CodecId; }

private:
    // The shared frame of the server as this reader keeps it mapped.
    struct MappedFrame {
        std::string name;
        uint64_t size = 0;
        uint8_t* view = nullptr;
        int fd = -1; // kept to see whether the object still has its size
    };

    void HeaderStep();
    // Asks the server for the frames as 8-bit ARGB; the reader lock is held.
    void AskForArgbLocked(ScriptVal& server);
    bool DecodeLocked();
    void SizeBufferLocked();
    void Unmap();
    // Unmaps and has the server close its side.
    void ReleaseMapping();
    void CloseLocked(bool freeing);

    bool m_Counted = false;
    bool m_Active = false;
    std::unique_ptr<MovieClientState> m_State;
    int32_t m_RequestedFrame = 0;
    int32_t m_Lends = 0;        // GetBuffer calls not yet answered by ReleaseBuffer
    bool m_HeaderKnown = false; // the header fields hold the open movie's header
    mutable CritSec m_ReaderLock;
    std::string m_FileName;
    std::string m_FileNameId; // sent to the server
    std::string m_CodecId;
    MappedFrame m_Mapping;
};
