/*
 * Turns an array of categorised arguments into the flat word list that tag lists read. The packer
 * walks from tag to tag: the kind of each tag decides how many arguments follow and how they are
 * converted, and the tag is written together with its values only after all of them have passed.
 * An argument that does not fit therefore shortens the list but never leaves half an item in it,
 * and the end word is written on every path.
 */
#include "orvel/base/TagArgs.h"

#include "orvel/base/TagList.h"
#include "platform/Log.h"

#include <cassert>
#include <cstring>

namespace orvel {

namespace {

// The shape of the value a tag takes: Block uses up two arguments, Nothing none, the others one.
enum class Want { Nothing, Int32, Double, Pointer, Wide, Block, Id };

Want WantOf(uint32_t tag) {
    switch (TagKindOf(tag)) {
    case KindControl:
        if (tag == TagIgnore || tag == TagSkip) return Want::Int32;
        // The value may be an array address, which the 32-bit path would cut, so these two control
        // words need the wide form.
        if (tag == TagMore || tag == TagIgnoreWide) return Want::Wide;
        return Want::Nothing;
    case KindInt:
        return Want::Int32;
    case KindDouble:
        return Want::Double;
    case KindString:
    case KindObject:
    case KindList:
    case KindPointer:
        return Want::Pointer;
    case KindBlock:
        return Want::Block;
    case KindId:
        return Want::Id;
    default:
        return Want::Nothing;
    }
}

// A literal 0 arrives as Int and nullptr as Null. A typed null pointer is neither: it has category
// Pointer and passes through the last branch of PointerOf.
bool IsZero(const TagArg& arg) {
    return arg.category == TagArg::Null || (arg.category == TagArg::Int && arg.i == 0);
}

// The pointer an argument stands for, or false when it is no pointer.
bool PointerOf(const TagArg& arg, uint64_t& word) {
    if (IsZero(arg)) {
        word = 0;
        return true;
    }
    if (arg.category != TagArg::Pointer) return false;
    word = reinterpret_cast<uint64_t>(arg.p);
    return true;
}

bool IntOf(const TagArg& arg, int64_t& value) {
    if (arg.category != TagArg::Int) return false;
    value = arg.i;
    return true;
}

} // namespace

size_t PackTagArgs(const TagArg* args, size_t count, uint64_t* words, uint32_t* trailingTag) {
    size_t out = 0, at = 0;
    if (trailingTag) *trailingTag = 0;
    while (at < count) {
        const TagArg& tagArg = args[at];
        int64_t tagValue = 0;
        if (!IntOf(tagArg, tagValue)) {
            assert(!"a tag argument that is no integer");
            LogPrintf(2, "ERROR: tag list argument %zu is no tag; the list ends before it\n", at);
            break;
        }
        // Cutting to 32 bits undoes sign extension: a tag with bit 31 set that comes from a signed
        // type, 0xFFFFFFFF80000001, becomes 0x80000001 again.
        uint32_t tag = static_cast<uint32_t>(tagValue);
        if (tag == TagEnd) break;
        Want want = WantOf(tag);
        size_t needed = want == Want::Nothing ? 0 : want == Want::Block ? 2 : 1;
        // With three arguments (tag, 5, tag) the second tag stands at 2 and needs one value: 2 + 1
        // >= 3, so it is missing. A tag that needs nothing never gets in here.
        if (at + needed >= count) {
            if (trailingTag && needed) {
                *trailingTag = tag;
                break;
            }
            if (needed) {
                assert(!"a tag without its value");
                LogPrintf(2, "ERROR: tag 0x%08X has no value; the list ends before it\n", tag);
                break;
            }
        }
        const TagArg* values = args + at + 1;
        uint64_t value[2] = {0, 0};
        bool ok = true;
        switch (want) {
        case Want::Nothing:
            break;
        case Want::Int32: {
            int64_t number = 0;
            ok = IntOf(values[0], number);
            // Both -1 and 0xFFFFFFFF end up as a word of 64 one bits.
            value[0] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(number)));
            break;
        }
        case Want::Double: {
            double number = 0;
            if (values[0].category == TagArg::Float)
                number = values[0].d;
            else if (values[0].category == TagArg::Int)
                number = static_cast<double>(values[0].i);
            else
                ok = false;
            std::memcpy(&value[0], &number, sizeof number);
            break;
        }
        case Want::Pointer:
            ok = PointerOf(values[0], value[0]);
            break;
        case Want::Wide:
            if (values[0].category == TagArg::Int)
                value[0] = static_cast<uint64_t>(values[0].i);
            else
                ok = PointerOf(values[0], value[0]);
            break;
        case Want::Block: {
            int64_t size = 0;
            ok = PointerOf(values[0], value[0]) && IntOf(values[1], size);
            value[1] = static_cast<uint32_t>(size);
            break;
        }
        // The word must be an identifier handle, so a plain text pointer is refused here.
        case Want::Id:
            if (values[0].category == TagArg::Id)
                value[0] = reinterpret_cast<uint64_t>(values[0].p);
            else
                ok = IsZero(values[0]); // 0 or nullptr: the empty identifier
            break;
        }
        // Nothing of this item is in words yet, so leaving the loop drops the tag along with its
        // values.
        if (!ok) {
            assert(!"a tag value of the wrong kind");
            LogPrintf(2, "ERROR: tag 0x%08X has a value of the wrong kind; the list ends before it\n", tag);
            break;
        }
        words[out++] = tag;
        for (size_t i = 0; i < needed; ++i)
            words[out++] = value[i];
        at += 1 + needed;
    }
    words[out] = TagEnd;
    return out;
}

} // namespace orvel
