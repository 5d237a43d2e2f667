// The GTK chooser behind the requester interface, on a real display, answered with XTEST input.
#include "platform/dialogs/Requester.h"
#include "script/util/LazyLibrary.h"
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Presses a key in the requester titled "Pick one" until the requester is gone: windows that other
// tests show on the same display can take the focus between two presses.
class Typist {
public:
    explicit Typist(const char* key)
        : m_Thread([this, key] {
              while (!m_Done) {
                  SpawnOptions options;
                  options.wait = true;
                  options.searchPath = true;
                  options.inheritStdio = false;
                  SpawnProcess({"xdotool", "search", "--name", "^Pick one$", "windowfocus", "key", key},
                               options);
                  std::this_thread::sleep_for(std::chrono::milliseconds(400));
              }
          }) {}
    ~Typist() {
        m_Done = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

TEST(GtkRequester, KeepsTheCLocaleAndAnswersTypedPathsOrCancel) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GSETTINGS_BACKEND", "memory", 0); // keeps the chooser's settings out of the user's store
    SetRequester(nullptr);
    // GTK is opened by the first requester, not when the program starts.
    EXPECT_FALSE(LazyLibraryLoaded("libgtk-3.so.0"));
    Requester* gtk = GetRequester();
    ASSERT_NE(gtk, nullptr);
    EXPECT_TRUE(LazyLibraryLoaded("libgtk-3.so.0"));
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "the toolkit must not switch the process locale";

    RequesterRequest request;
    request.kind = RequesterKind::Save;
    request.title = "Pick one";
    request.filters = {{"Lua (*.lua)", "*.lua"}, {"All(*.*)", "*.*"}};
    request.folder = "/tmp";
    request.name = "shot_a";
    RequesterAnswer answer;
    {
        Typist typist("Return");
        answer = gtk->Ask(request);
    }
    ASSERT_TRUE(answer.chosen);
    EXPECT_EQ(answer.path, "/tmp/shot_a");
    EXPECT_EQ(answer.filterIndex, 1);

    request.kind = RequesterKind::Open;
    {
        Typist typist("Escape");
        answer = gtk->Ask(request);
    }
    EXPECT_FALSE(answer.chosen);
}

TEST(ScriptedRequester, RecordsRequestsAndAnswersInOrder) {
    ScriptedRequester scripted;
    scripted.Answer("/a/b.lua", 2);
    RequesterRequest request;
    request.title = "T";
    EXPECT_EQ(scripted.Ask(request).path, "/a/b.lua");
    EXPECT_FALSE(scripted.Ask(request).chosen) << "cancel once the answers run out";
    ASSERT_EQ(scripted.requests.size(), 2u);
    EXPECT_EQ(scripted.requests[0].title, "T");
}

} // namespace
