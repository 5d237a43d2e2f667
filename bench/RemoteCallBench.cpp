// Round trips per second of a remote member call between two connections of this process, over
// a Unix socket pair and over loopback TCP, beside a raw socket ping-pong of the same bytes in
// the same run. Prints figures; never a test.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class BenchApp : public ScriptObject {
public:
    BenchApp() { _SetScriptInfo(this, s_Info); }
    void IncRef() override {}
    void DecRef() override {}
    ScriptInfo* GetScriptInfo() const override { return m_Info; }
    void SetScriptInfo(ScriptInfo* info) override { m_Info = info; }
    static ScriptInfoT<BenchApp> s_Info;

private:
    ScriptInfo* m_Info = nullptr;
};

void Ping(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(args.FindKeyConst(1.0));
}

ScriptInfoT<BenchApp> BenchApp::s_Info(1, "BenchApp", "", "");
ScriptSymbol s_Ping(1, "Ping", SSF_METHOD, &Ping, BenchApp::s_Info);

BenchApp* s_App = nullptr;
bool Allow(void*) {
    return false;
}
ScriptObject* Host(void*) {
    return s_App;
}
ScriptConfig s_Config{1,       0,       "RemoteCallBench", nullptr, &Allow, &Host,
                      nullptr, nullptr, nullptr,           nullptr, nullptr};

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 1.0;

void SocketPair(bool tcp, int fds[2]) {
    if (!tcp) {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        return;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address);
    fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    int on = 1;
    for (int i = 0; i < 2; ++i)
        setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool Exact(int fd, void* data, size_t size, bool write) {
    auto* p = static_cast<uint8_t*>(data);
    while (size) {
        ssize_t n = write ? send(fd, p, size, MSG_NOSIGNAL) : recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Round trips per second of `request` bytes out and `reply` bytes back, echoed by a thread.
double RawRate(bool tcp, size_t request, size_t reply) {
    int fds[2];
    SocketPair(tcp, fds);
    std::thread echo([&] {
        std::vector<uint8_t> in(request), out(reply, 1);
        while (Exact(fds[1], in.data(), request, false) && Exact(fds[1], out.data(), reply, true)) {
        }
    });
    std::vector<uint8_t> out(request, 2), in(reply);
    long count = 0;
    auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < kSeconds) {
        Exact(fds[0], out.data(), request, true);
        Exact(fds[0], in.data(), reply, false);
        ++count;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    return count / elapsed;
}

double CallRate(bool tcp, const ScriptVal& payload, size_t& requestBytes, size_t& replyBytes) {
    int fds[2];
    SocketPair(tcp, fds);
    RemoteApp* a = new RemoteApp(fds[0]);
    RemoteApp* b = new RemoteApp(fds[1]);
    a->Use();
    b->Use();
    double rate = 0;
    {
        ScriptVal peer = b->FindRemoteObject(1);
        ScriptArgs args;
        args.FindKey(0.0) = "Ping";
        args.FindKey(1.0) = payload;
        Packet* sample = ScriptVal::ToPacket(peer.ToRemoteObject(), SST_CallMemberFunction, nullptr, &args);
        requestBytes = sample->size;
        FreePkt(sample);
        ScriptArgs returns;
        returns.Return(payload);
        Packet* answer = ScriptVal::ToReply(b, 1, nullptr, &returns);
        replyBytes = answer->size;
        FreePkt(answer);

        long count = 0;
        auto start = Clock::now();
        double elapsed = 0;
        while (elapsed < kSeconds) {
            ScriptVal result = peer.CallMember("Ping", payload);
            if (!(result == payload)) {
                fprintf(stderr, "ERROR: wrong answer\n");
                break;
            }
            ++count;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        }
        rate = count / elapsed;
    }
    shutdown(a->GetSocket(), SHUT_RDWR);
    while (a->Connected() || b->Connected())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (a->GetUseCount() > 1 || b->GetUseCount() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a->Recycle();
    b->Recycle();
    return rate;
}

} // namespace

int main() {
    InitScripting(s_Config);
    static BenchApp app;
    s_App = &app;
    const ScriptVal payloads[] = {ScriptVal(42.0), ScriptVal(std::string(4096, 'p').c_str())};
    const char* names[] = {"number", "4 KiB string"};
    printf("%-14s %-6s %12s %12s %8s\n", "payload", "socket", "calls/s", "raw/s", "ratio");
    for (int p = 0; p < 2; ++p) {
        for (bool tcp : {false, true}) {
            size_t request = 0, reply = 0;
            double calls = CallRate(tcp, payloads[p], request, reply);
            double raw = RawRate(tcp, request, reply);
            printf("%-14s %-6s %12.0f %12.0f %7.2fx\n", names[p], tcp ? "tcp" : "unix", calls, raw,
                   raw / calls);
        }
    }
    printf("goal: a remote call costs at most 3x a raw round trip of the same bytes\n");
    return 0;
}
