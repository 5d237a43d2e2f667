/*
 * Fills one shared registry from the constructors of the definitions, then walks it for start-up
 * and shutdown. InitAll drops a definition whose hook refuses, so ExitAll no longer reaches it.
 */
#include "orvel/base/ClassDef.h"

#include <cstring>

namespace orvel {

// Never freed: definitions are static objects that may outlive any other static.
constinit std::vector<ClassDef*>* g_ClassRegistry = nullptr;

ClassDef::ClassDef(const char* groupName, const char* className, const char* titleText)
    : group(groupName), title(titleText), name(className) {
    if (!g_ClassRegistry) g_ClassRegistry = new std::vector<ClassDef*>();
    g_ClassRegistry->push_back(this);
}

Object* ClassDef::Create(TagList*) {
    return nullptr;
}

bool ClassDef::InGroup(const char* prefix) const {
    size_t n = std::strlen(prefix);
    if (!group || std::strncmp(group, prefix, n) != 0) return false;
    // Since the first n characters are equal, group[n] is readable. Prefix "a.b" accepts "a.b" and
    // "a.b.c" but not "a.bc".
    return group[n] == '.' || group[n] == 0;
}

void ClassDef::InitAll() {
    std::vector<ClassDef*>* registry = g_ClassRegistry;
    if (!registry) return;
    for (size_t i = 0; i < registry->size();) {
        ClassDef* definition = (*registry)[i];
        // Erasing moves the next definition into slot i, so i advances only when the current one
        // stays; a null hook counts as success.
        if (definition->initHook && !definition->initHook(definition))
            registry->erase(registry->begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void ClassDef::ExitAll() {
    std::vector<ClassDef*>* registry = g_ClassRegistry;
    if (!registry) return;
    for (size_t i = 0; i < registry->size(); ++i) {
        ClassDef* definition = (*registry)[i];
        if (definition->exitHook) definition->exitHook(definition);
    }
}

bool ClassDef::DefaultInit(ClassDef*) {
    return true;
}

void ClassDef::DefaultExit(ClassDef*) {}

} // namespace orvel
