// The audio clip and its player against a fake wave-out device that records what is queued.
#include "engine/AudioClip.h"

#include "WavFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Holds a copy of the bytes, so a later refill of the player's buffer cannot change what a test
// inspects.
struct Queued {
    std::vector<uint8_t> bytes;
    uint64_t token;
};

// What the fake device saw; one fake at a time.
struct FakeState {
    uint32_t refuseAbove = 64;      // channel counts above this are refused
    bool holdNotifications = false; // Reset keeps the done notifications back (late ones)
    std::vector<AudioFormat> opened;
    std::vector<Queued> queued;
    std::vector<uint64_t> pending; // queued, not yet done
    std::vector<uint64_t> held;
    uint32_t volume = 0;
    AudioNotifyFn notify = nullptr;
    void* user = nullptr;
    int closes = 0;
};
FakeState* g_Fake = nullptr;

// Keeps no state of its own: the player owns the device object that the factory returns, so a test
// reaches what happened through g_Fake, which outlives the clip.
class FakeAudioOut final : public AudioOut {
public:
    bool Open(const AudioFormat& format, AudioNotifyFn notify, void* user) override {
        // A refused format leaves no trace in the opened list, so its size counts successful opens
        // only.
        if (format.channels > g_Fake->refuseAbove) return false;
        g_Fake->opened.push_back(format);
        g_Fake->notify = notify;
        g_Fake->user = user;
        notify(user, AudioNotify::Opened, 0);
        return true;
    }
    bool Queue(const uint8_t* data, uint32_t bytes, uint64_t token) override {
        g_Fake->queued.push_back({std::vector<uint8_t>(data, data + bytes), token});
        g_Fake->pending.push_back(token);
        return true;
    }
    bool Reset() override {
        // The tokens are moved out first because a done notification can make the player queue
        // again, which appends to pending while this loop runs.
        std::vector<uint64_t> returned;
        returned.swap(g_Fake->pending);
        for (uint64_t token : returned) {
            if (g_Fake->holdNotifications)
                g_Fake->held.push_back(token);
            else
                g_Fake->notify(g_Fake->user, AudioNotify::BufferDone, token);
        }
        return true;
    }
    bool Close() override {
        ++g_Fake->closes;
        g_Fake->notify(g_Fake->user, AudioNotify::Closed, 0);
        return true;
    }
    void SetVolume(uint32_t volume) override { g_Fake->volume = volume; }
    uint32_t GetVolume() const override { return g_Fake->volume; }
};

std::unique_ptr<AudioOut> MakeFake() {
    return std::make_unique<FakeAudioOut>();
}

// Plays the oldest queued buffer to its end.
void FinishOldest() {
    ASSERT_FALSE(g_Fake->pending.empty());
    uint64_t token = g_Fake->pending.front();
    // The token leaves the list before the notification, since the player may queue a refill from
    // inside the call and push onto the same vector.
    g_Fake->pending.erase(g_Fake->pending.begin());
    g_Fake->notify(g_Fake->user, AudioNotify::BufferDone, token);
}

// The index counts 16-bit samples, not frames: in a stereo buffer, channel 1 of frame 999 is at
// 999 * 2 + 1 = 1999.
int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t index) {
    int16_t value;
    std::memcpy(&value, bytes.data() + index * 2, 2);
    return value;
}

// Installs the fake before a test body makes its clip. The clip is a local of that body, so it
// closes its device before TearDown clears g_Fake.
class AudioClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Fake = &m_State;
        SetAudioOutFactory(&MakeFake);
    }
    void TearDown() override {
        SetAudioOutFactory(nullptr);
        g_Fake = nullptr;
    }
    FakeState m_State;
    TempFolder m_Folder;
};

// A recognisable sample for every frame and channel.
int16_t Ramp(int64_t frame, int channel) {
    // Steps by 8 per frame, which keeps up to eight channels apart, and wraps at 30000 to fit 16
    // bits. The pattern therefore repeats after 3750 frames: frame 40000 gives 320000 % 30000 =
    // 20000.
    return (int16_t)((frame * 8 + channel) % 30000);
}

} // namespace

// The size is frames times channels times 2 bytes, plus 512: 100 stereo frames need 912. Zero
// frames are accepted, while a negative count, zero channels or a product past the signed 64-bit
// range is refused.
TEST(AudioSampleBytesTest, RejectsSizesBeyondSixtyThreeBits) {
    int64_t bytes = 0;
    EXPECT_TRUE(AudioSampleBytes(100, 2, bytes));
    EXPECT_EQ(bytes, 100 * 4 + 512);
    EXPECT_TRUE(AudioSampleBytes(0, 1, bytes));
    EXPECT_EQ(bytes, 512);
    EXPECT_FALSE(AudioSampleBytes(INT64_MAX / 4, 6, bytes));
    EXPECT_FALSE(AudioSampleBytes((int64_t)1 << 62, 2, bytes));
    EXPECT_FALSE(AudioSampleBytes(-1, 2, bytes));
    EXPECT_FALSE(AudioSampleBytes(10, 0, bytes));
}

TEST_F(AudioClipTest, ShortStereoClipFillsOneBufferAndSilence) {
    std::string path = m_Folder / "short.wav";
    ASSERT_TRUE(WriteWav(path, 44100, 2, 1000, Ramp));
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    EXPECT_EQ(clip.GetRate(), 44100u);
    EXPECT_EQ(clip.GetChannels(), 2u);
    EXPECT_EQ(clip.GetBits(), 16u);
    EXPECT_EQ(clip.GetLength(), 1000u);
    ASSERT_EQ(m_State.opened.size(), 1u);
    EXPECT_EQ(m_State.opened[0].channelMask, 0x3u);
    // 44100 frames * 2 channels * 2 bytes * 5 seconds.
    EXPECT_EQ(clip.GetPlayer()->GetBufferSize(), 882000u); // five seconds

    clip.Play();
    EXPECT_TRUE(clip.IsPlaying());
    ASSERT_EQ(m_State.queued.size(), 1u); // buffer 1 has nothing left to play
    const std::vector<uint8_t>& b = m_State.queued[0].bytes;
    // The buffer goes out at full size although the clip fills only 4000 bytes of it. Its 2000
    // samples end at index 1999, and the rest up to the last index, 440999, must be zero.
    ASSERT_EQ(b.size(), 882000u);
    EXPECT_EQ(SampleAt(b, 0), Ramp(0, 0));
    EXPECT_EQ(SampleAt(b, 1999), Ramp(999, 1));
    EXPECT_EQ(SampleAt(b, 2000), 0);
    EXPECT_EQ(SampleAt(b, 440999), 0);

    FinishOldest(); // the data ends: nothing more is queued, the flag stays set
    EXPECT_EQ(m_State.queued.size(), 1u);
    EXPECT_TRUE(clip.IsPlaying());
    clip.Stop();
    EXPECT_FALSE(clip.IsPlaying());
}

TEST_F(AudioClipTest, LongClipRefillsEachBufferInTurn) {
    std::string path = m_Folder / "long.wav";
    const int rate = 8000;
    ASSERT_TRUE(WriteWav(path, rate, 1, rate * 12, Ramp)); // 12 s: buffers of 5 s, 5 s, 2 s
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    // 8000 frames * 2 bytes * 5 seconds, so one buffer holds 40000 mono frames.
    ASSERT_EQ(clip.GetPlayer()->GetBufferSize(), 80000u);
    clip.Play();
    ASSERT_EQ(m_State.queued.size(), 2u);
    // The token's lowest bit tells which of the two buffers was queued.
    EXPECT_EQ(m_State.queued[0].token & 1, 0u);
    EXPECT_EQ(m_State.queued[1].token & 1, 1u);
    EXPECT_EQ(SampleAt(m_State.queued[1].bytes, 0), Ramp(40000, 0));

    FinishOldest(); // buffer 0 refilled with the third stretch, then silence
    ASSERT_EQ(m_State.queued.size(), 3u);
    EXPECT_EQ(m_State.queued[2].token & 1, 0u);
    EXPECT_EQ(SampleAt(m_State.queued[2].bytes, 0), Ramp(80000, 0));
    // The last two seconds are frames 80000 to 95999, which fill samples 0 to 15999 of the
    // refilled buffer.
    EXPECT_EQ(SampleAt(m_State.queued[2].bytes, 15999), Ramp(95999, 0));
    EXPECT_EQ(SampleAt(m_State.queued[2].bytes, 16000), 0);
    // Finishing the two buffers still pending finds no data left, so the count stays at three.
    FinishOldest();
    FinishOldest();
    EXPECT_EQ(m_State.queued.size(), 3u);

    // A playing seek restarts from the frame; a stopped clip's Play restarts from that frame.
    clip.Seek(rate * 11);
    // The playing flag is still set although the data ran out, so this seek queues at once. One
    // second is left from there and fits in one buffer, hence one more entry and not two.
    ASSERT_EQ(m_State.queued.size(), 4u);
    EXPECT_EQ(SampleAt(m_State.queued[3].bytes, 0), Ramp(rate * 11, 0));
    clip.Play();
    ASSERT_EQ(m_State.queued.size(), 5u);
    EXPECT_EQ(SampleAt(m_State.queued[4].bytes, 0), Ramp(rate * 11, 0));
    EXPECT_GE(clip.GetPlayFrame(), (uint64_t)rate * 11);
}

TEST_F(AudioClipTest, LateNotificationAfterResetRefillsNothing) {
    std::string path = m_Folder / "late.wav";
    // Twenty seconds make four buffers' worth, so data is left to refill with, and a wrong refill
    // would show up as an extra queued entry.
    ASSERT_TRUE(WriteWav(path, 8000, 1, 8000 * 20, Ramp));
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    clip.Play();
    ASSERT_EQ(m_State.queued.size(), 2u);
    m_State.holdNotifications = true;
    clip.Seek(8000); // resets (notifications held back) and queues both buffers again
    ASSERT_EQ(m_State.queued.size(), 4u);
    // These are the two tokens from before the seek. They name the same two buffers that are
    // playing again, so the player has to tell an old token from a current one.
    ASSERT_EQ(m_State.held.size(), 2u);
    for (uint64_t token : m_State.held) // they arrive only now, while the new buffers play
        m_State.notify(m_State.user, AudioNotify::BufferDone, token);
    EXPECT_EQ(m_State.queued.size(), 4u);
    m_State.holdNotifications = false;
    FinishOldest(); // a current notification still refills
    EXPECT_EQ(m_State.queued.size(), 5u);
    // After the seek the two buffers cover frames 8000 to 87999, so the next refill starts at
    // 88000. Had a late token been taken for a current one, the position would be further on.
    EXPECT_EQ(SampleAt(m_State.queued[4].bytes, 0), Ramp(8000 + 80000, 0));
}

TEST_F(AudioClipTest, SixChannelsMixDownWhenTheDeviceRefuses) {
    std::string path = m_Folder / "six.wav";
    // Channels lie 100 apart and frames 1 apart, so the mixed values show which channels went in.
    auto sample = [](int64_t frame, int channel) { return (int16_t)(100 * (channel + 1) + frame); };
    ASSERT_TRUE(WriteWav(path, 48000, 6, 10, sample));
    // Must be set before Load, which is where the device is opened.
    m_State.refuseAbove = 2;
    testing::internal::CaptureStdout();
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: Cant open waveOut device for 6 channels. Attemping 2 channel mix-down.\n"),
              std::string::npos);
    ASSERT_EQ(m_State.opened.size(), 1u);
    EXPECT_EQ(m_State.opened[0].channels, 2u);
    EXPECT_EQ(m_State.opened[0].channelMask, 0x3u);
    WaveOutPlayer* player = clip.GetPlayer();
    // The buffer and play length follow the two channels of the mix, 4 bytes per frame, while the
    // clip goes on reporting the file's six.
    EXPECT_EQ(player->GetBufferSize(), 48000u * 2 * 2 * 5);
    EXPECT_EQ(player->GetPlayLength(), 10 * 4);
    EXPECT_EQ(clip.GetChannels(), 6u);

    clip.Play();
    ASSERT_EQ(m_State.queued.size(), 1u);
    const std::vector<uint8_t>& b = m_State.queued[0].bytes;
    for (int f = 0; f < 10; ++f) {
        int s0 = 100 + f, s1 = 200 + f, s2 = 300 + f, s3 = 400 + f, s4 = 500 + f, s5 = 600 + f;
        // Left mixes channels 0, 2, 3 and 4, right mixes 1, 2, 3 and 5, both in integer division
        // by 4. Frame 0 gives 1300 / 4 = 325 and 1500 / 4 = 375.
        EXPECT_EQ(SampleAt(b, 2 * f), (s0 + s2 + s3 + s4) / 4) << f;
        EXPECT_EQ(SampleAt(b, 2 * f + 1), (s1 + s2 + s3 + s5) / 4) << f;
    }
    // Ten mixed frames are 20 samples, so index 20 is the first of the silence.
    EXPECT_EQ(SampleAt(b, 20), 0);

    // The render's raw reads still reach the last frame of the unmixed samples.
    clip.SetReadPosition(9.0 / 48000);
    uint8_t* block = nullptr;
    // One unmixed frame: six channels of 2 bytes.
    uint32_t size = 12;
    ASSERT_TRUE(clip.ReadBlock(&block, &size));
    // Copied because the block is given back before the comparison.
    std::vector<uint8_t> last(block, block + 12);
    clip.ReleaseBlock();
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(SampleAt(last, c), sample(9, c));
}

TEST_F(AudioClipTest, ReadPositionRoundsToWholeFramesAndReadsOutsideAreZero) {
    std::string path = m_Folder / "read.wav";
    ASSERT_TRUE(WriteWav(path, 48000, 6, 100, Ramp));
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    clip.SetReadPosition(0.0001); // 57.6 bytes: 57, rounded down to a multiple of 12
    EXPECT_EQ(clip.GetReadPosition(), 48);

    uint8_t bytes[8];
    // Starts 4 bytes before the samples: the first half of the result must be zeros and the second
    // half the first 4 sample bytes.
    clip.GetPlayer()->ReadBytes(-4, bytes, 8);
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(clip.GetSamples());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::memcmp(bytes + 4, samples, 4), 0);

    clip.SetReadPosition(0);
    uint8_t* block = nullptr;
    uint32_t size = 16;
    ASSERT_TRUE(clip.ReadBlock(&block, &size));
    EXPECT_EQ(std::memcmp(block, samples, 16), 0);
    clip.ReleaseBlock();
    // Reading advances by the 16 bytes asked for, which is no multiple of the 12-byte frame; the
    // rounding belongs to SetReadPosition alone.
    EXPECT_EQ(clip.GetReadPosition(), 16);
    // Byte 1188 of 1200, so a read of 24 bytes gets 12 real ones and 12 zeros.
    clip.SetReadPosition(99.0 / 48000); // the last frame, then beyond the end
    size = 24;
    ASSERT_TRUE(clip.ReadBlock(&block, &size));
    EXPECT_EQ(std::memcmp(block, samples + 99 * 12, 12), 0);
    EXPECT_EQ(std::vector<uint8_t>(block + 12, block + 24), std::vector<uint8_t>(12, 0));
    clip.ReleaseBlock();
}

TEST_F(AudioClipTest, VolumeAndTimeConversions) {
    std::string path = m_Folder / "vol.wav";
    ASSERT_TRUE(WriteWav(path, 48000, 2, 10, Ramp));
    AudioClip clip(nullptr);
    ASSERT_TRUE(clip.Load(path.c_str()));
    clip.SetVolume(0.5f);
    // Half of 255 is 127.5, cut down to 127 or 0x7F, and that level stands in all four bytes of
    // the volume.
    EXPECT_EQ(m_State.volume, 0x7F7F7F7Fu);
    clip.SetVolume(1.0f);
    EXPECT_EQ(m_State.volume, 0xFFFFFFFFu);
    clip.SetVolume(0.0f);
    EXPECT_EQ(m_State.volume, 0u);
    EXPECT_EQ(clip.SecondsToFrames(0.5f), 24000u);
    // One unit of time at 24 per second is 48000 / 24 = 2000 frames.
    EXPECT_EQ(clip.TimeToFrames(1.0f, 24.0f), 2000u);
    EXPECT_FLOAT_EQ(clip.FramesToSeconds(12000), 0.25f);
}

TEST_F(AudioClipTest, MissingOrOtherFilesGiveNoClip) {
    std::string other = m_Folder / "notes.txt";
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before Load reads it.
    std::ofstream(other) << "text";
    AudioClip clip(nullptr);
    EXPECT_FALSE(clip.Load((m_Folder / "missing.wav").c_str()));
    EXPECT_FALSE(clip.Load(other.c_str()));
    EXPECT_TRUE(m_State.opened.empty());
}

// Overwrites four bytes of a good file's header per case. Load still succeeds, but the clip has no
// samples, reads as zeros and never opens or feeds the device. The rates 7999 and 192001 sit just
// outside the accepted range.
TEST_F(AudioClipTest, DamagedHeaderPlaysNothing) {
    struct {
        const char* name;
        size_t offset; // of a 32-bit field in the canonical 44-byte header
        uint32_t value;
    } cases[] = {
        {"nochannels.wav", 22, 0},          // channel count (16 bits) and the rate's low half
        {"hugeformat.wav", 20, 0xFFFFFFFF}, // format tag and channels
        {"norate.wav", 24, 0},              // sample rate
        {"nofmt.wav", 12, 0x5A5A5A5A},      // the fmt chunk's id
        {"rate1.wav", 24, 1},               // rates the output cannot play
        {"rate128.wav", 24, 128},
        {"rate7999.wav", 24, 7999},
        {"rate192001.wav", 24, 192001},
    };
    for (const auto& c : cases) {
        std::string path = m_Folder / c.name;
        ASSERT_TRUE(WriteWav(path, 8000, 2, 100, Ramp));
        // Opening for both input and output keeps the rest of the file; output alone would
        // truncate it.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((std::streamoff)c.offset);
        file.write(reinterpret_cast<const char*>(&c.value), 4);
        file.close();

        testing::internal::CaptureStdout();
        {
            // The inner scope destroys the clip before the captured output is read, so messages
            // from its destruction are included.
            AudioClip clip(nullptr);
            EXPECT_TRUE(clip.Load(path.c_str())) << c.name; // a clip, but a silent one
            EXPECT_EQ(clip.GetSamples(), nullptr) << c.name;
            clip.Play();
            uint8_t* block = nullptr;
            uint32_t size = 8;
            EXPECT_TRUE(clip.ReadBlock(&block, &size));
            EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0));
            clip.ReleaseBlock();
        }
        std::string out = testing::internal::GetCapturedStdout();
        // A rate that can be read but not played gets its own message. A rate of zero counts as an
        // unreadable file, like the other damaged fields.
        if (c.offset == 24 && c.value != 0)
            EXPECT_NE(out.find(" Hz is outside the 8000 to 192000 Hz that audio output plays."),
                      std::string::npos)
                << c.name;
        else
            EXPECT_NE(out.find("ERROR: Not able to open input file "), std::string::npos) << c.name;
        EXPECT_TRUE(m_State.queued.empty()) << c.name;
        EXPECT_TRUE(m_State.opened.empty()) << c.name; // the device was never asked
    }
}

TEST_F(AudioClipTest, ClosingWaitsForTheDeviceAndPrintsItsNotifications) {
    std::string path = m_Folder / "close.wav";
    ASSERT_TRUE(WriteWav(path, 8000, 2, 100, Ramp));
    testing::internal::CaptureStdout();
    {
        AudioClip clip(nullptr);
        ASSERT_TRUE(clip.Load(path.c_str()));
        // Leaves a buffer pending, so the clip is destroyed in the middle of playing.
        clip.Play();
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Sample Rate : 8000\nFrames      : 100\nChannels    : 2\nFormat      : 0x00010002\n"),
              std::string::npos);
    // These two lines answer the Opened and Closed notifications that the fake sends from inside
    // Open and Close.
    EXPECT_NE(out.find("WOM_OPEN\n"), std::string::npos);
    EXPECT_NE(out.find("WOM_CLOSE\n"), std::string::npos);
    EXPECT_EQ(m_State.closes, 1);
}
