#pragma once
// VideoStream: a timeline loader node's handle on a movie. Handles of one movie (the same file
// name and key, compared ignoring case) share one VideoSource through the process-wide source
// list, which counts the handles on each source. A source that two handles or fewer use is asked
// to close its reader; sources that no handle uses stay listed until CloseIdleMovies.
//
// Threads: the user-interface and timeline threads. The source list has one lock, the outermost
// of the movie locks (see VideoSource.h).
#include "media/movies/VideoSource.h"

#include <cstdint>

class VideoStream {
public:
    VideoStream() = default;
    // A copy shares the source, and takes its decode scale from MovieQualityLevel.
    VideoStream(const VideoStream& other);
    VideoStream& operator=(const VideoStream& other);
    ~VideoStream() { Release(); }

    // Finds the source of (file name, key) and moves it to the front of the list, or makes and
    // opens a new one at the end. fileName has its path maps expanded; key is the name as the
    // user gave it.
    void Open(const char* fileName, const char* key);
    // Gives up the handle's use of its source (nothing without a source).
    void Release();

    // The operations below need a source: the handle must be opened or copied from an opened one.
    void SetDecodeScale(uint32_t scale);
    void SetFrame(uint32_t frame, bool force);
    uint32_t GetFrameCount();
    uint32_t GetWidth();
    uint32_t GetHeight();
    int32_t GetBitsPerChannel();
    int32_t GetBytesPerPixel();
    const char* GetFilename() const;
    const char* GetMappedName() const;
    bool IsOpen();
    int32_t GetInfo();
    void RequestProbe();

    VideoSource* Source() const { return m_Source; }

private:
    void Attach(const char* fileName, const char* key);

    VideoSource* m_Source = nullptr;
    uint32_t m_Frame = 0;
    uint32_t m_DecodeScale = 0;
    uint32_t m_FrameCount = 0;
};

// Gives memory back: when more than keep sources are used by two handles or fewer, each of them
// asks its reader to drop its decoded picture; then the open-movie cache keeps the pictures of
// its first keep entries only.
void TrimVideoReaders(int32_t keep);
// Destroys every source that no handle uses any more, then closes the whole open-movie cache.
// The frame cache calls it once its loader and decoder threads have stopped.
void CloseIdleMovies();

// Diagnostics for tests: the listed sources, front first, with their use counts.
struct VideoSourceUse {
    VideoSource* source;
    int32_t uses;
};
std::vector<VideoSourceUse> ListVideoSources();
