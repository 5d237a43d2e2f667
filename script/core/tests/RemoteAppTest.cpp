// Connections over real sockets: two RemoteApps in one process, or one RemoteApp facing a raw
// socket that plays a hostile peer.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/ScriptTestClasses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A remote object value for a peer object id on app (one proxy count held by the value).
ScriptVal Proxy(RemoteApp* app, uint32_t id) {
    RemoteObject* proxy = app->IncRemoteRef(id);
    ScriptVal value;
    value.Set(SVT_RemoteObject, &proxy); // takes its own count
    app->DecRemoteRef(id);
    return value;
}

// Sends a request and returns value 2 of the reply (nil when none came).
ScriptVal Request(RemoteApp* app, int32_t type, uint32_t command, uint32_t object,
                  const ScriptVal* v2 = nullptr) {
    Packet* request = CreatePkt(static_cast<uint32_t>(type), app, nullptr, v2);
    request->command = command;
    request->object = object;
    ScriptVal result;
    if (Packet* reply = app->DoPkt(request)) {
        EXPECT_EQ(reply->type, PKT_Reply);
        ScriptVal::FromPacket(app, reply, nullptr, &result);
        FreePkt(reply);
    } else {
        result = "no reply";
    }
    return result;
}

// A raw peer: reads whole packets from a socket.
std::vector<uint8_t> ReadPacket(int fd, int timeoutMs = 5000) {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    while (bytes.size() < 4 || bytes.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        uint8_t chunk[256];
        size_t want =
            bytes.size() < 4 ? 4 - bytes.size() : std::min<size_t>(sizeof chunk, size - bytes.size());
        ssize_t n = recv(fd, chunk, want, 0);
        if (n <= 0) return {};
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() >= 4) memcpy(&size, bytes.data(), 4);
    }
    return bytes;
}

bool PeerClosed(int fd, int timeoutMs = 5000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t byte;
    return recv(fd, &byte, 1, 0) == 0;
}

void SendRaw(int fd, const void* data, size_t size) {
    ASSERT_EQ(send(fd, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
}

Packet* RawPacket(int32_t type, uint32_t serial, std::vector<uint8_t> body) {
    auto* p = static_cast<Packet*>(calloc(1, kPacketHeaderSize + body.size()));
    p->size = static_cast<uint32_t>(kPacketHeaderSize + body.size());
    p->type = type;
    p->serial = serial;
    p->object = 1;
    p->command = 1;
    memcpy(reinterpret_cast<uint8_t*>(p) + kPacketHeaderSize, body.data(), body.size());
    return p;
}

struct RawPeer {
    explicit RawPeer(bool tcp = false) {
        InitTestScripting();
        int fds[2];
        MakeSocketPair(tcp, fds);
        fd = fds[0];
        if (tcp) {
            app = new RemoteApp();
            app->Use();                // this peer's
            app->SetPeerVouched(true); // as one that has logged in
            app->Connect(fds[1]);
        } else {
            app = new RemoteApp(fds[1]); // holds a use for this peer
        }
        app->SetTimeOut(5);
    }
    ~RawPeer() {
        close(fd);
        EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
        app->Recycle();
    }
    int fd;
    RemoteApp* app;
};

// "PassOn" stops its connection from reading, as the script server does when it passes a
// caller's socket on to a host.
class Passer : public TestObject {
public:
    Passer() { _SetScriptInfo(this, s_Info); }
    static ScriptInfoT<Passer> s_Info;
};

void PassOn(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.GetApp()->StopReading();
    args.ReturnBoolean(true);
}

// "Took" answers whether a descriptor came with the very command, and the length of argument 1.
void Took(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const int fd = TakeCommandDescriptor();
    args.ReturnBoolean(fd >= 0);
    if (fd >= 0) close(fd);
    args.ReturnNumber(static_cast<double>(strlen(args.FindKeyConst(1.0).ToString(""))));
}

} // namespace

ScriptInfoT<Passer> Passer::s_Info(1, "Passer", "", "");
static ScriptSymbol s_PassOn(1, "PassOn", SSF_METHOD, &PassOn, Passer::s_Info);
static ScriptSymbol s_Took(2, "Took", SSF_METHOD, &Took, Passer::s_Info);

TEST(RemoteApp, CallsAMemberOfThePeersApplicationObject) {
    AppPair pair;
    ScriptVal peerApp = pair.b->FindRemoteObject(1);
    ASSERT_TRUE(peerApp.IsRemoteObject());
    // Job's Echo joins its arguments with commas.
    EXPECT_EQ(
        std::string(peerApp.CallMember("Echo", ScriptVal("x"), ScriptVal(2)).ToString("")).rfind("x,2,", 0),
        0u);
    ScriptVal name = peerApp.GetKey("Name");
    EXPECT_EQ(name, "job1");
    // Command 1 reaches the first unnamed method.
    ScriptArgs none;
    ScriptVal unnamed = peerApp.ToRemoteObject()->DoCommand(1, none);
    EXPECT_EQ(unnamed.FindKeyConst(-1.0), "unnamed");
}

TEST(RemoteApp, ToStringOfAProxyNamesTheConnection) {
    TestHolder holder;
    AppPair pair;
    pair.b->SetName("Peer");
    pair.b->SetIPAddress(0x0100007F);
    pair.b->SetUUID("0123456789abcdef0123456789abcdef0123");
    ScriptVal peerApp = pair.b->FindRemoteObject(1);
    ScriptArgs none;
    ScriptVal text = peerApp.ToRemoteObject()->DoCommand(SST_ToString, none);
    // Job has no ToString of its own: the root class answers with the class name and address.
    char expected[128];
    snprintf(
        expected, sizeof expected,
        "Job (0x%016llX) [App: 'Peer' on 127.0.0.1, UUID: 0123456789abcdef0123456789abcdef0123]",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<ScriptObject*>(g_TestApp))));
    EXPECT_EQ(text.FindKeyConst(-1.0), expected);

    // An error answer gets "<nil>" with the same suffix.
    RemoteObject* slot = pair.a->IncLocalRef(&holder);
    RemoteApp::ClearObjectReferences(&holder);
    ScriptVal gone = Proxy(pair.b, slot->m_ID);
    ScriptVal error = gone.ToRemoteObject()->DoCommand(SST_ToString, none);
    EXPECT_EQ(error.FindKeyConst("Error"), 10.0);
    EXPECT_EQ(std::string(error.FindKeyConst(-1.0).ToString("")).rfind("<nil> [App: 'Peer' on 127.0.0.1", 0),
              0u);
}

TEST(RemoteApp, CommandErrorsAndBookkeepingRequests) {
    TestHolder holder;
    NamedOnly named;
    AppPair pair;
    const uint32_t holderID = pair.a->IncLocalRef(&holder)->m_ID;
    const uint32_t namedID = pair.a->IncLocalRef(&named)->m_ID;
    TestHolder cleared;
    const uint32_t clearedID = pair.a->IncLocalRef(&cleared)->m_ID;
    ASSERT_TRUE(RemoteApp::ClearObjectReferences(&cleared));

    struct Case {
        const char* name;
        int32_t type;
        uint32_t command, object;
        double error;     // 0: no error expected
        const char* text; // ErrorString, or the first return value
    } cases[] = {
        {"command 1 reaches the first unnamed method", PKT_Command, 1, holderID, 0, "holder unnamed"},
        {"no unnamed method", PKT_Command, 1, namedID, 9, "Unknown Symbol."},
        {"no object id", PKT_Command, 1, 0, 1, "No object/symbol id specified."},
        {"no command id", PKT_Command, 0, holderID, 1, "No object/symbol id specified."},
        {"unknown object id", PKT_Command, 1, 999999, 10, "Invalid RemoteObject."},
        {"after ClearObjectReferences", PKT_Command, 1, clearedID, 10, "Invalid RemoteObject."},
        {"unknown packet type", 9, 0, 0, 5, "Unknown Packet type."},
        {"no-more-references of an unknown id", PKT_NoMoreRefs, 0, 999999, 6,
         "Cannot find object for PKT_NoMoreRefs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptArgs args;
        ScriptVal reply = Request(pair.b, c.type, c.command, c.object, &args);
        ASSERT_TRUE(reply.IsTable());
        if (c.error) {
            EXPECT_EQ(reply.FindKeyConst("Error"), c.error);
            EXPECT_EQ(reply.FindKeyConst("ErrorString"), c.text);
        } else {
            EXPECT_EQ(reply.FindKeyConst(-1.0), c.text);
        }
    }

    // Reference bookkeeping requests are answered with nil / nil, also for unknown ids; object
    // information is resolved through the id table (unknown: an empty table).
    EXPECT_TRUE(Request(pair.b, PKT_IncRef, 0, 999999).IsNil());
    EXPECT_TRUE(Request(pair.b, PKT_DecRef, 0, 999999).IsNil());
    ScriptVal info = Request(pair.b, PKT_GetObjectInfo, 0, 999999);
    EXPECT_TRUE(info.IsTable());
    EXPECT_TRUE(info.IsEmpty());
    EXPECT_TRUE(Request(pair.b, PKT_IncRef, 0, holderID).IsNil());
    EXPECT_EQ(pair.a->FindLocalObject(holderID)->m_Count, 2);
    EXPECT_TRUE(Request(pair.b, PKT_DecRef, 0, holderID).IsNil());
    EXPECT_EQ(pair.a->FindLocalObject(holderID)->m_Count, 1);
}

TEST(RemoteApp, WithoutConfigurationCommandsAnswerError7) {
    AppPair pair;
    ScriptConfig* saved = g_ScriptConfig;
    g_ScriptConfig = nullptr;
    ScriptArgs args;
    ScriptVal reply = Request(pair.b, PKT_Command, 1, 1, &args);
    g_ScriptConfig = saved;
    EXPECT_EQ(reply.FindKeyConst("Error"), 7.0);
    EXPECT_EQ(reply.FindKeyConst("ErrorString"), "Scripting not initialized.");
}

TEST(RemoteApp, DeferredHandlerAnswersLater) {
    TestHolder holder;
    AppPair pair;
    ScriptVal remote = Proxy(pair.b, pair.a->IncLocalRef(&holder)->m_ID);
    ScriptArgs args;
    args.FindKey(0.0) = "Defer";
    Packet* request = ScriptVal::ToPacket(remote.ToRemoteObject(), SST_CallMemberFunction, nullptr, &args);
    uint32_t serial = pair.b->SendPkt(request);
    ASSERT_TRUE(WaitFor([] { return g_Deferred.load() != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pair.b->PollPkt(serial), nullptr); // nothing was sent on return
    ScriptArgs* detached = g_Deferred.exchange(nullptr);
    detached->ReturnString("late");
    EXPECT_TRUE(detached->SendReply());
    delete detached;
    Packet* reply = pair.b->WaitPkt(serial, 5.0);
    ASSERT_NE(reply, nullptr);
    ScriptVal result;
    ScriptVal::FromPacket(pair.b, reply, nullptr, &result);
    FreePkt(reply);
    EXPECT_EQ(result.FindKeyConst(-1.0), "late");
}

TEST(RemoteApp, ReferenceCountsGoToNoMoreRefsAndFree) {
    TestHolder holder, item;
    AppPair pair;
    g_HolderItem = &item;
    ScriptVal remote = Proxy(pair.b, pair.a->IncLocalRef(&holder)->m_ID);
    {
        // Three answers hand the same object out three times: one slot, count 3, one reference.
        ScriptVal first = remote.CallMember("Get");
        ScriptVal second = remote.CallMember("Get");
        ScriptVal third = remote.CallMember("Get");
        ASSERT_TRUE(first.IsRemoteObject());
        EXPECT_EQ(first, second);
        const uint32_t id = first.ToRemoteObject()->m_ID;
        RemoteObject* slot = pair.a->FindLocalObject(id);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->m_Count, 3);
        EXPECT_EQ(item.m_Refs, 1);
        EXPECT_EQ(first.ToRemoteObject()->m_Count, 3);
        // Releasing the three values sends one PKT_NoMoreRefs, which drops all three counts.
    }
    EXPECT_TRUE(WaitFor([&] { return item.m_Refs == 0; }));
    g_HolderItem = nullptr;
}

TEST(RemoteApp, NoMoreRefsDropsEveryCount) {
    TestHolder holder;
    AppPair pair;
    RemoteObject* slot = nullptr;
    for (int i = 0; i < 3; ++i)
        slot = pair.a->IncLocalRef(&holder);
    EXPECT_EQ(slot->m_Count, 3);
    EXPECT_EQ(holder.m_Refs, 1);
    const uint32_t id = slot->m_ID;
    EXPECT_TRUE(Request(pair.b, PKT_NoMoreRefs, 0, id).IsNil());
    EXPECT_EQ(pair.a->FindLocalObject(id), nullptr);
    EXPECT_EQ(holder.m_Refs, 0);
    EXPECT_EQ(RemoteApp::GetObjectPtr(id), nullptr);
}

// Many objects handed out on two connections, across several chunks of slots: each keeps its id
// through the releases of others and the reuse of their slots, a released id is never found
// again, and an object taken out is gone from every lookup.
TEST(RemoteApp, ManyObjectsKeepTheirIdsThroughReleasesAndReuse) {
    AppPair pair;
    std::vector<TestHolder> objects(300), later(100);
    std::vector<uint32_t> ids;
    for (TestHolder& object : objects)
        ids.push_back(pair.a->IncLocalRef(&object)->m_ID);
    for (size_t i = 0; i < objects.size(); i += 3)
        EXPECT_EQ(pair.b->IncLocalRef(&objects[i])->m_ID, ids[i]) << i;
    for (size_t i = 1; i < objects.size(); i += 2)
        pair.a->DecLocalRef(&objects[i]);
    std::vector<uint32_t> laterIds;
    for (TestHolder& object : later)
        laterIds.push_back(pair.a->IncLocalRef(&object)->m_ID);
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const bool held = i % 2 == 0;
        RemoteObject* slot = pair.a->FindLocalObject(ids[i]);
        EXPECT_EQ(slot != nullptr, held);
        if (slot) {
            EXPECT_EQ(slot->m_Object, &objects[i]);
        }
        EXPECT_EQ(pair.a->HoldsLocalObject(&objects[i]), held);
        EXPECT_EQ(objects[i].m_Refs, (held ? 1 : 0) + (i % 3 == 0 ? 1 : 0));
        const bool anywhere = held || i % 3 == 0;
        EXPECT_EQ(RemoteApp::GetObjectPtr(ids[i]), anywhere ? &objects[i] : nullptr);
        EXPECT_EQ(std::count(laterIds.begin(), laterIds.end(), ids[i]), 0) << "an id given twice";
    }
    for (size_t i = 0; i < later.size(); ++i)
        EXPECT_EQ(pair.a->FindLocalObject(laterIds[i])->m_Object, &later[i]);

    // Taken out by its owner: no connection finds it, and handed out again it gets a new id.
    ASSERT_TRUE(RemoteApp::ClearObjectReferences(&objects[0]));
    EXPECT_EQ(RemoteApp::GetObjectPtr(ids[0]), nullptr);
    EXPECT_FALSE(pair.a->HoldsLocalObject(&objects[0]));
    EXPECT_FALSE(pair.b->HoldsLocalObject(&objects[0]));
    EXPECT_EQ(pair.a->FindLocalObject(ids[0]), nullptr);
    const uint32_t again = pair.a->IncLocalRef(&objects[0])->m_ID;
    EXPECT_NE(again, ids[0]);
    EXPECT_EQ(RemoteApp::GetObjectPtr(again), &objects[0]);
}

// The owner of an object takes it out of every connection (as it does before destroying it)
// while another thread gives back the last reference a connection held: the owner goes on only
// once that release is done. An object whose last release takes it out on the releasing thread
// itself does not wait for its own release.
class GatedRelease : public TestHolder {
public:
    void DecRef() override {
        entered = true;
        while (!gate.load())
            gate.wait(false);
        TestHolder::DecRef();
        done = true;
    }
    std::atomic<bool> entered{false}, gate{false}, done{false};
};
class ClearsItself : public TestHolder {
public:
    void DecRef() override {
        TestHolder::DecRef();
        cleared = RemoteApp::ClearObjectReferences(this);
    }
    bool cleared = true;
};

TEST(RemoteApp, TakingAnObjectOutWaitsForItsReleaseOnAnotherThread) {
    InitTestScripting();
    RemoteApp* app = new RemoteApp();
    GatedRelease gated;
    RemoteObject* slot = app->IncLocalRef(&gated);
    std::thread releaser([&] { app->DecLocalSlot(slot); });
    ASSERT_TRUE(WaitFor([&] { return gated.entered.load(); }));
    bool doneFirst = false;
    std::thread owner([&] {
        RemoteApp::ClearObjectReferences(&gated);
        doneFirst = gated.done.load();
    });
    gated.gate = true;
    gated.gate.notify_all();
    owner.join();
    releaser.join();
    EXPECT_TRUE(doneFirst);
    EXPECT_EQ(gated.m_Refs.load(), 0);

    ClearsItself self;
    app->DecLocalSlot(app->IncLocalRef(&self));
    EXPECT_FALSE(self.cleared); // the release had already taken it out
    EXPECT_EQ(self.m_Refs.load(), 0);
    app->Recycle();
}

TEST(RemoteApp, ObjectsCrossingTheConnection) {
    TestHolder holder;
    AppPair pair;
    // The same object handed to two connections: one id, counted per connection.
    RemoteObject* onA = pair.a->IncLocalRef(&holder);
    RemoteObject* onB = pair.b->IncLocalRef(&holder);
    EXPECT_EQ(onA->m_ID, onB->m_ID);
    EXPECT_EQ(holder.m_Refs, 2);
    EXPECT_EQ(RemoteApp::GetObjectPtr(onA->m_ID), &holder);

    // Writing a local object twice for one connection counts two and writes the same id.
    TestHolder sent;
    ScriptVal local(&sent);
    Packet* p1 = CreatePkt(PKT_Command, pair.a, &local, nullptr);
    Packet* p2 = CreatePkt(PKT_Command, pair.a, &local, nullptr);
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t*>(p1) + 36, reinterpret_cast<uint8_t*>(p2) + 36, 4), 0);
    uint32_t id;
    memcpy(&id, reinterpret_cast<uint8_t*>(p1) + 36, 4);
    EXPECT_EQ(pair.a->FindLocalObject(id)->m_Count, 2);

    // Read on the other side it becomes a proxy; sent back it becomes the object again.
    ScriptVal atB;
    ASSERT_TRUE(ScriptVal::FromPacket(pair.b, p1, &atB, nullptr));
    ASSERT_TRUE(atB.IsRemoteObject());
    EXPECT_FALSE(atB.IsLocalObject()); // the peer is not this process as far as B knows
    Packet* back = CreatePkt(PKT_Command, pair.b, &atB, nullptr);
    ScriptVal atA;
    ASSERT_TRUE(ScriptVal::FromPacket(pair.a, back, &atA, nullptr));
    EXPECT_EQ(atA.ToLocalObject(), &sent);
    // A remote object of a third process arrives as nil.
    Packet* third = CreatePkt(PKT_Command, pair.a, &atB, nullptr);
    ScriptVal atA2;
    ASSERT_TRUE(ScriptVal::FromPacket(pair.a, third, &atA2, nullptr));
    EXPECT_TRUE(atA2.IsNil());

    // A connection that leads back to this process: the proxy also knows the object.
    pair.b->SetUUID(GetAppUUID());
    ScriptVal loop;
    ASSERT_TRUE(ScriptVal::FromPacket(pair.b, p2, &loop, nullptr));
    EXPECT_TRUE(loop.IsLocalObject());
    EXPECT_EQ(loop.ToLocalObject(), &sent);
    for (Packet* p : {p1, p2, back, third})
        FreePkt(p);
}

TEST(RemoteApp, ConnectionClosesItselfWhenNothingIsHeld) {
    InitTestScripting();
    int fds[2];
    MakeSocketPair(false, fds);
    const int32_t before = GetNumConnections();
    RemoteApp* a = new RemoteApp(fds[0]); // each holds a use for the test
    RemoteApp* b = new RemoteApp(fds[1]);
    {
        // B calls A's application object, then lets go of it: A holds nothing of B and B
        // nothing of A's any more once A's NoMoreRefs has been handled.
        ScriptVal app = b->FindRemoteObject(1);
        EXPECT_EQ(app.GetKey("Name"), "job1");
        ScriptVal app2 = a->FindRemoteObject(1);
    }
    EXPECT_TRUE(WaitFor([&] { return !a->Connected() && !b->Connected(); }));
    EXPECT_TRUE(WaitFor([&] { return GetNumConnections() == before; }));
    EXPECT_TRUE(WaitFor([&] { return a->GetUseCount() == 1 && b->GetUseCount() == 1; }));
    a->Recycle();
    b->Recycle();
}

std::atomic<int> s_AdoptedDestroyed{0};

// A handed-over connection that counts its destruction. It can stall the adopting thread at one
// of two points, after the socket was taken over, so that a connection whose peer is gone ends
// meanwhile: the check whether the socket is connected, or the giving back of a use. Or it
// stalls the giving back of a use until the peer holds nothing of this process any more.
class CountedConnectApp : public ConnectApp {
public:
    enum Stall { kNone, kConnectedCheck, kRecycle, kPeerLetGo };
    explicit CountedConnectApp(Stall stall = kNone) : m_Stall(stall) {}
    bool Connected() const override {
        if (m_Stall == kConnectedCheck && OnAdopter() && ConnectApp::Connected()) StallUntilEnded();
        return ConnectApp::Connected();
    }
    void Recycle() override {
        if (m_Stall == kRecycle && OnAdopter()) StallUntilEnded();
        if (m_Stall == kPeerLetGo && OnAdopter())
            WaitFor([&] { return GetLocalRefCount() == 0; }, std::chrono::milliseconds(1000));
        ConnectApp::Recycle();
    }

protected:
    ~CountedConnectApp() override { ++s_AdoptedDestroyed; }

private:
    bool OnAdopter() const { return std::this_thread::get_id() == m_Adopter; }
    // Until the connection thread has let go of the socket (and a little more for the rest of
    // its end), at most a second.
    void StallUntilEnded() const {
        WaitFor([&] { return GetSocket() == kNoSocket; }, std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Stall m_Stall;
    const std::thread::id m_Adopter = std::this_thread::get_id();
};

TEST(RemoteApp, AdoptedSocketsLiveExactlyAsLongAsTheirConnection) {
    InitTestScripting();
    // The peer is gone before the socket is adopted: the connection thread may end, and give
    // back every use, before Adopt has stored the held value. That must neither touch a freed
    // connection nor hold the value after the thread has dropped it for good (the connection
    // would never be freed).
    const int before = s_AdoptedDestroyed.load();
    int rounds = 0;
    for (auto stall :
         {CountedConnectApp::kConnectedCheck, CountedConnectApp::kRecycle, CountedConnectApp::kNone}) {
        for (int i = 0; i < (stall == CountedConnectApp::kNone ? 100 : 3); ++i, ++rounds) {
            int fds[2];
            MakeSocketPair(false, fds);
            close(fds[0]);
            ScriptVal peer = (new CountedConnectApp(stall))->Adopt(fds[1], "gone", ScriptVal());
            if (stall == CountedConnectApp::kConnectedCheck) {
                EXPECT_TRUE(peer.IsNil());
            }
        }
    }
    EXPECT_TRUE(WaitFor([&] { return s_AdoptedDestroyed.load() - before == rounds; }))
        << s_AdoptedDestroyed.load() - before << " of " << rounds << " freed";

    // A live peer: the held value keeps the connection after the caller let go of the answer,
    // until the peer closes.
    int fds[2];
    MakeSocketPair(false, fds);
    auto* app = new CountedConnectApp();
    app->Use(); // the test's own, to look at the connection
    ScriptVal peer = app->Adopt(fds[1], nullptr, ScriptVal("uuid-1"));
    ASSERT_TRUE(peer.IsRemoteObject());
    EXPECT_STREQ(app->GetName(), "unknown");
    EXPECT_TRUE(app->IsUUID(ScriptVal("uuid-1")));
    peer = ScriptVal();
    EXPECT_TRUE(app->Connected());
    EXPECT_GT(app->GetUseCount(), 1u);
    const int live = s_AdoptedDestroyed.load();
    close(fds[0]);
    EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
    EXPECT_EQ(s_AdoptedDestroyed.load(), live);
    app->Recycle();
    EXPECT_EQ(s_AdoptedDestroyed.load(), live + 1);

    // A plain connection made on such a socket is still there for its creator.
    for (int i = 0; i < 50; ++i) {
        MakeSocketPair(false, fds);
        close(fds[0]);
        RemoteApp* plain = new RemoteApp(fds[1]);
        EXPECT_TRUE(WaitFor([&] { return !plain->Connected() && plain->GetUseCount() == 1; }));
        plain->Recycle();
    }
}

// A peer that takes the application object and lets go of it at once (a contact of the script
// server) may have done so before the adopting thread holds the answer: the connection must
// still end on both sides, not be kept by a value held after the drop it waited for.
TEST(RemoteApp, APeerThatLetsGoBeforeTheAnswerIsHeldStillEndsTheConnection) {
    InitTestScripting();
    int fds[2];
    MakeSocketPair(false, fds);
    RemoteApp* client = new RemoteApp(fds[0]);
    client->FindRemoteObject(1); // taken and let go of before the other side adopts its socket
    const int before = s_AdoptedDestroyed.load();
    // The answer is nil when the drop came even before the answer was made (the connection then
    // ended inside the adoption); mostly it comes while the adopting thread stalls.
    ScriptVal peer =
        (new CountedConnectApp(CountedConnectApp::kPeerLetGo))->Adopt(fds[1], nullptr, ScriptVal());
    peer = ScriptVal();
    EXPECT_TRUE(WaitFor([&] { return s_AdoptedDestroyed.load() == before + 1; }));
    EXPECT_TRUE(WaitFor([&] { return !client->Connected(); }));
    client->Recycle();
}

// The connection thread of a connection made on a socket may end, and give back every use of
// its own, before the creator has touched the object: the creator's use keeps it, and the
// creator's Recycle frees it once. The test lets the thread end completely (the thread table
// counts it out after its last Recycle) before it looks at the object.
TEST(RemoteApp, AConnectionThatEndsBeforeItsCreatorLooksStaysForTheCreator) {
    InitTestScripting();
    const int32_t threads = g_ThreadCount.load();
    int fds[2];
    MakeSocketPair(false, fds);
    RemoteApp* app = new RemoteApp(fds[1]);
    ASSERT_TRUE(WaitFor([&] { return g_ThreadCount.load() == threads + 1; }));
    close(fds[0]);
    ASSERT_TRUE(WaitFor([&] { return g_ThreadCount.load() == threads; }));
    EXPECT_FALSE(app->Connected());
    EXPECT_EQ(app->GetUseCount(), 1u);
    app->Recycle();
}

TEST(RemoteApp, OutOfDescriptorsASocketIsRefusedRatherThanServedWithoutAWake) {
    InitTestScripting();
    // The same calls once with descriptors to spare: a sanitizer build's first type check of a
    // call needs descriptors of its own.
    int fds[2];
    MakeSocketPair(false, fds);
    RemoteApp* warm = new RemoteApp();
    warm->Use();
    ASSERT_TRUE(warm->Connect(fds[1]));
    close(fds[0]);
    EXPECT_TRUE(WaitFor([&] { return !warm->Connected() && warm->GetUseCount() == 1; }));
    warm->Recycle();

    MakeSocketPair(false, fds);
    const pid_t child = fork();
    if (child == 0) {
        while (dup(0) >= 0) {
        }
        auto* app = new RemoteApp(); // no descriptor for its wake, now or at the connect
        app->Use();
        const bool connected = app->Connect(fds[1]);
        const bool closed = fcntl(fds[1], F_GETFD) < 0;
        _exit(connected ? 1 : closed ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    close(fds[1]);
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(fds[0]);
}

TEST(RemoteApp, WaitersExpireAndLateRepliesAreDropped) {
    TestHolder holder;
    AppPair pair;
    ScriptVal remote = Proxy(pair.b, pair.a->IncLocalRef(&holder)->m_ID);
    ScriptArgs args;
    args.FindKey(0.0) = "Defer";
    uint32_t serial =
        pair.b->SendPkt(ScriptVal::ToPacket(remote.ToRemoteObject(), SST_CallMemberFunction, nullptr, &args));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pair.b->WaitPkt(serial, 0.3), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    ASSERT_TRUE(WaitFor([] { return g_Deferred.load() != nullptr; }));
    ScriptArgs* detached = g_Deferred.exchange(nullptr);
    detached->SendReply();
    delete detached;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pair.b->WaitPkt(serial, -1), nullptr); // freed, not listed

    // WaitPkt with -1 takes a reply that is already there.
    uint32_t again = pair.b->SendPkt(ScriptVal::ToPacket(remote.ToRemoteObject(), 1, nullptr, &args));
    EXPECT_TRUE(WaitFor([&] {
        Packet* p = pair.b->WaitPkt(again, -1);
        FreePkt(p);
        return p != nullptr;
    }));
}

namespace {
struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<bool> gotNull{false};
};
bool LeaveReply(void* user, RemoteApp*, Packet* reply, uint32_t) {
    auto* log = static_cast<CallbackLog*>(user);
    if (!reply) log->gotNull = true;
    ++log->calls;
    return false;
}
} // namespace

TEST(RemoteApp, CallbacksAndAClosingPeer) {
    TestHolder holder;
    AppPair pair;
    ScriptVal remote = Proxy(pair.b, pair.a->IncLocalRef(&holder)->m_ID);
    ScriptArgs args;

    // A callback that answers false leaves its reply for PollPkt.
    CallbackLog first;
    uint32_t serial = remote.ToRemoteObject()->DoCommandAsync(1, args, &LeaveReply, &first);
    ASSERT_NE(serial, 0u);
    ASSERT_TRUE(WaitFor([&] { return first.calls == 1; }));
    Packet* left = pair.b->PollPkt(serial);
    ASSERT_NE(left, nullptr);
    FreePkt(left);

    // Requests that will never be answered: a caller that waits without limit and a callback.
    args.FindKey(0.0) = "Defer";
    CallbackLog second;
    remote.ToRemoteObject()->DoCommandAsync(SST_CallMemberFunction, args, &LeaveReply, &second);
    ASSERT_TRUE(WaitFor([] { return g_Deferred.load() != nullptr; }));
    std::unique_ptr<ScriptArgs> unanswered(g_Deferred.exchange(nullptr));
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        uint32_t s = pair.b->SendPkt(
            ScriptVal::ToPacket(remote.ToRemoteObject(), SST_CallMemberFunction, nullptr, &args));
        EXPECT_EQ(pair.b->WaitPkt(s, 0.0), nullptr);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned);
    shutdown(pair.a->GetSocket(), SHUT_RDWR); // the peer goes away
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(second.gotNull);
    delete g_Deferred.exchange(nullptr);
    unanswered.reset();
    // Calls on a closed connection return nil at once.
    EXPECT_TRUE(WaitFor([&] { return !pair.b->Connected(); }));
    EXPECT_TRUE(remote.CallMember("Echo", ScriptVal(1)).IsNil());
}

// A peer that answers and closes at once (the script server after a hand-over, a host that quits)
// can be read to its end before the caller starts to wait: the answer is still the caller's.
TEST(RemoteApp, AReplyReadBeforeTheWaitOutlivesTheConnection) {
    for (bool poll : {false, true}) {
        RawPeer peer;
        ScriptArgs args;
        args.FindKey(0.0) = "Echo";
        uint32_t serial =
            peer.app->SendPkt(ScriptVal::ToPacket(Proxy(peer.app, 1).ToRemoteObject(), 1, nullptr, &args));
        ASSERT_FALSE(ReadPacket(peer.fd).empty());
        ScriptVal answer("done");
        Packet* reply = CreateReply(serial, peer.app, nullptr, &answer);
        SendRaw(peer.fd, reply, reply->size);
        FreePkt(reply);
        shutdown(peer.fd, SHUT_RDWR);
        ASSERT_TRUE(WaitFor([&] { return !peer.app->Connected(); }));

        Packet* got = poll ? peer.app->PollPkt(serial) : peer.app->WaitPkt(serial);
        ASSERT_NE(got, nullptr) << (poll ? "PollPkt" : "WaitPkt");
        ScriptVal returned;
        ScriptVal::FromPacket(peer.app, got, nullptr, &returned);
        FreePkt(got);
        EXPECT_STREQ(returned.ToString(""), "done");
        // Once taken, it is gone; a connection that has ended waits for nothing more.
        EXPECT_EQ(peer.app->WaitPkt(serial), nullptr);
    }
}

TEST(RemoteApp, CodeValuesAreTrustedOnlyOnSameUserUnixSockets) {
    AppPair unixPair(false);
    EXPECT_TRUE(unixPair.a->AcceptsCode());
    AppPair tcpPair(true);
    EXPECT_FALSE(tcpPair.a->AcceptsCode());
    // The same packet read for each connection.
    ScriptVal code("return 1", 8u, 0u);
    Packet* p = CreatePkt(PKT_Command, nullptr, &code, nullptr);
    ScriptVal viaUnix, viaTcp;
    ScriptVal::FromPacket(unixPair.a, p, &viaUnix, nullptr);
    ScriptVal::FromPacket(tcpPair.a, p, &viaTcp, nullptr);
    EXPECT_TRUE(viaUnix.IsCode());
    EXPECT_TRUE(viaTcp.IsNil());
    FreePkt(p);
    // The protocol is the same over TCP, once the peer has logged in: loopback is no local peer.
    ScriptVal peerApp = tcpPair.b->FindRemoteObject(1);
    EXPECT_TRUE(tcpPair.a->IsLoginRequired());
    EXPECT_TRUE(peerApp.GetKey("Name").IsNil());
    tcpPair.a->SetLoginRequired(false); // what a successful "__Login" does
    EXPECT_EQ(peerApp.GetKey("Name"), "job1");
}

// A hostile peer: bad frames end the connection or are answered with error 5; nothing is read
// beyond a packet, and replies nobody asked for are dropped.
TEST(RemoteApp, MalformedPacketsFromAPeer) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        int32_t type;
    } requests[] = {
        {"truncated count", {4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, PKT_Command},
        {"missing terminator", {2, 0, 0, 0, 'a', 'b'}, PKT_Command},
        {"value cut short", {1, 0, 0, 0, 1, 2}, PKT_Command},
        {"unknown packet type", {0, 0, 0, 0, 0, 0, 0, 0}, 77},
    };
    RawPeer peer;
    uint32_t serial = 100;
    for (const Case& c : requests) {
        SCOPED_TRACE(c.name);
        Packet* p = RawPacket(c.type, ++serial, c.body);
        SendRaw(peer.fd, p, p->size);
        FreePkt(p);
        std::vector<uint8_t> bytes = ReadPacket(peer.fd);
        ASSERT_GE(bytes.size(), kPacketHeaderSize);
        auto* reply = reinterpret_cast<Packet*>(bytes.data());
        EXPECT_EQ(reply->type, PKT_Reply);
        EXPECT_EQ(reply->serial, serial);
        ScriptVal error;
        ASSERT_TRUE(ScriptVal::FromPacket(static_cast<RemoteApp*>(nullptr), reply, nullptr, &error));
        EXPECT_EQ(error.FindKeyConst("Error"), 5.0);
    }

    // Deep nesting is refused too.
    std::vector<uint8_t> deep;
    for (int i = 0; i < 300; ++i)
        for (int b : {10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})
            deep.push_back(uint8_t(b));
    Packet* p = RawPacket(PKT_Command, 5, deep);
    SendRaw(peer.fd, p, p->size);
    FreePkt(p);
    std::vector<uint8_t> bytes = ReadPacket(peer.fd);
    ASSERT_GE(bytes.size(), kPacketHeaderSize);

    // A malformed reply and a reply to a serial never issued are dropped.
    Packet* badReply = RawPacket(PKT_Reply, 1, {2, 0, 0, 0, 'x'});
    SendRaw(peer.fd, badReply, badReply->size);
    FreePkt(badReply);
    Packet* stray = RawPacket(PKT_Reply, 4242, {0, 0, 0, 0, 0, 0, 0, 0});
    SendRaw(peer.fd, stray, stray->size);
    FreePkt(stray);
    // The connection still works: a good command is answered.
    ScriptArgs args;
    Packet* good = CreatePkt(PKT_Command, nullptr, nullptr, &args);
    good->command = 1;
    good->object = 1;
    good->serial = 9;
    SendRaw(peer.fd, good, good->size);
    FreePkt(good);
    bytes = ReadPacket(peer.fd);
    ASSERT_GE(bytes.size(), kPacketHeaderSize);
    EXPECT_EQ(reinterpret_cast<Packet*>(bytes.data())->serial, 9u);
    EXPECT_EQ(peer.app->PollPkt(4242), nullptr);
}

TEST(RemoteApp, BadSizeFieldsCloseTheConnection) {
    struct Case {
        const char* name;
        uint32_t size;
    } cases[] = {{"smaller than a header", 8}, {"zero", 0}, {"larger than the limit", (64u << 20)}};
    RemoteApp::SetMaxPacketSize(1u << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        SendRaw(peer.fd, &c.size, 4);
        EXPECT_TRUE(PeerClosed(peer.fd));
    }
    RemoteApp::SetMaxPacketSize(256u << 20);
}

TEST(RemoteApp, PartialWritesOfALargePacket) {
    // A payload far larger than the socket buffers travels in many partial reads and writes. The
    // call may take its time: 6 MiB copied, hashed and sent both ways took over 10 s in the
    // sanitizer build on a loaded machine, where the pair's 5 s time-out gave up on it.
    TestHolder holder;
    AppPair pair;
    pair.b->SetTimeOut(120);
    std::string big(3 << 20, 'q');
    big[12345] = 'Z';
    ScriptVal remote = Proxy(pair.b, pair.a->IncLocalRef(&holder)->m_ID);
    ScriptVal echoed = remote.CallMember("Echo", ScriptVal(big.c_str()));
    EXPECT_EQ(echoed, big.c_str());
}

TEST(RemoteApp, StoppingWaitsForQueuedOutputWithinABound) {
    // A process that ends right after it stops scripting still gets what it queued out; a peer
    // that reads nothing holds the stop no longer than the bound.
    RawPeer peer;
    RegisterRemoteApp(peer.app);
    const size_t body = 4 << 20; // far more than the socket buffers hold
    peer.app->SendPkt(RawPacket(PKT_Reply, 7, std::vector<uint8_t>(body, 'x')));
    RemoteApp::FlushConnections(0.2); // nothing is read: it gives up at the bound
    EXPECT_TRUE(peer.app->Connected());
    EXPECT_FALSE(peer.app->IsIdle());

    size_t received = 0;
    std::thread reader([&] { received = ReadPacket(peer.fd, 10000).size(); });
    RemoteApp::FlushConnections(60);
    EXPECT_TRUE(peer.app->IsIdle()) << "everything has left the connection once it returns";
    reader.join();
    EXPECT_EQ(received, kPacketHeaderSize + body);
}

TEST(RemoteApp, AddressHelpersAndBoundedNames) {
    char text[20];
    RemoteApp::StrFromIP(0x0100007F, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1");
    char small[6];
    RemoteApp::StrFromIP(0x0100007F, small, sizeof small);
    EXPECT_STREQ(small, "127.0");
    EXPECT_EQ(RemoteApp::IPFromStr("10.1.2.3"), 0x0302010Au);
    EXPECT_TRUE(RemoteApp::IsLocalIP("127.0.0.1"));
    EXPECT_TRUE(RemoteApp::IsLocalIP(0x0100007Fu));
    EXPECT_FALSE(RemoteApp::IsLocalIP("not an address"));

    InitTestScripting();
    RemoteApp* app = new RemoteApp();
    std::string longName(300, 'n');
    app->SetName(longName.c_str());
    app->SetHostName(longName.c_str());
    EXPECT_EQ(strlen(app->GetName()), 127u);
    EXPECT_EQ(strlen(app->GetHostName()), 127u);
    EXPECT_FALSE(app->Connected());
    EXPECT_EQ(app->GetSocket(), RemoteApp::kNoSocket);
    // Requests on a closed connection fail at once.
    EXPECT_EQ(app->DoPkt(CreatePkt(PKT_Command, app, nullptr, nullptr)), nullptr);
    EXPECT_EQ(app->DoPktAsync(CreatePkt(PKT_Command, app, nullptr, nullptr), &LeaveReply, nullptr), 0u);
    EXPECT_TRUE(app->FindRemoteObject(1).CallMember("Echo").IsNil());
    app->Recycle();
}

TEST(RemoteApp, WithAScriptWindowCommandsRunOnTheOwnerThread) {
    InitTestScripting();
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    {
        AppPair pair;
        ScriptVal app = pair.b->FindRemoteObject(1);
        std::atomic<bool> done{false};
        ScriptVal result;
        std::thread caller([&] {
            result = app.CallMember("Go");
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] {
            PumpMsgs();
            return done.load();
        }));
        caller.join();
        EXPECT_EQ(result, "went");
        EXPECT_EQ(g_TestApp->m_LastThread, GetMsgThreadId());
        PumpMsgs(); // the connected notifications
        DestroyScriptWindow();
    }
}

TEST(RemoteApp, ACommandStillQueuedWhenTheScriptWindowGoesIsAnswered) {
    InitTestScripting();
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    {
        AppPair pair;
        PumpMsgs(); // the connected notifications
        ScriptVal app = pair.b->FindRemoteObject(1);
        ScriptVal result;
        std::thread caller([&] { result = app.CallMember("Go"); });
        // The command waits for this thread, which does not take it: the window goes first.
        pollfd queued{GetMsgWakeFd(), POLLIN, 0};
        ASSERT_EQ(1, poll(&queued, 1, 5000));
        DestroyScriptWindow();
        caller.join();
        EXPECT_EQ(result, "went");
        EXPECT_EQ(g_TestApp->m_LastThread, GetMsgThreadId());
        // The pair checks that both connections got back every use of theirs, the one the
        // command's message carried too.
    }
}

// A connection told to stop reading while it runs a command leaves the peer's next packet whole
// in the socket for the process the socket was passed on to, even when it had already arrived.
TEST(RemoteApp, StoppedReadingLeavesThePeersNextPacketInTheSocket) {
    InitTestScripting();
    Passer passer;
    int fds[2];
    MakeSocketPair(false, fds);
    const int heldElsewhere = dup(fds[1]);
    RemoteApp* app = new RemoteApp();
    app->Use();
    app->SetExactReads(true); // as the script server's connections, which pass sockets on
    ASSERT_TRUE(app->Connect(fds[1]));
    app->SetTimeOut(5);
    const uint32_t id = app->IncLocalRef(&passer)->m_ID;

    ScriptArgs args;
    args.FindKey(0.0) = "PassOn";
    std::vector<uint8_t> bytes;
    size_t firstSize = 0;
    for (uint32_t serial : {1u, 2u}) {
        Packet* p = ScriptVal::ToPacket(app, id, SST_CallMemberFunction, nullptr, &args);
        ASSERT_NE(p, nullptr);
        p->serial = serial;
        if (!firstSize) firstSize = p->size;
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + p->size);
        FreePkt(p);
    }
    SendRaw(fds[0], bytes.data(), bytes.size()); // both at once

    std::vector<uint8_t> reply = ReadPacket(fds[0]);
    ASSERT_GE(reply.size(), kPacketHeaderSize);
    EXPECT_EQ(reinterpret_cast<Packet*>(reply.data())->serial, 1u);
    EXPECT_TRUE(ReadPacket(fds[0], 300).empty()) << "the second request was read and answered";
    std::vector<uint8_t> rest(bytes.size());
    ASSERT_EQ(recv(heldElsewhere, rest.data(), rest.size(), MSG_DONTWAIT),
              static_cast<ssize_t>(bytes.size() - firstSize));
    EXPECT_EQ(memcmp(rest.data(), bytes.data() + firstSize, bytes.size() - firstSize), 0);

    // Asked to disconnect, it ends without reading on.
    app->Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
    app->Recycle();
    close(heldElsewhere);
    close(fds[0]);
}

// Packets that arrive together, one of them larger than a connection's read buffer, are each
// run once and in order, and a descriptor sent with one of them stays with that one, whether the
// connection reads into its buffer or packet by packet.
TEST(RemoteApp, PacketsReadTogetherKeepTheirOrderAndTheirDescriptors) {
    InitTestScripting();
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact reads" : "buffered reads");
        Passer passer;
        int fds[2];
        MakeSocketPair(false, fds);
        RemoteApp* app = new RemoteApp();
        app->Use();
        app->SetExactReads(exact);
        const uint32_t id = app->IncLocalRef(&passer)->m_ID;
        // Serial 2 carries a descriptor, serial 4 a text larger than any read buffer.
        const std::string big(300 * 1024, 'b');
        std::vector<Packet*> packets;
        for (uint32_t serial = 1; serial <= 5; ++serial) {
            ScriptArgs args;
            args.FindKey(0.0) = "Took";
            args.FindKey(1.0) = serial == 4 ? big.c_str() : "x";
            packets.push_back(ScriptVal::ToPacket(app, id, SST_CallMemberFunction, nullptr, &args));
            packets.back()->serial = serial;
        }
        std::atomic<bool> firstThreeSent{false};
        std::thread writer([&] {
            for (Packet* p : packets) {
                iovec part{p, p->size};
                msghdr message{};
                message.msg_iov = &part;
                message.msg_iovlen = 1;
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                int pipeFds[2] = {-1, -1};
                if (p->serial == 2) {
                    ASSERT_EQ(pipe(pipeFds), 0);
                    message.msg_control = control;
                    message.msg_controllen = sizeof control;
                    cmsghdr* header = CMSG_FIRSTHDR(&message);
                    header->cmsg_level = SOL_SOCKET;
                    header->cmsg_type = SCM_RIGHTS;
                    header->cmsg_len = CMSG_LEN(sizeof(int));
                    memcpy(CMSG_DATA(header), &pipeFds[0], sizeof(int));
                }
                EXPECT_EQ(sendmsg(fds[0], &message, MSG_NOSIGNAL), static_cast<ssize_t>(p->size));
                if (pipeFds[0] >= 0) {
                    close(pipeFds[0]);
                    close(pipeFds[1]);
                }
                if (p->serial == 3) firstThreeSent = true;
            }
        });
        // The first three packets are in the socket before the connection reads its first byte.
        ASSERT_TRUE(WaitFor([&] { return firstThreeSent.load(); }));
        ASSERT_TRUE(app->Connect(fds[1]));
        for (uint32_t serial = 1; serial <= 5; ++serial) {
            std::vector<uint8_t> reply = ReadPacket(fds[0]);
            ASSERT_GE(reply.size(), kPacketHeaderSize);
            auto* packet = reinterpret_cast<Packet*>(reply.data());
            EXPECT_EQ(packet->serial, serial);
            ScriptVal result;
            ScriptVal::FromPacket(app, packet, nullptr, &result);
            EXPECT_EQ(result.FindKeyConst(-1.0).ToBoolean(false), serial == 2) << serial;
            EXPECT_EQ(result.FindKeyConst(-2.0).ToNumber(), serial == 4 ? big.size() : 1.0) << serial;
        }
        writer.join();
        for (Packet* p : packets)
            FreePkt(p);
        close(fds[0]);
        EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
        app->Recycle();
    }
}

// An adopted connection whose peer hung up before the adopter holds the peer's object: the hold
// is refused, since nothing would drop it again and the connection would never be freed.
TEST(RemoteApp, AHoldAfterTheConnectionEndedKeepsNothing) {
    InitTestScripting();
    int fds[2];
    MakeSocketPair(false, fds);
    close(fds[0]);
    auto* app = new ConnectApp();
    app->Use();
    ScriptApp(app, fds[1], "gone", ScriptVal());
    ASSERT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
    app->Hold(Proxy(app, 1));
    EXPECT_EQ(app->GetUseCount(), 1u);
    app->Recycle();
}

TEST(RemoteApp, ClientConnectToTheScriptServerPort) {
    InitTestScripting();
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY); // every address of this machine
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    setenv("ORVELSCRIPT_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    EXPECT_EQ(GetScriptServerPort(), ntohs(address.sin_port));
    // A server on this machine is never looked for on the TCP port, by whichever of its addresses
    // it is named: whoever holds the port may be another user.
    setenv("ORVELSCRIPT_SOCKET_DIR", "/nonexistent/orvelScript", 1);
    std::vector<std::string> ownAddresses = {"127.0.0.1", "127.0.0.2", "127.254.0.1", "0.0.0.0"};
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        ownAddresses.push_back(text);
    }
    freeifaddrs(interfaces);

    RemoteApp* app = new RemoteApp();
    app->Use();
    app->SetTimeOut(2);
    for (const std::string& own : ownAddresses) {
        SCOPED_TRACE(own);
        // An empty name talks to the script server itself: no "ConnectHost".
        app->SetHostName(own.c_str());
        EXPECT_FALSE(app->Connect());
        pollfd nothing{listener, POLLIN, 0};
        if (poll(&nothing, 1, 0) != 0) {
            ADD_FAILURE() << "the connect reached the TCP port";
            close(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        }
        app->Disconnect();
    }
    app->SetHostName("127.0.0.1");
    // A server on another machine is reached over TCP (loopback plays one here).
    setenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE", "1", 1);
    EXPECT_TRUE(app->Connect());
    unsetenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE");
    unsetenv("ORVELSCRIPT_SOCKET_DIR");
    EXPECT_EQ(app->GetIPAddress(), 0x0100007Fu);
    int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(server);
    EXPECT_TRUE(WaitFor([&] { return !app->Connected(); }));
    // A host that does not resolve fails at once.
    app->SetHostName("no-such-host.invalid");
    EXPECT_FALSE(app->Connect());
    unsetenv("ORVELSCRIPT_PORT");
    close(listener);
    // The end of the connection dropped the host slot that the server held: only our use is left.
    EXPECT_TRUE(WaitFor([&] { return app->GetUseCount() == 1; }));
    app->Recycle();
}

// Special id 148 turns an address into an object: a peer reaches only objects its connection
// was given, however it learnt the address of another.
TEST(RemoteApp, AddressLookupAnswersOnlyObjectsThePeerHolds) {
    TestHolder holder, never;
    AppPair pair;
    ScriptVal peerApp = pair.b->FindRemoteObject(1);
    auto lookup = [&](ScriptObject* object) {
        const auto address = reinterpret_cast<uintptr_t>(object);
        ScriptArgs args;
        args.FindKey(1.0) = static_cast<double>(address & 0xFFFFFFFFu);
        args.FindKey(2.0) = static_cast<double>(address >> 32);
        return peerApp.ToRemoteObject()->DoCommand(SSID_LocalObject, args).FindKey(-1.0);
    };
    EXPECT_TRUE(lookup(&never).IsNil()) << "a live object never given";
    EXPECT_TRUE(lookup(&holder).IsNil());
    const uint32_t id = pair.a->IncLocalRef(&holder)->m_ID;
    ScriptVal given = Proxy(pair.b, id);
    ScriptVal found = lookup(&holder);
    ASSERT_TRUE(found.IsRemoteObject());
    EXPECT_EQ(found.ToRemoteObject()->m_ID, id);
    EXPECT_TRUE(lookup(&never).IsNil());
}

// Replies are taken once per request sent: repeated or unasked replies from a peer are dropped,
// not kept.
TEST(RemoteApp, RepliesNobodyWaitsForAreDropped) {
    RawPeer peer;
    ScriptArgs args;
    const uint32_t serial = peer.app->SendPkt(CreatePkt(PKT_Command, peer.app, nullptr, &args));
    ASSERT_GE(ReadPacket(peer.fd).size(), kPacketHeaderSize);
    Packet* reply = RawPacket(PKT_Reply, serial, {0, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 100; ++i)
        SendRaw(peer.fd, reply, reply->size);
    FreePkt(reply);
    Packet* first = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (first = peer.app->PollPkt(serial)) != nullptr; }));
    FreePkt(first);
    // The connection has read all hundred once a later request of its own is answered.
    const uint32_t later = peer.app->SendPkt(CreatePkt(PKT_Command, peer.app, nullptr, &args));
    ASSERT_GE(ReadPacket(peer.fd).size(), kPacketHeaderSize);
    Packet* answer = RawPacket(PKT_Reply, later, {0, 0, 0, 0, 0, 0, 0, 0});
    SendRaw(peer.fd, answer, answer->size);
    FreePkt(answer);
    Packet* last = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (last = peer.app->PollPkt(later)) != nullptr; }));
    FreePkt(last);
    EXPECT_EQ(peer.app->PollPkt(serial), nullptr) << "the 99 repeats were dropped";
}

// A peer that sends requests and never reads the answers is closed once its answers pass the
// bound of its connection, or the bound of the whole process, instead of the connection growing
// without end; what it had queued is given back.
TEST(RemoteApp, APeerThatDoesNotReadIsClosed) {
    struct {
        const char* name;
        uint64_t connectionBound, processBound;
    } cases[] = {
        {"over the connection's bound", 1u << 20, 256ull << 20},
        {"over the process's bound", 64ull << 20, 1u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteApp::SetMaxQueuedBytes(c.connectionBound);
        RemoteApp::SetMaxTotalQueuedBytes(c.processBound);
        TestHolder holder;
        {
            RawPeer peer;
            const uint32_t id = peer.app->IncLocalRef(&holder)->m_ID;
            ScriptArgs args;
            args.FindKey(0.0) = "Echo";
            args.FindKey(1.0) = std::string(64 * 1024, 'e').c_str();
            Packet* request = CreatePkt(PKT_Command, nullptr, nullptr, &args);
            request->command = SST_CallMemberFunction;
            request->object = id;
            for (int i = 0; i < 256 && peer.app->Connected(); ++i) {
                request->serial = i + 1;
                pollfd writable{peer.fd, POLLOUT, 0};
                if (poll(&writable, 1, 100) == 1)
                    (void)!send(peer.fd, request, request->size, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            FreePkt(request);
            EXPECT_TRUE(WaitFor([&] { return !peer.app->Connected(); }));
        }
        EXPECT_TRUE(WaitFor([] { return RemoteApp::GetTotalQueuedBytes() == 0; }))
            << RemoteApp::GetTotalQueuedBytes() << " bytes still counted";
    }
    RemoteApp::SetMaxQueuedBytes(64ull << 20);
    RemoteApp::SetMaxTotalQueuedBytes(256ull << 20);
}

// A packet begun and never finished, or a TCP peer that never logs in, ends the connection after
// the stall time; before its login a peer may send only small packets.
TEST(RemoteApp, StalledPeersAndLargePacketsBeforeLogin) {
    RemoteApp::SetStallTimeout(1);
    {
        RawPeer partial;
        const uint32_t size = 1000;
        SendRaw(partial.fd, &size, 4);
        SendRaw(partial.fd, "0123456789", 10);
        EXPECT_TRUE(PeerClosed(partial.fd, 10000)) << "a partial packet times out";
    }
    struct {
        const char* name;
        uint32_t size; // 0: send nothing
    } cases[] = {{"silent", 0}, {"larger than a login", RemoteApp::kMaxLoginPacket + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        MakeSocketPair(true, fds);
        auto* app = new RemoteApp(fds[1]);
        EXPECT_TRUE(app->IsLoginRequired());
        if (c.size) SendRaw(fds[0], &c.size, 4);
        EXPECT_TRUE(PeerClosed(fds[0], 10000));
        // The thread has ended once it gave back its uses.
        EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
        app->Recycle();
        close(fds[0]);
    }
    RemoteApp::SetStallTimeout(30);
}

// LockData hands out a named table of the connection under its data lock: an entry that is not
// a table is replaced by an empty one, and another thread waits until the holder unlocks.
TEST(RemoteApp, LockDataGuardsNamedTables) {
    AppPair pair;
    pair.a->LockData("jobs").FindKey("count") = 3;
    pair.a->UnlockData();
    EXPECT_EQ(pair.a->LockData("jobs").FindKey("count"), 3.0);
    pair.a->UnlockData();
    pair.a->LockData("plain") = 5; // the entry itself
    pair.a->UnlockData();
    EXPECT_TRUE(pair.a->LockData("plain").IsTable()) << "what is not a table becomes an empty one";
    pair.a->UnlockData();
    EXPECT_TRUE(pair.a->LockData(nullptr).IsTable()) << "a null name is the empty one";
    pair.a->UnlockData();
    EXPECT_TRUE(pair.b->LockData("jobs").FindKey("count").IsNil()) << "each connection has its own";
    pair.b->UnlockData();

    pair.a->LockData("jobs"); // held by this thread
    std::atomic<bool> got{false};
    std::thread other([&] {
        pair.a->LockData("jobs").FindKey("other") = true;
        got = true;
        pair.a->UnlockData();
    });
    EXPECT_FALSE(WaitFor([&] { return got.load(); }, std::chrono::milliseconds(300)))
        << "waits for the holder";
    pair.a->UnlockData();
    EXPECT_TRUE(WaitFor([&] { return got.load(); }));
    other.join();
    EXPECT_TRUE(pair.a->LockData("jobs").FindKey("other").ToBoolean(false));
    pair.a->UnlockData();
}

namespace {

// A connection that a test can close as a process ending it does (the thread half-closes the
// socket and ends when the peer has closed too).
class ClosableApp : public RemoteApp {
public:
    void Close() { _Disconnect(); }
};

} // namespace

// Each row drives one connection facing a raw peer through a story and names the state after
// each step: connect, let go while a request is out, hand-over, adoption of a socket whose peer
// is gone, the peer closing, our close, a close or a stop while a large packet is being written,
// a peer that does not read, and events that come before any socket.
TEST(RemoteApp, LifecycleFollowsItsTransitionTable) {
    InitTestScripting();
    using S = LinkState;
    enum Act {
        kAdopt,             // the connection takes its socket
        kPeerCloses,        // the raw peer closes its end
        kStopReading,       // StopReading, as the script server before passing the socket on
        kLetGo,             // Disconnect: ends once idle
        kWeClose,           // _Disconnect on a thread of its own (it waits for the peer's close)
        kAsk,               // the connection sends a request the peer has not answered yet
        kPeerAnswers,       // the peer reads that request and answers it
        kPeerAsks,          // the peer sends a request
        kGetsAnswer,        // ... and reads its answer
        kGetsNoAnswer,      // ... and gets none: it stays in the socket for whoever holds it next
        kQueueLarge,        // a 4 MiB packet is queued: far more than the socket buffers hold
        kGetsLarge,         // the peer reads that whole packet
        kGetsCutAndEnd,     // the peer reads less than that packet, then the end of the stream
        kGetsEnd,           // the peer reads the end of the stream
        kOtherHolderWrites, // whoever the socket was passed to still reaches the peer
    };
    struct Step {
        Act act;
        S state; // after the step (waited for)
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"connect, then the peer closes",
         {{kAdopt, S::Open}, {kPeerAsks, S::Open}, {kGetsAnswer, S::Open}, {kPeerCloses, S::Unconnected}}},
        {"let go while a request is out",
         {{kAdopt, S::Open},
          {kAsk, S::Open},
          {kLetGo, S::Releasing},
          {kPeerAsks, S::Releasing},
          {kPeerAnswers, S::Unconnected},
          {kGetsAnswer, S::Unconnected}}},
        {"hand-over",
         {{kAdopt, S::Open},
          {kStopReading, S::Paused},
          {kPeerAsks, S::Paused},
          {kGetsNoAnswer, S::Paused},
          {kLetGo, S::Unconnected},
          {kOtherHolderWrites, S::Unconnected}}},
        {"adopting a socket whose peer is gone", {{kPeerCloses, S::Unconnected}, {kAdopt, S::Unconnected}}},
        {"we close",
         {{kAdopt, S::Open}, {kWeClose, S::Closing}, {kGetsEnd, S::Closing}, {kPeerCloses, S::Unconnected}}},
        {"we close a socket passed on",
         {{kAdopt, S::Open},
          {kStopReading, S::Paused},
          {kWeClose, S::Unconnected},
          {kOtherHolderWrites, S::Unconnected}}},
        // The rest of the packet cannot go out: its write fails and the connection ends at once.
        {"we close while writing",
         {{kAdopt, S::Open},
          {kQueueLarge, S::Open},
          {kWeClose, S::Unconnected},
          {kGetsCutAndEnd, S::Unconnected}}},
        {"reading stops while writing",
         {{kAdopt, S::Open},
          {kQueueLarge, S::Open},
          {kStopReading, S::Paused},
          {kGetsLarge, S::Paused},
          {kLetGo, S::Unconnected}}},
        {"the peer does not read",
         {{kAdopt, S::Open},
          {kQueueLarge, S::Open},
          {kQueueLarge, S::Open},
          {kQueueLarge, S::Unconnected},
          {kGetsCutAndEnd, S::Unconnected}}},
        {"events before a socket are refused",
         {{kStopReading, S::Unconnected},
          {kLetGo, S::Unconnected},
          {kWeClose, S::Unconnected},
          {kAdopt, S::Open},
          {kPeerAsks, S::Open},
          {kGetsAnswer, S::Open},
          {kPeerCloses, S::Unconnected}}},
    };
    constexpr size_t kLarge = 4 << 20;
    const std::vector<uint8_t> nils(8, 0); // a body of two nil values
    RemoteApp::SetMaxQueuedBytes(kLarge);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int fds[2];
        MakeSocketPair(false, fds);
        int peer = fds[0];
        const int otherHolder = dup(fds[1]); // the process a passed-on socket went to
        auto* app = new ClosableApp();
        app->Use();
        app->SetTimeOut(5);
        std::thread closer;
        std::atomic<bool> closed{false};
        uint32_t asked = 0;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.act) {
            case kAdopt:
                app->Connect(fds[1]);
                break;
            case kPeerCloses:
                close(peer);
                peer = -1;
                break;
            case kStopReading:
                app->StopReading();
                break;
            case kLetGo:
                app->Disconnect();
                break;
            case kWeClose: {
                // Under way once it has changed the state or returned (refused).
                const LinkState before = app->GetLinkState();
                closer = std::thread([app, &closed] {
                    app->Close();
                    closed = true;
                });
                EXPECT_TRUE(WaitFor([&] { return closed.load() || app->GetLinkState() != before; }));
                break;
            }
            case kAsk: {
                Packet* request = RawPacket(PKT_DecRef, 0, nils);
                request->object = 0;
                asked = app->SendPkt(request);
                break;
            }
            case kPeerAnswers: {
                std::vector<uint8_t> request = ReadPacket(peer);
                ASSERT_GE(request.size(), kPacketHeaderSize);
                EXPECT_EQ(reinterpret_cast<Packet*>(request.data())->serial, asked);
                Packet* reply = RawPacket(PKT_Reply, asked, nils);
                SendRaw(peer, reply, reply->size);
                FreePkt(reply);
                // Claimed by its caller: a reply nobody took keeps the connection from idling.
                Packet* taken = nullptr;
                EXPECT_TRUE(WaitFor([&] { return (taken = app->PollPkt(asked)) != nullptr; }));
                FreePkt(taken);
                break;
            }
            case kPeerAsks: {
                Packet* request = RawPacket(PKT_DecRef, 41, nils);
                request->object = 0;
                SendRaw(peer, request, request->size);
                FreePkt(request);
                break;
            }
            case kGetsAnswer: {
                std::vector<uint8_t> reply = ReadPacket(peer);
                ASSERT_GE(reply.size(), kPacketHeaderSize);
                EXPECT_EQ(reinterpret_cast<Packet*>(reply.data())->serial, 41u);
                break;
            }
            case kGetsNoAnswer: {
                EXPECT_TRUE(ReadPacket(peer, 200).empty());
                uint8_t first[4];
                EXPECT_EQ(recv(otherHolder, first, sizeof first, MSG_PEEK | MSG_DONTWAIT), 4)
                    << "the request was read";
                break;
            }
            case kQueueLarge:
                app->SendPkt(RawPacket(PKT_Reply, 7, std::vector<uint8_t>(kLarge, 'x')));
                break;
            case kGetsLarge:
                EXPECT_EQ(ReadPacket(peer, 10000).size(), kPacketHeaderSize + kLarge);
                break;
            case kGetsCutAndEnd:
            case kGetsEnd: {
                size_t received = 0;
                std::vector<uint8_t> chunk(1 << 16);
                ssize_t n = -1;
                for (;;) {
                    pollfd p{peer, POLLIN, 0};
                    if (poll(&p, 1, 10000) != 1) break;
                    if ((n = recv(peer, chunk.data(), chunk.size(), 0)) <= 0) break;
                    received += static_cast<size_t>(n);
                }
                EXPECT_EQ(n, 0) << "the end of the stream";
                if (step.act == kGetsEnd)
                    EXPECT_EQ(received, 0u);
                else
                    EXPECT_LT(received, kPacketHeaderSize + kLarge);
                break;
            }
            case kOtherHolderWrites: {
                const char text[] = "still here";
                EXPECT_EQ(send(otherHolder, text, sizeof text, MSG_NOSIGNAL),
                          static_cast<ssize_t>(sizeof text));
                char got[sizeof text] = {};
                EXPECT_EQ(recv(peer, got, sizeof got, MSG_DONTWAIT), static_cast<ssize_t>(sizeof text));
                break;
            }
            }
            EXPECT_TRUE(WaitFor([&] { return app->GetLinkState() == step.state; }))
                << "state " << static_cast<int>(app->GetLinkState()) << ", expected "
                << static_cast<int>(step.state);
        }
        if (peer >= 0) close(peer);
        if (closer.joinable()) closer.join();
        EXPECT_TRUE(WaitFor([&] { return !app->Connected() && app->GetUseCount() == 1; }));
        app->Recycle();
        close(otherHolder);
    }
    RemoteApp::SetMaxQueuedBytes(64ull << 20);
}

// ---- Callers reading their own replies --------------------------------------------------------

namespace {
struct TakenReplies {
    std::atomic<int> calls{0};
    std::atomic<int> empty{0};
};
bool TakeAndCount(void* user, RemoteApp*, Packet* reply, uint32_t) {
    auto* taken = static_cast<TakenReplies*>(user);
    if (!reply) ++taken->empty;
    ++taken->calls;
    FreePkt(reply);
    return true;
}
} // namespace

// A waiting caller reads the socket itself when nobody else does. Whatever it meets on the way
// reaches its owner: replies of other callers, replies that callbacks wait for, replies larger
// than the read buffer, and the peer's own commands (run by the connection thread), in both
// directions at once.
TEST(RemoteApp, RepliesReachTheirOwnCallersAmongOtherTraffic) {
    TestHolder inA, inB;
    AppPair pair;
    ScriptVal toA = Proxy(pair.b, pair.a->IncLocalRef(&inA)->m_ID);
    ScriptVal toB = Proxy(pair.a, pair.b->IncLocalRef(&inB)->m_ID);
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0}, wrongBack{0}, refused{0};
    TakenReplies taken;
    const std::string big(100 * 1024, 'g');
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const ScriptVal value(t == 2 && i % 20 == 0 ? ScriptVal(big.c_str())
                                                            : ScriptVal(t * 1000.0 + i));
                if (!(toA.CallMember("Echo", value) == value)) ++wrong;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i)
            if (!(toB.CallMember("Echo", ScriptVal(-i)) == ScriptVal(-i))) ++wrongBack;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
            ScriptArgs args;
            args.FindKey(0.0) = "Echo";
            args.FindKey(1.0) = i;
            if (!toA.ToRemoteObject()->DoCommandAsync(SST_CallMemberFunction, args, &TakeAndCount, &taken))
                ++refused;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(wrongBack.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(WaitFor([&] { return taken.calls.load() == kCalls; })) << taken.calls.load();
    EXPECT_EQ(taken.empty.load(), 0);
}

// What a raw peer does with the request of a caller that waits without a time limit, and what
// that caller must get: its reply, or nothing once the peer is gone, never a wait without end.
// Whatever the peer sent besides the reply is still taken up by the connection.
TEST(RemoteApp, ACallerReadingItsOwnReplyAlwaysReturns) {
    enum class Peer {
        Closes,
        HalfAReplyThenCloses,
        ReplyInTwoPieces,
        ReplyThenCommand,
        CommandThenReply,
        LargeReply,
        BufferSizedReplyThenCommand,
        ReplyThenLaterCommand
    };
    const struct {
        Peer peer;
        const char* name;
        bool answered;
    } cases[] = {
        {Peer::Closes, "the peer closes", false},
        {Peer::HalfAReplyThenCloses, "half a reply, then the peer closes", false},
        {Peer::ReplyInTwoPieces, "the reply in two pieces", true},
        {Peer::ReplyThenCommand, "the reply and a command in one write", true},
        {Peer::CommandThenReply, "a command and the reply in one write", true},
        {Peer::LargeReply, "a reply larger than the read buffer", true},
        // The caller's read fills the buffer with its reply alone: the command behind it is
        // still in the socket, and no new input will announce it. Over TCP, with the socket
        // readable only once both are there, so that the caller's one read takes the reply
        // whole.
        {Peer::BufferSizedReplyThenCommand, "a reply the size of the read buffer and a command in one write",
         true},
        {Peer::ReplyThenLaterCommand, "the reply, then a command once the caller has returned", true},
    };
    constexpr uint32_t kReadBuffer = 64 * 1024; // what a connection reads at once
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.peer == Peer::BufferSizedReplyThenCommand);
        peer.app->SetTimeOut(0); // no limit: only the connection's end may end the wait
        ScriptArgs args;
        args.FindKey(0.0) = "Echo";
        std::atomic<bool> returned{false};
        ScriptVal result;
        const uint32_t serial =
            peer.app->SendPkt(ScriptVal::ToPacket(Proxy(peer.app, 1).ToRemoteObject(), 1, nullptr, &args));
        std::thread caller([&] {
            if (Packet* reply = peer.app->WaitPkt(serial)) {
                ScriptVal::FromPacket(peer.app, reply, nullptr, &result);
                FreePkt(reply);
            }
            returned = true;
        });
        std::vector<uint8_t> request;
        do
            request = ReadPacket(peer.fd);
        while (request.size() >= kPacketHeaderSize &&
               reinterpret_cast<Packet*>(request.data())->serial != serial);
        ASSERT_GE(request.size(), kPacketHeaderSize);
        ScriptVal answer(c.peer == Peer::LargeReply ? std::string(200 * 1024, 'r').c_str() : "done");
        Packet* reply = CreateReply(serial, peer.app, nullptr, &answer);
        if (c.peer == Peer::BufferSizedReplyThenCommand) {
            // A text as much longer as the reply is short of the buffer's size.
            const size_t length = kReadBuffer - reply->size + strlen("done");
            FreePkt(reply);
            answer = std::string(length, 'b').c_str();
            reply = CreateReply(serial, peer.app, nullptr, &answer);
            EXPECT_EQ(reply->size, kReadBuffer);
        }
        const auto* replyBytes = reinterpret_cast<const uint8_t*>(reply);
        ScriptArgs echo;
        echo.FindKey(0.0) = "Echo";
        echo.FindKey(1.0) = "from the peer";
        Packet* command = ScriptVal::ToPacket(peer.app, 1, SST_CallMemberFunction, nullptr, &echo);
        command->serial = 77;
        const auto* commandBytes = reinterpret_cast<const uint8_t*>(command);
        std::vector<uint8_t> both;
        bool commandSent = false;
        // Give the caller time to sit in its wait before anything arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        switch (c.peer) {
        case Peer::Closes:
            shutdown(peer.fd, SHUT_RDWR);
            break;
        case Peer::HalfAReplyThenCloses:
            SendRaw(peer.fd, replyBytes, reply->size / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            shutdown(peer.fd, SHUT_RDWR);
            break;
        case Peer::ReplyInTwoPieces:
            SendRaw(peer.fd, replyBytes, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendRaw(peer.fd, replyBytes + 10, reply->size - 10);
            break;
        case Peer::ReplyThenCommand:
        case Peer::BufferSizedReplyThenCommand:
        case Peer::CommandThenReply: {
            const bool replyFirst = c.peer != Peer::CommandThenReply;
            if (c.peer == Peer::BufferSizedReplyThenCommand) {
                const int lowest = static_cast<int>(reply->size + command->size);
                EXPECT_EQ(setsockopt(peer.app->GetSocket(), SOL_SOCKET, SO_RCVLOWAT, &lowest, sizeof lowest),
                          0);
            }
            both.insert(both.end(), replyFirst ? replyBytes : commandBytes,
                        (replyFirst ? replyBytes : commandBytes) +
                            (replyFirst ? reply->size : command->size));
            both.insert(both.end(), replyFirst ? commandBytes : replyBytes,
                        (replyFirst ? commandBytes : replyBytes) +
                            (replyFirst ? command->size : reply->size));
            SendRaw(peer.fd, both.data(), both.size());
            commandSent = true;
            break;
        }
        case Peer::LargeReply:
        case Peer::ReplyThenLaterCommand:
            SendRaw(peer.fd, replyBytes, reply->size);
            break;
        }
        EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
        if (c.peer == Peer::ReplyThenLaterCommand && returned) {
            SendRaw(peer.fd, commandBytes, command->size);
            commandSent = true;
        }
        if (!returned) shutdown(peer.app->GetSocket(), SHUT_RDWR); // let the thread go
        caller.join();
        if (c.answered) {
            EXPECT_EQ(result, answer);
        } else {
            EXPECT_TRUE(result.IsNil());
            EXPECT_TRUE(WaitFor([&] { return !peer.app->Connected(); }));
        }
        if (commandSent) {
            // The command was run and answered, whichever came first (the connection's own
            // requests may come before the answer).
            bool answeredCommand = false;
            while (!answeredCommand) {
                std::vector<uint8_t> p = ReadPacket(peer.fd);
                if (p.size() < kPacketHeaderSize) break;
                const auto* header = reinterpret_cast<const Packet*>(p.data());
                answeredCommand = header->type == PKT_Reply && header->serial == 77;
            }
            EXPECT_TRUE(answeredCommand);
        }
        FreePkt(reply);
        FreePkt(command);
    }
}
