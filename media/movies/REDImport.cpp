/*
 * Loads a clip and turns its frames into 8-bit RGB rows held in a cache that readers share. After
 * Open, SetFrame chooses a frame and sizes the reader's own 16-bit buffer, DecodeCurrent finds or
 * fills a cache entry, GetBuffer lends its pixels and ReleaseBuffer takes them back. The busy flag
 * keeps FreeBuffers away from the decode buffer during that sequence, while an entry's in-use mark
 * and loan count keep it from being reused or dropped. Changing the scale or freeing the buffers
 * marks the state invalid, so that the next SetFrame prepares a decode even for the same frame.
 */
#include "media/movies/REDImport.h"

#include "media/metadata/MetaData.h"
#include "orvel/base/ClassDef.h"
#include "platform/Log.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Serialises the loading of clips across the process.
CritSec g_RedClipOpenLock;

// The match may lie anywhere in the path, so "a.r3d.bak" passes too. Adding 4 to the position,
// rather than subtracting it from the length, keeps paths shorter than four characters from
// wrapping around.
bool RedImportHasExtension(const char* path) {
    static const char extension[] = ".r3d";
    const size_t length = std::strlen(path);
    for (size_t at = 0; at + 4 <= length; ++at) {
        size_t i = 0;
        while (i < 4 && std::tolower(static_cast<unsigned char>(path[at + i])) == extension[i])
            ++i;
        if (i == 4) return true;
    }
    return false;
}

// The two digits at `at`; false when they are not both digits.
bool RedImportTimecodeField(const std::string& text, size_t at, uint32_t& value) {
    if (at + 2 > text.size()) return false;
    const unsigned char tens = static_cast<unsigned char>(text[at]),
                        ones = static_cast<unsigned char>(text[at + 1]);
    if (!std::isdigit(tens) || !std::isdigit(ones)) return false;
    value = uint32_t(tens - '0') * 10 + uint32_t(ones - '0');
    return true;
}

// The 8-bit R, G, B rows of a frame from the high bytes of the three 16-bit planes.
void RedImportConvertPlanes(const uint8_t* buffer, size_t bytesPerRow, int32_t width, int32_t height,
                            uint8_t* pixels) {
    // The planes follow one another as red, green, blue without gaps. For 960 x 540 a row has 1920
    // bytes and a plane 1036800, so green starts at 1036800 and blue at 2073600.
    const size_t plane = bytesPerRow * size_t(height);
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = bytesPerRow * size_t(y);
        const uint16_t* red = reinterpret_cast<const uint16_t*>(buffer + row);
        const uint16_t* green = reinterpret_cast<const uint16_t*>(buffer + plane + row);
        const uint16_t* blue = reinterpret_cast<const uint16_t*>(buffer + 2 * plane + row);
        uint8_t* out = pixels + size_t(y) * size_t(width) * 3;
        for (int32_t x = 0; x < width; ++x) {
            // The low byte is cut off, not rounded: 0x12FF becomes 0x12.
            out[0] = uint8_t(red[x] >> 8);
            out[1] = uint8_t(green[x] >> 8);
            out[2] = uint8_t(blue[x] >> 8);
            out += 3;
        }
    }
}

// Frames that are still lent or being filled survive this call, as TrimRedFrames passes over them.
void RedImportExit(orvel::ClassDef*) {
    FreeRedFrames();
}

struct RedImportDefinition : orvel::ClassDefT<REDImport> {
    RedImportDefinition()
        : orvel::ClassDefT<REDImport>("VideoFormat.Import", "orvel.REDImport", "RED RAWCODE", 0) {
        exitHook = &RedImportExit;
    }
};
RedImportDefinition s_RedImportDefinition;

} // namespace

RedFrameCache& RedFrames() {
    static RedFrameCache* cache = new RedFrameCache; // kept to the end: exit hooks run late
    return *cache;
}

// The limit decides whether to trim, not how many entries remain: with limit 4, four idle entries
// stay, but of five idle ones none does. Lent and in-use entries are kept in their order, even
// when they alone exceed the limit.
void TrimRedFrames(int32_t limit) {
    std::vector<std::unique_ptr<RedFrame>> dropped;
    {
        RedFrameCache& cache = RedFrames();
        std::scoped_lock lock(cache.lock);
        if (int64_t(cache.frames.size()) <= int64_t(limit)) return;
        std::vector<std::unique_ptr<RedFrame>> kept;
        for (auto& frame : cache.frames) {
            if (frame->lockCount == 0 && !frame->inUse)
                dropped.push_back(std::move(frame));
            else
                kept.push_back(std::move(frame));
        }
        cache.frames = std::move(kept);
    }
}

void FreeRedFrames() {
    TrimRedFrames(0);
}

// Starting out invalid makes the first SetFrame act even when it asks for the frame number that
// currentFrame already holds.
RedClipState::RedClipState() {
    invalid.Set(true);
}

RedClipState::~RedClipState() {
    FreeDecodeBuffer();
}

// The job holds a pointer into the buffer, so the two go together. A null job also tells the next
// SetFrame to make both again.
void RedClipState::FreeDecodeBuffer() {
    decodeJob.reset();
    std::free(decodeBuffer);
    decodeBuffer = nullptr;
    bufferSize = 0;
}

// These describe the rows that RedImportConvertPlanes writes; DecodeMovieFrame passes them on as
// the source's depth and channels.
REDImport::REDImport() : m_State(std::make_unique<RedClipState>()) {
    bitsPerChannel = 8;
    bytesPerPixel = 3;
}

REDImport::~REDImport() {
    Free();
}

int32_t REDImport::IsThisFormat(const char* path) {
    std::scoped_lock lock(m_ReaderLock);
    if (!path) return -1;
    m_FileName = path;
    return RedImportHasExtension(path) ? 1 : -1;
}

bool REDImport::Open(const char* path) {
    std::scoped_lock lock(m_ReaderLock);
    if (!path) return false;
    m_FileName = path;
    // A failed load and Free both drop the state, and Open does not make a new one, so such a
    // reader cannot be opened again.
    if (!m_State) return false;
    m_State->invalid.Set(true);
    {
        std::scoped_lock opening(g_RedClipOpenLock);
        m_State->clip = NewRedClip();
        // This status stands when NewRedClip gives no clip, so that case takes the same error path
        // as a failed load.
        int32_t status = kRedClipUnsupported;
        if (m_State->clip) {
            m_State->clip->Load(path);
            status = m_State->clip->LoadStatus();
        }
        if (status != kRedClipLoaded) {
            LogPrintf(2, "ERROR: loading '%s' (%d)\n", path, status);
            m_State.reset();
            return false;
        }
    }
    RedClip& clip = *m_State->clip;
    width = clip.Width();
    height = clip.Height();
    const uint32_t frames = clip.VideoFrameCount();
    // Frame numbers are signed 32-bit here, so a larger count is cut to INT32_MAX instead of
    // turning negative.
    frameCount = frames > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(frames);
    m_StartTimecode = clip.AbsoluteTimecode(0);
    m_TimecodeRate = clip.TimecodeFrameRate();
    printf("Resolution                  : %u x %u\n", width, height);
    printf("Video framerate             : %.3f fps\n", double(clip.VideoFrameRate()));
    printf("Timecode framerate          : %.3f fps\n", double(m_TimecodeRate));
    printf("Number of video frames      : %u\n", frames);
    printf("Start absolute timecode     : %s\n", m_StartTimecode.c_str());
    fflush(stdout);
    return true;
}

// Does nothing: the clip stays loaded until Free or the destructor.
void REDImport::Close() {}

void REDImport::Free() {
    // FreeBuffers takes the reader lock itself, so it runs before this method takes it. If the
    // reader is busy it leaves the decode buffer alone, and the state's destructor frees it below.
    FreeBuffers();
    std::scoped_lock lock(m_ReaderLock);
    if (!m_State) return;
    // The state owns its decode buffer and clip; lent frames belong to the cache and stay there.
    m_State->invalid.Set(true);
    m_State.reset();
}

void REDImport::FreeBuffers() {
    std::scoped_lock lock(m_ReaderLock);
    // Busy means that SetFrame has prepared a decode that has not run yet, or that pixels are
    // lent. Freeing the buffer then would leave the coming DecodeCurrent with nothing to decode
    // into.
    if (!m_State || m_State->busy.Get()) return;
    RedClipState& state = *m_State;
    {
        std::scoped_lock holding(state.holdsBuffer);
        // Without this mark, SetFrame for the same frame would return early and never remake the
        // buffer freed below.
        if (state.owner) state.owner->invalid.Set(true);
        state.holdsBuffer.Value() = false;
        state.owner = nullptr;
    }
    state.FreeDecodeBuffer();
    // Cache entries have sizes above 0, so with these at 0 DecodeCurrent finds no entry either,
    // until SetFrame has run again.
    state.decodeWidth = state.decodeHeight = 0;
    state.decodeScale = 0;
    state.reader = nullptr;
}

bool REDImport::IsFree() {
    std::scoped_lock lock(m_ReaderLock);
    return !m_State;
}

bool REDImport::SetFrame(int32_t frame) {
    std::scoped_lock lock(m_ReaderLock);
    // A clip of no frames has no frame to choose.
    if (!m_State || frameCount <= 0) return false;
    RedClipState& state = *m_State;
    // In a clip of 100 frames, 120 becomes 99 and -3 becomes 0.
    const int32_t limited = frame < 0 ? 0 : frame >= frameCount ? frameCount - 1 : frame;
    // Nothing to prepare: the buffer and the busy flag stay as they are, and false means "no new
    // decode needed", not failure.
    if (!state.invalid.Get() && limited == currentFrame) {
        m_RequestedFrame = limited;
        return false;
    }
    state.invalid.Set(false);
    currentFrame = limited;
    // Stays set after the return; DecodeCurrentEntry clears it on each of its paths once there is
    // a state with frames.
    state.busy.Set(true);
    state.reader = this;

    // Scale 5 takes the size of scale 4, yet the state and the cache entries record 5, so frames
    // of the two scales are not shared.
    const int32_t sizeScale = DecodeSizeScale(decodeScale);
    const int32_t decodeWidth = int32_t(width >> sizeScale);
    const int32_t decodeHeight = int32_t(height >> sizeScale);
    // The missing job is tested as well, so a buffer that could not be allocated earlier is tried
    // again although the size is unchanged.
    if (decodeWidth != state.decodeWidth || decodeHeight != state.decodeHeight ||
        decodeScale != state.decodeScale || !state.decodeJob) {
        state.FreeDecodeBuffer();
        state.decodeWidth = decodeWidth;
        state.decodeHeight = decodeHeight;
        state.decodeScale = decodeScale;
        // Three planes of two bytes per sample: 2048 x 1080 needs 13271040 bytes. The block is
        // then rounded up to a multiple of 16, so 5 x 3 needs 90 and gets 96.
        const size_t size = size_t(decodeWidth) * size_t(decodeHeight) * 6;
        // aligned_alloc wants a multiple of the alignment; an empty picture still gets a block.
        const size_t allocated = size == 0 ? 16 : (size + 15) & ~size_t(15);
        state.decodeBuffer = static_cast<uint8_t*>(std::aligned_alloc(16, allocated));
        // On failure the job stays null and SetFrame still answers true; DecodeCurrent then
        // returns false unless the frame is already cached.
        if (state.decodeBuffer) {
            state.bufferSize = size;
            state.decodeJob = std::make_unique<RedDecodeJob>();
            state.decodeJob->mode = RedDecodeModeOfScale(sizeScale);
            state.decodeJob->pixelType = kRedPixelRgb16Planar;
            state.decodeJob->buffer = state.decodeBuffer;
            // Rows carry no padding, so three planes of this row size fill the buffer exactly.
            state.decodeJob->bytesPerRow = size_t(decodeWidth) * 2;
            state.decodeJob->bufferSize = size;
        }
    }
    {
        std::scoped_lock holding(state.holdsBuffer);
        if (!state.holdsBuffer.Value()) {
            state.holdsBuffer.Value() = true;
            state.owner = &state;
        }
    }
    m_RequestedFrame = limited;
    return true;
}

bool REDImport::DecodeCurrent() {
    std::scoped_lock lock(m_ReaderLock);
    return DecodeCurrentEntry(false) != nullptr;
}

// Works in four steps: look for a finished entry, decode into the reader's own buffer, claim or
// make an entry, then convert into it and mark it valid. The cache lock is held only for list and
// flag changes, so other readers are not held up by the decode or the conversion. The caller must
// hold the reader lock. Without lend, another reader may take the entry over as soon as this
// returns, so the pointer is then good only for a null test.
RedFrame* REDImport::DecodeCurrentEntry(bool lend) {
    if (!m_State || frameCount <= 0) return nullptr;
    RedClipState& state = *m_State;
    const int32_t frameWanted = m_RequestedFrame;
    RedFrameCache& cache = RedFrames();
    {
        std::scoped_lock cacheLock(cache.lock);
        for (const auto& entry : cache.frames) {
            // Lent entries are passed over here, so a frame that is out on loan is decoded a
            // second time into another entry.
            if (entry->lockCount == 0 && entry->valid && entry->frame == frameWanted &&
                entry->decodeScale == state.decodeScale && entry->bits == 8 && entry->channels == 3 &&
                entry->width == state.decodeWidth && entry->height == state.decodeHeight &&
                entry->fileName == m_FileName) {
                state.busy.Set(false); // the decode buffer was not needed after all
                // Raised under the same lock as the search, so no other reader can reuse the entry
                // between the find and the loan.
                if (lend) ++entry->lockCount;
                return entry.get();
            }
        }
    }
    // Without a decode buffer (it could not be allocated, or an empty picture) nothing decodes.
    if (!state.decodeJob || !state.decodeBuffer || state.decodeWidth <= 0 || state.decodeHeight <= 0) {
        state.busy.Set(false);
        return nullptr;
    }
    // Zero means success. No entry has been claimed yet, so a failure leaves the cache untouched.
    if (state.clip->DecodeVideoFrame(uint32_t(frameWanted), *state.decodeJob) != 0) {
        state.busy.Set(false);
        return nullptr;
    }

    RedFrame* entry = nullptr;
    {
        std::scoped_lock cacheLock(cache.lock);
        // Below four entries a new one is made; from four on, the first idle one of the same size
        // is refilled, which saves an allocation. Equal width, height and channels guarantee that
        // its pixel block is large enough.
        if (cache.frames.size() >= 4) {
            for (const auto& candidate : cache.frames) {
                if (candidate->lockCount == 0 && !candidate->inUse && candidate->bits == 8 &&
                    candidate->channels == 3 && candidate->width == state.decodeWidth &&
                    candidate->height == state.decodeHeight && candidate->pixels) {
                    entry = candidate.get();
                    // In use keeps the entry from being reused or dropped, and not valid keeps it
                    // from being found under its new name and frame while it still holds the old
                    // pixels.
                    entry->inUse = true;
                    entry->valid = false;
                    entry->frame = frameWanted;
                    entry->decodeScale = state.decodeScale;
                    entry->fileName = m_FileName;
                    break;
                }
            }
        }
    }
    if (!entry) {
        // The cache can grow beyond four: with four idle entries of another size nothing is
        // trimmed and a fifth is added. A later trim that meets five drops all the idle ones.
        TrimRedFrames(4);
        auto made = std::make_unique<RedFrame>();
        // The non-throwing form gives null when memory runs out, so the method can clear the busy
        // flag and report no picture.
        made->pixels.reset(new (std::nothrow)
                               uint8_t[size_t(state.decodeWidth) * 3 * size_t(state.decodeHeight)]);
        if (!made->pixels) {
            state.busy.Set(false);
            return nullptr;
        }
        made->fileName = m_FileName;
        made->width = state.decodeWidth;
        made->height = state.decodeHeight;
        made->frame = frameWanted;
        made->decodeScale = state.decodeScale;
        made->inUse = true;
        // The raw pointer outlives the move below, because only the owning pointer moves into the
        // list, not the frame. The frame also stays in place when the vector grows.
        entry = made.get();
        std::scoped_lock cacheLock(cache.lock);
        cache.frames.push_back(std::move(made));
    }

    // In use: no other thread touches the entry's pixels meanwhile.
    RedImportConvertPlanes(state.decodeBuffer, state.decodeJob->bytesPerRow, entry->width, entry->height,
                           entry->pixels.get());
    {
        // Valid is set only after the last row is written, and the loan is counted under the same
        // lock, so a lent entry is never open to reuse in between.
        std::scoped_lock cacheLock(cache.lock);
        entry->inUse = false;
        entry->valid = true;
        if (lend) ++entry->lockCount;
    }
    state.busy.Set(false);
    return entry;
}

void REDImport::SetDecodeScale(int32_t scale) {
    std::scoped_lock lock(m_ReaderLock);
    const int32_t kept = scale < 0 ? 0 : scale > 5 ? 4 : scale;
    // The old buffer stays until the next SetFrame, which then remakes it for the new scale even
    // if the frame number is the same.
    if (kept != decodeScale && m_State) m_State->invalid.Set(true);
    decodeScale = kept;
}

void REDImport::Metadata(MetaData* record, const char* subTable) {
    if (!record) return;
    {
        std::scoped_lock lock(m_ReaderLock);
        if (m_State && m_State->clip) {
            RedClip& clip = *m_State->clip;
            // Held from the first item to the last derived key, so whoever takes the record's lock
            // sees the table complete.
            record->ObtainLock();
            ScriptVal& target = *record->GetData(subTable);
            const size_t items = clip.MetadataCount();
            for (size_t item = 0; item < items; ++item) {
                const std::string key = clip.MetadataKey(item);
                ScriptVal& value = target.FindKey(key.c_str(), uint32_t(key.size()));
                switch (clip.MetadataType(item)) {
                case kRedItemInteger:
                    value = static_cast<long long>(clip.MetadataInteger(item));
                    break;
                case kRedItemFloat:
                    value = clip.MetadataFloat(item);
                    break;
                default:
                    value = clip.MetadataText(item).c_str();
                }
            }
            // Both values are read back from the table just filled; without them neither
            // "TimeCode" nor "FrameRate" is added.
            const ScriptVal& start = target.FindKeyConst("start_absolute_timecode");
            const ScriptVal& rateValue = target.FindKeyConst("framerate");
            if (start.IsString() && !rateValue.IsNil()) {
                const double rate = rateValue.IsNumber() ? rateValue.ToNumber(24) : 24.0;
                const std::string text = start.ToString("");
                // The time code is "hh:mm:ss:ff": fields at 0, 3, 6 and 9; a rate that rounds to
                // no frames per second has no time code.
                uint32_t hours, minutes, seconds, frames;
                // A rate of 0.5 rounds to 1, so the divisions below never divide by zero. The last
                // field starts at 9 and has two digits, hence the minimum of 11 characters.
                if (std::isfinite(rate) && rate >= 0.5 && rate < 1.0e6 && text.size() >= 11 &&
                    RedImportTimecodeField(text, 0, hours) && RedImportTimecodeField(text, 3, minutes) &&
                    RedImportTimecodeField(text, 6, seconds) && RedImportTimecodeField(text, 9, frames)) {
                    // Time codes count whole frames per second, so 23.976 counts as 24.
                    const uint64_t n = uint64_t(std::lround(rate));
                    // Start "01:02:03:04" at 24 with current frame 30: 24 x 3603 + 2 x 1440 + 30 +
                    // 4 = 89386, which is written as "01:02:04:10". Hours do not wrap at 24.
                    const uint64_t f = n * (uint64_t(hours) * 3600 + seconds) + uint64_t(minutes) * 60 * n +
                                       uint64_t(currentFrame < 0 ? 0 : currentFrame) + frames;
                    char code[96];
                    std::snprintf(code, sizeof code, "%02llu:%02llu:%02llu:%02llu",
                                  static_cast<unsigned long long>(f / (n * 3600)),
                                  static_cast<unsigned long long>(f % (n * 3600) / (n * 60)),
                                  static_cast<unsigned long long>(f % (n * 60) / n),
                                  static_cast<unsigned long long>(f % n));
                    target.FindKey("TimeCode") = code;
                }
                // Written even when the start text could not be read as a time code, and with the
                // unrounded rate.
                target.FindKey("FrameRate") = rate;
            }
            record->ReleaseLock();
        }
    }
    // Reached without a clip too, so the caller's reference is given back in every case, after
    // both locks are released.
    record->DecRef();
}

// The frame argument is ignored: the current frame is lent. The outputs are zeroed first, so a
// null result comes with zero sizes.
uint8_t* REDImport::GetBuffer(int32_t, int32_t* rowBytes, uint32_t* outWidth, uint32_t* outHeight) {
    std::scoped_lock lock(m_ReaderLock);
    if (rowBytes) *rowBytes = 0;
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
    if (!m_State || frameCount <= 0) return nullptr;
    RedFrameCache& cache = RedFrames();
    RedFrame* lent = nullptr;
    {
        std::scoped_lock cacheLock(cache.lock);
        for (const auto& entry : cache.frames) {
            // Unlike the search in DecodeCurrentEntry, this one accepts entries already lent, so
            // several loans of one frame share its pixels and add up in the count.
            if (entry->valid && entry->frame == currentFrame && entry->decodeScale == decodeScale &&
                entry->fileName == m_FileName && entry->pixels) {
                ++entry->lockCount;
                lent = entry.get();
                break;
            }
        }
    }
    // Another reader may have taken the entry of the frame just decoded for a frame of its own;
    // decode it again, lent from the moment it is complete. Only the frame that SetFrame chose
    // at the current scale is decoded here.
    if (!lent && m_State->decodeJob && m_State->decodeScale == decodeScale &&
        m_RequestedFrame == currentFrame)
        lent = DecodeCurrentEntry(true);
    if (!lent) return nullptr;
    m_State->busy.Set(true);
    // A width of 960 gives 960 x 3 x 8 / 8 = 2880 bytes.
    if (rowBytes) *rowBytes = lent->width * lent->channels * lent->bits / 8;
    if (outWidth) *outWidth = uint32_t(lent->width);
    if (outHeight) *outHeight = uint32_t(lent->height);
    return lent->pixels.get();
}

// The entry is found by its pixel address, not through the reader's state, so a loan can be
// returned even after Free. A lent entry is never dropped, so its address is still in the list.
void REDImport::ReleaseBuffer(uint8_t* pixels) {
    std::scoped_lock lock(m_ReaderLock);
    // Comes before the null test, so a call with null still ends the busy state and lets
    // FreeBuffers work again.
    if (m_State && m_State->decodeBuffer) m_State->busy.Set(false);
    if (!pixels) return;
    RedFrameCache& cache = RedFrames();
    std::scoped_lock cacheLock(cache.lock);
    for (const auto& entry : cache.frames) {
        if (entry->pixels.get() == pixels) {
            if (entry->lockCount > 0) --entry->lockCount;
            return;
        }
    }
}

void REDImport::FreeFrameBuffer() {}
