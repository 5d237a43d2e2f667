#pragma once
// The assertion dialog that programmer errors raise. A caller keeps one enable flag per assertion
// site, builds the message with FormatAssertMsg and asks AssertDlg; on kAssertDisable it clears
// its flag so that the site never asks again during the run, on the other answers it goes on.
//
// With a display the question is a small window ("Kestrun Assert") with the file, line, condition
// and message and the buttons Debug, Disable and Skip; Enter chooses Debug, Escape and the close
// box do not end it. The window belongs to a helper program of ours (orvelAssert, beside the
// running executable) with its own X connection, so any thread may ask: the caller's thread waits
// for it. The environment variable KESTRUN_ASSERT_ANSWER ("debug",
// "skip" or "disable") answers without asking; the question then goes to the console only.
#include "script/ScriptApi.h"

enum AssertAnswer : int {
    kAssertFailed = -1, // the question could not be shown
    kAssertDebug = 2,
    kAssertSkip = 5,
    kAssertDisable = 11,
};

// A new heap text (free it with free, or hand it to AssertDlg) holding the formatted message;
// null when memory is short.
ORVEL_API char* FormatAssertMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Asks about a failed assertion: file, line and condition of the site and the message (a heap
// text from FormatAssertMsg, or null), which is freed in every case. Returns an AssertAnswer.
ORVEL_API int AssertDlg(const char* file, int line, const char* condition, char* message);
