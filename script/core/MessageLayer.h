#pragma once
// The process-wide message layer: message targets ("handles") that belong to a thread, one
// queue per thread, asynchronous posting and synchronous sending. It stands in for window
// messages: the script window of the owner thread is one of these handles, and workers hand
// work to a thread by posting or sending to a handle that the thread owns.
//
// Threads: any thread may create handles (it becomes their owner), post and send. Only the
// owning thread dispatches a handle's messages, from PumpMsgs, WaitMsgs or RunMsgLoop (which
// nest: a procedure may run a modal wait of its own). A thread that sends to a handle of another
// thread blocks until that thread has run the procedure, and meanwhile runs the messages that
// other threads send to it (not those posted to it), so that two threads sending to each other
// do not dead-lock. Sent messages are dispatched before posted ones.
//
// Waking: each thread queue can have an eventfd that is readable while messages wait for the
// thread (for threads that poll sockets; made when the thread first asks for it), and an
// optional wake hook that is called, on the posting thread, after each message is queued (the
// main program wakes its SDL event wait with it).
//
// Wait sources: a descriptor can be added to the wait of the thread that owns a handle, so that
// the thread serves its input itself while it is idle in WaitMsgs, instead of another thread
// reading it and posting what it read (one thread switch less per request).
#include "script/ScriptApi.h"

#include <cstdint>

using MsgHandle = uint64_t; // 0 names no handle; ids are never reused
using MsgWParam = uintptr_t;
using MsgLParam = intptr_t;
using MsgResult = intptr_t;

// Message numbers shared by the whole program.
constexpr uint32_t MSG_CLOSE = 0x0010;        // close request (script window: ends the message loop)
constexpr uint32_t MSG_USER = 1024;           // wParam: void (*)(void*), lParam: its argument
constexpr uint32_t MSG_RUN_CALLBACK = 0x141A; // wParam: void (*)(void*), lParam: its argument

// A handle's procedure; runs on the owning thread. `user` is the pointer given at creation.
using MsgProc = MsgResult (*)(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam,
                              void* user);

struct MsgInfo {
    MsgHandle handle;
    uint32_t message;
    MsgWParam wParam;
    MsgLParam lParam;
};

// Selects the messages that end a wait (WaitMsgs).
using MsgFilter = bool (*)(const MsgInfo& message, void* context);

enum class MsgWaitResult { Message, Timeout, Quit };

// Creates a handle owned by the calling thread. Returns 0 when proc is null.
ORVEL_API MsgHandle CreateMsgHandle(MsgProc proc, void* user);
// Removes a handle: messages still queued for it are dropped, and a thread that is sending to
// it gets its send back undelivered. Any thread may destroy a handle. False for an unknown one.
ORVEL_API bool DestroyMsgHandle(MsgHandle handle);
// The same, handing each dropped posted message to drop (when set), in queue order, on the
// calling thread once the handle is gone: lets the owner release what the messages carry.
using MsgDropProc = void (*)(const MsgInfo& message, void* context);
ORVEL_API bool DestroyMsgHandle(MsgHandle handle, MsgDropProc drop, void* context);
// True while the handle exists and its owning thread is alive.
ORVEL_API bool IsMsgHandle(MsgHandle handle);
// Kernel id of the thread that owns the handle, 0 when unknown.
ORVEL_API uint32_t GetMsgHandleThread(MsgHandle handle);
// Kernel id of the calling thread (never 0), as GetMsgHandleThread reports owners.
ORVEL_API uint32_t GetMsgThreadId();

// Queues a message for the handle and returns at once. False when the handle is unknown or its
// thread has ended.
ORVEL_API bool PostMsg(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam);
// Runs the handle's procedure and returns its result: inline on the owning thread, otherwise
// queued for it while the caller waits. `delivered` (optional) tells whether the procedure ran;
// the result is 0 when it did not.
ORVEL_API MsgResult SendMsg(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam,
                            bool* delivered = nullptr);
// Queues the quit request for the calling thread; waits that ask for it return Quit.
ORVEL_API void PostQuitMsg(int exitCode);

// Dispatches the messages waiting for the calling thread without blocking and returns how many
// were dispatched: the posted messages that were queued at the call (so a procedure that posts
// again cannot keep the caller here), and every sent message. A quit request stays queued.
ORVEL_API int PumpMsgs();
// Dispatches the calling thread's messages as they arrive until one that passes the filter (any
// message when the filter is null) has been dispatched; then dispatches what waits behind it
// and returns Message. timeoutMs < 0 waits without limit. With stopOnQuit a quit request ends
// the wait (Quit, exit code in *exitCode); without it the request stays queued for an outer
// loop, so that a modal wait nested in a message loop does not swallow it.
ORVEL_API MsgWaitResult WaitMsgs(MsgFilter filter, void* context, int timeoutMs, bool stopOnQuit = false,
                                 int* exitCode = nullptr);
// Dispatches messages until a quit request arrives; returns its exit code.
ORVEL_API int RunMsgLoop();

// The eventfd of the calling thread's queue, made at the first call: readable while messages
// wait. -1 when eventfds are unavailable. Owned by the layer; never close it.
ORVEL_API int GetMsgWakeFd();
// What a wait source runs on the owning thread, with no lock of the layer held, when its
// descriptor reported input during WaitMsgs. Serving a source does not end the wait.
using MsgSourceProc = void (*)(void* context);
// Tells a source, on the owning thread with no lock of the layer held, that the thread is about
// to sleep in WaitMsgs and will serve the source before it does anything else (waiting true),
// or that it is about to do something else: dispatch a message, leave the wait, end (false).
// Announced before every sleep and before every such step, so the source's own state may be
// compared and left alone when it is already right.
using MsgSourceIdle = void (*)(void* context, bool waiting);
// Runs once a removed source's last call has returned (on whichever thread lets go of it last;
// also when the owning thread ends).
using MsgSourceRelease = void (*)(void* context);
// Adds fd to the wait of the thread that owns handle with the given epoll events (EPOLLIN, with
// EPOLLET or EPOLLEXCLUSIVE as the caller needs; the layer never reads fd). Only a WaitMsgs that
// blocks serves sources, not PumpMsgs. idle may be null. Returns a token for
// RemoveMsgWaitSource; 0 when the handle is unknown, its thread ended or the descriptor cannot be
// watched (release is not called then).
ORVEL_API uint64_t AddMsgWaitSource(MsgHandle handle, int fd, uint32_t events, MsgSourceProc proc,
                                    MsgSourceIdle idle, MsgSourceRelease release, void* context);
// Takes a source out of its thread's wait (before its descriptor is closed: the number may be
// reused); none of its calls starts once this returns, but one already under way finishes.
// False for an unknown token.
ORVEL_API bool RemoveMsgWaitSource(uint64_t token);
// Sets the wake hook of the calling thread's queue (null removes it). The hook runs on the
// posting or sending thread right after a message was queued for this thread.
ORVEL_API void SetMsgWakeHook(void (*hook)(void* context), void* context);
