#pragma once
// TagList: a list of (tag, value) pairs, as objects of the toolkit describe what they want made.
// A tag's top four bits give the kind of its value: kind 1 a 32-bit value, kind 7 two values,
// kinds 9 to 15 no value, the others one 64-bit value (pointers, texts); tags 0 to 2 of kind 0
// carry a 32-bit value. A list given as variable arguments ends with tag 0.
#include <cstdarg>
#include <cstdint>
#include <vector>

namespace orvel {

class TagList {
public:
    TagList() = default;
    // Reads the pairs that follow firstTag (the run ends with tag 0).
    static TagList FromPairs(uint32_t firstTag, va_list args);

    void Set(uint32_t tag, uint64_t value, uint64_t second = 0);
    bool Has(uint32_t tag) const;
    // The value of the first entry of the tag, or the default when it is absent. 32-bit values
    // read back sign-extended.
    int64_t GetInt(uint32_t tag, int64_t defaultValue) const;
    bool GetBool(uint32_t tag, bool defaultValue) const;
    const char* GetString(uint32_t tag, const char* defaultValue) const;

private:
    struct Entry {
        uint32_t tag;
        uint64_t value;
        uint64_t second;
    };
    const Entry* Find(uint32_t tag) const;
    std::vector<Entry> m_Entries;
};

} // namespace orvel
