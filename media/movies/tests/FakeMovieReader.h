#pragma once
// Fake movie readers for the video thread tests, installed for every movie type through the
// reader factory's test hook. Each call is recorded with the reader's movie name (the file name
// without its folder) and the calling thread; calls named in the gate block while it is closed;
// probes answer as the script says for the reader's type.
#include "media/movies/MovieReaders.h"
#include "media/movies/VideoFormat.h"
#include "media/movies/VideoSource.h"
#include "script/testing/WaitFor.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct FakeMovieScript {
    struct Call {
        std::string text; // "<movie> <operation>[ <number>]"
        std::thread::id thread;
    };

    // Probe answers by reader type (1 movie server, 2 AVI, 3 RED).
    int32_t answers[4] = {0, 0, 1, 0};
    bool holdsPicture = true; // IsFree answers false

    void Record(const std::string& text) {
        std::scoped_lock lock(m_Lock);
        m_Calls.push_back({text, std::this_thread::get_id()});
    }
    std::vector<Call> Calls() {
        std::scoped_lock lock(m_Lock);
        return m_Calls;
    }
    int Count(const std::string& text) {
        std::scoped_lock lock(m_Lock);
        return int(std::count_if(m_Calls.begin(), m_Calls.end(),
                                 [&](const Call& call) { return call.text == text; }));
    }
    bool WaitCount(const std::string& text, int count) {
        return WaitFor([&] { return Count(text) >= count; });
    }

    // Calls whose text is in the gate block until the gate opens.
    void Close(std::set<std::string> calls) {
        {
            std::scoped_lock lock(m_Lock);
            m_Gated = std::move(calls);
        }
        m_Changed.notify_all(); // calls no longer named go on
    }
    void Open() {
        {
            std::scoped_lock lock(m_Lock);
            m_Gated.clear();
        }
        m_Changed.notify_all();
    }
    int Blocked() {
        std::scoped_lock lock(m_Lock);
        return m_Blocked;
    }
    void Pass(const std::string& text) {
        Record(text);
        std::unique_lock lock(m_Lock);
        if (!m_Gated.count(text)) return;
        ++m_Blocked;
        m_Changed.wait(lock, [&] { return !m_Gated.count(text); });
        --m_Blocked;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Call> m_Calls;
    std::set<std::string> m_Gated;
    int m_Blocked = 0;
};

inline std::string MovieName(const char* path) {
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

class FakeMovieReader : public VideoFormat {
public:
    FakeMovieReader(std::shared_ptr<FakeMovieScript> script, int32_t type)
        : m_Script(std::move(script)), m_Type(type) {
        width = 64;
        height = 48;
        frameCount = 100;
        frameRate = 25.0f;
        bitsPerChannel = 8;
        bytesPerPixel = 4;
    }
    ~FakeMovieReader() override { m_Script->Record(m_Name + " delete"); }

    int32_t IsThisFormat(const char* path) override {
        m_Name = MovieName(path);
        m_Script->Pass(m_Name + " probe " + std::to_string(m_Type));
        return m_Script->answers[m_Type];
    }
    bool Open(const char* path) override {
        m_Name = MovieName(path);
        m_Script->Pass(m_Name + " open");
        return true;
    }
    bool SetFrame(int32_t frame) override {
        const bool needed = frame != currentFrame || m_Dropped;
        currentFrame = frame;
        m_Dropped = false;
        return needed;
    }
    bool DecodeCurrent() override {
        m_Script->Pass(m_Name + " decode " + std::to_string(currentFrame));
        return true;
    }
    void SetDecodeScale(int32_t scale) override {
        decodeScale = scale;
        m_Script->Record(m_Name + " scale " + std::to_string(scale));
    }
    void FreeBuffers() override {
        m_Dropped = true;
        m_Script->Record(m_Name + " free");
    }
    void Close() override {
        m_Dropped = true;
        m_Script->Record(m_Name + " close");
    }
    bool IsFree() override { return !m_Script->holdsPicture; }

private:
    std::shared_ptr<FakeMovieScript> m_Script;
    const int32_t m_Type;
    std::string m_Name;
    bool m_Dropped = true;
};

// Installs fake readers for every type for the life of the object. makeGate names a type whose
// reader's making records "make <type>" and passes the script's gate.
class FakeMovieReaders {
public:
    FakeMovieReaders() : script(std::make_shared<FakeMovieScript>()) {
        auto shared = script;
        SetMovieReaderFactoryForTest([shared](int32_t type) -> VideoFormat* {
            if (type < 1 || type > 3) return nullptr;
            shared->Pass("make " + std::to_string(type));
            return new FakeMovieReader(shared, type);
        });
    }
    ~FakeMovieReaders() { SetMovieReaderFactoryForTest(nullptr); }
    std::shared_ptr<FakeMovieScript> script;
};

// Time limits for tests: waits that end in seconds, not minutes, and threads that look for a stop
// often.
inline void SetTestVideoTimeLimits(double releaseSeconds, double probeSeconds, int32_t stopMs = 2000) {
    VideoTimeLimits limits;
    limits.releaseSeconds = releaseSeconds;
    limits.probeSeconds = probeSeconds;
    limits.wakeMs = 50;
    limits.stopMs = stopMs;
    SetVideoTimeLimits(limits);
}
