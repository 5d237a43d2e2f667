#pragma once
// RemoteApp: one connection between this process and another scripting process. Its lifetime is
// a use count: `Use` takes a use, `Recycle` gives one back and the object deletes itself when the
// count reaches zero. Objects are always made on the heap; the creator holds the first use.
#include "script/ScriptApi.h"

#include <atomic>
#include <cstdint>

class ORVEL_API RemoteApp {
public:
    RemoteApp();
    RemoteApp(const RemoteApp&) = delete;
    RemoteApp& operator=(const RemoteApp&) = delete;

    // Any thread.
    virtual void Use();
    virtual void Recycle();

    // 0 for a null object.
    uint32_t GetUseCount() const;

protected:
    virtual ~RemoteApp();

private:
    std::atomic<uint32_t> m_UseCount{1};
};
