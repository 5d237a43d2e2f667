// The wave-out device on SDL2 audio. SDL pulls samples through a callback on its audio thread;
// the callback copies from the queued buffers in order, scaling by the volume (SDL has no device
// volume), and reports each buffer done once it has been played out.
#include "platform/AudioOut.h"

#include "platform/Log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct QueuedBuffer {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t offset;
    uint64_t token;
};

class AudioOutSDL final : public AudioOut {
public:
    ~AudioOutSDL() override {
        if (m_Device) {
            Reset();
            Close();
        }
    }

    bool Open(const AudioFormat& format, AudioNotifyFn notify, void* user) override {
        if (m_Device || format.bits != 16 || format.channels == 0 || format.channels > 255) return false;
        if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            LogPrintf(2, "ERROR: audio output unavailable: %s\n", SDL_GetError());
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = (int)format.rate;
        want.format = AUDIO_S16SYS;
        want.channels = (Uint8)format.channels;
        want.samples = 4096;
        want.callback = &AudioOutSDL::Pull;
        want.userdata = this;
        // Channel changes are allowed so that SDL tells us what it would play; another count
        // than the file's counts as a refusal (the player then mixes down).
        SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) return false;
        if (have.channels != want.channels) {
            SDL_CloseAudioDevice(device);
            return false;
        }
        m_Channels = format.channels;
        m_Notify = notify;
        m_User = user;
        m_Device = device;
        if (m_Notify) m_Notify(m_User, AudioNotify::Opened, 0);
        SDL_PauseAudioDevice(m_Device, 0);
        return true;
    }

    bool Queue(const uint8_t* data, uint32_t bytes, uint64_t token) override {
        if (!m_Device || !data) return false;
        std::scoped_lock lock(m_Lock);
        m_Queue.push_back({data, bytes, 0, token});
        return true;
    }

    bool Reset() override {
        if (!m_Device) return false;
        std::deque<QueuedBuffer> returned;
        {
            std::scoped_lock lock(m_Lock);
            returned.swap(m_Queue);
        }
        for (const QueuedBuffer& b : returned)
            if (m_Notify) m_Notify(m_User, AudioNotify::BufferDone, b.token);
        return true;
    }

    bool Close() override {
        if (!m_Device) return false;
        {
            std::scoped_lock lock(m_Lock);
            if (!m_Queue.empty()) return false; // still playing: reset first
        }
        // Waits for a running callback to end; none starts afterwards.
        SDL_CloseAudioDevice(m_Device);
        m_Device = 0;
        if (m_Notify) m_Notify(m_User, AudioNotify::Closed, 0);
        return true;
    }

    void SetVolume(uint32_t volume) override {
        std::scoped_lock lock(m_Lock);
        m_Volume = volume;
    }
    uint32_t GetVolume() const override {
        std::scoped_lock lock(m_Lock);
        return m_Volume;
    }

private:
    static void Pull(void* self, Uint8* stream, int length) {
        static_cast<AudioOutSDL*>(self)->Fill(stream, (uint32_t)length);
    }

    void Fill(uint8_t* stream, uint32_t length) {
        std::memset(stream, 0, length);
        std::vector<uint64_t> done;
        {
            std::scoped_lock lock(m_Lock);
            const int32_t left = (int32_t)(m_Volume & 0xFFFF);
            const int32_t right = (int32_t)(m_Volume >> 16);
            uint32_t written = 0;
            uint32_t channel = 0; // of the next sample; buffers hold whole frames
            while (written < length && !m_Queue.empty()) {
                QueuedBuffer& b = m_Queue.front();
                uint32_t n = std::min(length - written, b.bytes - b.offset) & ~1u;
                const int16_t* from = reinterpret_cast<const int16_t*>(b.data + b.offset);
                int16_t* to = reinterpret_cast<int16_t*>(stream + written);
                for (uint32_t i = 0; i < n / 2; ++i) {
                    int32_t scale = (channel & 1) ? right : left;
                    to[i] = (int16_t)((int32_t)from[i] * scale / 0xFFFF);
                    channel = (channel + 1) % m_Channels;
                }
                written += n;
                b.offset += n;
                if (b.offset + 1 >= b.bytes || n == 0) {
                    done.push_back(b.token);
                    m_Queue.pop_front();
                }
            }
        }
        // Outside the lock: a notification may queue the next buffer.
        for (uint64_t token : done)
            if (m_Notify) m_Notify(m_User, AudioNotify::BufferDone, token);
    }

    mutable std::mutex m_Lock; // guards the queue and the volume
    std::deque<QueuedBuffer> m_Queue;
    uint32_t m_Volume = 0xFFFFFFFF;
    uint32_t m_Channels = 2;
    AudioNotifyFn m_Notify = nullptr;
    void* m_User = nullptr;
    SDL_AudioDeviceID m_Device = 0;
};

std::unique_ptr<AudioOut> MakeSDL() {
    return std::make_unique<AudioOutSDL>();
}

std::mutex g_FactoryLock;
AudioOutFactory g_Factory = &MakeSDL;

} // namespace

std::unique_ptr<AudioOut> CreateAudioOut() {
    AudioOutFactory factory;
    {
        std::scoped_lock lock(g_FactoryLock);
        factory = g_Factory;
    }
    return factory();
}

void SetAudioOutFactory(AudioOutFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    g_Factory = factory ? factory : &MakeSDL;
}
