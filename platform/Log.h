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

// The debug console. On Linux the program's output already goes to its terminal (or wherever it
// was redirected): these only keep the flag that the preference pages show.
void OpenConsole();
void CloseConsole();
bool IsConsoleOpen();
