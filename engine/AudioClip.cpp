/*
 * Puts one wave file behind a clip interface: playback calls are forwarded to the owned player,
 * and times are converted to frames with the player's rate. Block reads use a separate byte
 * position kept in the clip, set by SetReadPosition and moved on by each ReadBlock. Load comes
 * first, since rate, length and samples come from the player.
 */
#include "engine/AudioClip.h"

#include "media/formats/ImageTypes.h"
#include "script/util/NativePath.h"

#include <cmath>
#include <cstring>

AudioClip::AudioClip(Engine2D* engine) : m_Player(std::make_unique<WaveOutPlayer>()), m_Engine(engine) {}

AudioClip::~AudioClip() {
    if (m_Player) m_Player->Stop();
    m_Player.reset();
}

bool AudioClip::Load(const char* fileName) {
    // The name is stored before any check, so GetFileName also answers it after a failed Load.
    m_FileName = fileName ? fileName : "";
    std::string resolved;
    if (!fileName || !ResolveExistingPath(fileName, resolved) || AudioTypeFromName(fileName) != 2)
        return false;
    m_Player->Open(fileName);
    return m_Player->IsReady();
}

void AudioClip::Play() {
    m_Player->Stop();
    m_Player->Play(m_Player->GetStartFrame());
}

void AudioClip::Seek(uint64_t frame) {
    m_Player->Seek(frame);
}

void AudioClip::Stop() {
    m_Player->Stop();
}

bool AudioClip::IsPlaying() const {
    return m_Player->IsPlaying();
}

uint64_t AudioClip::GetPlayFrame() const {
    return m_Player->GetPlayFrame();
}

void AudioClip::SetVolume(float volume) {
    // Maps 0..1 to 0..255, rounding down and clamping: 0.5 gives 127.5 and so 127, and 1.5 gives
    // 255.
    float v = std::floor(volume * 255.0f);
    m_Player->SetVolume(v <= 0.0f ? 0u : v >= 255.0f ? 255u : (uint32_t)v);
}

void AudioClip::Update() {
    m_Player->Update();
}

uint64_t AudioClip::SecondsToFrames(float seconds) const {
    return (uint64_t)std::floor((double)GetRate() * seconds);
}

uint64_t AudioClip::TimeToFrames(float numerator, float denominator) const {
    // Rounds down to a whole frame: 1/24 second at 44100 is 1837.5 and gives 1837.
    return (uint64_t)std::floor((double)GetRate() * (numerator / denominator));
}

float AudioClip::FramesToSeconds(uint64_t frames) const {
    uint32_t rate = GetRate();
    return rate ? (float)frames / (float)rate : 0.0f;
}

uint32_t AudioClip::GetRate() const {
    return m_Player ? m_Player->GetRate() : 0;
}
uint32_t AudioClip::GetChannels() const {
    return m_Player ? m_Player->GetChannels() : 0;
}
uint32_t AudioClip::GetBits() const {
    return m_Player ? m_Player->GetBits() : 0;
}
uint64_t AudioClip::GetLength() const {
    return m_Player ? m_Player->GetLength() : 0;
}
const int16_t* AudioClip::GetSamples() const {
    return m_Player ? m_Player->GetSamples() : nullptr;
}

void AudioClip::SetReadPosition(double seconds) {
    int64_t frameBytes = (int64_t)GetChannels() * (GetBits() / 8);
    int64_t position = (int64_t)(seconds * GetRate() * GetChannels() * (GetBits() / 8));
    // With 16-bit stereo at 44100 a frame is 4 bytes, so 0.0001 s gives byte 17 and is cut to 16.
    // The test on frameBytes avoids a modulo by zero when there is no format.
    m_ReadPosition = frameBytes > 0 ? position - position % frameBytes : position;
}

bool AudioClip::ReadBlock(uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    ReleaseBlock();
    uint32_t n = *size;
    // At least one byte is allocated, so a request of size 0 still hands out a non-null block.
    m_ReadBlock.reset(new uint8_t[n ? n : 1]());
    m_ReadBlockSize = n;
    m_Player->ReadBytes(m_ReadPosition, m_ReadBlock.get(), n);
    // Advances by the requested size, whatever ReadBytes could fill.
    m_ReadPosition += n;
    *block = m_ReadBlock.get();
    return true;
}

// Ends the life of the pointer ReadBlock handed out; ReadBlock also calls this first, so a new
// read invalidates the previous block.
void AudioClip::ReleaseBlock() {
    m_ReadBlock.reset();
    m_ReadBlockSize = 0;
}
