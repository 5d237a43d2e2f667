// A chat file's bytes: read as XML or as the plain form, then wrapped for the cut view's cards at
// a few widths (a fixed width per character; wrapping must stay linear in the line's length).
#include "FuzzSupport.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectChat.h"

#include <string>
#include <vector>

namespace {
int FixedMeasure(const char*, int length) {
    return length * 8;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetChatTextMeasure(&FixedMeasure);
    ProjectChat chat;
    chat.Parse(reinterpret_cast<const char*>(data), int64_t(size));
    for (ChatLine& line : chat.lines)
        line.LocalDate();
    for (int32_t width : {0, 1, 40}) {
        std::vector<std::string> wrapped;
        chat.WrapLines(wrapped, width);
    }
    return 0;
}
