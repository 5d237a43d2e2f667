// The cost of a remote member call against a raw socket round trip of the same bytes, measured in
// the same run: short blocks of calls and of raw ping-pongs alternate after a warm-up, and each
// pair of blocks gives one ratio (call time / raw time); the median and the quartiles of those
// ratios are printed. Cases: a number and a 4 KiB string, over a Unix socket pair and loopback
// TCP, with the callee in this process (commands run on its connection thread), in another
// process, and in another process with a script window whose owner thread waits in the message
// layer (commands run on the owner, which reads them from the socket itself while it is idle).
//
// Last, the cost of handing out an object to a connection and of letting go of it, with 10,000
// other objects held by another connection against none: neither grows with the number of
// objects handed out.
//
//     remote_call [pairs of blocks, default 20] [block milliseconds, default 50] [--release]
//
// With --release only the hand-out and release are measured.
//
// Quote figures measured pinned to one CPU (taskset -c N) with the machine's load. Never a test.
#include "bench/BenchStats.h"
#include "script/core/MessageLayer.h"
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

class BenchApp : public ScriptObject {
public:
    BenchApp() { _SetScriptInfo(this, s_Info); }
    void IncRef() override {}
    void DecRef() override {}
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<BenchApp> s_Info;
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

bool SocketPair(bool tcp, int fds[2]) {
    if (!tcp) return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    int on = 1;
    for (int i = 0; i < 2; ++i)
        setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fds[1] >= 0;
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

// Answers every `request` bytes with `reply` bytes until the socket closes.
void Echo(int fd, size_t request, size_t reply) {
    std::vector<uint8_t> in(request), out(reply, 1);
    while (Exact(fd, in.data(), request, false) && Exact(fd, out.data(), reply, true)) {
    }
}

// One side of the bench's own socket pair, with a use held. Its peer is vouched for, as
// one that has logged in: over TCP it would otherwise have to log in first.
RemoteApp* Adopt(int fd) {
    auto* app = new RemoteApp();
    app->Use();
    app->SetPeerVouched(true);
    app->Connect(fd);
    return app;
}

// ---- The callee of the cross-process cases ----------------------------------------------------

// remote_call --callee plain|window <request bytes> <reply bytes>: the call socket is fd 3, the
// raw socket fd 4. Serves until both are closed.
int RunCallee(bool window, size_t request, size_t reply) {
    if (window) s_Config.Flags = SCRIPTCONFIG_NETWORK;
    InitScripting(s_Config);
    static BenchApp app;
    s_App = &app;
    if (window && !CreateScriptWindow(nullptr)) return 1;
    std::thread echo(Echo, 4, request, reply);
    RemoteApp* callee = Adopt(3);
    while (callee->Connected()) {
        if (window)
            WaitMsgs(nullptr, nullptr, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window) PumpMsgs();
    echo.join();
    _exit(0);
}

// ---- Measuring ----------------------------------------------------------------------------------

// Seconds per operation over one block of about `seconds`.
template <class F> double Block(F&& op, double seconds) {
    long count = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        if (!op()) return -1;
        ++count;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed / count;
}

struct Options {
    int pairs = 20;
    double block = 0.050;
};

enum class Callee { Thread, Process, Window };

struct Result {
    bool ok = false;
    double call = 0, raw = 0; // median seconds per round trip
    std::vector<double> ratios;
};

// One case: a call socket and a raw socket to the same kind of callee.
Result Measure(const Options& options, Callee where, bool tcp, const ScriptVal& payload) {
    Result result;
    int callFds[2], rawFds[2];
    if (!SocketPair(tcp, callFds) || !SocketPair(tcp, rawFds)) {
        fprintf(stderr, "ERROR: no socket pair\n");
        return result;
    }
    RemoteApp* caller = Adopt(callFds[0]);
    RemoteApp* callee = nullptr;
    pid_t child = -1;
    std::thread echo;

    // Held for the whole case: dropping the last value of the peer's application object would
    // tell the peer that it is no longer used.
    ScriptVal peer = caller->FindRemoteObject(1);

    // The bytes of one call each way, for the raw ping-pong.
    size_t request, reply;
    {
        ScriptArgs args;
        args.FindKey(0.0) = "Ping";
        args.FindKey(1.0) = payload;
        Packet* sample = ScriptVal::ToPacket(peer.ToRemoteObject(), SST_CallMemberFunction, nullptr, &args);
        request = sample->size;
        FreePkt(sample);
        ScriptArgs returns;
        returns.Return(payload);
        Packet* answer = ScriptVal::ToReply(caller, 1, nullptr, &returns);
        reply = answer->size;
        FreePkt(answer);
    }

    if (where == Callee::Thread) {
        callee = Adopt(callFds[1]);
        echo = std::thread(Echo, rawFds[1], request, reply);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, callFds[1], 3);
        posix_spawn_file_actions_adddup2(&actions, rawFds[1], 4);
        std::string requestText = std::to_string(request), replyText = std::to_string(reply);
        char* argv[] = {const_cast<char*>("remote_call"),
                        const_cast<char*>("--callee"),
                        const_cast<char*>(where == Callee::Window ? "window" : "plain"),
                        requestText.data(),
                        replyText.data(),
                        nullptr};
        if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(callFds[1]);
        close(rawFds[1]);
        if (child < 0) {
            fprintf(stderr, "ERROR: callee process not started\n");
            return result;
        }
    }

    {
        auto call = [&] { return peer.CallMember("Ping", payload) == payload; };
        std::vector<uint8_t> out(request, 2), in(reply);
        auto raw = [&] {
            return Exact(rawFds[0], out.data(), request, true) && Exact(rawFds[0], in.data(), reply, false);
        };
        const double warm = std::max(0.2, 4 * options.block);
        bool ok = Block(call, warm) > 0 && Block(raw, warm) > 0;
        std::vector<double> calls, raws;
        for (int i = 0; ok && i < options.pairs; ++i) {
            // Alternate which path goes first, so that neither always follows the other.
            double c, r;
            if (i & 1) {
                r = Block(raw, options.block);
                c = Block(call, options.block);
            } else {
                c = Block(call, options.block);
                r = Block(raw, options.block);
            }
            ok = c > 0 && r > 0;
            calls.push_back(c);
            raws.push_back(r);
            result.ratios.push_back(c / r);
        }
        if (ok) {
            result.ok = true;
            result.call = Quantile(calls, 0.5);
            result.raw = Quantile(raws, 0.5);
        } else {
            fprintf(stderr, "ERROR: a call or a raw round trip failed\n");
        }
    }

    peer = SVT_Nil;
    shutdown(rawFds[0], SHUT_RDWR);
    shutdown(caller->GetSocket(), SHUT_RDWR);
    if (echo.joinable()) echo.join();
    close(rawFds[0]);
    while (caller->Connected() || (callee && callee->Connected()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (caller->GetUseCount() > 1 || (callee && callee->GetUseCount() > 1))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    caller->Recycle();
    if (callee) callee->Recycle();
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return result;
}

// ---- Handing out and releasing local objects --------------------------------------------------

// Seconds per hand-out of an object to a connection and per release of it (the last reference of
// its slot, as a peer's "no more references" drops it), while `crowd` other objects are held by
// another connection: the process-wide table is then that much larger. Each round hands out a
// batch and lets it go, both timed, until the block's time is spent: nothing untimed can make a
// block run longer than its time.
struct PerObject {
    double handOut, release;
};

PerObject ReleaseBlock(RemoteApp* app, std::vector<BenchApp>& batch, double seconds) {
    std::vector<RemoteObject*> slots(batch.size());
    double out = 0, back = 0;
    long count = 0;
    while (out + back < seconds) {
        auto start = Clock::now();
        for (size_t i = 0; i < batch.size(); ++i)
            slots[i] = app->IncLocalRef(&batch[i]);
        const auto middle = Clock::now();
        for (RemoteObject* slot : slots)
            app->DecLocalSlot(slot);
        const auto end = Clock::now();
        out += std::chrono::duration<double>(middle - start).count();
        back += std::chrono::duration<double>(end - middle).count();
        count += static_cast<long>(slots.size());
    }
    return {out / count, back / count};
}

void MeasureRelease(const Options& options, int crowd) {
    RemoteApp* app = new RemoteApp();
    RemoteApp* other = new RemoteApp();
    std::vector<BenchApp> batch(256), held(static_cast<size_t>(crowd));
    const double warm = std::max(0.2, 4 * options.block);
    ReleaseBlock(app, batch, warm);
    std::vector<double> outCrowded, outEmpty, outRatios, backCrowded, backEmpty, backRatios;
    for (int i = 0; i < options.pairs; ++i) {
        const PerObject e = ReleaseBlock(app, batch, options.block);
        for (BenchApp& object : held)
            other->IncLocalRef(&object);
        const PerObject c = ReleaseBlock(app, batch, options.block);
        for (BenchApp& object : held)
            other->DecLocalRef(&object);
        outEmpty.push_back(e.handOut);
        outCrowded.push_back(c.handOut);
        outRatios.push_back(c.handOut / e.handOut);
        backEmpty.push_back(e.release);
        backCrowded.push_back(c.release);
        backRatios.push_back(c.release / e.release);
    }
    auto print = [&](const char* what, std::vector<double>& crowded, std::vector<double>& empty,
                     std::vector<double>& ratios) {
        printf("%s with %d others held: %.3f us, with none: %.3f us, ratio %.2fx (%.2fx .. %.2fx)\n", what,
               crowd, Quantile(crowded, 0.5) * 1e6, Quantile(empty, 0.5) * 1e6, Quantile(ratios, 0.5),
               Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    };
    print("hand-out", outCrowded, outEmpty, outRatios);
    print("release ", backCrowded, backEmpty, backRatios);
    app->Recycle();
    other->Recycle();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "--callee") == 0)
        return RunCallee(strcmp(argv[2], "window") == 0, strtoul(argv[3], nullptr, 10),
                         strtoul(argv[4], nullptr, 10));
    Options options;
    if (argc > 1) options.pairs = std::max(1, atoi(argv[1]));
    if (argc > 2) options.block = std::max(1, atoi(argv[2])) / 1000.0;
    signal(SIGPIPE, SIG_IGN);

    InitScripting(s_Config);
    static BenchApp app;
    s_App = &app;
    const ScriptVal payloads[] = {ScriptVal(42.0), ScriptVal(std::string(4096, 'p').c_str())};
    const char* payloadNames[] = {"number", "4 KiB string"};
    const struct {
        Callee where;
        const char* name;
    } callees[] = {{Callee::Thread, "thread"}, {Callee::Process, "process"}, {Callee::Window, "window"}};

    if (argc > 3 && strcmp(argv[3], "--release") == 0) {
        MeasureRelease(options, 10000);
        return 0;
    }
    printf("%d pairs of %.0f ms blocks; ratio = call time / raw round trip of the same bytes\n",
           options.pairs, options.block * 1000);
    printf("%-8s %-13s %-5s %10s %10s %8s %17s\n", "callee", "payload", "sock", "call us", "raw us", "ratio",
           "quartiles");
    for (const auto& callee : callees) {
        for (int p = 0; p < 2; ++p) {
            for (bool tcp : {false, true}) {
                Result r = Measure(options, callee.where, tcp, payloads[p]);
                if (!r.ok) return 1;
                printf("%-8s %-13s %-5s %10.2f %10.2f %7.2fx   %6.2fx .. %5.2fx\n", callee.name,
                       payloadNames[p], tcp ? "tcp" : "unix", r.call * 1e6, r.raw * 1e6,
                       Quantile(r.ratios, 0.5), Quantile(r.ratios, 0.25), Quantile(r.ratios, 0.75));
                fflush(stdout);
            }
        }
    }
    printf("goal: a call costs at most 3x a raw round trip of the same bytes (2x for a number)\n");
    fflush(stdout);
    MeasureRelease(options, 10000);
    return 0;
}
