#pragma once
// AudioClip: the audio of a clip or an audio comment, owned by the 2D engine's clip list. It
// decodes a whole wave file and plays it through its own WaveOutPlayer; the movie render reads
// the same samples block by block through ReadBlock.
//
// Threads: the main thread (and the render, for the block reads).
#include "engine/WaveOutPlayer.h"

#include <cstdint>
#include <memory>
#include <string>

class Engine2D;

class AudioClip {
public:
    explicit AudioClip(Engine2D* engine);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // True when the file exists and is a wave file; the player then decodes it. A file that
    // cannot be decoded still makes a usable clip that plays nothing (an error line says why).
    bool Load(const char* fileName);

    // Stops, then plays from the player's start frame.
    void Play();
    void Seek(uint64_t frame);
    void Stop();
    bool IsPlaying() const;
    uint64_t GetPlayFrame() const;
    // volume 0..1.
    void SetVolume(float volume);
    void Update();

    uint64_t SecondsToFrames(float seconds) const;
    uint64_t TimeToFrames(float numerator, float denominator) const;
    float FramesToSeconds(uint64_t frames) const;

    uint32_t GetRate() const;
    uint32_t GetChannels() const;
    uint32_t GetBits() const;
    uint64_t GetLength() const;
    const int16_t* GetSamples() const;

    // The next ReadBlock starts at this time, rounded down to a whole sample frame.
    void SetReadPosition(double seconds);
    int64_t GetReadPosition() const { return m_ReadPosition; }
    // Hands out a new zeroed block of *size bytes filled from the read position, which then
    // advances by *size. The block stays the clip's until ReleaseBlock, which the caller calls
    // before reading the next.
    bool ReadBlock(uint8_t** block, uint32_t* size);
    void ReleaseBlock();

    const char* GetFileName() const { return m_FileName.c_str(); }
    Engine2D* GetEngine() const { return m_Engine; }
    WaveOutPlayer* GetPlayer() const { return m_Player.get(); }

private:
    std::unique_ptr<WaveOutPlayer> m_Player;
    std::string m_FileName;
    std::unique_ptr<uint8_t[]> m_ReadBlock;
    uint32_t m_ReadBlockSize = 0;
    int64_t m_ReadPosition = 0;
    Engine2D* m_Engine;
};
