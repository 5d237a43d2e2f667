// The farm client against the fake farm manager: one exchange per scripted server (what the
// client prints, what the fake reads, what reaches the received lists), and the client thread's
// batches, wakes and stop.
#include "farm/FarmClient.h"
#include "farm/tests/FakeFarmServer.h"
#include "farm/tests/FarmDescribe.h"
#include "platform/Stopwatch.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "settings/base/FarmConfig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the farm client over loopback sockets against a scripted server and compares the printed
// text, what the server read and what the link state holds afterwards. The table of exchanges
// drives the client by hand on the test's thread, in the order Connect, QueueSend, RunSession,
// Close. The link tests name the server in the farm configuration, queue requests in the link's
// state and call Wake; the link's own thread then does the exchange, so they wait on the server's
// counters. Script applies a lambda to a default script, so a case names just what differs.
template <class Edit> FakeFarmScript Script(Edit edit) {
    FakeFarmScript script;
    edit(script);
    return script;
}

// One space separates the texts, and an empty list gives "", so a case that expects no request
// compares with an empty string.
std::string Joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts)
        text += (text.empty() ? "" : " ") + t;
    return text;
}

// The received lists and done flags of a link state, as text.
std::string Received(FarmLinkState& state) {
    // One lock spans all four copies, so the lists and their done flags belong to the same moment
    // even while a link thread is filling them.
    std::scoped_lock lock(state.requestLock);
    FarmReply reply;
    reply.jobs = state.receivedJobs;
    reply.slaves = state.receivedSlaves;
    reply.jobsDone = state.jobsDone;
    reply.slavesDone = state.slavesDone;
    return Describe(reply);
}

// A complete entry without the end-of-list marker, for cases that need a job but no "jobs done".
// It must stay above kJobReply, because globals of one file are initialised in the order they are
// defined.
const std::string kJob = "JOBENTRYSTARTJOBID[1]JOBFILENAME[a.comp]JOBENTRYEND";
const std::string kJobReply = kJob + "JOBENTRIESDONE";
const std::string kSlaveReply = "SLAVEENTRYSTARTSLAVENAME[r1]SLAVEENTRYENDSLAVEENTRIESDONE";
const std::string kJobSeen = "job 1 0-0 s1 p0 t0/0 'a.comp' '' []\n";
// The reply sends no frames, so the record keeps its defaults: first frame -100, a hyphen, last
// frame -99.
const std::string kSlaveSeen = "slave 'r1' s0 -100--99\n";

// Each case gives the client a batch of queued requests. Reading ends once as many
// acknowledgements as requests have been seen, so the number of queued texts decides whether a
// case ends quietly or by the server's closing.
TEST(FarmClient, ExchangesWithScriptedServers) {
    const std::string list = kFarmJobListRequest;
    const std::string slaves = kFarmSlaveListRequest;
    const struct {
        const char* name;
        FakeFarmScript script;
        std::vector<std::string> queued;
        std::string printed;
        std::string requestsSeen;
        std::string received;
        // The last case alone overrides this, with an empty host: Connect then fails with error 22
        // and the server never sees a connection.
        const char* host = "127.0.0.1";
    } cases[] = {
        {"lower-case handshake accepted",
         Script([](FakeFarmScript& s) {
             s.handshake = "connected";
             s.jobReply = kJobReply;
             s.slaveReply = kSlaveReply;
         }),
         {list, slaves},
         "",
         list + " " + slaves,
         kJobSeen + kSlaveSeen + "jobs done\nslaves done\n"},
        {"a handshake with a line feed is not recognised",
         Script([](FakeFarmScript& s) {
             s.handshake = "CONNECTED\n";
             s.jobReply = kJobReply;
         }),
         {list},
         "Server not recognized\n",
         "",
         ""},
        {"a handshake with an entry in the same write is not recognised",
         Script([](FakeFarmScript& s) {
             // The job entry arrives together with the greeting, so the text is more than the bare
             // word. The client refuses it and the queued request is not sent.
             s.handshake = "CONNECTED" + kJob;
             s.jobReply = kJobReply;
         }),
         {list},
         "Server not recognized\n",
         "",
         ""},
        {"silence after the hello drops the batch after 4 s",
         Script([](FakeFarmScript& s) { s.silentAfterHello = true; }),
         {list},
         "Connection closing...\nServer not recognized\n",
         "",
         ""},
        {"three requests need three acknowledgements; mixed case counts",
         Script([](FakeFarmScript& s) {
             s.jobReply = kJobReply;
             // The acknowledgement is matched without regard to case, unlike the entry tags, which
             // the decoder compares exactly.
             s.acknowledgement = "GotAckl";
         }),
         {list, FarmJobDeleteRequest(4), FarmJobRushRequest(5)},
         "",
         list + " JOBDELSTART[4]JOBDELEND JOBRUSHSTART[5]JOBRUSHEND",
         kJobSeen + "jobs done\n"},
        {"a file name holding the acknowledgement ends reading early (the second is never acknowledged)",
         Script([](FakeFarmScript& s) {
             // The client looks for the acknowledgement in the raw bytes, so "gotackl" inside the
             // file name counts as one. With the single real one that makes two for two requests,
             // and reading ends without "Connection closing...".
             s.jobReply = "JOBENTRYSTARTJOBFILENAME[x_gotackl.comp]JOBENTRYENDJOBENTRIESDONE";
             s.acknowledgementLimit = 1;
         }),
         {list, FarmJobDeleteRequest(3)},
         "",
         list + " JOBDELSTART[3]JOBDELEND",
         "job 0 0-0 s1 p0 t0/0 'x_gotackl.comp' '' []\njobs done\n"},
        {"one acknowledgement for two requests: read until the server closes",
         Script([](FakeFarmScript& s) {
             s.jobReply = kJobReply;
             s.slaveReply = kSlaveReply;
             s.acknowledgementLimit = 1;
             // With one acknowledgement for two requests the count stays at 1 of 2, so only this
             // close ends the reading. Both lists have arrived by then and are still decoded.
             s.closeAfterRequests = 2;
         }),
         {list, slaves},
         "Connection closing...\n",
         list + " " + slaves,
         kJobSeen + kSlaveSeen + "jobs done\nslaves done\n"},
        {"a zero byte loses the rest of that receive",
         Script([](FakeFarmScript& s) {
             // The first entry stands before the zero byte and is kept; the second entry and the
             // end marker stand after it and are lost, hence one job and no "jobs done". The zero
             // is built with a count because a string literal would end at it.
             s.jobReply = kJob + std::string(1, '\0') + kJobReply;
             s.closeAfterRequests = 1;
         }),
         {list},
         "Connection closing...\n",
         list,
         kJobSeen},
        {"a reply beyond 16 MiB is cut there and decoded",
         Script([](FakeFarmScript& s) {
             // The filler alone is 17 * 1048576 = 17825792 bytes, past the limit of 16777216. The
             // entry in front of it is decoded, while the end marker lies beyond the cut, so the
             // list stays incomplete.
             s.jobReply = kJob + std::string(17 << 20, 'x') + "JOBENTRIESDONE";
             s.closeAfterRequests = 1;
         }),
         {list},
         "WARNING: farm reply longer than 16777216 bytes; the rest is not read\n",
         list,
         kJobSeen},
        {"no server configured", {}, {list}, "connect() error 22\n", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and link state for each case keep the connection counts and received lists
        // from adding up across cases.
        FakeFarmServer server(c.script);
        ASSERT_NE(server.Port(), 0);
        FarmLinkState state;
        testing::internal::CaptureStdout();
        {
            // The inner block ends the client before the captured output is taken, so anything
            // printed up to its destruction is compared too.
            _Client_Manager client(state);
            // The result is left unchecked because the case without a host fails here; RunSession
            // must then do nothing.
            client.Connect(c.host, server.Port());
            for (const std::string& text : c.queued)
                client.QueueSend(text.c_str());
            client.RunSession(kFarmHello);
            client.Close();
            // The queue is empty after failures as well: a batch that meets no connection or a
            // wrong handshake is dropped, not kept for the next one.
            EXPECT_EQ(client.QueuedCount(), 0u);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.printed);
        // Without a host there is no connection, and waiting for one to close would run into the
        // time-out.
        if (*c.host) {
            // The server notices the close on its own time, so its hellos and requests are
            // compared only after this wait.
            EXPECT_TRUE(WaitFor([&] { return server.ClosedConnections() == 1; }));
            EXPECT_EQ(Joined(server.Hellos()), kFarmHello);
        }
        EXPECT_EQ(Joined(server.Requests()), c.requestsSeen);
        EXPECT_EQ(Received(state), c.received);
    }
}

// A port where nothing listens refuses at once; a port out of range is no address.
TEST(FarmClient, RefusedConnections) {
    // The socket is bound but never listens, so the system refuses connections to its port.
    // Keeping it open until the end of the test stops another program from taking that port.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which asks the system to choose a free one; getsockname reads the choice
    // back.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    socklen_t length = sizeof where;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&where), &length), 0);
    // 70000 is above the highest port, 65535, and "localhost" is a name rather than a numeric
    // address. Both are rejected with error 22 before any connection is tried.
    const struct {
        const char* host;
        int32_t port;
        std::string printed;
    } cases[] = {
        {"127.0.0.1", ntohs(where.sin_port), "connect() error " + std::to_string(ECONNREFUSED) + "\n"},
        {"127.0.0.1", 70000, "connect() error 22\n"},
        {"localhost", 23345, "connect() error 22\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        NetworkClient client;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(client.Connect(c.host, c.port));
        // A queued request gives RunSession something to send, so a session that ran despite the
        // failure would show in the printed text.
        client.QueueSend("GETCOMPLISTSTARTGETCOMPLISTEND");
        client.RunSession(kFarmHello); // a failed client's exchange does nothing
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_TRUE(client.Failed());
    }
    ::close(bound);
}

// The link's thread with the fake named in the farm file of a temporary farm folder.
class FarmLinkTest : public testing::Test {
protected:
    // Call this before creating the link, so that its thread finds the server's address in the
    // configuration. It returns void because ASSERT_EQ requires that.
    void UseServer(const FakeFarmServer& server) {
        m_Folder.Write("farm_config.cfg", "SERVERIP=127.0.0.1:" + std::to_string(server.Port()) + "\n");
        SetFarmFolder((m_Folder.Path() + "/").c_str());
        testing::internal::CaptureStdout(); // the farm file's report
        ReadFarmConfig();
        testing::internal::GetCapturedStdout();
        // Proves that the written file was really read; otherwise a test would run against no
        // server and fail later with a less clear message.
        ASSERT_EQ(GetFarmServerPort(), server.Port());
    }
    // The farm folder and configuration are shared by the whole process, so later tests would
    // otherwise still see the port of a server that is gone.
    void TearDown() override { ResetFarmConfig(); }

    TempFolder m_Folder;
};

TEST_F(FarmLinkTest, WakesDuringAnExchangeGiveOneMoreBatch) {
    FakeFarmServer server(Script([](FakeFarmScript& s) { s.jobReply = kJobReply; }));
    UseServer(server);
    FarmLink link;
    // Replies are held before the first wake, which keeps the first exchange open while the next
    // request and wakes arrive.
    server.HoldReplies(true);
    link.State().QueueRequest(kFarmJobListRequest);
    link.Wake();
    // Once the server has read the first request, the first batch has been taken, so the delete
    // request queued next must go into another one.
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    link.State().QueueRequest(FarmJobDeleteRequest(9));
    link.Wake();
    link.Wake();
    server.HoldReplies(false);
    // One connection belongs to each batch, so two closed ones mean both are over; BatchRunning
    // also covers the thread's work after the close.
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 2 && !link.State().BatchRunning(); }));
    // Expects the wait to time out: a third connection within 300 ms would mean that the two wakes
    // were counted separately.
    EXPECT_FALSE(WaitFor([&] { return server.Connections() > 2; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(Joined(server.Requests()), std::string(kFarmJobListRequest) + " JOBDELSTART[9]JOBDELEND");
    EXPECT_EQ(Received(link.State()), kJobSeen + "jobs done\n");
    EXPECT_TRUE(link.State().RequestQueueEmpty());
}

TEST_F(FarmLinkTest, WakeWithAnEmptyQueueSendsTheHelloOnly) {
    FakeFarmServer server;
    UseServer(server);
    // Created after the server and so destroyed before it, which ends the client thread while the
    // server still exists.
    FarmLink link;
    link.Wake();
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 1; }));
    EXPECT_EQ(Joined(server.Hellos()), kFarmHello);
    EXPECT_TRUE(server.Requests().empty());
}

// Destroying the link ends the thread at once, whether the server is silent after the hello or
// sends a reply that never ends.
TEST_F(FarmLinkTest, DestroyingTheLinkEndsAStuckBatchAtOnce) {
    const struct {
        const char* name;
        FakeFarmScript script;
    } cases[] = {
        {"silent after the hello", Script([](FakeFarmScript& s) { s.silentAfterHello = true; })},
        {"a reply that never ends", Script([](FakeFarmScript& s) {
             s.jobReply = "JOBENTRYSTART";
             // With no acknowledgement and an entry that is never closed, the client has no reason
             // of its own to stop reading.
             s.acknowledgementLimit = 0;
             s.slowEndless = true;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFarmServer server(c.script);
        UseServer(server);
        // Held by pointer so that the test chooses the moment of destruction and can time it.
        auto link = std::make_unique<FarmLink>();
        link->State().QueueRequest(kFarmJobListRequest);
        link->Wake();
        ASSERT_TRUE(WaitFor([&] { return server.Hellos().size() == 1 && link->State().BatchRunning(); }));
        // A server silent after the hello never receives the request, so only the endless case can
        // wait for it. That wait puts the client past the handshake and into reading the reply.
        if (c.script.slowEndless) {
            ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
        }
        testing::internal::CaptureStdout();
        Stopwatch watch;
        link.reset(); // waits for the thread's end (up to the 10 s stop time-out)
        const double seconds = watch.Elapsed();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // an exchange ended so says nothing
        printf("%s: the client thread ended %.3f s after the link was destroyed\n", c.name, seconds);
        EXPECT_LT(seconds, 5.0); // the measure is 1 s; the guard allows for a loaded machine
        EXPECT_TRUE(WaitFor([&] { return server.ClosedConnections() == 1; }));
    }
}

} // namespace
