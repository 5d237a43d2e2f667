#pragma once
// The registry of live objects: scripts hold program objects by handle, never by address. A
// handle is a 64-bit id that is handed out once and never again, so a handle kept after its
// object is gone (or one a script made up) resolves to nothing instead of to freed memory or to a
// newer object at the same address. Handle 0 stands for the null object.
//
// Every class whose objects scripts may hold embeds one LiveMark, made with the object's address
// as the class that scripts know it by and the name of that class. The mark enters the object
// when it is made and takes it (and its handle) out when it is destroyed. An object without a
// mark gets no handle.
//
// Threads: any; the registry has its own lock, and resolving a handle is only as good as the
// caller's knowledge that the object is not being destroyed on another thread meanwhile (the
// script objects live and die on the main thread, where scripts resolve them).
#include "script/ScriptApi.h"

#include <cstdint>

class ORVEL_API LiveMark {
public:
    // object: the address as the class called className (a string literal: it is kept, and two
    // classes are the same when their names are equal).
    LiveMark(const void* object, const char* className);
    ~LiveMark();
    LiveMark(const LiveMark&) = delete;
    LiveMark& operator=(const LiveMark&) = delete;

private:
    const void* m_Object;
    const char* m_ClassName;
};

// The handle of the object as the class called className: the one it was given first, else a new
// one. 0 for a null object, and for an object that carries no mark of that class.
ORVEL_API uint64_t LiveHandle(const void* object, const char* className);
// The object of a handle when it is alive and of the class called className; null otherwise
// (handle 0, a stale or invented handle, an object of another class).
ORVEL_API void* ResolveLiveHandle(uint64_t handle, const char* className);
