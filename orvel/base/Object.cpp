/*
 * Gives objects their life cycle, neutral default behaviour and hook calls. The constructor
 * attaches the class descriptor, and the reference count decides when the object is deleted. The
 * typed getters preset a word with the default and pass it to the virtual GetAttr, so a class that
 * overrides GetAttr serves all three. The hook functions all end in CallHookWithList, which holds
 * the one check for a usable hook.
 */
#include "orvel/base/Object.h"

#include "script/core/ScriptArgs.h"
#include "script/lua/LuaClassType.h"

#include <cstdio>

namespace orvel {

namespace {

// "Name (0x0000...)": the address in sixteen upper-case digits on every platform.
void ObjectToString(void* objectPtr, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* object = static_cast<Object*>(objectPtr);
    ScriptInfo* info = object->GetScriptInfo();
    char address[17];
    FormatAddress(object, address);
    char text[256];
    std::snprintf(text, sizeof text, "%s (0x%s)", info && info->m_Name ? info->m_Name : "", address);
    args.ReturnString(text);
}

// Kinds whose value is one word: 0 to 6 and 8.
bool HasOneValueWord(uint32_t tag) {
    // The kind is the tag's top four bits: 0x38000005 gives 3, one word.
    uint32_t kind = tag >> 28;
    return kind <= 6 || kind == 8;
}

} // namespace

ScriptInfo& Object::ObjectInfo() {
    // Made on first use, so that static objects of other files may be built before it; it is
    // then destroyed after every one of them.
    static ScriptInfoT<Object> info(1, "Object", "", "");
    // Built after info and therefore destroyed before it, so the descriptor outlives its symbol.
    static ScriptSymbol toString(1, nullptr, SST_ToString, &ObjectToString, info);
    return info;
}

Object::Object() {
    _SetScriptInfo(this, ObjectInfo());
}

Object::~Object() = default;

void Object::IncRef() {
    refCount.fetch_add(1);
}

void Object::DecRef() {
    // fetch_sub returns the count before the subtraction, so among concurrent releases just one
    // sees 1 and deletes.
    if (refCount.fetch_sub(1) == 1) delete this;
}

void Object::Setup(TagList*) {}

bool Object::SetAttrs(TagList*) {
    return true;
}

bool Object::GetAttr(uint32_t, void*) {
    return false;
}

void Object::SetProject(PlxProject* newProject, bool force) {
    if (force || !project) project = newProject;
}

bool Object::AdjustValue(uint32_t, float) {
    return false;
}
bool Object::GetValue(uint32_t, float*, bool*) {
    return false;
}
bool Object::ResetValue(uint32_t) {
    return false;
}
bool Object::AdjustTextValue(uint32_t, int32_t) {
    return false;
}
bool Object::GetTextValue(uint32_t, StrBuf*, bool*) {
    return false;
}
bool Object::ResetTextValue(uint32_t) {
    return false;
}
bool Object::ExternalKey(uint32_t, bool) {
    return false;
}

int32_t Object::GetIntAttr(uint32_t tag, int32_t defaultValue) {
    // A kind with two value words could write past the single local word.
    if (!HasOneValueWord(tag)) return defaultValue;
    // Sign extension fills the whole word, so -1 survives whether GetAttr writes four bytes, eight
    // or nothing. Its result can be ignored, because an unknown tag leaves the preset default.
    uint64_t word = static_cast<uint64_t>(static_cast<int64_t>(defaultValue));
    GetAttr(tag, &word);
    return static_cast<int32_t>(word);
}

bool Object::GetBoolAttr(uint32_t tag, bool defaultValue) {
    if (!HasOneValueWord(tag)) return defaultValue;
    uint64_t word = defaultValue ? 1 : 0;
    GetAttr(tag, &word);
    // A boolean attribute is written as one byte, so the low byte alone decides.
    return (word & 0xFF) != 0;
}

void* Object::GetPtrAttr(uint32_t tag, void* defaultValue) {
    if (!HasOneValueWord(tag)) return defaultValue;
    uint64_t word = reinterpret_cast<uint64_t>(defaultValue);
    GetAttr(tag, &word);
    return reinterpret_cast<void*>(word);
}

// ---- Hooks ---------------------------------------------------------------------------------------

intptr_t CallHookWithList(Object* sender, uint32_t message, const Hook* hook, TagList* tags) {
    // An unusable hook gives 0, which the caller cannot tell from a function that returned 0.
    if (!hook || !hook->target || !hook->func) return 0;
    return hook->func(hook->target, sender, message, hook->id, hook->data, tags);
}

intptr_t CallHook(Object* sender, uint32_t message, const Hook* hook) {
    return CallHookWithList(sender, message, hook, nullptr);
}

intptr_t CallHookListWithList(Object* sender, uint32_t message, HookList* hooks, TagList* tags) {
    if (!hooks) return 0;
    // By index, with the size read again after every call: a function may remove hooks at the end.
    for (size_t i = 0; i < hooks->size(); ++i) {
        // Called through a copy, because the function may change the list and so invalidate a
        // reference into it.
        Hook hook = (*hooks)[i];
        CallHookWithList(sender, message, &hook, tags);
    }
    // The functions' own results are dropped; a caller that needs one must call the hook singly.
    return 0;
}

intptr_t CallHookList(Object* sender, uint32_t message, HookList* hooks) {
    return CallHookListWithList(sender, message, hooks, nullptr);
}

} // namespace orvel
