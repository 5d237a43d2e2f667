// Shared text buffers, the node heap and the scratch value across threads. Run these under
// ThreadSanitizer (-DPALLEX_TSAN=ON) after changing the buffer or heap code.
#include "script/core/KsID.h"
#include "script/core/ScriptVal.h"
#include "script/core/SharedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int kThreads = 8;

void RunThreads(const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(body, t);
    for (auto& thread : threads)
        thread.join();
}
} // namespace

TEST(SharedText, BufferFormat) {
    char* marker = SharedText::Create("abcdef", 3);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(marker[0]), 0xFF);
    EXPECT_STREQ(SharedText::Text(marker), "abc");
    EXPECT_EQ(SharedText::RefCount(marker), 1);
    EXPECT_TRUE(SharedText::IsBuffer(marker));
    EXPECT_FALSE(SharedText::IsBuffer(marker + 1));
    EXPECT_FALSE(SharedText::IsBuffer(nullptr));
    SharedText::Release(marker);

    char* joined = SharedText::Concat("ab", nullptr);
    EXPECT_STREQ(SharedText::Text(joined), "ab");
    SharedText::Release(joined);
}

TEST(SharedText, ForgedMarkerIsNeverABuffer) {
    // A block laid out exactly like a buffer, but not made by us: count 1, marker, text.
    alignas(8) char forged[16] = {1, 0, 0, 0, static_cast<char>(0xFF), 'x', 0};
    const char* marker = forged + 4;
    EXPECT_FALSE(SharedText::IsBuffer(marker));
    EXPECT_FALSE(SharedText::TryShare(marker));
    KsID id(marker, false);
    ScriptVal value(marker);
    EXPECT_NE(id.GetHandle(), marker);
    EXPECT_EQ(forged[0], 1); // the would-be count was left alone
    EXPECT_EQ(id.GetLength(), 2);
    EXPECT_EQ(std::strlen(value.ToString()), 2u);
}

TEST(SharedTextThreads, OneBufferSharedByManyThreadsIsFreedOnce) {
    const size_t live = SharedText::LiveCount();
    {
        const ScriptVal source("shot_0010");
        const KsID id(source.ToString(), true);
        const char* marker = static_cast<const ScriptVal::StringData*>(source.GetData())->owner;
        RunThreads([&](int) {
            for (int i = 0; i < 2000; ++i) {
                ScriptVal copy(source);
                KsID fromMarker(marker, true); // shared through the registry
                ScriptVal fromId(fromMarker);
                KsID copyId(id);
                ScriptVal assigned;
                assigned = copy;
                ASSERT_STREQ(fromId.ToString(), "shot_0010");
            }
        });
        EXPECT_EQ(SharedText::RefCount(marker), 1);
        EXPECT_EQ(SharedText::LiveCount(), live + 2);
    }
    EXPECT_EQ(SharedText::LiveCount(), live);
}

TEST(SharedTextThreads, LastReferencesDroppedTogether) {
    // Each round two threads hold one reference each and drop them at the same moment.
    const size_t live = SharedText::LiveCount();
    constexpr int kRounds = 2000;
    std::vector<KsID> left(kRounds), right(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        left[i] = KsID(std::to_string(i).c_str(), true);
        right[i] = left[i];
    }
    std::atomic<int> ready{0};
    auto drop = [&](std::vector<KsID>& ids) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (auto& id : ids)
            id.Set(static_cast<const char*>(nullptr), true);
    };
    std::thread a(drop, std::ref(left)), b(drop, std::ref(right));
    a.join();
    b.join();
    EXPECT_EQ(SharedText::LiveCount(), live);
}

TEST(SharedTextThreads, TablesBuiltAndFreedOnEveryThread) {
    const size_t live = SharedText::LiveCount();
    ScriptVal shared(SVT_Table);
    for (int i = 1; i <= 100; ++i)
        shared[i] = "frame";
    RunThreads([&](int t) {
        for (int round = 0; round < 50; ++round) {
            ScriptVal mine(SVT_Table);
            for (int i = 0; i < 50; ++i)
                *mine.FindKeyNest(("s" + std::to_string(i % 7) + ".k" + std::to_string(i)).c_str(), true) = i;
            ScriptVal copy(static_cast<const ScriptVal&>(shared));
            mine["copy"] = copy;
            ASSERT_EQ(mine["copy"].NumKeys(), 100);
        }
    });
    shared.CleanUp();
    EXPECT_EQ(SharedText::LiveCount(), live);
    TableEntry::HeapCompact();
    ScriptVal after(SVT_Table);
    after["x"] = 1; // the heap still hands out nodes after compaction
    EXPECT_EQ(after["x"].ToNumber(), 1.0);
}

TEST(SharedTextThreads, ScratchValueBelongsToItsThread) {
    // Lookups on plain values hand out a scratch value; threads must not share it.
    RunThreads([](int t) {
        for (int i = 0; i < 2000; ++i) {
            ScriptVal plain(1.0);
            ScriptVal* deep = plain.FindKeyNest("a.b", true);
            ASSERT_NE(deep, nullptr);
            *deep = t;
            ASSERT_EQ(deep->ToNumber(), t);
            ASSERT_EQ(plain.ToNumber(), 1.0);
        }
    });
}
