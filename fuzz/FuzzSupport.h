#pragma once
// What the harnesses share: the input as text, and as a file for the readers that take a path.
// Every harness is deterministic and leaves nothing behind: its files live in one temporary folder
// of the process, rewritten for each input and removed at exit.
#include "script/testing/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// libFuzzer's entry point, which the regression driver (RegressionDriver.cpp) also calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

inline std::string FuzzText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input written whole to the file `name` of the process's temporary folder; its native path.
inline std::string FuzzInputFile(const char* name, const uint8_t* data, size_t size) {
    static TempFolder folder;
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}
