#pragma once
// orvel::ThumbFilter: the base of the clip filters that decide, for one version of one clip of a
// track, whether the version passes. It keeps the filter's expression (the text the menus built
// it from) and declares the match; the project holds at most one filter and the views, the
// player's controls and scripts ask it.
//
// Ownership: reference counted (orvel::Object). The constructor takes no reference: the creator
// takes the first one and hands it to the project.
//
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "platform/StrBuf.h"

#include <cstdint>

class RenderNode;
class Thumb_Item;

namespace orvel {

class ThumbFilter : public Object {
public:
    // Answers of Match.
    static constexpr int32_t kFails = 0;
    static constexpr int32_t kPasses = 1;
    static constexpr int32_t kUndecided = 2; // the item's render or metadata is not complete yet
    static constexpr int32_t kMissing = 3;   // the item's media is missing

    // A copy of the text; null gives an empty expression.
    explicit ThumbFilter(const char* text);
    ~ThumbFilter() override;

    // Whether the version `version` of the clip `clip` of the track passes; item is the version's
    // media item. A filter that needs the frame's metadata asks the item with Render (flag 8) and
    // then GetMetaData: a render answer of 1 gives kUndecided, 2 gives kMissing.
    virtual int32_t Match(RenderNode* track, Thumb_Item* item, int32_t clip, int32_t version) = 0;

    StrBuf expression;
};

} // namespace orvel
