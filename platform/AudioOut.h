#pragma once
// AudioOut: the wave-out device that the audio player writes to. A device is opened with a
// sample format and a notification function; the player queues its own buffers (the device only
// borrows them until it reports them done), resets the device to return every queued buffer,
// and closes it. The real back end plays through SDL2 audio; tests install a fake with
// SetAudioOutFactory.
//
// Threads: Open, Queue, Reset, SetVolume and Close may be called from any thread. Notifications
// run on the device's audio thread (or inline in Open, Reset and Close) and never while the
// device holds its own lock, so a notification may queue the next buffer.
#include <cstdint>
#include <memory>

struct AudioFormat {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint32_t bits = 16;         // 16-bit signed samples, interleaved
    uint32_t channelMask = 0x3; // speaker positions, as the multichannel wave format has them
};

enum class AudioNotify { Opened, Closed, BufferDone };

// token: the value given to Queue with the buffer (BufferDone only).
using AudioNotifyFn = void (*)(void* user, AudioNotify what, uint64_t token);

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Opens the device with exactly this format; false when the device refuses it (a device
    // that would play a different channel count refuses). Sends Opened on success.
    virtual bool Open(const AudioFormat& format, AudioNotifyFn notify, void* user) = 0;
    // Queues bytes of samples for playing after those already queued; BufferDone with the token
    // follows when the device has played them (or on Reset). The bytes stay the caller's.
    virtual bool Queue(const uint8_t* data, uint32_t bytes, uint64_t token) = 0;
    // Stops output and returns every queued buffer (BufferDone for each).
    virtual bool Reset() = 0;
    // Closes the device; sends Closed. The device must be reset first.
    virtual bool Close() = 0;
    // Device volume: left in the low 16 bits, right in the high 16 bits, 0..0xFFFF each.
    virtual void SetVolume(uint32_t volume) = 0;
    virtual uint32_t GetVolume() const = 0;
};

// Makes a new, closed device. The default makes the SDL2 back end.
using AudioOutFactory = std::unique_ptr<AudioOut> (*)();
std::unique_ptr<AudioOut> CreateAudioOut();
// Replaces the factory (null restores the default). For tests.
void SetAudioOutFactory(AudioOutFactory factory);
