/*
 * Gives the connection tests a script class with four handlers, and joins two RemoteApps in one
 * process through a connected pair of stream sockets. An AppPair sets up the test scripting first,
 * then makes the sockets and hands one descriptor to each RemoteApp. Its destructor shuts down one
 * end and waits for both sides to finish before it recycles them. Two globals link handlers and
 * tests: one names the object that Get returns, the other receives the reply that Defer detaches.
 */
#include "script/testing/RemoteTestSupport.h"

#include "script/testing/ScriptTestClasses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

TestHolder* g_HolderItem = nullptr;
std::atomic<ScriptArgs*> g_Deferred{nullptr};

namespace {

void HolderUnnamed(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnString("holder unnamed");
}
void HolderGet(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(g_HolderItem);
}
void HolderEcho(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(args.FindKeyConst(1.0));
}
void HolderDefer(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    g_Deferred = args.DeferReply();
}

} // namespace

ScriptInfoT<TestHolder> TestHolder::s_Info(1, "Holder", "", "");
static ScriptSymbol s_HolderUnnamed(1, nullptr, SSF_METHOD, &HolderUnnamed, TestHolder::s_Info);
static ScriptSymbol s_HolderGet(1, "Get", SSF_METHOD, &HolderGet, TestHolder::s_Info);
static ScriptSymbol s_HolderEcho(1, "Echo", SSF_METHOD, &HolderEcho, TestHolder::s_Info);
static ScriptSymbol s_HolderDefer(1, "Defer", SSF_METHOD, &HolderDefer, TestHolder::s_Info);

TestHolder::TestHolder() {
    _SetScriptInfo(this, s_Info);
}

void MakeSocketPair(bool tcp, int fds[2]) {
    if (!tcp) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // ephemeral, so that tests run in parallel
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    // The kernel chose the port at bind, so the address is read back here; connect would otherwise
    // still aim at port 0.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can connect before it accepts, because the kernel completes the connection in the
    // listener's backlog.
    ASSERT_EQ(connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
}

AppPair::AppPair(bool tcp) {
    InitTestScripting();
    int fds[2] = {-1, -1};
    MakeSocketPair(tcp, fds);
    a = new RemoteApp(fds[0]); // each holds a use for this pair
    b = new RemoteApp(fds[1]);
    a->SetTimeOut(5);
    b->SetTimeOut(5);
}

AppPair::~AppPair() {
    int s = a->GetSocket();
    // Shutting down both directions ends the stream for the peer too, while the descriptor itself
    // stays open in its RemoteApp.
    if (s >= 0) shutdown(s, SHUT_RDWR);
    EXPECT_TRUE(WaitFor([&] { return !a->Connected() && !b->Connected(); }));
    // Each side gives back the use of its host slot when its thread ends.
    EXPECT_TRUE(WaitFor([&] { return a->GetUseCount() == 1 && b->GetUseCount() == 1; }));
    a->Recycle();
    b->Recycle();
}
