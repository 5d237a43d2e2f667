#include "orvel/base/TagList.h"

namespace orvel {

namespace {
enum class ValueKind { Int32, Pair, None, Int64 };

ValueKind KindOf(uint32_t tag) {
    uint32_t kind = tag >> 28;
    if (kind == 0) return tag <= 2 ? ValueKind::Int32 : ValueKind::Int64;
    if (kind == 1) return ValueKind::Int32;
    if (kind == 7) return ValueKind::Pair;
    if (kind >= 9) return ValueKind::None;
    return ValueKind::Int64;
}
} // namespace

TagList TagList::FromPairs(uint32_t firstTag, va_list args) {
    TagList list;
    for (uint32_t tag = firstTag; tag != 0; tag = va_arg(args, uint32_t)) {
        switch (KindOf(tag)) {
        case ValueKind::Int32:
            list.Set(tag, (uint64_t)(int64_t)va_arg(args, int32_t));
            break;
        case ValueKind::Pair: {
            uint64_t first = va_arg(args, uint64_t);
            uint64_t second = va_arg(args, uint64_t);
            list.Set(tag, first, second);
            break;
        }
        case ValueKind::None:
            list.Set(tag, 0);
            break;
        case ValueKind::Int64:
            list.Set(tag, va_arg(args, uint64_t));
            break;
        }
    }
    return list;
}

void TagList::Set(uint32_t tag, uint64_t value, uint64_t second) {
    m_Entries.push_back({tag, value, second});
}

const TagList::Entry* TagList::Find(uint32_t tag) const {
    for (const Entry& e : m_Entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool TagList::Has(uint32_t tag) const {
    return Find(tag) != nullptr;
}

int64_t TagList::GetInt(uint32_t tag, int64_t defaultValue) const {
    const Entry* e = Find(tag);
    return e ? (int64_t)e->value : defaultValue;
}

bool TagList::GetBool(uint32_t tag, bool defaultValue) const {
    const Entry* e = Find(tag);
    return e ? e->value != 0 : defaultValue;
}

const char* TagList::GetString(uint32_t tag, const char* defaultValue) const {
    const Entry* e = Find(tag);
    return e ? reinterpret_cast<const char*>(e->value) : defaultValue;
}

} // namespace orvel
