/*
 * Collects functions that list members on their default and, on request, calls each of them and
 * merges the names into one sorted list.
 */
#include "script/util/DefaultMembers.h"

#include <algorithm>

namespace {
// Made on first use: the registering libraries run their initialisers in any order.
std::vector<DefaultMembersList>& DefaultMembersTables() {
    static std::vector<DefaultMembersList> lists;
    return lists;
}
} // namespace

void RegisterDefaultMembers(DefaultMembersList list) {
    // A null function is skipped, and so is one already held, so registering twice does not list
    // its members twice.
    if (list && std::find(DefaultMembersTables().begin(), DefaultMembersTables().end(), list) ==
                    DefaultMembersTables().end())
        DefaultMembersTables().push_back(list);
}

std::vector<std::string> RegisteredMembersOnDefault() {
    std::vector<std::string> names;
    for (DefaultMembersList list : DefaultMembersTables()) {
        std::vector<std::string> some = list();
        names.insert(names.end(), some.begin(), some.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}
