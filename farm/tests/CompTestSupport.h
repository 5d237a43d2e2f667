#pragma once
// Small pieces of comp fixtures shared by the comp and submission tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

// Sets a file's access and modification time to seconds since 1970.
inline void SetCompFileTime(const std::string& path, int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A Saver tool writing file (put into the quoted string as given: backslashes already doubled).
inline std::string CompSaverTool(const std::string& name, const std::string& file) {
    return "\t\t" + name +
           " = Saver {\n\t\t\tInputs = {\n\t\t\t\tClip = Input {\n\t\t\t\t\tValue = Clip {\n" +
           "\t\t\t\t\t\tFilename = \"" + file + "\",\n\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n";
}
