/*
 * Each call answers from the public fields as they stand at that moment, so a test can change the
 * movie or make a step fail between two calls. Handles are empty objects whose identity is
 * ignored: all files, streams and decompressors share the same fields and the same records. A
 * successful GetFrameOpen sets the depth that later GetFrame calls use, and GetFrame keeps its
 * bitmap here for the caller to read. Nothing is locked, so calls must not overlap on several
 * threads.
 */
#pragma once
// A fake of the AVI file services for the reader and writer tests: one movie of a chosen size,
// depth and length whose decompressor accepts chosen depths and hands out bitmaps that the test
// builds; the writing side records what it is given. Installed for its lifetime.
#include "media/movies/AviFileApi.h"

#include <cstring>
#include <functional>
#include <set>
#include <vector>

class FakeAviFileApi : public AviFileApi {
public:
    FakeAviFileApi() { SetAviFileApiForTest(this); }
    // Null is installed whatever is set by then, so the lifetimes of two fakes should not overlap.
    ~FakeAviFileApi() override { SetAviFileApiForTest(nullptr); }

    // Reading.
    AviFileInfo info{4, 2, 1, 25, 3, 1};
    // StreamStart and StreamLength answer from these while FileInfo answers from info; nothing
    // keeps them in step.
    int32_t start = 0, length = 3;
    // Reported by StreamReadFormat only; it may differ from the depths that GetFrameOpen accepts.
    uint16_t streamDepth = 24;
    std::set<int> acceptedDepths{24};
    std::vector<int> requestedDepths;
    // The bitmap of a frame at the accepted depth; the default is a header alone.
    std::function<std::vector<uint8_t>(int32_t position, int bits)> makeFrame;
    std::vector<int32_t> framesAsked;

    // Writing.
    std::vector<AviStreamInfo> createdStreams;
    int optionsAsked = 0;
    bool makesCompressed = true;
    bool acceptsFormat = true;
    bool writes = true;
    AviCompressOptions compressedWith;
    BitmapHeader formatSet;
    std::vector<int32_t> writtenPositions;
    std::vector<std::vector<uint8_t>> samples;

    int inits = 0, exits = 0;
    // Back at zero when every handle given out has been released.
    int liveHandles = 0;

    static std::vector<uint8_t> Bitmap(int32_t width, int32_t height, int bits, size_t paletteBytes = 0) {
        BitmapHeader header;
        header.width = width;
        header.height = height;
        header.bitCount = uint16_t(bits);
        // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15
        // + 3) & ~3 gives 16.
        const size_t row = (size_t(width) * size_t(bits) / 8 + 3) & ~size_t(3);
        std::vector<uint8_t> bitmap(sizeof header + paletteBytes + row * size_t(height), 0);
        std::memcpy(bitmap.data(), &header, sizeof header);
        return bitmap;
    }

    void LibraryInit() override { ++inits; }
    void LibraryExit() override { ++exits; }

    AviFile* FileOpen(const char*, uint32_t) override { return New<AviFile>(); }
    bool FileInfo(AviFile*, AviFileInfo& out) override {
        out = info;
        return true;
    }
    AviStream* FileGetStream(AviFile*, uint32_t, int32_t) override { return New<AviStream>(); }
    void FileRelease(AviFile* file) override { Delete(file); }
    int32_t StreamStart(AviStream*) override { return start; }
    int32_t StreamLength(AviStream*) override { return length; }
    bool StreamInfo(AviStream*, AviStreamInfo& out) override {
        out = AviStreamInfo();
        out.type = kAviStreamTypeVideo;
        return true;
    }
    bool StreamReadFormat(AviStream*, int32_t, void* into, int32_t* size) override {
        // A null buffer asks for the size alone. Otherwise the buffer must hold a whole header, as
        // the incoming size is not looked at.
        if (into) {
            BitmapHeader header;
            header.width = int32_t(info.width);
            header.height = int32_t(info.height);
            header.bitCount = streamDepth;
            std::memcpy(into, &header, sizeof header);
        }
        *size = sizeof(BitmapHeader);
        return true;
    }
    void StreamRelease(AviStream* stream) override { Delete(stream); }

    AviFrameDecoder* GetFrameOpen(AviStream*, const BitmapHeader& request) override {
        // Recorded before the check, so refused depths show up too; a refusal leaves m_Bits as it
        // was.
        requestedDepths.push_back(request.bitCount);
        if (!acceptedDepths.count(request.bitCount)) return nullptr;
        m_Bits = request.bitCount;
        return New<AviFrameDecoder>();
    }
    const uint8_t* GetFrame(AviFrameDecoder*, int32_t position, size_t* bytes) override {
        framesAsked.push_back(position);
        // Without makeFrame the bitmap has zeroed pixels, and at 8 bits also 1024 bytes of
        // palette, 256 entries of four bytes. An empty vector from makeFrame stands for a frame
        // that cannot be delivered: null with a size of 0.
        m_Frame = makeFrame
                      ? makeFrame(position, m_Bits)
                      : Bitmap(int32_t(info.width), int32_t(info.height), m_Bits, m_Bits == 8 ? 1024 : 0);
        *bytes = m_Frame.size();
        return m_Frame.empty() ? nullptr : m_Frame.data();
    }
    void GetFrameClose(AviFrameDecoder* decoder) override { Delete(decoder); }

    AviStream* FileCreateStream(AviFile*, const AviStreamInfo& description) override {
        createdStreams.push_back(description);
        return New<AviStream>();
    }
    bool SaveOptions(AviStream*, AviCompressOptions& options) override {
        ++optionsAsked;
        return RequestAviOptions(options);
    }
    AviStream* MakeCompressedStream(AviStream*, const AviCompressOptions& options) override {
        // Kept even when no stream is made.
        compressedWith = options;
        return makesCompressed ? New<AviStream>() : nullptr;
    }
    bool StreamSetFormat(AviStream*, int32_t, const void* format, int32_t size) override {
        // A format shorter than a header leaves formatSet unchanged, but the answer is the same.
        if (size >= int32_t(sizeof formatSet)) std::memcpy(&formatSet, format, sizeof formatSet);
        return acceptsFormat;
    }
    bool StreamWrite(AviStream*, int32_t position, int32_t, const void* data, int32_t bytes,
                     uint32_t) override {
        writtenPositions.push_back(position);
        const auto* from = static_cast<const uint8_t*>(data);
        // The bytes are copied, so the caller may reuse its buffer. Failed writes are recorded as
        // well, and samples[i] belongs to writtenPositions[i].
        samples.emplace_back(from, from + bytes);
        return writes;
    }

private:
    template <class T> T* New() {
        ++liveHandles;
        return new T;
    }
    template <class T> void Delete(T* handle) {
        // Releasing null is allowed and does not change the count.
        if (handle) --liveHandles;
        delete handle;
    }
    int m_Bits = 24;
    // Owns the bytes that GetFrame returned; the next GetFrame, on any decompressor, replaces
    // them.
    std::vector<uint8_t> m_Frame;
};
