#pragma once
// Command lines in the Windows form that the program's texts use: blanks separate arguments,
// double quotes group, and backslashes escape a following quote. Commands are always run from the
// split argument vector, never through a shell.
#include "script/ScriptApi.h"

#include <string>
#include <vector>

// Splits a command line into arguments:
// - blanks and tabs outside quotes separate arguments; a quoted empty text ("") is an argument;
// - a double quote starts or ends a quoted part; inside one, two quotes in a row give one quote;
// - 2n backslashes before a quote give n backslashes (the quote then groups), 2n+1 give n
//   backslashes and a literal quote; backslashes anywhere else are literal.
// Null or blank text gives no arguments.
ORVEL_API std::vector<std::string> SplitCommandLine(const char* text);

// Quotes one argument so that SplitCommandLine of the quoted arguments, joined by blanks, gives
// the arguments back. Arguments without blanks, tabs, newlines or quotes stay as they are.
ORVEL_API std::string QuoteCommandLineArg(const std::string& arg);
