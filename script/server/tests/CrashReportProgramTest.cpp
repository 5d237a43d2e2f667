// "orvelScript -c": the argument count, and a report without a display that names the files and
// asks nothing.
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Runs the program without a display; its exit code, its standard error in errors.
int CrashReportProgramRun(const std::vector<std::string>& arguments, std::string* errors) {
    // The pointer from getenv may not outlive a change to the environment, so the value is copied
    // before unsetenv.
    const char* display = std::getenv("DISPLAY");
    std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    char path[] = "/tmp/crash-report-program-XXXXXX";
    int file = mkstemp(path);
    // The program inherits descriptor 2, so this process's own standard error points at the file
    // during the run; the duplicate brings it back afterwards.
    int saved = dup(2);
    dup2(file, 2);
    int code = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &code;
    std::vector<std::string> argv = {ProgramPath("orvelScript")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnProcess(argv, options);
    dup2(saved, 2);
    close(saved);
    close(file);
    // Opening by path reads from offset 0, while the inherited descriptor's offset stands after
    // the text written.
    std::ifstream in(path);
    *errors = std::string(std::istreambuf_iterator<char>(in), {});
    unlink(path);
    if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
    return code;
}

} // namespace

TEST(CrashReportProgram, ArgumentsAndNoDisplay) {
    std::string errors;
    // Seven arguments plus the program name give argc 8, not the 9 that "-c" needs, so main prints
    // the usage and returns 2.
    EXPECT_EQ(CrashReportProgramRun({"-c", "Pallex", "/d.dmp", "/l.log", "x64", "1.0", "m"}, &errors), 2);
    EXPECT_NE(errors.find("orvelScript -c program dump log processor version module address"),
              std::string::npos)
        << errors;
    // With the address argc is 9; no display means no report window, hence 1 and both paths on
    // standard error.
    EXPECT_EQ(
        CrashReportProgramRun({"-c", "Pallex", "/s/d.dmp", "/s/l.log", "x64", "1.0", "m", "0x1"}, &errors),
        1);
    EXPECT_NE(errors.find("/s/d.dmp"), std::string::npos) << errors;
    EXPECT_NE(errors.find("/s/l.log"), std::string::npos) << errors;
}
