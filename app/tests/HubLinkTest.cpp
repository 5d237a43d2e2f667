/*
 * Tests the link between the application and a hub over a real loopback connection. The fixture's
 * listener puts its port into the environment before a link is made, and Connect then builds the
 * link and accepts it. Messages reach the application either as bytes through the socket or
 * straight through Parse, and the replies are read back from the socket while the message layer is
 * pumped, so link, parser and callbacks can share the test's thread. The last test stands apart:
 * it searches the text of a kernel TCP table for a socket's owner.
 */
#include "app/App_Plx.h"
#include "app/HubLink.h"
#include "app/tests/FakeMainWindow.h"
#include "app/Languages.h"

#include "orvel/ToolMain.h"
#include "project/EditHistory.h"
#include "orvel/View.h"
#include "platform/StrBuf.h"
#include "platform/WindowServices.h"
#include "script/core/MessageLayer.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/ScopedEnv.h"
#include "script/util/NativePath.h"
#include "script/testing/WaitPumping.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first: 0x00030001 becomes 00 03 00 01 on any host.
void PutU32(Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// A frame: the big-endian length, then the messages.
Bytes Frame(const Bytes& body) {
    Bytes frame;
    // The length counts the body only, not its own four bytes, so an empty body gives four zero
    // bytes.
    PutU32(frame, uint32_t(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Adds no length, so several messages can be joined into one body. Where a test compares a whole
// frame, it writes the length itself as the first word.
Bytes Message(std::initializer_list<uint32_t> words) {
    Bytes bytes;
    for (uint32_t word : words)
        PutU32(bytes, word);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A hub of our own on a free loopback port, named to the link through PALLEX_HUB_PORT.
class FakeHub {
public:
    // The zeroed port makes bind choose a free one, and getsockname then overwrites the address
    // with the choice. The environment variable is set last, when the port is known and the socket
    // already listens.
    FakeHub() {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // The kernel completes a connection into this backlog by itself, so a link can connect on
        // the test's thread before Accept is called.
        listen(m_Listener, 1);
        socklen_t size = sizeof(address);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = std::to_string(ntohs(address.sin_port));
        m_Port = std::make_unique<ScopedEnv>("PALLEX_HUB_PORT", port.c_str());
    }
    ~FakeHub() {
        if (m_Peer >= 0) close(m_Peer);
        close(m_Listener);
    }
    // Blocks until a connection is there, so the link has to be made first.
    bool Accept() {
        m_Peer = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_Peer >= 0;
    }
    void Write(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a write to a link that has hung up into a failed assertion instead of
        // a SIGPIPE that ends the test program.
        ASSERT_EQ(send(m_Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void Close() {
        close(m_Peer);
        // The destructor closes m_Peer only when it is not negative, so this keeps the descriptor
        // from being closed twice.
        m_Peer = -1;
    }
    // Exactly count bytes, pumping the message layer meanwhile; fewer when they do not come.
    Bytes Read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        Bytes bytes;
        WaitPumping(
            [&] {
                uint8_t chunk[256];
                pollfd ready{m_Peer, POLLIN, 0};
                // The zero timeout never blocks, which leaves the thread free to pump between
                // calls.
                while (bytes.size() < count && poll(&ready, 1, 0) > 0) {
                    // Asks for no more than is still missing, so the bytes of a following frame
                    // stay in the socket for the next read.
                    const ssize_t got = recv(m_Peer, chunk, std::min(sizeof(chunk), count - bytes.size()), 0);
                    // A closed or failed connection ends the wait at once; the caller sees it by
                    // the short result.
                    if (got <= 0) return true;
                    bytes.insert(bytes.end(), chunk, chunk + got);
                }
                return bytes.size() >= count;
            },
            limit);
        return bytes;
    }
    // One whole frame from the link: its message codes' first word and the body.
    Bytes ReadFrame() {
        // The length word stays in the result, so a prefix of 00 00 00 10 gives 20 bytes in all.
        // Without a full prefix the result is empty; a body that stops early comes back short.
        Bytes prefix = Read(4);
        if (prefix.size() < 4) return {};
        const uint32_t length =
            uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
        return Join({prefix, Read(length)});
    }
    // True when nothing arrives while the link has had several quiet moments (10 ms) to send.
    bool Silent() { return Read(1, std::chrono::milliseconds(150)).empty(); }

    // Kept as text so that a test can still name the port after the hub is gone.
    std::string port;

private:
    int m_Listener = -1;
    int m_Peer = -1;
    std::unique_ptr<ScopedEnv> m_Port;
};

// Reads the word after the length: 00 00 00 08 00 00 00 85 gives 0x85. A frame too short for a
// code, such as the empty one after a timeout, gives 0, which no test expects.
uint32_t CodeOf(const Bytes& frame) {
    return frame.size() < 8
               ? 0
               : uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
}

// A target that records what the hub asked of it.
struct Target : orvel::Object {
    bool AdjustValue(uint32_t control, float delta) override {
        calls.push_back("adjust");
        // The value moves even when the target is set to refuse; only the returned flag tells the
        // caller that nothing changed.
        value += delta;
        return changes;
    }
    bool GetValue(uint32_t control, float* out, bool* isDefault) override {
        calls.push_back("get");
        *out = value;
        *isDefault = false;
        return true;
    }
    bool ResetValue(uint32_t) override { return changes; }
    bool AdjustTextValue(uint32_t, int32_t) override { return changes; }
    bool GetTextValue(uint32_t, StrBuf* text, bool* flag) override {
        text->Set("Rec709");
        *flag = true;
        return true;
    }
    bool ExternalKey(uint32_t control, bool pressed) override {
        calls.push_back(pressed ? "press" : "release");
        return true;
    }
    // In the order of the calls. Resets and both text methods leave no entry.
    std::vector<std::string> calls;
    float value = 1.5f;
    // False makes the target refuse adjustments, resets and text steps, for which the tests expect
    // no reply.
    bool changes = true;
};

// Records the files that runs start, instead of running them.
std::vector<std::string> g_Started;
// Only StartFile leaves a trace. The list is global because the runners are made by a factory that
// captures nothing; the fixture empties it for each test.
struct RecordingRunner : LanguageRunner {
    bool RunString(const char*, bool) override { return true; }
    bool RunFile(const char*, bool) override { return true; }
    void StartString(const char*, bool, DebugState*) override {}
    void StartFile(const char* path, bool, DebugState*) override { g_Started.push_back(path); }
};

class HubLinkTest : public testing::Test {
protected:
    HubLinkTest() {
        // Set before the application is built, so that a runner it asks for, then or later, is a
        // recording one.
        SetLanguageRunnerFactory([](int32_t) -> LanguageRunner* { return new RecordingRunner; });
        g_Started.clear();
        install.Start();
        testing::internal::CaptureStdout();
        app = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
    }
    ~HubLinkTest() override {
        // The link goes while the application and the hub still exist, and its pointer is cleared
        // before the application is torn down. Tests that never connected delete a null pointer
        // here, which does nothing.
        delete app->hubClient;
        app->hubClient = nullptr;
        app.reset();
        TruncateUndoHistory(0); // the undo records of the key-script runs
        SetLanguageRunnerFactory(nullptr);
        ResetConfigKeyValues();
    }
    // Connects the application's link to the fake hub.
    void Connect() {
        // The constructor itself connects. If it did not, Accept would wait without end, as it has
        // no time limit.
        app->hubClient = new ZAZO();
        ASSERT_TRUE(hub.Accept());
        ASSERT_TRUE(app->hubClient->Connected());
    }
    void Parse(const Bytes& body) {
        // Room for the length word as well: the whole frame is copied in, and the cursor is then
        // set past the length to the first message code.
        auto* frame = new HubMessage(int32_t(body.size()) + 4);
        Bytes whole = Frame(body);
        std::memcpy(frame->start, whole.data(), whole.size());
        frame->cursor = frame->start + 4;
        app->ParseHubMessage(frame);
        // The frame stays the caller's: parsing is over when ParseHubMessage returns, and it is
        // released here.
        frame->Delete();
    }

    // Built in this order: the hub has its port in the environment before the application exists.
    ConfigInstall install;
    FakeHub hub;
    FakeMainWindow mainWindow;
    std::unique_ptr<App_Plx> app;
};

TEST_F(HubLinkTest, MessagesLeaveInTheirWireForm) {
    Connect();
    app->hubClient->SendValue(0x00030001, 1.5f, 1);
    app->hubClient->SendMode(0x7FFF0002);
    app->hubClient->SendText(0x00030004, "ab", 0);
    // 0x10 is 16 bytes: code, control, the float's bits (1.5 is 0x3FC00000) and the flag.
    EXPECT_EQ(hub.ReadFrame(), Message({0x10, 0x82, 0x00030001, 0x3FC00000, 1}));
    EXPECT_EQ(hub.ReadFrame(), Message({8, 0x85, 0x7FFF0002}));
    // The text is not padded: 4 + 4 + 4 + 2 + 4 gives 18, or 0x12, so the last word starts off a
    // four-byte boundary.
    EXPECT_EQ(hub.ReadFrame(), Join({Message({0x12, 0x83, 0x00030004, 2}), Bytes{'a', 'b'}, Message({0})}));
    // A text longer than the block keeps what fits: 1008 bytes.
    app->hubClient->SendText(0x00030004, std::string(2000, 'x').c_str(), 0);
    Bytes longText = hub.ReadFrame();
    // 4 for the length, 4 each for code, control and text size, 1008 of text and 4 for the last
    // word make 1028.
    ASSERT_EQ(longText.size(), 1028u);
    EXPECT_EQ(Bytes(longText.begin() + 12, longText.begin() + 16), Message({1008}));
}

TEST_F(HubLinkTest, WithoutAHubNothingIsQueued) {
    // A port nobody listens on: the fake hub's listener is gone.
    std::string port;
    {
        FakeHub gone;
        port = gone.port;
    }
    // Replaces the port of the fixture's own hub, which is listening and would otherwise be found.
    ScopedEnv closedPort("PALLEX_HUB_PORT", port.c_str());
    testing::internal::CaptureStdout();
    ZAZO link;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZAZO: Not found\n");
    EXPECT_FALSE(link.Connected());
    link.SendMode(0x7FFF0001);
    link.SendValue(1, 1.0f, 0);
    // Messages sent without a connection are dropped, not kept for a later one.
    EXPECT_EQ(link.QueuedCount(), 0u);
}

TEST_F(HubLinkTest, FramesArriveInPiecesAndAreParsedOnce) {
    Connect();
    auto target = std::make_unique<Target>();
    app->RegisterHubTarget(3, target.get());
    // An empty frame, then a query split across the prefix and the body.
    Bytes frames = Join({Frame({}), Frame(Message({4, 0x00030001}))});
    // The 16 bytes go out as five pieces of three and one of one. The second piece holds the end
    // of the empty frame's prefix and the start of the next one; the third crosses from prefix to
    // body.
    for (size_t at = 0; at < frames.size(); at += 3) {
        hub.Write(Bytes(frames.begin() + long(at), frames.begin() + long(std::min(at + 3, frames.size()))));
        usleep(15000); // let the worker take each piece in its own cycle
    }
    EXPECT_EQ(hub.ReadFrame(), Message({0x10, 0x82, 0x00030001, 0x3FC00000, 0}));
    EXPECT_TRUE(hub.Silent());
    EXPECT_EQ(target->calls, std::vector<std::string>{"get"});
    // The application outlives this test's local target, so the slot is emptied before the target
    // is freed.
    app->UnregisterHubTarget(3, target.get());
}

TEST_F(HubLinkTest, AnOversizedFrameOrAClosedHubEndsTheLink) {
    for (bool oversized : {true, false}) {
        SCOPED_TRACE(oversized);
        Connect();
        if (oversized) {
            testing::internal::CaptureStdout();
            // This word is read as a length. Adding the prefix's four bytes to it in 32 bits would
            // wrap to 0, so it also tries a limit check at the edge of the range.
            hub.Write(Message({0xFFFFFFFC}));
        } else {
            hub.Close();
        }
        EXPECT_TRUE(WaitFor([&] { return !app->hubClient->Connected(); }));
        if (oversized) {
            EXPECT_NE(testing::internal::GetCapturedStdout().find("over the limit"), std::string::npos);
        }
        app->hubClient->SendMode(1);
        EXPECT_EQ(app->hubClient->QueuedCount(), 0u);
        // Cleared for the next round's Connect and for the fixture's destructor, which deletes
        // whatever the pointer holds.
        delete app->hubClient;
        app->hubClient = nullptr;
    }
}

TEST_F(HubLinkTest, TheApplicationAnswersTheHub) {
    Connect();
    auto colour = std::make_unique<Target>();
    auto refusing = std::make_unique<Target>();
    refusing->changes = false;
    app->RegisterHubTarget(3, colour.get());
    app->RegisterHubTarget(6, refusing.get());
    // The registration is answered with this mode as well, in a frame of its own after the
    // registration reply.
    app->hubMode = 0x7FFF0001;
    std::filesystem::create_directories(install.AllData("ZAZO"));

    // A registration with two entries takes 28 bytes: the query after it is still read.
    Parse(Join({Message({1, 0, 2, 0, 0, 0, 0}), Message({4, 0x00030001})}));
    Bytes registration = hub.ReadFrame();
    EXPECT_EQ(CodeOf(registration), 129u);
    // Skips length and code. What remains may hold binary fields between the texts, so it is
    // searched, not compared whole.
    const std::string text(registration.begin() + 8, registration.end());
    EXPECT_NE(text.find("orvelPallex"), std::string::npos);
    // The data folder comes last, in the native form, without its trailing separator.
    const std::string data = install.AllData("ZAZO");
    ASSERT_GE(text.size(), data.size());
    EXPECT_EQ(text.substr(text.size() - data.size()), data);
    EXPECT_EQ(hub.ReadFrame(), Message({8, 0x85, 0x7FFF0001}));
    EXPECT_EQ(CodeOf(hub.ReadFrame()), 0x82u);

    struct Case {
        const char* name;
        Bytes body;
        std::vector<uint32_t> replies; // message codes sent back
    };
    // The upper half of a control word is the slot: 0x00030001 goes to slot 3, while slot 5 is
    // empty. The bytes 3F 80 00 00 are the float 1.0, and uint32_t(-1) carries a step of -1. The
    // cases share one application, so values and recorded calls add up from case to case.
    const Case cases[] = {
        {"adjust to an empty slot is skipped whole",
         Join({Message({2, 0x00050001}), Bytes{0x3F, 0x80, 0, 0}, Message({4, 0x00030001})}),
         {0x82}},
        {"adjust then read", Join({Message({2, 0x00030001}), Bytes{0x3F, 0x80, 0, 0}}), {0x82}},
        {"a refused change sends nothing", Join({Message({2, 0x00060001}), Bytes{0x3F, 0x80, 0, 0}}), {}},
        {"a refused reset sends nothing", Message({3, 0x00060001}), {}},
        {"text step", Message({5, 0x00030002, uint32_t(-1)}), {0x83}},
        {"text query", Message({7, 0x00030002}), {0x83}},
        {"slot 7 and above", Message({4, 0x00070001, 4, 0x7FFF0001}), {}},
        {"another mode is answered with the current one", Message({9, 0x7FFF0003}), {0x85}},
        {"jog and shuttle of nothing", Message({10, 0, 0}), {}},
        {"unknown code", Message({77, 0x00030001}), {}},
        {"cut short", Message({4}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parse(c.body);
        for (uint32_t code : c.replies)
            EXPECT_EQ(CodeOf(hub.ReadFrame()), code);
        // Catches a reply beyond those listed, and for an empty list any reply at all.
        EXPECT_TRUE(hub.Silent());
    }
    EXPECT_EQ(app->hubMode, 0x7FFF0001u);

    // Keys reach the slot's target; a key release too.
    Parse(Message({8, 0x00030009, 11, 0x00030009}));
    // Only the last two entries count, as the cases above have left their own calls in the list.
    EXPECT_EQ(std::vector<std::string>(colour->calls.end() - 2, colour->calls.end()),
              (std::vector<std::string>{"press", "release"}));

    // Mode requests for the two views ask the main loop for a switch.
    Parse(Message({9, 0x7FFF0002}));
    // Parsing only notes the wish: 0x7FFF0002 becomes mode 2 with a countdown of 1.
    EXPECT_EQ(app->viewSwitch.mode, 2);
    EXPECT_EQ(app->viewSwitch.countdown, 1);
    Parse(Message({9, 0x7FFF0001}));
    EXPECT_EQ(app->viewSwitch.mode, 1);

    // Neither view shown: the mode stays and nothing is sent.
    app->UpdateHubMode();
    EXPECT_TRUE(hub.Silent());
    app->UnregisterHubTarget(3, refusing.get()); // not the slot's object: kept
    EXPECT_EQ(app->hubTargets[3], colour.get());
    app->UnregisterHubTarget(3, colour.get());
    app->UnregisterHubTarget(6, refusing.get());
}

TEST_F(HubLinkTest, KeyScriptsRunOnlyForApplicationKeyPresses) {
    // The key's low byte names the script: 0x0001FF05 stands for 5.lua or 5.py, and nothing is
    // there for 0x0001FF06.
    const std::string folder = install.AllData("Scripts/Pallex/ZAZO");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/5.py") << "pass\n";
    // A release, a key without bits 8 to 15 set and a key with no script start nothing.
    Parse(Message({11, 0x0001FF05, 8, 0x0001FE05, 8, 0x0001FF06}));
    EXPECT_TRUE(g_Started.empty());
    // Without the Lua script the Python one runs; with it, the Lua one.
    Parse(Message({8, 0x0001FF05}));
    std::ofstream(folder + "/5.lua") << "x = 1\n";
    Parse(Message({8, 0x0001FF05}));
    // Stops here when a start is missing, since the next lines index the list.
    ASSERT_EQ(g_Started.size(), 2u);
    EXPECT_EQ(NativePath(g_Started[0].c_str()), folder + "/5.py");
    EXPECT_EQ(NativePath(g_Started[1].c_str()), folder + "/5.lua");
}

// Jog steps go to the focus view first and up through its parents until one takes them; the
// shuttle goes on up after the jog was taken.
struct JogProbe : orvel::View {
    JogProbe(std::vector<std::string>& log, const char* name, bool jog, bool shuttle)
        : m_Log(log), m_Name(name), m_TakesJog(jog), m_TakesShuttle(shuttle) {}
    bool JogStep(int32_t step, uint32_t) override {
        // Logged before the answer, so a view that refuses the step shows in the log too.
        m_Log.push_back(m_Name + " jog " + std::to_string(step));
        return m_TakesJog;
    }
    bool ShuttleMove(float position, uint32_t) override {
        m_Log.push_back(m_Name + " shuttle " + std::to_string(int(position)));
        return m_TakesShuttle;
    }
    // The caller's list, which has to outlive the probes.
    std::vector<std::string>& m_Log;
    std::string m_Name;
    bool m_TakesJog, m_TakesShuttle;
};

TEST_F(HubLinkTest, JogAndShuttleWalkFromTheFocusView) {
    std::vector<std::string> log;
    testing::internal::CaptureStdout(); // no skin is loaded here
    auto* main = new orvel_ToolMain();
    testing::internal::GetCapturedStdout();
    // The test's own reference, given back at the end once the global pointer and the focus no
    // longer lead to the window.
    main->IncRef();
    MainToolWindow = main;
    auto* outer = new JogProbe(log, "outer", false, true);
    auto* inner = new JogProbe(log, "inner", true, false);
    main->AddView(outer, true, 0, 0, 200, 200);
    outer->AddChild(inner);
    inner->SetBounds(10, 10, 50, 50);
    inner->Open();
    main->focusView = inner;

    Parse(Message({10, 3, 1}));
    // The inner view takes the jog, so the outer one never sees it; it refuses the shuttle, which
    // climbs on. The position travels as a whole number, not as float bits: the word 1 arrives as
    // 1.0.
    EXPECT_EQ(log, (std::vector<std::string>{"inner jog 3", "inner shuttle 1", "outer shuttle 1"}));

    log.clear();
    main->popup = outer; // a popup menu is open: the message is skipped whole
    Parse(Message({10, 3, 1, 4, 0x00070001}));
    EXPECT_TRUE(log.empty());
    main->popup = nullptr;

    main->focusView = nullptr;
    MainToolWindow = nullptr;
    main->DecRef();
}

TEST_F(HubLinkTest, DamagedFramesAreReadOnlyInsideTheirBytes) {
    // Replies are built and dropped by a link that found no hub.
    std::string port;
    {
        FakeHub gone;
        port = gone.port;
    }
    ScopedEnv closedPort("PALLEX_HUB_PORT", port.c_str());
    testing::internal::CaptureStdout();
    // Made without Connect, whose Accept would wait for a connection that never comes.
    app->hubClient = new ZAZO();
    testing::internal::GetCapturedStdout();
    auto target = std::make_unique<Target>();
    // One target fills slots 2 to 6, so a slot number changed within that range still reaches an
    // object.
    for (uint16_t slot = 2; slot < 7; ++slot)
        app->RegisterHubTarget(slot, target.get());
    // Well-formed bodies to start from; together they hold the codes 1 to 7 and 9 to 11.
    const std::vector<MutationBytes> fixtures = {
        Join({Message({1, 0, 2, 0, 0, 0, 0}), Message({4, 0x00030001})}),
        Join({Message({2, 0x00050001}), Bytes{0x3F, 0x80, 0, 0}, Message({5, 0x00030002, 1, 6, 0x00040001})}),
        Message({7, 0x00030002, 3, 0x00020001, 9, 0x7FFF0003, 10, 0, 0, 11, 0x00060001}),
    };
    MutationLoopOptions options;
    options.name = "hub frames";
    // Parse writes the length from the mutant's own size, so the damage lies in the messages and
    // never in the prefix. No reply is checked: the test is that parsing comes through each
    // mutant.
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) { Parse(mutant); });
    for (uint16_t slot = 2; slot < 7; ++slot)
        app->UnregisterHubTarget(slot, target.get());
}

TEST(HubPeerTable, FindsTheOwnerOfTheConnection) {
    // Our side 127.0.0.1:40000 (9C40), the hub 127.0.0.1:64246 (FAF6).
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string hub = "   1: 0100007F:FAF6 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  "
                            "1000        0 1 1 0000\n";
    // Differs from the wanted row only in our port, 40001 instead of 40000, and in its owner, so a
    // match on the hub's port alone would give 1001.
    const std::string other = "   2: 0100007F:FAF6 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  "
                              "1001        0 2 1 0000\n";
    // The same connection as an IPv6 socket lists it, with the IPv4 address mapped behind FFFF;
    // its own owner number shows that this row was the one read.
    const std::string mapped = "   0: 0000000000000000FFFF00000100007F:FAF6 "
                               "0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 "
                               "00:00000000 00000000     7        0 3 1 0000\n";
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    struct Case {
        std::string table;
        bool found;
        uint32_t uid;
    };
    const Case cases[] = {
        {header + other + hub, true, 1000},
        {header + other, false, 0},
        {header + mapped, true, 7},
        {header + "garbage line\n" + hub, true, 1000},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t uid = 0;
        // The hub's end is passed as the local side, because the owner wanted is that of the hub's
        // socket, not of ours.
        EXPECT_EQ(FindTcpSocketUid(c.table, loopback, 64246, loopback, 40000, &uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

} // namespace
