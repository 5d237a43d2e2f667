#pragma once
// orvel::Object: the base of every script-visible object of the program (views, widgets, tag
// lists, class definitions, format readers, projects). On top of ScriptObject it carries an
// atomic intrusive reference count, the project the object belongs to, configuration through
// tag lists (SetAttrs applies one, GetAttr reads one attribute back) and the control-surface
// operations that the hub link drives.
//
// Ownership: a new object has count 0. Whoever keeps a pointer calls IncRef, and DecRef when it
// lets go; the DecRef that takes the count from 1 to 0 deletes the object. A DecRef at 0 only
// makes the count negative. The project pointer is not a counted reference.
//
// Threads: IncRef and DecRef on any thread; everything else on the main thread (tag lists carry
// their own lock). Hook functions run on the sender's thread.
#include "script/core/ScriptObject.h"

#include <atomic>
#include <cstdint>
#include <vector>

class PlxProject;
class StrBuf;

namespace orvel {

class TagList;
class Object;

// The toolkit's callback record. It travels by address as the value of a pointer tag, and the
// receiver copies the whole record. A hook with a null target or function is never called.
using HookFunc = intptr_t (*)(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                              TagList* tags);
struct Hook {
    void* target = nullptr;
    HookFunc func = nullptr;
    int32_t id = 0;
    void* data = nullptr;
};
using HookList = std::vector<Hook>;

class Object : public ScriptObject {
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() override;

    void IncRef() override;
    void DecRef() override;
    ScriptInfo* GetScriptInfo() const override { return scriptInfo; }
    void SetScriptInfo(ScriptInfo* info) override { scriptInfo = info; }

    // Called once by the factories right after construction, before the first SetAttrs, with
    // the creation list.
    virtual void Setup(TagList* creation);
    // Applies the tags the class knows, passes the list on to the base class and returns true.
    // The list may point into the caller's memory: what a class keeps, it copies.
    virtual bool SetAttrs(TagList* tags);
    // Writes the attribute in its kind's layout (int32 for kind 1, one byte for booleans, the
    // value word otherwise) and returns true; an unknown tag leaves out untouched.
    virtual bool GetAttr(uint32_t tag, void* out);
    // Stores the project when force is set or none is stored yet.
    virtual void SetProject(PlxProject* newProject, bool force);

    // The control-surface interface (control: the hub's 32-bit control id). Each answers true
    // when the object handled the control; the base handles none.
    virtual bool AdjustValue(uint32_t control, float delta);
    virtual bool GetValue(uint32_t control, float* value, bool* isDefault);
    virtual bool ResetValue(uint32_t control);
    virtual bool AdjustTextValue(uint32_t control, int32_t steps);
    virtual bool GetTextValue(uint32_t control, StrBuf* text, bool* flag);
    virtual bool ResetTextValue(uint32_t control);
    virtual bool ExternalKey(uint32_t control, bool pressed);

    // SetAttrs with the list (tag, value, ..., 0), packed on the stack. Defined in TagList.h.
    template <class... A> bool SetTags(const A&... args);

    // One-word attributes read through GetAttr with the default preset; tags whose kind has
    // two value words or none give the default without asking GetAttr.
    int32_t GetIntAttr(uint32_t tag, int32_t defaultValue);
    bool GetBoolAttr(uint32_t tag, bool defaultValue);
    void* GetPtrAttr(uint32_t tag, void* defaultValue);

    // The "Object" class descriptor (class id 1), made on first use.
    static ScriptInfo& ObjectInfo();

    ScriptInfo* scriptInfo = nullptr;
    std::atomic<int32_t> refCount{0};
    PlxProject* project = nullptr;
};

// Calls the hook with a null tag list; 0 when it has no target or function.
intptr_t CallHook(Object* sender, uint32_t message, const Hook* hook);
intptr_t CallHookWithList(Object* sender, uint32_t message, const Hook* hook, TagList* tags);
// Calls every hook in order; the size is read again after each call, so a function that removes
// hooks at the end stops them from being called. Adding hooks during the walk is not allowed.
intptr_t CallHookList(Object* sender, uint32_t message, HookList* hooks);
intptr_t CallHookListWithList(Object* sender, uint32_t message, HookList* hooks, TagList* tags);
// The same with the list (tag, value, ..., 0). Defined in TagList.h.
template <class... A>
int32_t CallHookTags(Object* sender, uint32_t message, const Hook* hook, const A&... args);
template <class... A>
intptr_t CallHookListTags(Object* sender, uint32_t message, HookList* hooks, const A&... args);

} // namespace orvel

// The templates above need the complete TagList.
#include "orvel/base/TagList.h"
