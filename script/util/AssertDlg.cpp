/*
 * Turns a failed assertion into an answer. AssertDlg takes it from the environment first, then,
 * when DISPLAY is set, from the helper program through AskHelper, and otherwise reports
 * kAssertFailed. Whatever the source, the outcome is logged and the message freed, so the caller
 * must not use the message afterwards.
 */
#include "script/util/AssertDlg.h"

#include "script/core/ScriptLog.h"
#include "script/util/Spawn.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The answer that the environment gives, 0 when it gives none.
int AnswerFromEnvironment() {
    // The words match in any letter case, the digits are the values of AssertAnswer. Other text
    // counts as no answer, so the question is then asked as usual.
    const char* answer = std::getenv("KESTRUN_ASSERT_ANSWER");
    if (!answer || !*answer) return 0;
    if (strcasecmp(answer, "debug") == 0 || std::strcmp(answer, "2") == 0) return kAssertDebug;
    if (strcasecmp(answer, "skip") == 0 || std::strcmp(answer, "5") == 0) return kAssertSkip;
    if (strcasecmp(answer, "disable") == 0 || std::strcmp(answer, "11") == 0) return kAssertDisable;
    return 0;
}

const char* AnswerName(int answer) {
    switch (answer) {
    case kAssertDebug:
        return "Debug";
    case kAssertSkip:
        return "Skip";
    case kAssertDisable:
        return "Disable";
    default:
        return "not shown";
    }
}

// Blocks until the helper ends and reads the answer from its exit status.
int AskHelper(const char* file, int line, const char* condition, const char* message) {
    std::string helper = ProgramPath("orvelAssert");
    if (helper.empty()) return kAssertFailed;
    int exitCode = -1;
    SpawnOptions options;
    options.wait = true;
    options.inheritStdio = false;
    options.exitCode = &exitCode;
    // Each text travels as one argument of its own, even when empty, because the helper insists on
    // exactly four.
    if (SpawnProcess({helper, file, std::to_string(unsigned(line)), condition, message}, options) < 0)
        return kAssertFailed;
    // Only the three known answers pass. The helper's status 1 and the initial -1 both turn into
    // kAssertFailed.
    if (exitCode == kAssertDebug || exitCode == kAssertSkip || exitCode == kAssertDisable) return exitCode;
    return kAssertFailed;
}

} // namespace

char* FormatAssertMsg(const char* format, ...) {
    if (!format) return nullptr;
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up its argument list, so the length is measured on a copy and the
    // original is left for the real formatting.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = length >= 0 ? static_cast<char*>(std::malloc(size_t(length) + 1)) : nullptr;
    if (text) std::vsnprintf(text, size_t(length) + 1, format, args);
    va_end(args);
    return text;
}

int AssertDlg(const char* file, int line, const char* condition, char* message) {
    const char* fileText = file ? file : "";
    const char* conditionText = condition ? condition : "";
    const char* messageText = message ? message : "";

    int answer = AnswerFromEnvironment();
    if (answer == 0) {
        const char* display = std::getenv("DISPLAY");
        answer = display && *display ? AskHelper(fileText, line, conditionText, messageText) : kAssertFailed;
    }
    // The message goes in as an argument and not as the format, so percent signs in it are printed
    // as they are.
    ScriptLog(SCRIPTLOG_WARNING, "ASSERT: %s(%u): %s: %s [%s]\n", fileText, unsigned(line), conditionText,
              messageText, AnswerName(answer));
    // Comes after the log call because messageText may point into this block.
    std::free(message);
    return answer;
}
