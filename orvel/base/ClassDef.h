#pragma once
// Class definitions and tag-list factories. A ClassDef registers a pluggable class (preference
// pages, importers) under a dotted group in g_ClassRegistry and creates its objects from a tag
// list; init hooks run once when the user interface is open, exit hooks at shutdown. A factory
// (NewView, NewButton, ...) is NewObject<T> with the class's own tags.
//
// Definitions are static objects of their class's file. Every program that links a library of
// definitions takes all of its objects (see orvel/base/CMakeLists.txt), or the linker would drop
// files that nothing else refers to. Registry and creation: main thread; no lock.
#include "orvel/base/TagList.h"

#include <vector>

namespace orvel {

class ClassDef;
using ClassInitHook = bool (*)(ClassDef* definition);
using ClassExitHook = void (*)(ClassDef* definition);

class ClassDef : public TagList {
public:
    // Registers the definition; the three texts are not copied.
    ClassDef(const char* group, const char* name, const char* title);

    // A new object configured by the list, with reference count 0; null for a plain ClassDef.
    virtual Object* Create(TagList* list);
    template <class... A> Object* CreateTags(const A&... args) {
        TagArgWords packed(args...);
        TagList view(packed.Words(), false);
        return Create(&view);
    }
    // The definition's own tags are its extra data, not attributes: it knows none.
    bool GetAttr(uint32_t, void*) override { return false; }
    // True when group starts with prefix followed by '.' or the end of the group.
    bool InGroup(const char* prefix) const;

    // Calls every init hook once; a definition whose hook answers false leaves the registry.
    static void InitAll();
    // Calls every exit hook.
    static void ExitAll();
    static bool DefaultInit(ClassDef* definition);
    static void DefaultExit(ClassDef* definition);

    const char* group;
    const char* title;
    const char* name;
    ClassInitHook initHook = nullptr;
    ClassExitHook exitHook = nullptr;
};

// The registry, in registration order: made by the first definition, kept to the end.
// A constant-initialised pointer, so definitions built before this library's own statics find it.
extern std::vector<ClassDef*>* g_ClassRegistry;

// The factory scheme: construct with the list (or default-construct), Setup, SetAttrs, count 0.
template <class T> T* CreateFromList(TagList* list) {
    T* object;
    if constexpr (std::is_constructible_v<T, TagList*>)
        object = new T(list);
    else
        object = new T();
    object->Setup(list);
    object->SetAttrs(list);
    return object;
}

template <class T, class... A> T* NewObject(const A&... args) {
    TagArgWords packed(args...);
    TagList view(packed.Words(), false);
    return CreateFromList<T>(&view);
}

template <class T> class ClassDefT : public ClassDef {
public:
    template <class... A>
    ClassDefT(const char* group, const char* name, const char* title, const A&... args)
        : ClassDef(group, name, title) {
        initHook = &ClassDef::DefaultInit;
        exitHook = &ClassDef::DefaultExit;
        TagArgWords packed(args...);
        TagList view(packed.Words(), false);
        Merge(&view, true);
    }
    Object* Create(TagList* list) override { return CreateFromList<T>(list); }
};

} // namespace orvel
