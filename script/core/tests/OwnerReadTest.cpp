// The owner of the script window reading a connection's socket itself while it is idle in its
// message wait: commands keep their order whichever way they come, a busy owner leaves them to
// the connection thread, a connection may end under the owner, and a command the owner runs may
// call back into its caller, in another process.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/ScriptTestClasses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// "Served": "Seq" records its argument and thread and returns it; "Busy" holds the thread until
// let go of; "CallBack" calls "Echo" of the calling peer's application object with its argument
// and returns the answer; "Posted" answers how many commands its process took through the script
// window's queue rather than from the socket.
class Served : public TestObject {
public:
    Served() { _SetScriptInfo(this, s_Info); }
    static ScriptInfoT<Served> s_Info;
    std::mutex m_Lock;
    std::vector<int> m_Order;
    std::vector<uint32_t> m_Threads;
    std::atomic<bool> m_Busy{false}, m_LetGo{false};
};

std::atomic<int> s_PostedCommands{0};

void ServedSeq(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* self = static_cast<Served*>(object);
    std::scoped_lock lock(self->m_Lock);
    self->m_Order.push_back(static_cast<int>(args.FindKeyConst(1.0).ToNumber()));
    self->m_Threads.push_back(GetMsgThreadId());
    args.Return(args.FindKeyConst(1.0));
}

void ServedBusy(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* self = static_cast<Served*>(object);
    self->m_Busy = true;
    self->m_Busy.notify_all();
    self->m_LetGo.wait(false);
    {
        std::scoped_lock lock(self->m_Lock);
        self->m_Order.push_back(-1);
        self->m_Threads.push_back(GetMsgThreadId());
    }
    args.ReturnBoolean(true);
}

void ServedCallBack(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal caller = args.GetApp()->FindRemoteObject(1);
    args.Return(caller.CallMember("Echo", args.FindKeyConst(1.0)));
}

void ServedPosted(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(ScriptVal(static_cast<double>(s_PostedCommands.load())));
}

ScriptInfoT<Served> Served::s_Info(1, "Served", "", "");
ScriptSymbol s_ServedSeq(1, "Seq", SSF_METHOD, &ServedSeq, Served::s_Info);
ScriptSymbol s_ServedBusy(1, "Busy", SSF_METHOD, &ServedBusy, Served::s_Info);
ScriptSymbol s_ServedCallBack(1, "CallBack", SSF_METHOD, &ServedCallBack, Served::s_Info);
ScriptSymbol s_ServedPosted(1, "Posted", SSF_METHOD, &ServedPosted, Served::s_Info);

// Counts the commands that came through the queue (once each has run: a count may come after
// the caller got its answer); never ends the wait.
bool CountPostedCommands(const MsgInfo& message, void*) {
    if (message.message == MSG_SCRIPT_PACKET) ++s_PostedCommands;
    return false;
}

// True while the thread (of this process or of a child) sleeps in an epoll wait: the owner's
// message wait once its socket is one of its wait sources.
bool InEpollWait(pid_t process, pid_t thread) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/syscall", static_cast<int>(process),
             static_cast<int>(thread));
    FILE* file = fopen(path, "r");
    if (!file) return false;
    long number = -1;
    const bool read = fscanf(file, "%ld", &number) == 1;
    fclose(file);
    return read && (number == SYS_epoll_wait || number == SYS_epoll_pwait
#ifdef SYS_epoll_pwait2
                    || number == SYS_epoll_pwait2
#endif
                   );
}

// A thread that owns the script window and waits in the message layer until the fixture ends.
struct WindowOwner {
    WindowOwner() {
        InitTestScripting();
        s_PostedCommands = 0;
        m_Thread = std::thread([this] {
            EXPECT_TRUE(CreateScriptWindow(nullptr));
            m_Stop = CreateMsgHandle(
                [](MsgHandle, uint32_t, MsgWParam, MsgLParam, void*) -> MsgResult { return 0; }, nullptr);
            m_Tid = GetMsgThreadId();
            auto stopOrCount = [](const MsgInfo& message, void* self) {
                return message.handle == static_cast<WindowOwner*>(self)->m_Stop ||
                       CountPostedCommands(message, nullptr);
            };
            WaitMsgs(stopOrCount, this, -1);
            DestroyScriptWindow();
            DestroyMsgHandle(m_Stop);
        });
        EXPECT_TRUE(WaitFor([&] { return m_Tid.load() != 0; }));
    }
    ~WindowOwner() {
        PostMsg(m_Stop, MSG_USER, 0, 0);
        m_Thread.join();
    }
    // Waits until the owner sleeps in its message wait with its sources.
    bool Idle() const {
        return WaitFor([&] { return InEpollWait(getpid(), static_cast<pid_t>(m_Tid.load())); });
    }

    std::thread m_Thread;
    MsgHandle m_Stop = 0;
    std::atomic<uint32_t> m_Tid{0};
};

ScriptVal ProxyOf(RemoteApp* app, uint32_t id) {
    RemoteObject* proxy = app->IncRemoteRef(id);
    ScriptVal value;
    value.Set(SVT_RemoteObject, &proxy);
    app->DecRemoteRef(id);
    return value;
}

struct Replies {
    std::atomic<int> calls{0}, empty{0};
    static bool Take(void* user, RemoteApp*, Packet* reply, uint32_t) {
        auto* self = static_cast<Replies*>(user);
        if (!reply) ++self->empty;
        ++self->calls;
        FreePkt(reply);
        return true;
    }
};

} // namespace

// Calls made while the owner waits are read and run by the owner itself; calls sent in a burst
// arrive partly that way and partly through the queue, and run in the order they were sent, all
// on the owner thread.
TEST(OwnerRead, CommandsRunOnTheOwnerInTheOrderSent) {
    WindowOwner owner;
    Served served;
    {
        AppPair pair;
        ScriptVal target = ProxyOf(pair.b, pair.a->IncLocalRef(&served)->m_ID);
        // The first command goes through the queue and makes the socket the owner's.
        EXPECT_EQ(target.CallMember("Seq", 0.0), ScriptVal(0.0));
        EXPECT_TRUE(WaitFor([] { return s_PostedCommands.load() == 1; }));
        for (int i = 1; i <= 20; ++i) {
            ASSERT_TRUE(owner.Idle());
            EXPECT_EQ(target.CallMember("Seq", ScriptVal(i)), ScriptVal(i));
        }
        EXPECT_EQ(s_PostedCommands.load(), 1) << "calls to an idle owner went through its queue";

        constexpr int kBurst = 400;
        Replies replies;
        for (int i = 21; i < 21 + kBurst; ++i) {
            ScriptArgs args;
            args.FindKey(0.0) = "Seq";
            args.FindKey(1.0) = i;
            ASSERT_NE(target.ToRemoteObject()->DoCommandAsync(SST_CallMemberFunction, args, &Replies::Take,
                                                              &replies),
                      0u);
        }
        EXPECT_TRUE(WaitFor([&] { return replies.calls.load() == kBurst; })) << replies.calls.load();
        EXPECT_EQ(replies.empty.load(), 0);
        std::scoped_lock lock(served.m_Lock);
        ASSERT_EQ(served.m_Order.size(), size_t(21 + kBurst));
        for (int i = 0; i < 21 + kBurst; ++i)
            ASSERT_EQ(served.m_Order[size_t(i)], i);
        for (uint32_t thread : served.m_Threads)
            ASSERT_EQ(thread, owner.m_Tid.load());
    }
}

// While the owner runs a long command, the next ones are read by the connection thread and wait
// in the queue; they run after it, in order, and every caller gets its answer.
TEST(OwnerRead, ABusyOwnerTakesTheNextCommandsInOrderAfterwards) {
    WindowOwner owner;
    Served served;
    {
        AppPair pair;
        ScriptVal target = ProxyOf(pair.b, pair.a->IncLocalRef(&served)->m_ID);
        EXPECT_EQ(target.CallMember("Seq", 0.0), ScriptVal(0.0));
        EXPECT_TRUE(WaitFor([] { return s_PostedCommands.load() == 1; }));
        ASSERT_TRUE(owner.Idle());
        ScriptVal busyResult;
        std::thread busy([&] { busyResult = target.CallMember("Busy"); });
        served.m_Busy.wait(false);
        Replies replies;
        for (int i = 1; i <= 5; ++i) {
            ScriptArgs args;
            args.FindKey(0.0) = "Seq";
            args.FindKey(1.0) = i;
            ASSERT_NE(target.ToRemoteObject()->DoCommandAsync(SST_CallMemberFunction, args, &Replies::Take,
                                                              &replies),
                      0u);
        }
        // Read by the connection thread (the owner cannot), and so queued for the owner.
        EXPECT_TRUE(WaitFor([&] {
            int unread = -1;
            return ioctl(pair.a->GetSocket(), FIONREAD, &unread) == 0 && unread == 0;
        }));
        served.m_LetGo = true;
        served.m_LetGo.notify_all();
        busy.join();
        EXPECT_EQ(busyResult, ScriptVal(true));
        EXPECT_TRUE(WaitFor([&] { return replies.calls.load() == 5; }));
        EXPECT_EQ(replies.empty.load(), 0);
        // The first command and the five read meanwhile.
        EXPECT_TRUE(WaitFor([] { return s_PostedCommands.load() == 6; })) << s_PostedCommands.load();
        // Idle again, it reads the next command itself.
        ASSERT_TRUE(owner.Idle());
        EXPECT_EQ(target.CallMember("Seq", 6.0), ScriptVal(6.0));
        EXPECT_EQ(s_PostedCommands.load(), 6);
        std::scoped_lock lock(served.m_Lock);
        EXPECT_EQ(served.m_Order, (std::vector<int>{0, -1, 1, 2, 3, 4, 5, 6}));
    }
}

namespace {

// A whole packet from a raw peer's socket; empty when the connection closes first.
std::vector<uint8_t> ReadWholePacket(int fd) {
    std::vector<uint8_t> bytes(4);
    size_t have = 0, size = 4;
    while (have < size) {
        const ssize_t n = recv(fd, bytes.data() + have, size - have, 0);
        if (n <= 0) return {};
        have += static_cast<size_t>(n);
        if (have == 4 && size == 4) {
            uint32_t total;
            memcpy(&total, bytes.data(), 4);
            if (total < kPacketHeaderSize) return {};
            size = total;
            bytes.resize(size);
        }
    }
    return bytes;
}

std::vector<uint8_t> CommandBytes(RemoteApp* app, uint32_t id, const char* name, uint32_t serial) {
    ScriptArgs args;
    args.FindKey(0.0) = name;
    args.FindKey(1.0) = 1.0;
    Packet* packet = ScriptVal::ToPacket(app, id, SST_CallMemberFunction, nullptr, &args);
    packet->serial = serial;
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet);
    std::vector<uint8_t> copy(bytes, bytes + packet->size);
    FreePkt(packet);
    return copy;
}

} // namespace

// A peer that closes while the owner reads its socket or runs its command: the owner leaves the
// end to the connection thread, which ends the connection, and every use goes back (the owner's
// source's too). A command and the peer's end that arrive together wake the owner and the
// connection thread alike (an end wakes every waiter): either may read the command, and a
// command read by the connection thread of a connection that ended by the time the owner takes
// it is answered with an error instead of run.
TEST(OwnerRead, TheConnectionEndsUnderTheOwner) {
    enum class Peer {
        CommandAndEndTogether,
        EndOnceTheOwnerRuns,
        HalfACommandThenEnd,
        CloseWhileTheOwnerRuns
    };
    const struct {
        Peer peer;
        const char* name;
    } cases[] = {
        {Peer::CommandAndEndTogether, "a command and the peer's end together"},
        {Peer::EndOnceTheOwnerRuns, "the peer's end once the owner took its command"},
        {Peer::HalfACommandThenEnd, "half a command, then the peer's end"},
        {Peer::CloseWhileTheOwnerRuns, "the peer closes while the owner runs a long command"},
    };
    WindowOwner owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served served;
        int fds[2];
        MakeSocketPair(false, fds);
        RemoteApp* app = new RemoteApp(fds[1]); // holds a use for this test
        const uint32_t id = app->IncLocalRef(&served)->m_ID;
        const int postedBefore = s_PostedCommands.load();
        // The first command goes through the queue and makes the socket the owner's.
        std::vector<uint8_t> first = CommandBytes(app, id, "Seq", 1);
        ASSERT_EQ(send(fds[0], first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
        ASSERT_FALSE(ReadWholePacket(fds[0]).empty());
        EXPECT_TRUE(WaitFor([&] { return s_PostedCommands.load() == postedBefore + 1; }));
        ASSERT_TRUE(owner.Idle());

        const bool busy = c.peer == Peer::CloseWhileTheOwnerRuns;
        std::vector<uint8_t> second = CommandBytes(app, id, busy ? "Busy" : "Seq", 2);
        if (c.peer == Peer::HalfACommandThenEnd) second.resize(second.size() / 2);
        ASSERT_EQ(send(fds[0], second.data(), second.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(second.size()));
        if (busy) {
            served.m_Busy.wait(false);
            close(fds[0]);
            EXPECT_TRUE(WaitFor([&] { return !app->Connected(); }));
            served.m_LetGo = true;
            served.m_LetGo.notify_all();
        } else {
            if (c.peer == Peer::EndOnceTheOwnerRuns) {
                EXPECT_TRUE(WaitFor([&] {
                    std::scoped_lock lock(served.m_Lock);
                    return served.m_Order.size() == 2;
                }));
            }
            shutdown(fds[0], SHUT_WR);
            // The peer's end ends the connection, whether or not the answer was out by then.
            std::vector<uint8_t> reply = ReadWholePacket(fds[0]);
            if (!reply.empty()) {
                EXPECT_NE(c.peer, Peer::HalfACommandThenEnd);
                EXPECT_EQ(reinterpret_cast<Packet*>(reply.data())->serial, 2u);
                EXPECT_TRUE(ReadWholePacket(fds[0]).empty());
            }
            close(fds[0]);
        }
        EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }))
            << app->GetUseCount();
        std::scoped_lock lock(served.m_Lock);
        if (c.peer != Peer::CommandAndEndTogether) {
            // The owner read the second command itself and ran it (or met nothing whole).
            EXPECT_EQ(s_PostedCommands.load(), postedBefore + 1);
            EXPECT_EQ(served.m_Order.size(), c.peer == Peer::HalfACommandThenEnd ? 1u : 2u);
        }
        app->Recycle();
    }
}

// The callee, another process whose owner thread waits for its messages, calls back into its
// caller while it runs the caller's command; the caller's connection thread runs the call back.
// Every command after the first is read by the callee's owner itself.
TEST(OwnerRead, ACommandTheOwnerReadsCallsBackIntoItsCallerInAnotherProcess) {
    InitTestScripting();
    int fds[2], idPipe[2];
    MakeSocketPair(false, fds);
    ASSERT_EQ(pipe2(idPipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        close(idPipe[0]);
        static Served served;
        s_PostedCommands = 0;
        bool ok = CreateScriptWindow(nullptr);
        RemoteApp* app = new RemoteApp(fds[1]);
        app->SetTimeOut(20);
        // Held, as a program holds the objects it calls: the last value of the caller's
        // application object going would let go of it for good.
        static ScriptVal callerApp = app->FindRemoteObject(1);
        const uint32_t id = app->IncLocalRef(&served)->m_ID;
        ok = ok && write(idPipe[1], &id, sizeof id) == static_cast<ssize_t>(sizeof id);
        auto countOrEnd = [](const MsgInfo& message, void*) {
            return CountPostedCommands(message, nullptr) || message.message == MSG_SCRIPT_DISCONNECTED;
        };
        while (ok && app->Connected())
            WaitMsgs(countOrEnd, nullptr, 1000);
        _exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    close(fds[1]);
    close(idPipe[1]);
    uint32_t id = 0;
    ASSERT_EQ(read(idPipe[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
    close(idPipe[0]);
    RemoteApp* app = new RemoteApp(fds[0]);
    app->SetTimeOut(20);
    {
        ScriptVal target = ProxyOf(app, id);
        // The caller's "Echo" answers with its argument and a comma first.
        auto echoed = [&](const std::string& text) {
            const ScriptVal answer = target.CallMember("CallBack", text.c_str());
            return answer.IsString() && std::string(answer.ToString("")).rfind(text + ",", 0) == 0;
        };
        EXPECT_TRUE(echoed("first"));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(WaitFor([&] { return InEpollWait(child, child); }));
            const std::string text = "round " + std::to_string(i);
            EXPECT_TRUE(echoed(text));
        }
        ASSERT_TRUE(WaitFor([&] { return InEpollWait(child, child); }));
        const ScriptVal posted = target.CallMember("Posted");
        EXPECT_EQ(posted.ToNumber(), 1.0) << posted.ToString("?");
    }
    shutdown(app->GetSocket(), SHUT_RDWR);
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
    app->Recycle();
}
