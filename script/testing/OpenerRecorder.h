#pragma once
// A stand-in for the desktop opener in tests: a shell script that writes each argument it gets
// on its own line followed by "--", so that a test sees how the program split what it handed
// over. The record appears whole (written aside, then renamed) once the script has run.
#include "script/testing/WaitFor.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Writes the stand-in into folder and returns its path.
inline std::string WriteOpenerRecorder(const std::string& folder) {
    const std::string stub = folder + "/opener";
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \"" << folder
                        << "/args.tmp\"\nmv \"" << folder << "/args.tmp\" \"" << folder << "/args\"\n";
    chmod(stub.c_str(), 0755);
    return stub;
}

// Waits for the stand-in's record in folder, takes it away and returns it; "<none>" when the
// stand-in did not run within limit (a short one where the test expects no run).
inline std::string TakeOpenerRecord(const std::string& folder,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const std::string path = folder + "/args";
    if (!WaitFor([&] { return std::filesystem::exists(path); }, limit)) return "<none>";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::filesystem::remove(path);
    return text.str();
}
