/*
 * Parses a proxy line into a format record and finds the record of a level. ReadProxyFormatLine
 * cuts out the fields, converts the sizes and appends only once the type has matched, so a refused
 * line leaves the list unchanged. A repeated level is added again rather than replaced, which is
 * why FindProxyFormat walks backwards.
 */
#include "settings/base/ProxyFormats.h"

#include "script/core/AsciiCase.h"
#include "settings/base/ConfigText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxProxyFieldLength = 255;

// A field through its 256-byte buffer: a longer one reads as empty.
std::string Field(const char* begin, const char* end) {
    const size_t length = size_t(end - begin);
    return length > kMaxProxyFieldLength ? std::string() : std::string(begin, length);
}

} // namespace

bool ReadProxyFormatLine(int number, const char* value, std::vector<ProxyFormat>& list) {
    if (number < 1 || number > 4 || !value) return false;
    const char* first = strchr(value, ',');
    const char* second = first ? strchr(first + 1, ',') : nullptr;
    if (!second) return false;
    const std::string width = Field(value, first);
    const std::string height = Field(first + 1, second);
    const char* typeStart = second + 1;
    const char* third = strchr(typeStart, ',');
    const std::string type = Field(typeStart, third ? third : typeStart + strlen(typeStart));
    ProxyFormat format{number + 1, 0, 0, 0, 0};
    if (third) format.quality = ReadIntValue(Field(third + 1, third + 1 + strlen(third + 1)).c_str());
    // For "50%,0,jpg" the conversion stops at the percent sign and both sizes become -50; the
    // height field is not used.
    if (width.find('%') != std::string::npos) {
        // INT32_MIN has no negative: held one above it.
        format.width = format.height = -std::max(ReadIntValue(width.c_str()), -INT32_MAX);
    } else {
        format.width = ReadIntValue(width.c_str());
        format.height = ReadIntValue(height.c_str());
    }
    if (AsciiEqual(type, "tif"))
        format.imageType = kProxyTiff;
    else if (AsciiEqual(type, "jpg"))
        format.imageType = kProxyJpeg;
    else
        return false;
    list.push_back(format);
    return true;
}

// The result points into the vector, so it must not be kept across a later append.
const ProxyFormat* FindProxyFormat(const std::vector<ProxyFormat>& list, int32_t level) {
    for (auto each = list.rbegin(); each != list.rend(); ++each)
        if (each->level == level) return &*each;
    return nullptr;
}
