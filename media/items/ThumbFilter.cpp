// The base of the clip filters.
#include "media/items/ThumbFilter.h"

namespace orvel {

ThumbFilter::ThumbFilter(const char* text) {
    expression.Set(text ? text : "");
}

ThumbFilter::~ThumbFilter() = default;

} // namespace orvel
