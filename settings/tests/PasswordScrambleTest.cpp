/*
 * Checks that a password survives being scrambled into its stored text and read back, and that
 * damaged text yields no password. ScramblePassword builds the text; UnscramblePassword reports
 * failure through its result, while PasswordFromStored returns an empty string instead. Stored
 * forms differ from call to call, so the tests compare sizes and read-back values, not fixed text.
 */
#include "settings/PasswordScramble.h"

#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PasswordScramble, StoredLengthFollowsTheBlockAndReadsBack) {
    // The sizes fit max(length, 26) + 14 bytes at six bits a character: 40 bytes take 54
    // characters, 41 take 55 and 77 take 103.
    const struct {
        size_t length;
        size_t stored;
    } cases[] = {{0, 54}, {5, 54}, {25, 54}, {26, 54}, {27, 55}, {63, 103}};
    for (const auto& c : cases) {
        const std::string password(c.length, 'p');
        const std::string stored = ScramblePassword(password.c_str());
        EXPECT_EQ(stored.size(), c.stored) << c.length;
        EXPECT_EQ(stored.find('='), std::string::npos);
        std::string back = "untouched";
        EXPECT_TRUE(UnscramblePassword(stored.c_str(), back)) << c.length;
        EXPECT_EQ(back, password);
    }
}

TEST(PasswordScramble, LongPasswordsAreCutAtACharacterBoundary) {
    // 62 ASCII bytes and a two-byte character: the character does not fit into 63 bytes.
    const std::string password = std::string(62, 'a') + "\xC3\xA9" + "tail";
    std::string back;
    ASSERT_TRUE(UnscramblePassword(ScramblePassword(password.c_str()).c_str(), back));
    // The result stops at 62 bytes: no half character at byte 63, and "tail" does not move up.
    EXPECT_EQ(back, std::string(62, 'a'));
}

TEST(PasswordScramble, EverySaveDiffersAndEachReadsBack) {
    const std::string first = ScramblePassword("secret");
    const std::string second = ScramblePassword("secret");
    EXPECT_NE(first, second);
    for (const std::string& stored : {first, second})
        EXPECT_EQ(PasswordFromStored(stored.c_str()), "secret");
}

TEST(PasswordScramble, ShortValuesArePlainAndBadBlocksGiveNoPassword) {
    // Text below 40 characters is returned as it stands, so 39 and 40 are the two sides of the
    // limit.
    const std::string plain39(39, 'x');
    EXPECT_EQ(PasswordFromStored(plain39.c_str()), plain39);
    EXPECT_EQ(PasswordFromStored(""), "");
    // 40 characters that are no block of ours: an empty password.
    const std::string plain40(40, 'x');
    EXPECT_EQ(PasswordFromStored(plain40.c_str()), "");
    std::string out = "kept";
    EXPECT_FALSE(UnscramblePassword(plain40.c_str(), out));
    EXPECT_EQ(out, "kept");
    // A stored form with one character changed no longer checks out.
    std::string stored = ScramblePassword("secret");
    // The choice guarantees a real change even if the character is already 'A'.
    stored[20] = stored[20] == 'A' ? 'B' : 'A';
    EXPECT_EQ(PasswordFromStored(stored.c_str()), "");
}

TEST(PasswordScramble, DamagedStoredFormsNeverReadOutside) {
    std::vector<MutationBytes> fixtures;
    for (const char* password : {"", "secret", "a-much-longer-password-beyond-the-padding"}) {
        const std::string stored = ScramblePassword(password);
        fixtures.emplace_back(stored.begin(), stored.end());
    }
    MutationLoopOptions options;
    options.name = "stored password";
    RunMutationLoop(options, fixtures, [](const MutationBytes& mutant) {
        // A mutant may hold zero bytes; c_str() then ends the text at the first one.
        const std::string text(mutant.begin(), mutant.end());
        std::string password;
        if (UnscramblePassword(text.c_str(), password)) {
            EXPECT_LE(password.size(), 100u);
        }
    });
}

} // namespace
