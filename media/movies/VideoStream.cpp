/*
 * Forwards a handle's calls to a VideoSource that equal names share, found through the
 * process-wide list. Attach adds a use to the list entry and Release takes one away. Handles keep
 * a plain pointer to the source, which stays valid because CloseIdleMovies, where sources are
 * destroyed, passes over entries still in use. Open and assignment release the old source before
 * attaching the new one. The list lock covers the entries and their counts, while the forwarding
 * calls go to the source without it.
 */
#include "media/movies/VideoStream.h"

#include "media/movies/MovieFlags.h"
#include "media/movies/OpenMovies.h"
#include "platform/Locked.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct VideoSourceEntry {
    // Held by pointer so that reordering or growing the vector leaves the address stored in the
    // handles unchanged.
    std::unique_ptr<VideoSource> source;
    int32_t uses = 0; // the handles on the source
};

// Outermost of the movie locks: the probe-queue and reader locks may be taken inside it.
CritSec g_SourceListLock;
std::vector<VideoSourceEntry> g_Sources; // front first

} // namespace

// Overwrites m_Source without giving up an earlier use, so callers run Release first. Null names
// count as empty ones.
void VideoStream::Attach(const char* fileName, const char* key) {
    if (!fileName) fileName = "";
    if (!key) key = "";
    std::scoped_lock lock(g_SourceListLock);
    for (size_t i = 0; i < g_Sources.size(); ++i) {
        VideoSource* source = g_Sources[i].source.get();
        if (!EqualsNoCase(source->GetFilename().c_str(), fileName) ||
            !EqualsNoCase(source->GetKey().c_str(), key))
            continue;
        // A match at index 2 turns the order A, B, C into C, A, B; the others keep their relative
        // order.
        ++g_Sources[i].uses;
        m_Source = source;
        // The most recently opened movie comes first, so the next lookup of it is short.
        std::rotate(g_Sources.begin(), g_Sources.begin() + ptrdiff_t(i),
                    g_Sources.begin() + ptrdiff_t(i) + 1);
        return;
    }
    // Still under the lock, so two threads opening the same new movie cannot both add an entry for
    // it.
    auto source = std::make_unique<VideoSource>();
    source->Open(fileName, key);
    m_Source = source.get();
    g_Sources.push_back({std::move(source), 1});
}

void VideoStream::Open(const char* fileName, const char* key) {
    Release();
    Attach(fileName, key);
}

// The member defaults apply before the body runs, so the Release inside the assignment finds no
// source.
VideoStream::VideoStream(const VideoStream& other) {
    *this = other;
}

VideoStream& VideoStream::operator=(const VideoStream& other) {
    // Without this test, Release would clear the very source that is to be copied.
    if (this == &other) return *this;
    Release();
    m_Frame = other.m_Frame;
    m_FrameCount = other.m_FrameCount;
    if (!other.m_Source) return *this;
    // Looked up again by name rather than copying the pointer, so that the new use is counted.
    Attach(other.m_Source->GetFilename().c_str(), other.m_Source->GetKey().c_str());
    m_Source->SetLastRequestedFrame(other.m_Source->GetLastRequestedFrame());
    m_DecodeScale = uint32_t(MovieQualityLevel.Get());
    m_Source->SetDecodeScale(int32_t(m_DecodeScale));
    return *this;
}

void VideoStream::Release() {
    if (!m_Source) return;
    std::scoped_lock lock(g_SourceListLock);
    for (VideoSourceEntry& entry : g_Sources) {
        if (entry.source.get() != m_Source) continue;
        // Going from 4 uses to 3 asks for nothing, from 3 to 2 asks for the close. At 0 the entry
        // remains listed and a later Attach can take it up again.
        if (--entry.uses <= 2) entry.source->RequestClose();
        break;
    }
    m_Source = nullptr;
}

void VideoStream::SetDecodeScale(uint32_t scale) {
    m_DecodeScale = scale;
    m_Source->SetDecodeScale(int32_t(scale));
}

void VideoStream::SetFrame(uint32_t frame, bool force) {
    m_Frame = frame;
    m_Source->RequestFrame(int32_t(frame), force);
}

uint32_t VideoStream::GetFrameCount() {
    // Once positive, the count is kept in the handle; zero or a negative count is returned as 0
    // and asked for again next time.
    if (m_FrameCount != 0) return m_FrameCount;
    const int32_t count = m_Source->GetFrameCount();
    if (count > 0) m_FrameCount = uint32_t(count);
    return uint32_t(std::max(count, 0));
}

uint32_t VideoStream::GetWidth() {
    return m_Source->GetWidth();
}
uint32_t VideoStream::GetHeight() {
    return m_Source->GetHeight();
}
int32_t VideoStream::GetBitsPerChannel() {
    return m_Source->GetBitsPerChannel();
}
int32_t VideoStream::GetBytesPerPixel() {
    return m_Source->GetBytesPerPixel();
}
const char* VideoStream::GetFilename() const {
    // The pointer leads into the source's own string, so it must not be used after the source is
    // destroyed.
    return m_Source->GetFilename().c_str();
}
const char* VideoStream::GetMappedName() const {
    return m_Source->GetKey().c_str();
}
bool VideoStream::IsOpen() {
    return m_Source->IsOpen();
}
int32_t VideoStream::GetInfo() {
    return m_Source->GetInfo();
}
void VideoStream::RequestProbe() {
    m_Source->RequestProbe();
}

void TrimVideoReaders(int32_t keep) {
    {
        std::scoped_lock lock(g_SourceListLock);
        int32_t idle = 0;
        for (const VideoSourceEntry& entry : g_Sources)
            if (entry.uses <= 2) ++idle;
        // With keep at 4, four such sources are left alone, but a fifth makes all five drop their
        // pictures, not just the surplus one.
        if (idle > keep)
            for (const VideoSourceEntry& entry : g_Sources)
                if (entry.uses <= 2) entry.source->RequestFreeBuffers();
    }
    TrimOpenMovies(keep);
}

void CloseIdleMovies() {
    {
        // Held through the destructors, so Open and Release on other threads wait until the idle
        // sources are gone; the block ends it before the open-movie cache is closed.
        std::scoped_lock lock(g_SourceListLock);
        // Destroyed one at a time in list order; each may wait for its job to end.
        for (auto it = g_Sources.begin(); it != g_Sources.end();)
            it = it->uses == 0 ? g_Sources.erase(it) : it + 1;
    }
    CloseAllOpenMovies();
}

std::vector<VideoSourceUse> ListVideoSources() {
    std::scoped_lock lock(g_SourceListLock);
    std::vector<VideoSourceUse> uses;
    for (const VideoSourceEntry& entry : g_Sources)
        uses.push_back({entry.source.get(), entry.uses});
    return uses;
}
