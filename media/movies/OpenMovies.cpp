/*
 * Keeps a process-wide list of movies with their readers and decodes single frames from it on
 * request. OpenMovie and GetMovieInfo add an entry when none matches the name and scale, while
 * DecodeMovieFrame just looks one up, so one of the two must have run before it for that pair. A
 * decode sets frame and scale on the reader, borrows its pixels, converts them into the caller's
 * buffer and gives them back, all under the entry's lock.
 */
#include "media/movies/OpenMovies.h"

#include "media/formats/ImageTypes.h"
#include "media/formats/PixelConvert.h"
#include "media/metadata/MetaData.h"
#include "media/movies/MovieReaders.h"
#include "platform/Locked.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The destructor deletes the reader, so it goes with the last shared pointer, which may be that of
// a thread still decoding after CloseAllOpenMovies has dropped the entry.
struct OpenMovieEntry {
    ~OpenMovieEntry() { delete reader; }
    std::string baseName;
    VideoFormat* reader = nullptr; // owned; none when no reader serves the movie's type
    int32_t scaleKey = 0;
    int32_t currentFrame = 0;
    std::mutex lock; // held around every use of the reader
};

// Entries are shared: a thread that found one keeps it alive even if the list is closed meanwhile.
CritSec g_ListLock;
std::vector<std::shared_ptr<OpenMovieEntry>> g_Entries;

std::shared_ptr<OpenMovieEntry> Find(const char* baseName, int32_t scale) {
    std::scoped_lock lock(g_ListLock);
    for (const auto& entry : g_Entries)
        // Exact names: on a case-sensitive file system "A.mov" and "a.mov" are two movies.
        if (entry->scaleKey == scale && entry->baseName == baseName) return entry;
    return nullptr;
}

std::shared_ptr<OpenMovieEntry> FindOrOpen(const char* baseName, int32_t scale) {
    if (auto found = Find(baseName, scale)) return found;
    auto entry = std::make_shared<OpenMovieEntry>();
    entry->baseName = baseName;
    entry->scaleKey = scale;
    // Without a reader the entry is listed all the same, so later calls find it and do not look
    // for a reader again.
    entry->reader = NewMovieReader(MovieTypeFromName(baseName));
    if (entry->reader) {
        // A reader that fails to open stays: it simply delivers nothing.
        entry->reader->Open(baseName);
        // The reader may limit the scale, but the key keeps the number asked for: REDImport turns
        // 7 into 4, and the entry is still found under 7.
        entry->reader->SetDecodeScale(scale);
    }
    // The entry joins the list only now, so no other thread can find a reader that is still
    // opening.
    std::scoped_lock lock(g_ListLock);
    g_Entries.push_back(entry);
    return entry;
}

// Digits as atoi reads them (blanks, a sign, digits), saturated to the range of int32.
int32_t ReadNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t value = 0;
    // Capping at 2^32 on each digit keeps the multiplication inside 64 bits and still lies beyond
    // int32: "99999999999" stays at 4294967296 and ends as 2147483647.
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<int64_t>(value * 10 + (*text - '0'), INT64_C(1) << 32);
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so such scales give 0. 1920 at scale
// 2 gives 480.
uint32_t Shifted(uint32_t value, int32_t scale) {
    return scale <= 0 ? value : scale >= 32 ? 0 : value >> scale;
}

} // namespace

// "a.mov_###12_qqq2" gives base "a.mov", frame 12 and scale 2. A marker with no digits after it
// reads as 0, not as the default.
MovieFrameName ParseMovieFrameName(const char* name, int32_t defaultFrame, int32_t defaultScale) {
    MovieFrameName parsed;
    parsed.frame = defaultFrame;
    parsed.scale = defaultScale;
    if (!name) return parsed;
    const char* marker = FindNoCase(name, "_###");
    if (!marker) {
        parsed.base = name;
        return parsed;
    }
    parsed.base.assign(name, size_t(marker - name));
    parsed.frame = ReadNumber(marker + 4);
    // The search starts behind the frame marker, so a "_qqq" in the movie path itself is not taken
    // for a scale.
    if (const char* scale = FindNoCase(marker + 1, "_qqq")) parsed.scale = ReadNumber(scale + 4);
    return parsed;
}

void OpenMovie(const char* baseName, int32_t, int32_t scale) {
    if (baseName) FindOrOpen(baseName, scale);
}

bool GetMovieInfo(const char* frameName, uint32_t* size, void*, float* frameRate, MetaData* record,
                  const char* subTable) {
    if (!frameName) {
        if (record) record->DecRef();
        return false;
    }
    const MovieFrameName parsed = ParseMovieFrameName(frameName, 0, 0);
    // FindOrOpen never returns null, so the entry needs no check, unlike the reader inside it.
    const auto entry = FindOrOpen(parsed.base.c_str(), parsed.scale);
    std::unique_lock lock(entry->lock);
    VideoFormat* reader = entry->reader;
    if (size) {
        size[0] = reader ? Shifted(reader->width, reader->decodeScale) : 0;
        size[1] = reader ? Shifted(reader->height, reader->decodeScale) : 0;
    }
    if (frameRate) *frameRate = reader ? reader->frameRate : 24.0f;
    if (reader) {
        reader->Metadata(record, subTable); // releases the reference
    } else if (record) {
        record->DecRef();
    }
    return true;
}

bool DecodeMovieFrame(const char* frameName, int32_t defaultFrame, int32_t defaultScale,
                      const PixelBuf* destination) {
    if (!frameName || !destination) return false;
    const MovieFrameName parsed = ParseMovieFrameName(frameName, defaultFrame, defaultScale);
    const auto entry = Find(parsed.base.c_str(), parsed.scale);
    if (!entry) return false;
    // Declared after the shared pointer, so the mutex is unlocked before the entry can be
    // destroyed.
    std::scoped_lock lock(entry->lock);
    VideoFormat* reader = entry->reader;
    entry->currentFrame = parsed.frame;
    if (!reader) return false;
    reader->SetFrame(parsed.frame);
    // The entry's scale key already is this scale (it was found by it); lookups read the key
    // under the list lock only, so it is never written here.
    reader->SetDecodeScale(parsed.scale);
    // SetFrame also answers false when the frame is unchanged, as REDImport does, so its answer
    // cannot decide whether there is a picture.
    reader->DecodeCurrent(); // whatever SetFrame answered
    int32_t rowBytes = 0;
    uint32_t width = 0, height = 0;
    uint8_t* pixels = reader->GetBuffer(reader->currentFrame, &rowBytes, &width, &height);
    if (!pixels) return false;
    PixelBuf source;
    source.data = pixels;
    source.rowBytes = uint32_t(rowBytes);
    source.width = Shifted(reader->width, reader->decodeScale);
    source.height = int32_t(Shifted(reader->height, reader->decodeScale));
    source.depth = reader->bitsPerChannel;
    source.channels = reader->bytesPerPixel;
    source.kind = reader->sampleKind;
    source.layout = uint32_t(reader->layoutCode);
    // The conversion has to finish before ReleaseBuffer, because a returned buffer may be reused
    // for another frame.
    ConvertImage(&source, destination);
    reader->ReleaseBuffer(pixels);
    return true;
}

// With keep 2 and five entries, positions 2, 3 and 4 are trimmed; a negative keep counts as 0. An
// entry that is decoding is waited for with the list lock held.
void TrimOpenMovies(int32_t keep) {
    std::scoped_lock lock(g_ListLock);
    for (size_t i = size_t(std::max(0, keep)); i < g_Entries.size(); ++i) {
        std::scoped_lock entryLock(g_Entries[i]->lock);
        if (g_Entries[i]->reader) g_Entries[i]->reader->FreeBuffers();
    }
}

void CloseAllOpenMovies() {
    std::scoped_lock lock(g_ListLock);
    while (!g_Entries.empty()) {
        {
            std::scoped_lock entryLock(g_Entries.back()->lock);
            if (g_Entries.back()->reader) g_Entries.back()->reader->FreeBuffers();
        }
        // The entry lock's scope has ended by now: dropping the last reference destroys the mutex,
        // which must not be locked then.
        g_Entries.pop_back();
    }
}

int32_t OpenMovieCount() {
    std::scoped_lock lock(g_ListLock);
    return int32_t(g_Entries.size());
}
