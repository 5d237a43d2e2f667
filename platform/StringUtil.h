#pragma once
// Functions on plain zero-terminated 8-bit strings: case-insensitive search with a small Latin-1
// folding, in-place cleaners for configuration values, names and identifiers, joining, digit
// scanning for frame numbers and the lookup of "KEY=" values in configuration text.
// None of them uses the user's locale.
#include <cstdint>

// Case folding of every case-insensitive comparison of the main program: A-Z become a-z and the
// Latin-1 capitals 0xC5, 0xC4 and 0xD6 become 0xE5, 0xE4 and 0xF6. No other byte changes. Names
// that the program compares ignoring case (comp and codec names, keys, placeholders) use
// EqualsNoCase and FindNoCase below, never a copy of their own nor the user's locale. Paths are
// not such names: Linux file names are case-sensitive, so two paths that differ only in case name
// two files; only the lookup of a missing path component (script/util) folds, ASCII only.
inline unsigned char FoldChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
    switch (c) {
    case 0xC5:
        return 0xE5;
    case 0xC4:
        return 0xE4;
    case 0xD6:
        return 0xF6;
    default:
        return c;
    }
}

// First (last) case-insensitive occurrence of search in text; null when either is empty or when
// there is none.
const char* FindNoCase(const char* text, const char* search);
inline char* FindNoCase(char* text, const char* search) {
    return const_cast<char*>(FindNoCase(static_cast<const char*>(text), search));
}
const char* FindLastNoCase(const char* text, const char* search);
inline char* FindLastNoCase(char* text, const char* search) {
    return const_cast<char*>(FindLastNoCase(static_cast<const char*>(text), search));
}

// Where the suffix starts when text ends with it (ignoring case); null when the suffix is empty,
// longer than the text, or does not match.
const char* EndsWithNoCase(const char* text, const char* suffix);

// True when both texts are equal ignoring case (two nulls are equal, a null and a text are not).
bool EqualsNoCase(const char* a, const char* b);

// Folds every byte in place with FoldChar; null is ignored.
void ToLowerFolded(char* text);

// All strings joined into one new block (free it with free); the list ends with a null pointer.
// Null when the joined length is 0.
char* ConcatStrings(const char* first, ...) __attribute__((sentinel));

// In-place cleaners.
void SpacesToUnderscores(char* text);   // ' ' -> '_'
void ToIdentifier(char* text);          // every byte but ASCII letters and digits -> '_'
void ToXmlName(char* text);             // a valid XML name: invalid bytes -> '_'
void RemoveQuotes(char* text);          // drops every '"'
void RemoveBlanksAndQuotes(char* text); // drops every ' ', '\t', '\r', '\n' and '"'
void TrimSpaces(char* text);            // leading and trailing ' ' (texts of 2+ characters)
void TrimSpacesThenQuotes(char* text);  // blanks first, then leading and trailing '"'
// The bare value of a quoted setting: drops the leading run of blanks, tabs, CR, LF and quotes
// and the trailing run of the same (texts of 2+ characters).
void TrimQuotesAndSpace(char* text);

// Digit scanning (ASCII digits only).
const char* FindFirstDigit(const char* text);
// From position backwards to start: the first digit of the digit run at or before position;
// null when no digit lies between start and position.
const char* FindDigitRunStart(const char* position, const char* start);
bool IsAllDigits(const char* begin, const char* end); // false for an empty range
// First position before end that holds a zero byte or one of a, b, c; end when there is none.
const char* FindFirstOf3(const char* begin, const char* end, char a, char b, char c);

// The value after key (which includes its '=', as in "PREFSFILE=") found anywhere in the text
// before end: up to the next LF or end (a CR stays). Null when the key is missing or the value is
// empty or does not fit the 2560-byte buffer. The result lives in a per-thread buffer that the
// next call of either function overwrites.
const char* FindKeyValue(const char* key, const char* text, const char* end);
// The same with every double quote removed from the value.
const char* FindKeyValueUnquoted(const char* key, const char* text, const char* end);
