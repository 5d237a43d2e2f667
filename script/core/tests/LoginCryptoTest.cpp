/*
 * Checks key derivation against known results, random bytes, comparison and wiping, and that
 * libcrypto is mapped only once a hash needs it. Loading cannot be judged in a process where
 * earlier tests have hashed, so one test forks and executes this binary again, filtered to the
 * probe test. An environment variable tells the probe to act, and its exit code carries the
 * verdict back.
 */
#include "script/core/LoginCrypto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Hex(const unsigned char* p, size_t n) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        // Two digits and the terminator fill buf; byte 10 becomes "0a".
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

bool CryptoLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcrypto") != std::string::npos;
}

TEST(LoginCrypto, PasswordKeysMatchPublishedVectors) {
    const unsigned char salt[] = {'s', 'a', 'l', 't'};
    struct {
        int iterations;
        const char* key;
    } cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : cases) {
        unsigned char key[32];
        ASSERT_TRUE(DerivePasswordKey("password", salt, sizeof salt, c.iterations, key, sizeof key));
        EXPECT_EQ(c.key, Hex(key, sizeof key)) << c.iterations;
    }
    unsigned char key[32];
    EXPECT_FALSE(DerivePasswordKey(nullptr, salt, sizeof salt, 1, key, sizeof key));
}

// Run in a fresh process by the test below: exits 0 when the crypto library came with the first
// hash and not before.
TEST(LoginCrypto, LoadProbe) {
    // In an ordinary run the variable is unset, so the probe passes without checking anything.
    if (!std::getenv("PLX_LOGIN_CRYPTO_PROBE")) return;
    if (CryptoLoaded()) _exit(1);
    unsigned char key[32];
    const unsigned char salt[] = {1, 2, 3};
    if (!DerivePasswordKey("x", salt, sizeof salt, 1, key, sizeof key)) _exit(2);
    _exit(CryptoLoaded() ? 0 : 3);
}

TEST(LoginCrypto, CryptoLibraryLoadsOnTheFirstHash) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("PLX_LOGIN_CRYPTO_PROBE", "1", 1);
        // Replacing the forked image drops the libraries inherited from the parent; the next line
        // runs only if this fails.
        execl("/proc/self/exe", "script_core_tests", "--gtest_filter=LoginCrypto.LoadProbe", nullptr);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "1: loaded at start, 2: no hash, 3: not loaded by the hash, 4: no exec";
}

TEST(LoginCrypto, RandomBytesAndComparison) {
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(RandomBytes(a, sizeof a));
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    // Both buffers start zeroed, so a generator that reported success without writing would fail
    // here.
    EXPECT_FALSE(EqualInConstantTime(a, b, sizeof a));
    EXPECT_TRUE(EqualInConstantTime(a, a, sizeof a));
    // Only the first byte is made equal, and the length of 1 must keep the comparison from looking
    // further.
    b[0] = a[0];
    EXPECT_TRUE(EqualInConstantTime(a, b, 1));
    WipeSecret(a, sizeof a);
    EXPECT_TRUE(EqualInConstantTime(a, std::string(64, '\0').data(), sizeof a));
}

} // namespace
