// The frame cache's threads: one scheduler that moves entries between the lists, the loaders
// that read files (or open movie frames), and the decoders that decode the read files into
// main-memory textures of the render system (or, during the disk read test, the test threads
// that replace them). Also the start, the flush and the shutdown of all of them.
//
// Every list change and every change of an entry's state happens under the list lock; reads,
// decodes and texture uploads happen outside it, while the working thread holds a reference of
// its own and the entry stays in the loading or decoding list, so that no other thread takes it.
#include "media/cache/base/FileCache.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/RenderSystem.h"
#include "media/cache/CacheReads.h"
#include "media/cache/SpareMemory.h"
#include "media/cache/entryFileCache.h"
#include "media/formats/ImageTypes.h"
#include "media/metadata/MetaData.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/VideoStream.h"
#include "orvel/base/TagList.h"
#include "platform/Log.h"
#include "platform/Stopwatch.h"
#include "platform/StrBuf.h"
#include "platform/StringUtil.h"
#include "settings/base/ConfigValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<CachePauseFunction> g_Pause{nullptr};

void Pause(unsigned milliseconds) {
    if (CachePauseFunction pause = g_Pause.load())
        pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Sleep2ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool Erase(std::list<entryFileCache*>& list, const entryFileCache* entry) {
    auto it = std::find(list.begin(), list.end(), entry);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// The image tags of the entry's view: eye and stereo mode.
constexpr uint32_t kTagEye = 0x10000007;
constexpr uint32_t kTagStereoMode = 0x10000006;

} // namespace

void SetCachePauseFunction(CachePauseFunction function) {
    g_Pause.store(function);
}

int DecoderThreadCount(int threadCount, int configuredCores) {
    int count = std::min(std::max(threadCount, 1), 32);
    if (configuredCores == 0) count = std::max(count / 2, 4);
    return count;
}

// ---- Start -------------------------------------------------------------------------------------

FileCache::FileCache(int loaderThreads, int threadCount)
    : m_LoaderThreads(std::clamp(loaderThreads, 1, 16)), m_ThreadCount(threadCount) {
    Init();
    m_NextLoaderIndex.Set(0);
    m_Scheduler = std::make_unique<Thread>(&FileCache::SchedulerThread, this, false, "cache scheduler");
    m_Scheduler->RaisePriority();
    Pause(100);

    const int decoders = DecoderThreadCount(threadCount, ConfiguredCores());
    std::printf(" using %d thread(s) to decompress images\n", decoders);
    std::fflush(stdout);
    StartDecoders(decoders, 0);

    std::printf(" using %d loaders\n", m_LoaderThreads);
    std::fflush(stdout);
    {
        // Every loader has a wake event of its own; all exist before the first loader takes its
        // index.
        std::scoped_lock lock(m_WakeLock);
        for (int i = 0; i < m_LoaderThreads; ++i)
            m_LoaderWake.push_back(std::make_unique<SyncEvent>());
    }
    for (int i = 0; i < m_LoaderThreads; ++i) {
        m_Loaders.push_back(std::make_unique<Thread>(&FileCache::LoaderThread, this, false, "cache loader"));
        m_Loaders.back()->RaisePriority();
        Pause(100);
    }
}

void FileCache::StartDecoders(int count, int kind) {
    m_TestKind.store(kind);
    const char* role = kind == 1 ? "cache test read" : kind == 2 ? "cache test dec" : "cache decoder";
    for (int i = 0; i < count; ++i) {
        m_Decoders.push_back(std::make_unique<Thread>(&FileCache::DecodeThread, this, false, role));
        m_DecoderCount.store((int)m_Decoders.size());
        Pause(100);
    }
}

// ---- Events ------------------------------------------------------------------------------------

SyncEvent* FileCache::LoaderWakeEvent(int index) {
    std::scoped_lock lock(m_WakeLock);
    return index >= 0 && index < (int)m_LoaderWake.size() ? m_LoaderWake[index].get() : nullptr;
}

void FileCache::WakeLoaders() {
    std::scoped_lock lock(m_WakeLock);
    for (auto& event : m_LoaderWake)
        event->Set();
}

void FileCache::SignalScheduler() {
    m_SchedulerSignals.fetch_add(1);
    m_SchedulerEvent.Set();
}

void FileCache::SetWake() {
    if (SyncEvent* event = m_WakeEvent.load()) {
        event->Set();
        m_WakeSets.fetch_add(1);
    }
}

void FileCache::InsertReady(entryFileCache* entry) {
    m_Ready.push_front(entry);
    {
        std::scoped_lock lock(m_ReadyMutex);
        ++m_ReadyGeneration;
    }
    m_ReadyChanged.notify_all();
}

// ---- Scheduler ---------------------------------------------------------------------------------

uint32_t FileCache::SchedulerThread(Thread* self, void* data) {
    auto* cache = static_cast<FileCache*>(data);
    for (;;) {
        if (self->ShouldQuit() || cache->Quitting()) return 0;
        cache->m_SchedulerEvent.Wait(-1);
        if (self->ShouldQuit() || cache->Quitting()) return 0;
        try {
            cache->Schedule();
        } catch (...) {
            LogPrintf(2, "ERROR: frame cache scheduler failed\n");
        }
    }
}

void FileCache::Schedule() {
    std::scoped_lock lock(m_ListLock);
    // Loaded and failed entries leave the loading list.
    for (auto it = m_Loading.begin(); it != m_Loading.end();) {
        entryFileCache* entry = *it;
        if (entry->state != kCacheStateReady && entry->state != kCacheStateFailed) {
            ++it;
            continue;
        }
        it = m_Loading.erase(it);
        if (entry->state == kCacheStateReady && entry->renderSystem) {
            m_ToDecode.push_back(entry);
            m_DecodeEvent.Set();
        } else {
            InsertReady(entry);
        }
    }
    // One queued entry to the loaders per signal while fewer than 8 wait. Signals given during
    // the last pass woke the scheduler only once: without the count, the opens of a whole
    // sequence would move a single entry and the loaders would run one file at a time.
    const uint64_t signals = std::max<uint64_t>(m_SchedulerSignals.exchange(0), 1);
    bool moved = false;
    for (uint64_t i = 0; i < signals && !m_Queued.empty() && m_LoadQueue.size() <= 7; ++i) {
        entryFileCache* next = m_Queued.front();
        m_Queued.pop_front();
        m_Loading.push_back(next);
        m_LoadQueue.push_back(next);
        moved = true;
    }
    if (moved) WakeLoaders();
}

// ---- Loaders -----------------------------------------------------------------------------------

// What a loader took from the load queue: the entry (with the loader's reference), the expanded
// name, and the proxy path with its mirror folder when one was chosen.
struct FileCache::LoadJob {
    entryFileCache* entry = nullptr;
    std::string expanded;
    std::string proxyPath;
    int32_t mirror = -1;
};

uint32_t FileCache::LoaderThread(Thread* self, void* data) {
    auto* cache = static_cast<FileCache*>(data);
    int index;
    {
        std::scoped_lock counter(cache->m_NextLoaderIndex);
        index = cache->m_NextLoaderIndex.Value()++;
    }
    SyncEvent* wake = cache->LoaderWakeEvent(index);
    for (;;) {
        if (self->ShouldQuit() || cache->Quitting() || !wake) return 0;
        wake->Wait(500);
        std::unique_lock lock(cache->m_ListLock);
        while (!self->ShouldQuit() && !cache->Quitting() && !cache->m_LoadQueue.empty()) {
            LoadJob job;
            job.entry = cache->m_LoadQueue.front();
            StrBuf expanded;
            ExpandPathMaps(expanded, job.entry->name.c_str());
            job.expanded = expanded.Text();
            if (job.entry->level != 0)
                job.mirror = cache->ChooseMirror(
                    job.entry->level, job.expanded.c_str(), (uint32_t)job.entry->frame,
                    job.entry->cacheIdName ? job.entry->cacheIdName->c_str() : nullptr, &job.proxyPath);
            job.entry->state = kCacheStateReading;
            cache->m_LoadQueue.pop_front(); // it stays in the loading list
            job.entry->IncRef();
            lock.unlock();
            cache->Load(job);
            lock.lock();
        }
    }
}

void FileCache::Load(LoadJob& job) {
    entryFileCache* entry = job.entry;
    Stopwatch watch;
    std::string readPath = job.mirror >= 0 ? job.proxyPath : job.expanded;
    bool mirrorHeld = job.mirror >= 0;
    auto releaseMirror = [&] {
        if (!mirrorHeld) return;
        mirrorHeld = false;
        std::scoped_lock lock(m_ListLock);
        if (job.mirror < (int32_t)m_Mirrors.size()) --m_Mirrors[job.mirror].pending;
    };

    FileRead read;
    ReadKind kind;
    int32_t level, levelUsed;
    bool keepData;
    int32_t reduction;
    {
        std::scoped_lock hold(entry->entryLock);
        level = entry->level;
        keepData = entry->keepData;
        reduction = entry->region[4];
    }
    levelUsed = level;
    try {
        if (level != 0 && job.mirror < 0) {
            levelUsed = 0;
        } else if (job.mirror >= 0 && !PathExists(readPath.c_str())) {
            // No proxy: the source file is read.
            levelUsed = 0;
            readPath = job.expanded;
            releaseMirror();
        }
        // The scratch classification carries no read-through request of the entry.
        kind = ClassifyRead(this, readPath.c_str(), keepData, false);
        if (!kind.imageType) {
            MovieFrameName parsed = ParseMovieFrameName(readPath.c_str(), 0, 0);
            OpenMovie(parsed.base.c_str(), parsed.frame, parsed.scale);
            read.ok = true;
        } else if (kind.readMode == kReadThrough || kind.readMode == kReadUnbuffered ||
                   kind.readMode == kReadMapped) {
            if (reduction > 0 && kind.readMode != kReadThrough)
                read.ok = true; // read by name later; no client asks for a reduction
            else
                read = ReadWholeFile(readPath.c_str(), kind.readMode, m_Spare.get());
        } else {
            read.ok = true; // read mode 2: the decoder opens the file by its name
        }
    } catch (...) {
        LogPrintf(2, "ERROR: Cannot read image file %s. Unexpected failure\n", readPath.c_str());
        FileBuffer::Release(read.data);
        read = FileRead();
    }
    const double seconds = std::abs(watch.Elapsed());

    {
        std::scoped_lock lock(m_ListLock);
        std::scoped_lock hold(entry->entryLock);
        entry->path = readPath;
        entry->imageType = kind.imageType;
        entry->movieType = kind.movieType;
        entry->readMode = kind.readMode;
        KeepSpare(entry->fileData);
        entry->fileData = read.data;
        entry->dataSize = read.size;
        entry->levelUsed = levelUsed;
        entry->loadSeconds = seconds;
        entry->state = read.ok ? kCacheStateReady : kCacheStateFailed;
    }
    char shown[256];
    AbbreviatePath(readPath.c_str(), shown, sizeof shown);
    if (FindNoCase(readPath.c_str(), "_###"))
        std::printf("Loaded '%s'\n", shown);
    else
        std::printf("Loaded '%s' %.2f MB/s\n", shown,
                    seconds > 0 ? (double)read.size / seconds / 1024 / 1024 : 0.0);
    std::fflush(stdout);

    releaseMirror();
    entry->DecRef();
    Trim();
    SignalScheduler();
    WakeLoaders();
}

// ---- Decoders ----------------------------------------------------------------------------------

uint32_t FileCache::DecodeThread(Thread* self, void* data) {
    auto* cache = static_cast<FileCache*>(data);
    while (!self->ShouldQuit() && !cache->Quitting()) {
        bool wait;
        {
            // A decoder waits only when nothing it could take waits: a signal that another
            // decoder reset is then never lost for an entry that could run.
            std::scoped_lock lock(cache->m_ListLock);
            wait = cache->m_ToDecode.empty() || !cache->FrontAdmitted(cache->m_TestKind.load());
            if (wait) cache->m_DecodeEvent.Reset();
        }
        if (wait) {
            {
                std::scoped_lock idle(cache->m_IdleDecoders);
                ++cache->m_IdleDecoders.Value();
            }
            cache->m_DecodeEvent.Wait(-1);
            {
                std::scoped_lock idle(cache->m_IdleDecoders);
                --cache->m_IdleDecoders.Value();
            }
        }
        cache->DecodeWaiting(self);
    }
    return 0;
}

bool FileCache::FrontAdmitted(int kind, bool* besideOut) {
    entryFileCache* entry = m_ToDecode.front();
    // Readers that decode from memory, and movie frames, run beside other decodes; any other
    // image only alone.
    const bool beside =
        kind != 0 ? entry->CanDecodeFromMemory()
                  : (entry->imageType != 0 && entry->CanDecodeFromMemory()) || entry->movieType != 0;
    if (besideOut) *besideOut = beside;
    // Nothing joins an entry that decodes alone (a flush may have emptied the list while it still
    // decodes).
    return !m_DecodingAlone &&
           (m_Decoding.empty() || (beside && m_Decoding.size() < (size_t)m_DecoderCount.load()));
}

void FileCache::DecodeWaiting(Thread* self) {
    const int kind = m_TestKind.load();
    while (!self->ShouldQuit() && !Quitting()) {
        entryFileCache* entry;
        {
            std::scoped_lock lock(m_ListLock);
            if (m_ToDecode.empty()) return;
            entry = m_ToDecode.front();
            bool beside;
            if (!FrontAdmitted(kind, &beside)) return; // it stays at the front
            entry->IncRef();
            m_ToDecode.pop_front();
            m_Decoding.push_back(entry);
            if (!beside) m_DecodingAlone = entry;
            // Another waiting decoder takes the next entry, if it may run now.
            if (!m_ToDecode.empty() && FrontAdmitted(kind)) m_DecodeEvent.Set();
            if (kind == 0 && entry->ids.empty() && entry->movieType != 0) {
                // Nobody wants the movie frame now: a later LockFile decodes it.
                entry->state = kCacheStateReady;
                Erase(m_Decoding, entry);
                if (m_DecodingAlone == entry) m_DecodingAlone = nullptr;
                InsertReady(entry);
                if (!m_ToDecode.empty()) m_DecodeEvent.Set();
                entry->DecRef();
                return;
            }
        }
        bool ok = false;
        double seconds = 0;
        try {
            ok = kind == 0 ? Decode(entry, &seconds) : TestDecode(entry, kind);
        } catch (...) {
            LogPrintf(2, "ERROR: Decoding '%s' failed\n", entry->name.c_str());
            ok = false;
        }
        HandBack(entry, !ok);
        SetWake();
        if (ok && kind == 0) {
            std::printf("%08lx: converted in %gs\n", (unsigned long)gettid(), seconds);
            std::fflush(stdout);
        }
    }
}

void FileCache::HandBack(entryFileCache* entry, bool failed) {
    std::scoped_lock lock(m_ListLock);
    if (failed) entry->state = kCacheStateFailed;
    if (m_DecodingAlone == entry) m_DecodingAlone = nullptr;
    // A flush may have taken the entry off the decoding list; it still comes back to ready,
    // unless something else has placed it in a list meanwhile.
    // (Requeue moves it, with the lists' reference, to the queued list.)
    if (Erase(m_Decoding, entry) || !InAnyList(entry)) InsertReady(entry);
    if (!m_ToDecode.empty()) m_DecodeEvent.Set();
    entry->DecRef();
}

bool FileCache::MakeTexture(entryFileCache* entry) {
    RenderSystem* system;
    bool hasData;
    {
        std::scoped_lock hold(entry->entryLock);
        if (entry->texture) return true;
        system = entry->renderSystem;
        hasData = entry->fileData != nullptr;
    }
    ImagePair info;
    int32_t imageType;
    {
        std::scoped_lock lock(m_ListLock);
        entry->GetInfo(&info);
        imageType = entry->imageType;
    }
    if (!system || info.target.width == 0 || info.target.height <= 0) return false;
    if (IsImageType(imageType) && !hasData) return false; // an image without data (an empty file)

    TextureDesc desc;
    desc.width = info.target.width;
    desc.height = (uint32_t)info.target.height;
    desc.channels = (uint32_t)info.target.channels;
    desc.bitsPerChannel = (uint32_t)info.target.depth;
    desc.pixelType = (uint32_t)info.target.kind;
    desc.spare = info.source.layout;
    desc.usage = kTextureUsageCpu;
    RenderTexture* texture = m_Spare->TakeTexture(system, desc);
    if (!texture) texture = system->CreateTexture(desc);
    if (!texture) {
        m_Spare->ShrinkTo(0);
        PurgeUnusedReady();
        TextureDesc again = desc;
        texture = system->CreateTexture(again);
        if (!texture) {
            LogPrintf(2, "ERROR: Texture allocation failed\n");
            PurgeUnusedReady();
            return false;
        }
    }
    std::scoped_lock lock(m_ListLock);
    std::scoped_lock hold(entry->entryLock);
    if (entry->texture) { // made meanwhile by another caller
        KeepSpare(system, texture);
        return true;
    }
    entry->textureBytes = 0;
    entry->texture = texture;
    entry->textureBytes = texture->ByteSize();
    return true;
}

namespace {

// Maps the entry's texture and describes it as the pixel target; false with the error line when
// the texture gives no pointer.
bool MapTexture(entryFileCache* entry) {
    TextureLock lock;
    void* pixels = entry->texture->WriteStart(&lock, 0);
    std::scoped_lock hold(entry->entryLock);
    PixelBuf& target = entry->pixelTarget;
    target.data = pixels;
    target.rowBytes = lock.rowPitch;
    target.width = (uint32_t)std::max(lock.width, 0);
    target.height = lock.height;
    target.depth = (int32_t)lock.bitsPerChannel;
    target.channels = (int32_t)lock.channels;
    target.kind = (int32_t)lock.kind;
    target.layout = lock.layoutCode;
    if (!pixels) {
        LogPrintf(2, "FAILED: system texture missing\n");
        return false;
    }
    return true;
}

} // namespace

bool FileCache::Decode(entryFileCache* entry, double* seconds) {
    std::string path;
    int32_t imageType, movieType, eye, stereoMode;
    {
        std::scoped_lock lock(m_ListLock);
        path = entry->path;
        imageType = entry->imageType;
        movieType = entry->movieType;
        eye = entry->eye;
        stereoMode = entry->stereoMode;
    }
    if (entry->keepData && movieType == 0) {
        // The client wants the file data: only the header is read.
        std::scoped_lock hold(entry->entryLock);
        if (entry->fileData) {
            ImageReader reader;
            reader.OpenMemory(path.c_str(), imageType, entry->fileData->GetData(), entry->dataSize, nullptr);
            reader.FreeMemory();
        }
        return true;
    }

    Stopwatch watch;
    bool ok = MakeTexture(entry) && MapTexture(entry);
    if (ok) {
        orvel::TagList tags(kTagEye, eye, kTagStereoMode, stereoMode);
        // The entry's data and pixel target belong to this decoder while the entry is decoding.
        const void* data;
        uint64_t size;
        PixelBuf target;
        {
            std::scoped_lock hold(entry->entryLock);
            data = entry->fileData ? entry->fileData->GetData() : nullptr;
            size = entry->dataSize;
            target = entry->pixelTarget;
        }
        if (data) {
            ImageReader reader;
            if (reader.OpenMemory(path.c_str(), imageType, data, size, &tags)) {
                reader.Read(&target, &tags);
                std::scoped_lock lock(m_ListLock);
                entry->GetInfo(nullptr);
            }
            reader.FreeMemory();
        } else if (movieType != 0) {
            if (DecodeMovieFrame(path.c_str(), 0, 0, &target)) {
                if (entry->metaData) entry->metaData->IncRef(); // handed to GetMovieInfo
                GetMovieInfo(path.c_str(), nullptr, nullptr, nullptr, entry->metaData, "File");
            }
        }
        entry->texture->WriteEnd();
        entry->FreeData();
    } else {
        std::scoped_lock hold(entry->entryLock);
        if (entry->pixelTarget.data && entry->pixelTarget.width > 0 && entry->pixelTarget.height > 0) {
            LogPrintf(2, "FAILED: makeTextures()\n");
            std::printf("decompression failed\n");
            std::fflush(stdout);
        }
    }
    *seconds = watch.Elapsed();
    std::scoped_lock lock(m_ListLock);
    if (ok) {
        entry->decodeSeconds = *seconds;
        entry->state = kCacheStateReady;
    }
    return ok;
}

// ---- Disk-test threads -------------------------------------------------------------------------

bool FileCache::TestDecode(entryFileCache* entry, int kind) {
    if (kind == 1) {
        entry->FreeData();
        std::scoped_lock lock(m_ListLock);
        entry->decodeSeconds = 1.0;
        entry->state = kCacheStateReady;
        return true;
    }
    Stopwatch watch;
    ImagePair info;
    std::string path;
    int32_t imageType;
    {
        std::scoped_lock lock(m_ListLock);
        entry->GetInfo(&info);
        path = entry->path;
        imageType = entry->imageType;
    }
    // The scratch target has the decoded form's depth (16 for 10-bit images), so that the
    // converter never writes past it.
    const uint32_t width = info.source.width;
    const int32_t height = std::max(info.source.height, 0);
    const int32_t depth = info.target.depth > 0 ? info.target.depth : 8;
    const uint64_t rowBytes = (uint64_t)width * 4 * depth / 8;
    void* scratch = std::malloc(std::max<uint64_t>(rowBytes * (uint64_t)height, 1));
    bool ok = scratch != nullptr;
    if (!ok) {
        LogPrintf(2, "FAILED: system texture missing\n");
    } else {
        PixelBuf target;
        target.data = scratch;
        target.width = width;
        target.height = height;
        target.depth = depth;
        target.channels = 4;
        target.kind = kSampleUnsigned;
        target.layout = kLayoutRedFirst;
        target.rowBytes = (uint32_t)rowBytes;
        bool decoded = false;
        {
            // The entry lock alone: the list lock comes before it, never inside it.
            std::scoped_lock hold(entry->entryLock);
            if (entry->fileData) {
                ImageReader reader;
                if (reader.OpenMemory(path.c_str(), imageType, entry->fileData->GetData(), entry->dataSize,
                                      nullptr)) {
                    reader.Read(&target, nullptr);
                    decoded = true;
                }
                reader.FreeMemory();
            }
        }
        if (decoded) {
            std::scoped_lock lock(m_ListLock);
            entry->GetInfo(nullptr);
        }
        std::free(scratch);
    }
    entry->FreeData();
    std::scoped_lock lock(m_ListLock);
    entry->decodeSeconds = watch.Elapsed();
    if (ok) entry->state = kCacheStateReady;
    return ok;
}

void FileCache::EndDecoders(bool report) {
    if (m_Decoders.empty()) return;
    m_DecodeEvent.Set();
    for (auto& decoder : m_Decoders)
        decoder->RequestStop();
    if (report) std::printf("Waiting conversions to quit");
    for (;;) {
        m_DecodeEvent.Set();
        if (report) std::printf(".");
        for (auto it = m_Decoders.begin(); it != m_Decoders.end();) {
            if ((*it)->IsRunning()) {
                ++it;
                continue;
            }
            (*it)->Stop();
            it = m_Decoders.erase(it);
        }
        if (m_Decoders.empty()) break;
        Sleep2ms();
    }
    if (report) std::printf("\n");
    std::fflush(stdout);
    m_DecoderCount.store(0);
}

void FileCache::SetTestMode(int kind) {
    if (kind != 1 && kind != 2) return;
    const int count = std::max((int)m_Decoders.size(), 1);
    EndDecoders(false);
    StartDecoders(count, kind);
}

// ---- Flush and shutdown ------------------------------------------------------------------------

void FileCache::Stop() {
    {
        std::scoped_lock lock(m_ListLock);
        m_LoadQueue.clear();
        m_Quit.Set(true);
        for (MirrorFolder& mirror : m_Mirrors)
            mirror.pending = 0;
    }
    m_Spare->Close(); // the render systems of the kept textures may go once the cache stops
    SignalScheduler();
    m_DecodeEvent.Set();
    WakeLoaders();
    m_ReadyChanged.notify_all();
}

void FileCache::StopDecoders() {
    m_Quit.Set(true);
    m_ReadyChanged.notify_all();
    EndDecoders(true);
}

void FileCache::DropLoading() {
    std::list<entryFileCache*> dropped;
    {
        std::scoped_lock lock(m_ListLock);
        dropped.swap(m_Loading);
        m_LoadQueue.clear();
        for (entryFileCache* entry : dropped)
            entry->DecRef();
    }
    SignalScheduler();
}

void FileCache::StopLoaders() {
    m_Quit.Set(true);
    {
        std::scoped_lock lock(m_ListLock);
        m_LoadQueue.clear();
    }
    SignalScheduler();
    m_DecodeEvent.Set();
    WakeLoaders();
    m_ReadyChanged.notify_all();
    if (!m_Loaders.empty()) {
        for (auto& loader : m_Loaders)
            loader->RequestStop();
        std::printf("Waiting loaders to quit");
        for (;;) {
            WakeLoaders();
            std::printf(".");
            for (auto it = m_Loaders.begin(); it != m_Loaders.end();) {
                if ((*it)->IsRunning()) {
                    ++it;
                    continue;
                }
                (*it)->Stop();
                it = m_Loaders.erase(it);
            }
            if (m_Loaders.empty()) break;
            Sleep2ms();
        }
        std::printf("DONE\n");
        std::fflush(stdout);
    }
    {
        std::scoped_lock lock(m_ListLock);
        for (entryFileCache* entry : m_Ready)
            entry->DecRef();
        m_Ready.clear();
    }
    SignalScheduler();
    DropLoading();
    std::scoped_lock lock(m_WakeLock);
    m_LoaderWake.clear();
}

FileCache::~FileCache() {
    StopLoaders();
    m_Quit.Set(true);
    EndDecoders(true);
    CloseIdleMovies();
    if (m_Scheduler) {
        SignalScheduler();
        m_Scheduler->Stop();
        m_Scheduler.reset();
    }
    // What the threads handed back after the lists were emptied.
    std::list<entryFileCache*> released;
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding, &m_Ready})
            released.splice(released.end(), *list);
        m_LoadQueue.clear();
        m_CacheIdNames.clear();
        m_Mirrors.clear();
    }
    for (entryFileCache* entry : released)
        entry->DecRef();
}

void FileCache::Flush() {
    std::list<entryFileCache*> dropped;
    {
        std::scoped_lock lock(m_ListLock);
        dropped.swap(m_Queued);
    }
    for (entryFileCache* entry : dropped)
        entry->DecRef();
    dropped.clear();
    SignalScheduler();
    DropLoading();
    {
        std::scoped_lock lock(m_ListLock);
        dropped.swap(m_ToDecode);
        m_Decoding.clear(); // its entries stay with their decoders, which hand them back
    }
    for (entryFileCache* entry : dropped)
        entry->DecRef();
    dropped.clear();
    {
        std::scoped_lock lock(m_ListLock);
        dropped.swap(m_Ready);
    }
    for (entryFileCache* entry : dropped)
        entry->DecRef();
    SignalScheduler();
    m_DecodeEvent.Set();
    std::printf("Waiting conversions to flush");
    for (;;) {
        std::printf(".");
        if (m_IdleDecoders.Get() >= (uint64_t)m_Decoders.size() || Quitting()) break;
        Sleep2ms();
    }
    std::printf("\n");
    std::fflush(stdout);
}
