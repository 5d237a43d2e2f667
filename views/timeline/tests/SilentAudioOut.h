#pragma once
// A wave-out device that accepts every format and plays nothing, so that a sound loads with its
// rate and samples without an audio device; installed for the life of the object.
#include "platform/AudioOut.h"

class SilentAudioOut final : public AudioOut {
public:
    bool Open(const AudioFormat&, AudioNotifyFn notify, void* user) override {
        notify(user, AudioNotify::Opened, 0);
        this->notify = notify;
        this->user = user;
        return true;
    }
    bool Queue(const uint8_t*, uint32_t, uint64_t token) override {
        notify(user, AudioNotify::BufferDone, token);
        return true;
    }
    bool Reset() override { return true; }
    bool Close() override {
        notify(user, AudioNotify::Closed, 0);
        return true;
    }
    void SetVolume(uint32_t) override {}
    uint32_t GetVolume() const override { return 0; }

    AudioNotifyFn notify = nullptr;
    void* user = nullptr;
};

struct SilentAudioScope {
    SilentAudioScope() {
        SetAudioOutFactory([]() -> std::unique_ptr<AudioOut> { return std::make_unique<SilentAudioOut>(); });
    }
    ~SilentAudioScope() { SetAudioOutFactory(nullptr); }
};
