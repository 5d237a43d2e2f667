#include "engine/WaveOutPlayer.h"

#include "platform/Log.h"
#include "script/util/NativePath.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The sample rates that the audio output plays (telephone quality up to studio rates).
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;

uint32_t ChannelMask(uint32_t channels) {
    switch (channels) {
    case 2:
        return 0x3;
    case 4:
        return 0x33;
    case 6:
        return 0x3F;
    case 8:
        return 0xFF;
    default:
        return 0x4;
    }
}

// One output frame per input frame: front pair, centre and low-frequency to both sides, the
// remaining channels in pairs; the sums are divided by the number of samples added to a side.
void MixDownToStereo(const int16_t* in, uint32_t channels, int16_t* out, int64_t frames) {
    const uint32_t c = channels;
    const uint32_t first = c >= 5 ? 4 : 2;
    const uint32_t pairs = (c - first + 1) / 2;
    const int32_t divisor = c == 4 ? 2 : (int32_t)(c / 2 + 1);
    for (int64_t f = 0; f < frames; ++f, in += c, out += 2) {
        int32_t left = in[0], right = in[1];
        if (c >= 5) {
            left += in[2] + in[3];
            right += in[2] + in[3];
        }
        for (uint32_t k = 0; k < pairs; ++k) {
            uint32_t at = first + 2 * k;
            left += in[at];
            if (at + 1 < c) // an odd count has no partner for its last channel
                right += in[at + 1];
        }
        out[0] = (int16_t)(left / divisor);
        out[1] = (int16_t)(right / divisor);
    }
}

} // namespace

bool AudioSampleBytes(int64_t frames, int64_t channels, int64_t& bytes) {
    bytes = 0;
    if (frames < 0 || channels <= 0) return false;
    int64_t perFrame = channels * 2;
    if (frames > (INT64_MAX - 512) / perFrame) return false;
    bytes = frames * perFrame + 512;
    return true;
}

WaveOutPlayer::WaveOutPlayer() {
    m_Clock.Restart();
}

WaveOutPlayer::~WaveOutPlayer() {
    {
        std::scoped_lock lock(m_RefillLock);
        if (m_Playing.Exchange(false)) ResetDevice();
    }
    // Without the refill lock: closing waits for the audio thread, which may be waiting for it.
    if (m_Device) {
        bool reset = m_Device->Reset();
        bool closed = reset && m_Device->Close();
        if (!closed) {
            // The device may still read the buffers: they stay allocated, and so does the device.
            std::printf("Cant close waveOut device.\n");
            std::fflush(stdout);
            (void)m_Device.release();
            return;
        }
        m_CloseGate.Wait(-1);
        m_Device.reset();
    }
    std::free(m_Samples);
    std::free(m_Buffers[0]);
    std::free(m_Buffers[1]);
}

void WaveOutPlayer::Notify(void* self, AudioNotify what, uint64_t token) {
    WaveOutPlayer* player = static_cast<WaveOutPlayer*>(self);
    switch (what) {
    case AudioNotify::Opened:
        std::printf("WOM_OPEN\n");
        std::fflush(stdout);
        player->m_CloseGate.Reset();
        break;
    case AudioNotify::Closed:
        std::printf("WOM_CLOSE\n");
        std::fflush(stdout);
        player->m_CloseGate.Set();
        break;
    case AudioNotify::BufferDone:
        if (player->m_Playing.Get()) player->Refill((uint32_t)(token & 1), token);
        break;
    }
}

bool WaveOutPlayer::OpenDevice(uint32_t channels) {
    AudioFormat format;
    format.rate = m_Rate;
    format.channels = channels;
    format.bits = 16;
    format.channelMask = ChannelMask(channels);
    std::unique_ptr<AudioOut> device = CreateAudioOut();
    if (!device || !device->Open(format, &WaveOutPlayer::Notify, this)) return false;
    m_Device = std::move(device);
    m_Device->SetVolume(m_Volume);
    return true;
}

void WaveOutPlayer::Open(const char* fileName) {
    if (m_Samples || m_Device || !fileName) return; // a player decodes one file
    std::string path;
    if (!ResolveExistingPath(fileName, path)) path = NativePath(fileName);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        LogPrintf(2, "ERROR: Not able to open input file %s.\n", fileName);
        return;
    }
    std::vector<char> log(65536);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), (int)log.size());
    log.back() = 0;
    std::printf("%s", log.data());
    std::printf("Sample Rate : %d\n", info.samplerate);
    if (info.frames > 0x7FFFFFFF)
        std::printf("Frames      : unknown\n");
    else
        std::printf("Frames      : %ld\n", (long)info.frames);
    std::printf("Channels    : %d\n", info.channels);
    std::printf("Format      : 0x%08X\n", (unsigned)info.format);
    std::fflush(stdout);

    // A rate the audio output cannot play is refused here: the device would take one buffer per
    // many seconds at a few hertz, and closing the player would wait for it.
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
        sf_close(file);
        LogPrintf(2, "ERROR: %s: sample rate %d Hz is outside the %d to %d Hz that audio output plays.\n",
                  fileName, info.samplerate, kMinSampleRate, kMaxSampleRate);
        return;
    }
    // The header's frame count is not trusted: its size is checked before anything is allocated,
    // and a failed allocation is an open failure too.
    int64_t bytes = 0;
    int16_t* samples = nullptr;
    if (AudioSampleBytes(info.frames, info.channels, bytes) && (uint64_t)bytes <= SIZE_MAX)
        samples = static_cast<int16_t*>(std::calloc(1, (size_t)bytes));
    if (!samples) {
        sf_close(file);
        LogPrintf(2, "ERROR: Not able to open input file %s.\n", fileName);
        return;
    }
    sf_readf_short(file, samples, info.frames); // a short read leaves zeros
    sf_close(file);

    m_Channels = (uint32_t)info.channels;
    m_Rate = (uint32_t)info.samplerate;
    m_Length = (uint64_t)info.frames;
    m_FileBytes = bytes - 512;
    m_PlayLength = m_FileBytes;
    m_Samples = samples;
    m_Bits = 16;
    m_OutputChannels = m_Channels;

    if (!OpenDevice(m_Channels)) {
        if (m_Channels <= 2) {
            LogPrintf(2, "ERROR: Cant open waveOut device.\n");
        } else {
            LogPrintf(2, "ERROR: Cant open waveOut device for %d channels. Attemping 2 channel mix-down.\n",
                      (int)m_Channels);
            // Two 16-bit samples per frame after the mix-down.
            m_PlayLength = (int64_t)m_Length * 4;
            m_OutputChannels = 2;
            if (!OpenDevice(2)) LogPrintf(2, "ERROR: Cant open waveOut device.\n");
        }
    }

    uint64_t bufferSize = (uint64_t)m_OutputChannels * m_Rate * (m_Bits / 8) * 5;
    if (bufferSize > 0xFFFFFFF0u) {
        LogPrintf(2, "ERROR: loadfile audio\n");
        return;
    }
    m_BufferSize = (uint32_t)bufferSize;
    m_Buffers[0] = static_cast<uint8_t*>(std::calloc(1, m_BufferSize));
    m_Buffers[1] = static_cast<uint8_t*>(std::calloc(1, m_BufferSize));
    if (!m_Buffers[0] || !m_Buffers[1]) {
        LogPrintf(2, "ERROR: loadfile audio\n");
        std::free(m_Buffers[0]);
        std::free(m_Buffers[1]);
        m_Buffers[0] = m_Buffers[1] = nullptr;
        m_BufferSize = 0;
    }
}

void WaveOutPlayer::Refill(uint32_t index, uint64_t token) {
    std::scoped_lock lock(m_RefillLock);
    if (token != Token(index))
        return; // a notification from before the last reset: the buffer may be queued again
    if (!m_Playing.Get()) return;
    int64_t p = m_Position.Get();
    if (!m_Samples || !m_Device || !m_Buffers[index] || p < 0 || p >= m_PlayLength) return;
    uint8_t* buffer = m_Buffers[index];
    int64_t m = std::min<int64_t>(m_PlayLength - p, m_BufferSize);
    if (m < m_BufferSize) std::memset(buffer, 0, m_BufferSize);
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(m_Samples);
    if (m_OutputChannels == m_Channels) {
        std::memcpy(buffer, samples + p, (size_t)m);
    } else if (m_OutputChannels == 2 && m_Channels >= 4) {
        int64_t firstFrame = p / 4;
        MixDownToStereo(m_Samples + firstFrame * m_Channels, m_Channels, reinterpret_cast<int16_t*>(buffer),
                        m / 4);
    } else {
        std::memset(buffer, 0, (size_t)m);
    }
    m_Device->Queue(buffer, m_BufferSize, token);
    m_Position.Add(m);
}

void WaveOutPlayer::ResetDevice() {
    ++m_Epoch;
    if (m_Device) m_Device->Reset();
}

bool WaveOutPlayer::Play(uint64_t startFrame) {
    std::scoped_lock lock(m_RefillLock);
    if (m_Playing.Get()) return true;
    m_Position.Set((int64_t)(startFrame * m_OutputChannels * (m_Bits / 8)));
    m_Playing.Set(true);
    Refill(0, Token(0));
    Refill(1, Token(1));
    m_StartFrame = startFrame;
    m_Clock.Restart();
    return true;
}

void WaveOutPlayer::Seek(uint64_t frame) {
    std::scoped_lock lock(m_RefillLock);
    if (!m_Playing.Get()) {
        m_Position.Set((int64_t)(frame * m_OutputChannels * (m_Bits / 8)));
        return;
    }
    m_Playing.Set(false);
    ResetDevice();
    Play(frame);
}

void WaveOutPlayer::Stop() {
    std::scoped_lock lock(m_RefillLock);
    if (m_Playing.Exchange(false)) ResetDevice();
}

uint64_t WaveOutPlayer::GetPlayFrame() const {
    return m_StartFrame + (uint64_t)(m_Clock.Elapsed() * m_Rate);
}

void WaveOutPlayer::SetVolume(uint32_t v) {
    v = std::min<uint32_t>(v, 255) * 257;
    m_Volume = v | (v << 16);
    if (m_Device) m_Device->SetVolume(m_Volume);
}

void WaveOutPlayer::ReadBytes(int64_t position, uint8_t* destination, int64_t n) const {
    if (!destination || n <= 0) return;
    std::memset(destination, 0, (size_t)n);
    if (!m_Samples) return;
    // The raw samples are bounded by their own size, also after a mix-down shortened the play length.
    int64_t from = std::max<int64_t>(position, 0);
    int64_t to = std::min<int64_t>(position + n, m_FileBytes);
    if (from < to)
        std::memcpy(destination + (from - position), reinterpret_cast<const uint8_t*>(m_Samples) + from,
                    (size_t)(to - from));
}
