#pragma once
// WaveOutPlayer: plays one decoded wave file through an AudioOut device. The whole file is
// decoded into memory as 16-bit samples; two five-second buffers are refilled from them as the
// device reports each one played. A file with more channels than the device accepts plays as a
// two-channel mix-down made while the buffers are filled.
//
// Threads: the public operations run on the main thread (ReadBytes also on the render's);
// refills run on the device's audio thread. The playing flag and the position each have their
// own lock; refills and Play/Seek/Stop are serialised by the refill lock, and every queued
// buffer carries the play epoch so that a notification that arrives after a reset (a late one)
// never refills a buffer that has been queued again.
#include "platform/AudioOut.h"
#include "platform/Locked.h"
#include "platform/Stopwatch.h"
#include "platform/SyncEvent.h"

#include <cstdint>
#include <memory>
#include <mutex>

class WaveOutPlayer {
public:
    WaveOutPlayer();
    ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // Decodes the file (a real path, internal or native form) and opens the device. Failures
    // are console lines: an undecodable file leaves no samples, a refused device leaves the
    // samples for ReadBytes but plays nothing.
    void Open(const char* fileName);
    bool IsReady() const { return true; }

    bool Play(uint64_t startFrame);
    void Seek(uint64_t frame);
    void Stop();
    bool IsPlaying() const { return m_Playing.Get(); }
    // The start frame plus the time since output started, in frames; keeps counting after the
    // data ends or output stops.
    uint64_t GetPlayFrame() const;
    // The frame at which the last Play or playing Seek started.
    uint64_t GetStartFrame() const { return m_StartFrame; }
    // v is 0..255; the device gets v × 257 on both sides.
    void SetVolume(uint32_t v);
    // Copies n bytes of the decoded samples from byte position; bytes outside the samples read 0.
    void ReadBytes(int64_t position, uint8_t* destination, int64_t n) const;
    void Update() {}

    uint32_t GetRate() const { return m_Rate; }
    uint32_t GetChannels() const { return m_Channels; }
    uint32_t GetBits() const { return m_Bits; }
    uint64_t GetLength() const { return m_Length; }
    const int16_t* GetSamples() const { return m_Samples; }
    uint32_t GetOutputChannels() const { return m_OutputChannels; }
    uint32_t GetBufferSize() const { return m_BufferSize; }
    int64_t GetPlayLength() const { return m_PlayLength; }

private:
    static void Notify(void* self, AudioNotify what, uint64_t token);
    void Refill(uint32_t index, uint64_t token);
    void ResetDevice(); // under the refill lock: output stopped, queued buffers returned
    bool OpenDevice(uint32_t channels);
    uint64_t Token(uint32_t index) const { return (m_Epoch << 1) | index; }

    uint32_t m_Rate = 44100;
    uint32_t m_Channels = 2;
    uint32_t m_Bits = 16;
    uint64_t m_Length = 0;
    uint64_t m_StartFrame = 0;
    LockedFlag m_Playing;
    SyncEvent m_CloseGate{true};  // set while no device is open
    int16_t* m_Samples = nullptr; // file bytes + 512 zero bytes
    int64_t m_FileBytes = 0;
    int64_t m_PlayLength = 0;
    uint32_t m_OutputChannels = 2;
    uint8_t* m_Buffers[2] = {nullptr, nullptr};
    uint32_t m_BufferSize = 0;
    std::unique_ptr<AudioOut> m_Device;
    LockedCount m_Position;
    Stopwatch m_Clock;
    uint32_t m_Volume = 0xFFFFFFFF;

    std::recursive_mutex m_RefillLock; // taken before the device's own lock, never after
    uint64_t m_Epoch = 0;              // raised by every reset; under the refill lock
};

// The decoded size of frames × channels 16-bit samples plus the 512 zero bytes behind them;
// false when it does not fit in 63 bits (a damaged header).
bool AudioSampleBytes(int64_t frames, int64_t channels, int64_t& bytes);
