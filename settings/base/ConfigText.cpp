/*
 * Loads one configuration file, strips its comments once and answers key lookups from the cleaned
 * text. The constructor takes over the buffer that ReadTextFile fills and the destructor frees it.
 * The free helpers turn a looked-up value into a switch, a number or a list of quoted texts, and
 * they accept the null of a failed lookup.
 */
#include "settings/base/ConfigText.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"

#include <climits>
#include <cstdlib>
#include <cstring>

ConfigText::ConfigText(const char* fileName, bool mapFirst) {
    // free accepts null, so one branch serves a null name, a failed read and an empty file;
    // m_Length stays 0.
    if (!fileName || ReadTextFile(fileName, &m_Text, mapFirst) <= 0 || !m_Text) {
        free(m_Text);
        m_Text = nullptr;
        return;
    }
    // Taken after cleaning, because the lookups use it as the end of the text.
    m_Length = CleanConfigText(&m_Text);
}

ConfigText::~ConfigText() {
    free(m_Text);
}

const char* ConfigText::Value(const char* key) const {
    return m_Text ? FindKeyValueUnquoted(key, m_Text, m_Text + m_Length) : nullptr;
}

const char* ConfigText::RawValue(const char* key) const {
    return m_Text ? FindKeyValue(key, m_Text, m_Text + m_Length) : nullptr;
}

namespace {

bool IsOnWord(const char* value) {
    return AsciiEqual(value, "enabled") || AsciiEqual(value, "true") || AsciiEqual(value, "on");
}

bool IsOffWord(const char* value) {
    return AsciiEqual(value, "disabled") || AsciiEqual(value, "false") || AsciiEqual(value, "off");
}

} // namespace

bool ReadSwitchValue(const char* value, bool& target) {
    if (!value) return false;
    if (IsOnWord(value)) {
        target = true;
        return true;
    }
    if (IsOffWord(value)) {
        target = false;
        return true;
    }
    return false;
}

bool ReadFlagValue(const char* value) {
    return value && IsOnWord(value);
}

int32_t ReadIntValue(const char* value) {
    if (!value) return 0;
    // strtoll saturates at the ends of its own range, so 3000000000 parses whole and is then held
    // at 2147483647.
    long long number = strtoll(value, nullptr, 10);
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return int32_t(number);
}

float ReadFloatValue(const char* value) {
    return value ? strtof(value, nullptr) : 0.0f;
}

std::vector<std::string> CollectQuotedTexts(const char* value, size_t maxLength) {
    std::vector<std::string> texts;
    if (!value) return texts;
    for (const char* open = strchr(value, '"'); open; open = strchr(open, '"')) {
        const char* close = strchr(open + 1, '"');
        if (!close) break;
        const size_t length = size_t(close - open - 1);
        // An overlong text still takes its place in the list, so the texts after it keep their
        // index.
        texts.emplace_back(length > maxLength ? std::string() : std::string(open + 1, length));
        open = close + 1;
    }
    return texts;
}
