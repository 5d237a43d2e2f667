#pragma once
// The farm file: names the render-farm manager that the farm client connects to. It uses the
// syntax of the configuration chain but is not part of it: ReadFarmConfig reads it once, without
// path mapping, when the program runs as farm manager. "farm_config.cfg" is looked for in the
// current (program) folder, then in the farm folder; the older name "farm_config.txt" is still
// read, with a warning.
//
// Threads: ReadFarmConfig and SetFarmFolder run on the main thread before the farm client thread
// starts; the getters may be called from any thread.
#include <cstdint>
#include <string>

constexpr int32_t kDefaultFarmServerPort = 23345;

// Reads "SERVERIP=host:port" (key case-sensitive) into the farm server values; the busy cursor is
// shown meanwhile. A missing file is reported and leaves the values as they were.
void ReadFarmConfig();

// At most 49 characters; empty until the farm file sets it.
std::string GetFarmServerHost();
// 23345 until the farm file sets it.
int32_t GetFarmServerPort();
// The folder of "PLXFARMPATH=" ("farm\" until set); SetFarmFolder appends a backslash unless the
// text is empty or ends in a separator.
std::string GetFarmFolder();
void SetFarmFolder(const char* folder);
// Back to the values of process start (for tests).
void ResetFarmConfig();
