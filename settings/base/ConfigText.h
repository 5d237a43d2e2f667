#pragma once
// The one reader of configuration text (the files of the configuration chain and the farm file):
// KEY=value lines, comments cleaned out with CleanConfigText, keys found anywhere in the text
// without regard to case, the first occurrence counting. The value is the rest of the key's line,
// untrimmed; a key directly followed by the line's end counts as absent, and so does a value too
// long for the key lookup's buffer (it is reported).
//
// Value helpers: switch values ("enabled", "true", "on" / "disabled", "false", "off", any case)
// change their target only when they say one of these; flag values are on for the first three
// and off for any other text; numbers use the C conversions (the process never sets a locale).
//
// Threads: a ConfigText belongs to one thread. Value texts live in a per-thread buffer until the
// next lookup of that thread.
#include <cstdint>
#include <string>
#include <vector>

class ConfigText {
public:
    // Reads the whole file in text mode; mapFirst expands path-map prefixes first. A missing,
    // unreadable or empty file gives no text.
    ConfigText(const char* fileName, bool mapFirst);
    ~ConfigText();
    ConfigText(const ConfigText&) = delete;
    ConfigText& operator=(const ConfigText&) = delete;

    bool HasText() const { return m_Text != nullptr; }
    // The comment-free text ("" without one).
    const char* Text() const { return m_Text ? m_Text : ""; }
    int64_t Length() const { return m_Length; }

    // The value of key (with its '=') with every double quote removed; null when absent.
    const char* Value(const char* key) const;
    // The value as written, double quotes kept; null when absent.
    const char* RawValue(const char* key) const;

private:
    char* m_Text = nullptr;
    int64_t m_Length = 0;
};

// Switch value: sets target for the on and off words and leaves it for any other text (or null).
// True when the text was one of the six words.
bool ReadSwitchValue(const char* value, bool& target);
// Flag value: true for "enabled", "true" and "on" (any case), false for anything else.
bool ReadFlagValue(const char* value);
// Integer conversion: leading blanks skipped, stops at the first character that cannot continue
// the number, 0 without a number; held within the 32-bit range.
int32_t ReadIntValue(const char* value);
// Decimal conversion with the same rules.
float ReadFloatValue(const char* value);

// The double-quoted texts of a value in order: from each double quote to the next one, the
// characters between them. A text of maxLength + 1 characters or more reads as empty; an opening
// quote without its closing one gives nothing.
std::vector<std::string> CollectQuotedTexts(const char* value, size_t maxLength);
