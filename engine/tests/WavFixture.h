#pragma once
// Test helpers: wave files written with libsndfile into a temporary folder.
#include <cstdint>
#include <functional>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string File(const char* name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// Writes a 16-bit PCM wave file; sample(frame, channel) gives each sample.
bool WriteWav(const std::string& path, int rate, int channels, int64_t frames,
              const std::function<int16_t(int64_t, int)>& sample);
