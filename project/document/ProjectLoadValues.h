#pragma once
// The values a project file hands to the loader's generated Lua text. The file comes from outside
// (projects lie in shared folders), so no value is pasted as it stands: each kind has one rule that
// says what it may hold and how it is written into the text. A value that fails its rule counts
// as missing, and the loader says so once with "WARNING: project file: bad value for <name>".
//
// Threads: any; no state.
#include <optional>
#include <string>

// The warning for a value that failed its rule (name: the attribute or element).
void WarnBadProjectValue(const char* name);

// A text the script takes as a string: a Lua string literal that reads back byte for byte.
std::string ProjectTextLiteral(const std::string& text);
// A file path that the writer stored with every backslash doubled: each pair of backslashes made
// one again, then a Lua string literal.
std::string ProjectPathLiteral(const std::string& text);
// The path with each pair of backslashes made one (a lone backslash stays).
std::string UndoubleBackslashes(const std::string& text);

// A number in plain decimal form: an optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent; at most 40 characters and finite. Pasted as written.
bool IsProjectNumber(const std::string& text);
// The number rule, with the warning for a value that fails it.
std::optional<std::string> ProjectNumber(const char* name, const std::optional<std::string>& value);
// A width or height: a text holding "%" is cut there and, when the rest is a number, written as
// the negative of its magnitude ("50%" gives "-50"); otherwise the number rule.
std::optional<std::string> ProjectSizeValue(const char* name, const std::optional<std::string>& value);

// The stereo mode as call arguments: one or more double-quoted Lua literals separated by commas.
// Each is read and quoted again, joined by ", "; nullopt (no warning) when the text is not such a
// list.
std::optional<std::string> ProjectStereoArgs(const std::string& text);

// A value for a comment line: every control byte removed.
std::string ProjectCommentText(const std::string& text);
// Whether a value may stand in the info block comment: not when it holds "]]" or a line break
// (either could end the comment) or "[[" (Lua 5.1 refuses it nested in a long comment).
bool IsProjectInfoValue(const std::string& text);
