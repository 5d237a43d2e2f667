/*
 * Writes rendered frames either into a movie or as one image file per frame, and can put the sound
 * into a separate WAV file. The constructor fixes the choice from the output path, and most
 * methods then branch on whether the movie object exists. Formats and the audio file name have to
 * be set before Start, which creates the WAV file only if a name is known. The WAV header goes out
 * with the first sound and holds provisional sizes until Finish or Close fills in the real ones.
 */
#include "media/formats/output/OutputWriter.h"

#include "media/formats/ImageWriter.h"
#include "platform/Log.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Lowest byte first, as RIFF requires whatever the host's byte order: 44100 (0xAC44) becomes 44 AC
// 00 00.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The 36 bytes of a RIFF WAV file that precede its PCM bytes, plus the 8 of the data chunk.
constexpr uint32_t kRiffOverhead = 36;

} // namespace

OutputWriter::OutputWriter(const char* outputPath) : path(outputPath ? outputPath : "") {
    type = ImageTypeFromName(outputPath);
    // A nonzero type selects single images; zero selects the movie. Exactly one of pattern and
    // movie is created, and later methods rely on that.
    if (type != 0) {
        pattern = std::make_unique<FramePattern>(path.c_str());
        pattern->width = std::max(pattern->width, 4);
    } else {
        movie = std::make_unique<MovieExport>();
    }
}

OutputWriter::~OutputWriter() {
    Close();
}

void OutputWriter::SetFormat(int32_t frameWidth, int32_t frameHeight, double rate, const char* movieName,
                             int32_t frameChannels, int32_t frameBits) {
    width = frameWidth;
    height = frameHeight;
    frameRate = rate;
    channels = frameChannels;
    bits = frameBits;
    if (movie) movie->SetFormat(frameWidth, frameHeight, rate, movieName, frameChannels, frameBits);
}

void OutputWriter::SetAudioFormat(int32_t rate, int32_t audioChannelCount, int32_t bitsPerSample) {
    if (!movie) return;
    audioRate = rate;
    audioChannels = audioChannelCount;
    audioBits = bitsPerSample;
    movie->SetAudio(rate, audioChannelCount, bitsPerSample);
}

void OutputWriter::SetAudioFileName(const char* name) {
    audioName = name ? name : "";
}

void OutputWriter::SetDefaultCodec(float codecQuality, int32_t keyFrameRate) {
    if (movie) movie->SetCodec("avc1", codecQuality, keyFrameRate);
}

void OutputWriter::SetCodec(const char* codec, float codecQuality, int32_t keyFrameRate) {
    if (movie) movie->SetCodec(codec, codecQuality, keyFrameRate);
}

// An image sequence opens nothing here, because WriteFrameAs opens a file for each frame. An empty
// path fails, which is also the state after Close.
bool OutputWriter::OpenOutput() {
    if (path.empty()) return false;
    if (movie) return movie->Open(path.c_str());
    return true;
}

void OutputWriter::Start() {
    if (movie) movie->Start();
    // A second Start while the WAV file is open leaves it alone, so sound already written is kept.
    if (audioName.empty() || audioFile) return;
    audioBytes = kNoAudioYet;
    m_AudioFull = false;
    m_AudioFailed = false;
    // The resolved path is kept in a member because CompleteSidecar reopens the same file by it.
    if (!ResolveCreatePath(audioName.c_str(), m_AudioPath)) return;
    audioFile = FormatWriter::CreateOutputStream(m_AudioPath);
    if (!audioFile)
        LogPrintf(2, "ERROR: audio file '%s' could not be created: %s\n", audioName.c_str(),
                  std::strerror(errno));
}

bool OutputWriter::IsReady() const {
    if (movie) return movie->IsReady();
    return type != 0;
}

bool OutputWriter::WriteFrame(const ImageInfo& image, int32_t frame, int* error) {
    if (movie) return movie->WriteFrame(image, frame, error);
    if (type == 0 || !pattern) return false;
    frameName.clear();
    char* name = pattern->GetFileName(uint32_t(frame));
    if (!name) return false;
    // The pattern hands over a malloc'd string, so it is copied into frameName and freed before
    // the frame is written.
    frameName = name;
    std::free(name);
    return WriteFrameAs(image, frameName.c_str(), error);
}

bool OutputWriter::WriteFrameAs(const ImageInfo& image, const char* fileName, int* error) {
    if (type == 0 || !fileName) return false;
    CreateFolders(fileName, false);
    ImageWriter writer;
    // Negative sizes are clamped before the cast; otherwise -1 would turn into 4294967295.
    writer.SetupFile(fileName, uint32_t(std::max(0, width)), uint32_t(std::max(0, height)), channels, bits,
                     quality);
    int openError = 0;
    if (!writer.Open(&openError)) {
        if (error) *error = openError;
        return false;
    }
    // A full disk shows in the write or only when the file is closed: either fails the frame.
    const bool written = writer.Write(&image);
    const bool closed = writer.Close();
    if (!written || !closed) {
        if (error) *error = writer.Error() ? writer.Error() : EIO;
        return false;
    }
    if (error) *error = 0;
    return true;
}

bool OutputWriter::WriteFrameToMemory(const ImageInfo& image, const char* typeName, FileBuffer** result) {
    if (type == 0 || !result) return false;
    *result = nullptr;
    ImageWriter writer;
    if (!writer.SetupMemory(uint32_t(std::max(0, width)), uint32_t(std::max(0, height)), channels, bits,
                            quality, typeName, memoryMode))
        return false;
    if (!writer.OpenMemory(result)) return false;
    const bool written = writer.Write(&image);
    // The writer is closed before a failed result is released, so it no longer works on the buffer
    // when that goes away.
    writer.Close();
    if (!written) {
        // Whatever the writer handed over is no image.
        FileBuffer::Release(*result);
        *result = nullptr;
        return false;
    }
    return true;
}

bool OutputWriter::WriteMovieAudio(const void* bytes, int32_t count) {
    if (movie) movie->WriteAudio(bytes, count);
    return true;
}

// Logs only the first failure and latches the flag, after which WriteAudio refuses further sound.
// The constant false lets callers return this call directly.
bool OutputWriter::AudioWriteFailed(int error) {
    if (!m_AudioFailed)
        LogPrintf(2, "ERROR: audio file '%s' could not be written: %s\n", audioName.c_str(),
                  std::strerror(error ? error : EIO));
    m_AudioFailed = true;
    return false;
}

bool OutputWriter::PutAudioBytes(const void* bytes, size_t count) {
    // Flushed block by block, so that a full disk shows at the block it stopped, not at the end.
    errno = 0;
    if (std::fwrite(bytes, 1, count, audioFile) != count || std::fflush(audioFile) != 0)
        return AudioWriteFailed(errno);
    return true;
}

bool OutputWriter::WriteWavHeader() {
    uint8_t header[kWavHeaderBytes] = {};
    // Bytes per sample frame: 2 channels of 16 bits give 2 * 16 / 8 = 4. At 48000 Hz the byte rate
    // below is then 192000.
    const uint32_t blockAlign = uint32_t(std::max(0, audioChannels)) * uint32_t(std::max(0, audioBits)) / 8;
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, kRiffOverhead);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, 16);
    PutU16(header + 20, 1); // PCM
    PutU16(header + 22, uint32_t(audioChannels));
    PutU32(header + 24, uint32_t(audioRate));
    PutU32(header + 28, uint32_t(audioRate) * uint32_t(audioChannels) * uint32_t(audioBits / 8));
    PutU16(header + 32, blockAlign);
    PutU16(header + 34, uint32_t(audioBits));
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, 0);
    // Leaving the kNoAudioYet state here keeps the header from being written twice.
    audioBytes = 0;
    return PutAudioBytes(header, sizeof header);
}

bool OutputWriter::WriteAudio(const void* bytes, uint32_t count) {
    if (!audioFile || !bytes || m_AudioFailed) return false;
    if (m_AudioFull) return true;
    if (audioBytes == kNoAudioYet && !WriteWavHeader()) return false;
    // The RIFF size (PCM bytes + 36) must stay within 32 bits; the sound stops there for good,
    // so that what the file holds plays without a gap.
    if (uint64_t(audioBytes) + kRiffOverhead + count > 0xFFFFFFFFull) {
        LogPrintf(1, "WARNING: audio file '%s' is full, further sound is left out\n", audioName.c_str());
        m_AudioFull = true;
        return true;
    }
    if (!PutAudioBytes(bytes, count)) return false;
    audioBytes += count;
    return true;
}

// Closes the WAV file, then reopens it to fill in its two sizes. Finish and Close may both call
// this; the second call finds audioFile null and returns.
void OutputWriter::CompleteSidecar() {
    if (!audioFile) return;
    // A sidecar that got no sound is still a valid, empty WAV file.
    if (audioBytes == kNoAudioYet && !m_AudioFailed) WriteWavHeader();
    errno = 0;
    if (std::fclose(audioFile) != 0) AudioWriteFailed(errno);
    audioFile = nullptr;
    if (m_AudioFailed) return; // the sizes would describe bytes that never reached the file
    const int fd = OpenNoFollow(m_AudioPath.c_str(), O_RDWR);
    FILE* file = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
    if (!file) {
        // The error is saved first because close may change errno. The descriptor is closed here
        // only when fdopen failed, as a successful fdopen passes it to the stream.
        const int error = errno;
        if (fd >= 0) close(fd);
        AudioWriteFailed(error);
        return;
    }
    uint8_t size[4];
    PutU32(size, audioBytes);
    // Offset 40 holds the PCM size and offset 4 the RIFF size, which is 36 larger: 1000 bytes of
    // sound give 1000 and 1036.
    bool patched = std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
    PutU32(size, audioBytes + kRiffOverhead);
    patched = patched && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
    errno = 0;
    const int error = patched ? 0 : errno;
    if (std::fclose(file) != 0 || !patched) AudioWriteFailed(error ? error : errno);
}

void OutputWriter::Finish() {
    if (movie) movie->Finish();
    CompleteSidecar();
}

// Image files are complete when WriteFrame returns, so without a movie there is nothing to wait
// for.
bool OutputWriter::IsDone() const {
    return !movie || movie->IsFinished();
}

void OutputWriter::Close() {
    if (movie) Finish();
    // Needed for image sequences, which skip Finish. It must precede clearing audioName, which its
    // error messages print.
    CompleteSidecar();
    path.clear();
    movie.reset();
    pattern.reset();
    frameName.clear();
    audioName.clear();
}
