#pragma once
// The main program's log: LogPrintf writes to standard output, serialised across threads, and
// colours warnings (level 1, dark yellow), errors (level 2, bright red) and diagnostics (level 4,
// bright blue) when standard output is a terminal. It adds nothing to the text: callers write
// their own "WARNING: " / "ERROR: " prefix and line break.
//
// Levels: 0 information, 1 warning, 2 error or failed operation, 4 diagnostic traces.
#include <cstdarg>
#include <cstdint>

// Returns the number of characters of the formatted text (colour codes not counted), negative
// when printing failed. Safe from any thread and from static constructors.
int LogPrintf(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int LogVPrintf(uint32_t level, const char* format, va_list args);

// An error the user must see (a failed save, an unreadable settings file, a command-line action
// that failed): "ERROR: <text>\n" in the log and on standard error (once when both are the same
// file), and the text without prefix handed to the error sink, which shows it in the program's
// message dialog while a window is open. Without a sink the last few texts are kept and handed
// to the next sink installed. Any thread; the sink is called on the reporting thread.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
using ErrorReportSink = void (*)(const char* text);
// Installs (null: removes) the sink; the kept texts go to a new sink at once, in order.
void SetErrorReportSink(ErrorReportSink sink);

// The debug console. On Linux the program's output already goes to its terminal (or wherever it
// was redirected): these only keep the flag that the preference pages show.
void OpenConsole();
void CloseConsole();
bool IsConsoleOpen();
