#pragma once
// AviFileApi: the AVI file services that the AVI reader and writer stand on (opening and creating
// files, their first video stream, a frame decompressor that hands out packed bitmaps, and
// compressed streams that take bottom-up 24-bit samples). GetAviFileApi gives the FFmpeg
// implementation unless a test has installed its own with SetAviFileApiForTest.
//
// Handles are owned by the caller that got them and go back through the matching release call
// (FileRelease, StreamRelease, GetFrameClose). A stream may be released after its file. The
// services keep no lock of their own: one handle is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>

constexpr uint32_t AviFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kAviStreamTypeVideo = AviFourCC('v', 'i', 'd', 's');

// Open modes: read-only with deny-write sharing, and create + write + deny-write sharing.
constexpr uint32_t kAviOpenRead = 32;
constexpr uint32_t kAviOpenCreate = 4129;

// The 40-byte bitmap header that leads every bitmap and stream format (little-endian, packed).
#pragma pack(push, 1)
struct BitmapHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // positive: rows bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0; // 0: uncompressed, else the codec's four characters
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BitmapHeader) == 40);

struct AviFileInfo {
    uint32_t width = 0, height = 0;
    uint32_t scale = 0, rate = 0; // frames per second = rate / scale
    uint32_t length = 0;
    uint32_t streams = 0;
};

struct AviRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A stream's description, as read from a file or given to FileCreateStream.
struct AviStreamInfo {
    uint32_t type = 0, handler = 0, flags = 0, capabilities = 0;
    uint16_t priority = 0, language = 0;
    uint32_t scale = 0, rate = 0, start = 0, length = 0, initialFrames = 0;
    uint32_t suggestedBufferSize = 0, quality = 0, sampleSize = 0;
    AviRect frame;
    uint32_t editCount = 0, formatChangeCount = 0;
    char name[64] = {};
};

// What the compression options requester fills in. Quality 0..10000; outside that range the
// encoder's own default applies.
struct AviCompressOptions {
    uint32_t type = 0, handler = 0; // handler 0: uncompressed
    uint32_t keyFrameEvery = 0, quality = 0, bytesPerSecond = 0, flags = 0;
    const void* format = nullptr;
    uint32_t formatSize = 0;
    const void* params = nullptr;
    uint32_t paramsSize = 0;
    uint32_t interleaveEvery = 0;
};
constexpr uint32_t kAviOptionKeyFrames = 4;
constexpr uint32_t kAviOptionValid = 8;

// Answers the compression options request in place of a dialog, on the thread that sets the
// stream's format up: true confirms the options as changed, false cancels.
using AviOptionsRequester = std::function<bool(AviCompressOptions& options)>;
// Installs the requester (an empty one removes it). Without one the preset is confirmed as it is.
void SetAviOptionsRequester(AviOptionsRequester requester);
// Asks the installed requester, or confirms the preset.
bool RequestAviOptions(AviCompressOptions& options);

class AviFile {
public:
    virtual ~AviFile() = default;
};
class AviStream {
public:
    virtual ~AviStream() = default;
};
class AviFrameDecoder {
public:
    virtual ~AviFrameDecoder() = default;
};

class AviFileApi {
public:
    virtual ~AviFileApi() = default;

    virtual void LibraryInit() = 0;
    virtual void LibraryExit() = 0;

    // Null when the file cannot be opened (or created, with kAviOpenCreate).
    virtual AviFile* FileOpen(const char* path, uint32_t mode) = 0;
    virtual bool FileInfo(AviFile* file, AviFileInfo& info) = 0;
    // Stream `index` of the given type; null when there is none.
    virtual AviStream* FileGetStream(AviFile* file, uint32_t type, int32_t index) = 0;
    virtual void FileRelease(AviFile* file) = 0;

    // -1 when unknown.
    virtual int32_t StreamStart(AviStream* stream) = 0;
    virtual int32_t StreamLength(AviStream* stream) = 0;
    virtual bool StreamInfo(AviStream* stream, AviStreamInfo& info) = 0;
    // Reads the stream's format block into `into` (at most *size bytes); with `into` null only
    // stores the block's size in *size. False when the stream has no format.
    virtual bool StreamReadFormat(AviStream* stream, int32_t position, void* into, int32_t* size) = 0;
    virtual void StreamRelease(AviStream* stream) = 0;

    // A decompressor that delivers bitmaps as the request describes (its bit count), or null when
    // it cannot.
    virtual AviFrameDecoder* GetFrameOpen(AviStream* stream, const BitmapHeader& request) = 0;
    // The packed bitmap of frame `position` (header, palette for 8 bits, rows bottom-up, each
    // padded to 4 bytes), owned by the decompressor and valid until its next call; *bytes gets its
    // size. Null when the frame cannot be delivered.
    virtual const uint8_t* GetFrame(AviFrameDecoder* decoder, int32_t position, size_t* bytes) = 0;
    virtual void GetFrameClose(AviFrameDecoder* decoder) = 0;

    // Writing: a stream described by `info`, its compression options (asked through the
    // requester), the compressed stream made from them, its format, and the samples.
    virtual AviStream* FileCreateStream(AviFile* file, const AviStreamInfo& info) = 0;
    virtual bool SaveOptions(AviStream* stream, AviCompressOptions& options) = 0;
    virtual AviStream* MakeCompressedStream(AviStream* source, const AviCompressOptions& options) = 0;
    virtual bool StreamSetFormat(AviStream* stream, int32_t position, const void* format, int32_t size) = 0;
    virtual bool StreamWrite(AviStream* stream, int32_t position, int32_t samples, const void* data,
                             int32_t bytes, uint32_t flags) = 0;
};

AviFileApi& GetAviFileApi();
// Tests put a fake in place (null restores FFmpeg's). Not for use while readers or writers live.
void SetAviFileApiForTest(AviFileApi* api);

// Decoder threads of the FFmpeg implementation's decompressors: 0 lets FFmpeg choose (the
// default), 1 decodes on the calling thread. Applies to decompressors opened afterwards.
void SetAviDecodeThreads(int threads);
