/*
 * Gives the tests plain views of the disk that do not go through the code under test, apart from
 * WriteLog, which hooks into it through SetFileWriteObserver. The log's storage is static, so only
 * one WriteLog may be alive at a time.
 */
#pragma once
// Helpers shared by the file-layer tests.
#include "RenderDevices/LowLevel2/Files.h"
#include "script/testing/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Takes a heap string from the code under test; null becomes "<null>".
inline std::string Take(char* text) {
    std::string result = text ? text : "<null>";
    free(text);
    return result;
}

// A missing file reads as an empty string, so a test that must tell the two apart needs PathExists
// too.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Internal(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Masks off the file type and keeps the permission and special bits. A missing file gives 0, since
// the struct starts zeroed.
inline mode_t ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    // Hidden names are listed too, so a leftover temporary shows up.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Records the (offset, length) of every data write while alive.
class WriteLog {
public:
    WriteLog() {
        Writes().clear();
        SetFileWriteObserver(&Record);
    }
    ~WriteLog() { SetFileWriteObserver(nullptr); }
    std::vector<std::pair<uint64_t, uint64_t>> Sorted() const {
        // Sorts a copy, so the record keeps its order of arrival.
        std::lock_guard<std::mutex> lock(Lock());
        auto writes = Writes();
        std::sort(writes.begin(), writes.end());
        return writes;
    }

private:
    static std::mutex& Lock() {
        // The observer is a plain function without a user pointer, so its lock and its list have
        // to be static.
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::pair<uint64_t, uint64_t>>& Writes() {
        static std::vector<std::pair<uint64_t, uint64_t>> writes;
        return writes;
    }
    static void Record(uint64_t offset, uint64_t length) {
        std::lock_guard<std::mutex> lock(Lock());
        Writes().push_back({offset, length});
    }
};

using Writes = std::vector<std::pair<uint64_t, uint64_t>>;
