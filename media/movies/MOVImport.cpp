#include "media/movies/MOVImport.h"

#include "media/metadata/MetaData.h"
#include "media/movies/MovieMemoryCharge.h"
#include "platform/Log.h"
#include "script/core/MemBlock.h"
#include "script/core/TableEntry.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kinds of the movie test: the server's movie kind first, then a kind it does not test, which
// it answers with whether the file opened at all.
constexpr char kMovImportMovieKind[] = "QuickTimeMovies";
constexpr char kMovImportStillKind[] = "StillPictures";

// A byte count or row step of a reply: a finite, non-negative whole number below 2^62; -1 when not.
int64_t MovImportSize(const ScriptVal& value) {
    if (!value.IsNumber()) return -1;
    const double number = value.ToNumber(-1);
    if (!std::isfinite(number) || number < 0 || number >= 4.0e18) return -1;
    return int64_t(number);
}

// The shared object behind fd is at least size bytes long: a mapping of size bytes reads no page
// past its end (which would fault).
bool MovImportObjectHolds(int fd, uint64_t size) {
    struct stat info {};
    return fd >= 0 && fstat(fd, &info) == 0 && info.st_size >= 0 && uint64_t(info.st_size) >= size;
}

} // namespace

MOVImport::MOVImport() : m_State(std::make_unique<MovieClientState>()) {
    bitsPerChannel = 8;
    bytesPerPixel = 3;
    layoutCode = 5; // red first, top-down
    WaitMovieServerInit();
}

MOVImport::~MOVImport() {
    CloseLocked(true);
}

void MOVImport::HeaderStep() {
    std::scoped_lock lock(m_ReaderLock);
    if (!m_Counted) {
        MovieMemoryCharge.Add(kMovieMemoryShare);
        m_Counted = true;
    }
    if (!m_State) return;
    // A replaced state belongs to a new server: the old shared frame is gone with the old one.
    if (EnsureServerState(*m_State)) Unmap();
    if (!IsServerStateAlive(*m_State)) return;
    m_Active = true;
    ScriptVal server = MovieServerObject();
    if (!m_State->opened) {
        AskForArgbLocked(server);
        m_State->opened =
            server.CallMember("LoadHeader", m_State->serverState, ScriptVal(m_FileNameId.c_str()))
                .ToBoolean(false);
        m_HeaderKnown = false;
    }
    // An open movie's header does not change: it is asked for once per opening, not for every
    // step of every frame (each question is a round trip to the server).
    if (m_State->opened && !m_HeaderKnown) {
        ScriptVal attrs = server.CallMember("GetStateAttrs", m_State->serverState);
        if (!attrs.IsTable()) return;
        const int64_t w = MovImportSize(attrs.FindKeyConst("Width"));
        const int64_t h = MovImportSize(attrs.FindKeyConst("Height"));
        const int64_t frames = MovImportSize(attrs.FindKeyConst("NumFrames"));
        // Sizes beyond what any picture has are taken as none.
        width = w > 0 && w <= 65536 ? uint32_t(w) : 0;
        height = h > 0 && h <= 65536 ? uint32_t(h) : 0;
        frameCount = frames >= 0 && frames <= INT32_MAX ? int32_t(frames) : 0;
        m_CodecId = attrs.FindKeyConst("CodecID").ToString("");
        m_HeaderKnown = true;
    }
}

void MOVImport::AskForArgbLocked(ScriptVal& server) {
    ScriptVal attrs(SVT_Table);
    attrs.FindKey("PixelFormat") = "bit32";
    server.CallMember("SetStateAttrs", m_State->serverState, attrs);
}

int32_t MOVImport::IsThisFormat(const char* path) {
    std::scoped_lock lock(m_ReaderLock);
    m_FileName = path ? path : "";
    if (MovieServerInitFailed() || !m_State) return -1;
    m_State->Dispose();
    m_FileNameId = m_FileName;
    EnsureServerState(*m_State);
    if (!IsServerStateAlive(*m_State)) return -1;
    ScriptVal server = MovieServerObject();
    // The movie stays open for a following Open, which then loads no header of its own: the
    // frames must come as the 8-bit ARGB this reader converts from the start.
    AskForArgbLocked(server);
    const ScriptVal name(m_FileNameId.c_str());
    bool opened =
        server.CallMember("IsThisFormat", m_State->serverState, name, ScriptVal(kMovImportMovieKind))
            .ToBoolean(false);
    if (!opened)
        opened = server.CallMember("IsThisFormat", m_State->serverState, name, ScriptVal(kMovImportStillKind))
                     .ToBoolean(false);
    if (opened) m_State->opened = true;
    m_HeaderKnown = false;
    return opened ? 1 : -1;
}

bool MOVImport::Open(const char* path) {
    std::scoped_lock lock(m_ReaderLock);
    m_FileName = path ? path : "";
    if (MovieServerInitFailed()) return false;
    m_FileNameId = m_FileName;
    HeaderStep();
    return m_State && IsServerStateAlive(*m_State) && m_State->opened;
}

void MOVImport::SizeBufferLocked() {
    MovieFrameBuffer& buffer = m_State->frameBuffer;
    buffer.Alloc(width, int32_t(height));
    buffer.SetBusy(true);
    if (!m_State->hasBuffer.Get()) {
        m_State->hasBuffer.Set(true);
        buffer.owner = m_State.get();
    }
}

bool MOVImport::SetFrame(int32_t frame) {
    std::scoped_lock lock(m_ReaderLock);
    if (frame >= frameCount) frame = frameCount - 1;
    if (frame < 0) frame = 0;
    bool changed = false;
    if (m_State && (m_State->invalid.Get() || frame != currentFrame)) {
        m_State->invalid.Set(false);
        currentFrame = frame;
        HeaderStep();
        SizeBufferLocked();
        changed = true;
    }
    m_RequestedFrame = frame;
    return changed;
}

void MOVImport::Unmap() {
    if (m_Mapping.view) munmap(m_Mapping.view, size_t(m_Mapping.size));
    if (m_Mapping.fd >= 0) close(m_Mapping.fd);
    m_Mapping = MappedFrame();
}

void MOVImport::ReleaseMapping() {
    if (m_Mapping.name.empty()) return;
    Unmap();
    if (m_State && IsServerStateAlive(*m_State))
        MovieServerObject().CallMember("ReleaseMapFile", m_State->serverState);
}

bool MOVImport::DecodeLocked() {
    if (!m_State || !IsServerStateAlive(*m_State) || !m_State->opened) return false;
    ScriptVal reply =
        MovieServerObject().CallMember("LoadFrame", m_State->serverState, ScriptVal(double(currentFrame)));
    if (!reply.IsTable()) return false;
    const ScriptVal& mapName = reply.FindKeyConst("MapName");
    const ScriptVal& raw = reply.FindKeyConst("RawDataOut");
    if (!mapName.IsString() && !raw.IsMemBlock()) return false;
    m_State->lastMetadata = reply.FindKeyConst("Metadata");

    const uint8_t* source = nullptr;
    uint64_t sourceSize = 0;
    if (mapName.IsString()) {
        const int64_t mapSize = MovImportSize(reply.FindKeyConst("MapSize"));
        const std::string name = mapName.ToString("");
        if (mapSize <= 0) return false;
        if (name != m_Mapping.name || uint64_t(mapSize) != m_Mapping.size) {
            Unmap();
            const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
            if (fd < 0) return false;
            void* view = MAP_FAILED;
            if (MovImportObjectHolds(fd, uint64_t(mapSize)))
                view = mmap(nullptr, size_t(mapSize), PROT_READ, MAP_SHARED, fd, 0);
            if (view == MAP_FAILED) {
                close(fd);
                return false;
            }
            m_Mapping.name = name;
            m_Mapping.size = uint64_t(mapSize);
            m_Mapping.view = static_cast<uint8_t*>(view);
            m_Mapping.fd = fd;
        } else if (!MovImportObjectHolds(m_Mapping.fd, m_Mapping.size)) {
            // The object shrank under the kept view: its pages past the new end would fault.
            Unmap();
            return false;
        }
        source = m_Mapping.view;
        sourceSize = m_Mapping.size;
    } else {
        const MemBlock block = raw.ToMemBlock();
        source = static_cast<const uint8_t*>(block.data);
        sourceSize = block.size;
    }
    const ScriptVal& formatValue = reply.FindKeyConst("PixMapPixelFormat");
    const uint64_t format = formatValue.IsNil() ? 32 : formatValue.ToFunction(0);
    const int64_t rowModulo = MovImportSize(reply.FindKeyConst("RowModulo"));
    MovieFrameBuffer& buffer = m_State->frameBuffer;
    if (format > UINT32_MAX || rowModulo < 0 || !buffer.pixels || buffer.width < width ||
        uint32_t(buffer.height) < height)
        return false;
    // Pixels lent out (GetBuffer) are being read, perhaps on another thread: the frame goes into a
    // block of its own.
    if (m_Lends > 0 && !buffer.Renew()) return false;
    if (ConvertDeliveredFrame(source, sourceSize, uint32_t(format), rowModulo, width, height, buffer.pixels,
                              buffer.rowBytes))
        return true;
    LogPrintf(2,
              "ERROR: movie frame refused: the server's reply (format 0x%llx, row step %lld, %ux%u) does not "
              "fit its %llu bytes of pixels\n",
              static_cast<unsigned long long>(format), static_cast<long long>(rowModulo), width, height,
              static_cast<unsigned long long>(sourceSize));
    return false;
}

bool MOVImport::DecodeCurrent() {
    std::scoped_lock lock(m_ReaderLock);
    HeaderStep();
    const bool decoded = DecodeLocked();
    if (m_State) m_State->frameBuffer.SetBusy(false);
    return decoded;
}

uint8_t* MOVImport::GetBuffer(int32_t, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) {
    std::scoped_lock lock(m_ReaderLock);
    HeaderStep();
    if (!m_State) return nullptr;
    MovieFrameBuffer& buffer = m_State->frameBuffer;
    buffer.SetBusy(true);
    if (!buffer.pixels) {
        printf("Video frame buffer was cleared\n");
        fflush(stdout);
        HeaderStep();
        SizeBufferLocked();
        DecodeLocked();
        buffer.SetBusy(true); // lent out from here until ReleaseBuffer
        if (!buffer.pixels) {
            buffer.SetBusy(false);
            return nullptr;
        }
    }
    if (rowBytes) *rowBytes = buffer.rowBytes;
    if (outWidth) *outWidth = buffer.width;
    if (outHeight) *outHeight = uint32_t(buffer.height);
    ++m_Lends;
    return buffer.pixels;
}

void MOVImport::ReleaseBuffer(uint8_t*) {
    std::scoped_lock lock(m_ReaderLock);
    if (m_Lends > 0) --m_Lends;
    if (m_Lends > 0 || !m_State) return;
    // The last borrower is done: the blocks decoded past while it read go too.
    m_State->frameBuffer.SetBusy(false);
    m_State->frameBuffer.DropRetired();
}

void MOVImport::Metadata(MetaData* record, const char* subTable) {
    if (!record) return;
    {
        std::scoped_lock lock(m_ReaderLock);
        if (m_State && m_State->lastMetadata.IsTable()) {
            record->ObtainLock();
            ScriptVal& target = *record->GetData(subTable);
            TableEntry* cursor = nullptr;
            while (m_State->lastMetadata.NextKey(cursor))
                target.FindKey(cursor->GetKey()) = cursor->GetValue();
            record->ReleaseLock();
        }
    }
    record->DecRef();
}

void MOVImport::FreeBuffers() {
    std::scoped_lock lock(m_ReaderLock);
    if (m_State && m_Lends == 0) m_State->frameBuffer.Free();
}

bool MOVImport::IsFree() {
    std::scoped_lock lock(m_ReaderLock);
    return !m_State;
}

void MOVImport::FreeFrameBuffer() {}

void MOVImport::CloseLocked(bool freeing) {
    std::scoped_lock lock(m_ReaderLock);
    if (freeing && m_Lends > 0) {
        printf("MOVImport Free() called while buffer Locked()\n");
        fflush(stdout);
    }
    if (m_State && m_Lends == 0) m_State->frameBuffer.Free();
    FreeFrameBuffer();
    ReleaseMapping();
    if (m_State) m_State->invalid.Set(true);
    if (m_Counted) {
        if (m_Active && m_State) {
            m_State->Dispose();
            m_Active = false;
        }
        MovieMemoryCharge.Add(-kMovieMemoryShare);
        m_Counted = false;
    }
    if (freeing && m_State) {
        // A lent buffer stays with its borrower's reader until the reader goes.
        if (m_State->frameBuffer.IsBusy() && m_Lends == 0) m_State->frameBuffer.SetBusy(false);
        if (m_Lends == 0) m_State.reset();
    }
}

void MOVImport::Close() {
    CloseLocked(false);
}

void MOVImport::Free() {
    CloseLocked(true);
}
