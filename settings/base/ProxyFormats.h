#pragma once
// Proxy output formats, defined by "PROXY1=" to "PROXY4=" configuration lines: the size and image
// type of the proxies of one level. The application keeps the list; users look a level up from
// its end, so the last definition of a level wins.
#include <cstdint>
#include <vector>

enum ProxyImageType : int32_t {
    kProxyJpeg = 1,
    kProxyTiff = 2,
};

struct ProxyFormat {
    int32_t level;     // 2..5 for "PROXY1=".."PROXY4="
    int32_t width;     // pixels, or minus a percentage of the source size
    int32_t height;    // pixels, or minus the same percentage
    int32_t imageType; // ProxyImageType
    int32_t quality;   // the optional fourth field, 0 when absent
};

// A "PROXY<number>=" value (unquoted), number 1..4: "width,height,type[,quality]", a width
// holding "%" giving minus that percentage for both sizes; type "jpg" or "tif" (case ignored).
// Appends the format to list; false (nothing appended) for a number out of range, fewer than two
// commas or another type.
bool ReadProxyFormatLine(int number, const char* value, std::vector<ProxyFormat>& list);

// The definition of that level in the list, searched from the last (the later of two wins); null
// when none.
const ProxyFormat* FindProxyFormat(const std::vector<ProxyFormat>& list, int32_t level);
