#pragma once
// A stand-in for the movie server in the export tests: it makes the writers of every non-AVI
// movie, records each call by movie with the calling thread, and can hold a call until the test
// releases it. Installed for its lifetime; it must outlive every thread that may still call a
// writer it made.
#include "media/movies/MovieServerWriter.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FakeMovieServer {
public:
    struct Call {
        std::string text;
        std::thread::id thread;
    };

    FakeMovieServer() {
        SetMovieServerWriterFactoryForTest([this] { return std::make_unique<Writer>(this); });
    }
    ~FakeMovieServer() {
        SetMovieServerWriterFactoryForTest(nullptr);
        ReleaseAll();
    }

    // What the writer of a movie was told, in order ("Open", "SetCodec avc1 0.95 25", ...).
    std::vector<std::string> Calls(const std::string& movie) {
        std::scoped_lock lock(m_Lock);
        std::vector<std::string> texts;
        for (const Call& call : m_Calls[movie])
            texts.push_back(call.text);
        return texts;
    }
    std::vector<Call> CallsWithThreads(const std::string& movie) {
        std::scoped_lock lock(m_Lock);
        return m_Calls[movie];
    }

    // The next call of the movie's writer whose text starts with `call` waits until released.
    void HoldIn(const std::string& movie, const std::string& call) {
        std::scoped_lock lock(m_Lock);
        m_Gates[{movie, call}] = Gate();
    }
    // Whether a call of the movie (starting with `call`, when given) waits at its gate, and on
    // which thread.
    bool IsHeld(const std::string& movie, std::thread::id* thread = nullptr, const std::string& call = "") {
        std::scoped_lock lock(m_Lock);
        for (const auto& [key, gate] : m_Gates)
            if (key.first == movie && (call.empty() || key.second == call) && gate.waiting) {
                if (thread) *thread = gate.thread;
                return true;
            }
        return false;
    }
    // Releases the movie's gates (only the one of `call`, when given).
    void Release(const std::string& movie, const std::string& call = "") {
        std::scoped_lock lock(m_Lock);
        for (auto& [key, gate] : m_Gates)
            if (key.first == movie && (call.empty() || key.second == call)) gate.released = true;
        m_Changed.notify_all();
    }
    void ReleaseAll() {
        std::scoped_lock lock(m_Lock);
        for (auto& gate : m_Gates)
            gate.second.released = true;
        m_Changed.notify_all();
    }

    bool opens = true;          // what Open answers
    bool framesAccepted = true; // what SaveFrame answers
    std::string throwIn;        // a call that throws (a broken codec)

private:
    struct Gate {
        bool waiting = false;
        bool released = false;
        std::thread::id thread;
    };

    class Writer : public MovieServerWriter {
    public:
        explicit Writer(FakeMovieServer* server) : m_Server(server) {}
        bool Open(const char* fileName) override {
            m_Movie = fileName;
            return m_Server->Enter(m_Movie, "Open") && m_Server->opens;
        }
        void SetCodec(const char* codec, float quality, int32_t keyFrameRate) override {
            char text[200];
            std::snprintf(text, sizeof text, "SetCodec %s %g %d", codec ? codec : "(none)", quality,
                          keyFrameRate);
            m_Server->Enter(m_Movie, text);
        }
        void SetAudioFormat(int32_t bits, int32_t channels, int32_t rate) override {
            m_Server->Enter(m_Movie, "SetAudioFormat " + std::to_string(bits) + " " +
                                         std::to_string(channels) + " " + std::to_string(rate));
        }
        void SaveHeader(int32_t width, int32_t height, double frameRate) override {
            char text[200];
            std::snprintf(text, sizeof text, "SaveHeader %d %d %g", width, height, frameRate);
            m_Server->Enter(m_Movie, text);
        }
        bool SaveFrame(const ImageInfo& frame) override {
            m_Server->Enter(m_Movie,
                            "SaveFrame " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
            return m_Server->framesAccepted;
        }
        void SaveAudio(const void*, int32_t count) override {
            m_Server->Enter(m_Movie, "SaveAudio " + std::to_string(count));
        }
        void FinishAudio() override { m_Server->Enter(m_Movie, "FinishAudio"); }
        void Finish() override { m_Server->Enter(m_Movie, "Finish"); }

    private:
        FakeMovieServer* m_Server;
        std::string m_Movie;
    };

    bool Enter(const std::string& movie, const std::string& text) {
        std::unique_lock lock(m_Lock);
        m_Calls[movie].push_back({text, std::this_thread::get_id()});
        for (auto& [key, gate] : m_Gates) {
            if (key.first != movie || gate.released || text.rfind(key.second, 0) != 0) continue;
            gate.waiting = true;
            gate.thread = std::this_thread::get_id();
            m_Changed.wait(lock, [&gate = gate] { return gate.released; });
            gate.waiting = false;
            break;
        }
        if (!throwIn.empty() && text.rfind(throwIn, 0) == 0) throw std::runtime_error("codec broke");
        return true;
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::map<std::string, std::vector<Call>> m_Calls;
    std::map<std::pair<std::string, std::string>, Gate> m_Gates; // by movie and call
};
