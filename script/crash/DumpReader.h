#pragma once
// Reads a crash dump (DumpFormat.h) for the tests and for developers reading reports. Every
// length is checked against the bytes present; a damaged dump gives false and a reason.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DumpThreadInfo {
    uint32_t flags = 0; // DumpFormat::ThreadFlags
    uint32_t tid = 0;
    uint32_t state = 0;
    std::string name;
    uint64_t ip = 0, sp = 0;
    uint32_t registerLayout = 0;
    std::vector<uint64_t> registers;
    uint64_t stackAddress = 0;
    std::vector<uint8_t> stack;
    std::vector<uint64_t> frames;
    std::string symbols; // one line per unwound frame
    std::string note;
};

struct DumpMemoryRange {
    uint64_t address = 0;
    std::vector<uint8_t> bytes;
};

struct DumpInfo {
    uint32_t version = 0;
    uint32_t pid = 0, dumpType = 0;
    uint64_t time = 0;
    std::string programPath, versionText, processor;
    std::string sysname, nodename, release, systemVersion, machine;
    bool hasSignal = false;
    int32_t signal = 0, code = 0;
    uint64_t faultAddress = 0;
    uint32_t crashingTid = 0;
    std::string terminateText;
    std::vector<DumpThreadInfo> threads;
    std::string maps;
    std::vector<DumpMemoryRange> dataSegments, memory;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> userStreams;
    bool complete = false; // the end section was present
};

// Parses the bytes of a dump. Unknown section types are skipped.
ORVEL_API bool ReadDump(const uint8_t* bytes, size_t length, DumpInfo* dump, std::string* error);
ORVEL_API bool ReadDumpFile(const std::string& path, DumpInfo* dump, std::string* error);
