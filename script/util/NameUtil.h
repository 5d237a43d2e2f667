#pragma once
// Name helpers shared by the program and the utility library: identifiers made from free text,
// the reserved-name test, and a natural-order comparison of names. None of them uses the user's
// locale: case folds ASCII letters only, and letters and digits are classified by a fixed
// C.UTF-8 locale.
#include "script/ScriptApi.h"

#include <cwchar>

// True when both texts are equal byte for byte (two null texts are equal).
ORVEL_API bool CompareName(const char* a, const char* b);

// Writes the identifier form of a UTF-8 text: every letter and underscore, and every digit once
// something has been kept; everything else (and invalid UTF-8) is dropped. The output is never
// longer than the input, so a buffer of the input's size plus its terminator suffices. A null
// input writes the empty text.
ORVEL_API void StripName(char* output, const char* input);

// False when the text is a reserved word of the script language (or "render"), ignoring ASCII
// case; every other text, the empty one included, is valid.
ORVEL_API bool IsValidName(const char* text);

// Case-insensitive (ASCII) comparison in which runs of digits that follow an equal character
// compare as numbers: "shot9" < "shot10", "a01" == "a1". Negative, zero or positive.
ORVEL_API int stricoll_smart(const char* a, const char* b);
ORVEL_API int wcsicoll_smart(const wchar_t* a, const wchar_t* b);
