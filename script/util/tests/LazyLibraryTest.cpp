// Binding a library on its first call: the library stays unloaded until then, and a missing
// library or symbol ends the process with a message that names both.
#include "script/util/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A library that this program does not link, with a function of a fixed signature.
constexpr const char* kBzip2 = "libbz2.so.1.0";
using Bzip2Version = const char*();

TEST(LazyLibrary, OpensTheLibraryOnTheFirstCall) {
    ASSERT_FALSE(LazyLibraryLoaded(kBzip2));
    static std::atomic<void*> slot{nullptr};
    auto version = LazyResolve<Bzip2Version>(slot, kBzip2, "BZ2_bzlibVersion");
    EXPECT_TRUE(LazyLibraryLoaded(kBzip2));
    EXPECT_STRNE(version(), "");
    EXPECT_EQ(LazyResolve<Bzip2Version>(slot, kBzip2, "BZ2_bzlibVersion"), version);
}

TEST(LazyLibraryDeathTest, AMissingLibraryOrSymbolEndsTheProcessNamingBoth) {
    struct {
        const char* soname;
        const char* symbol;
        const char* message;
    } cases[] = {
        {"libplx-absent.so.3", "AbsentCall",
         "ERROR: cannot load libplx-absent.so.3 \\(needed for AbsentCall\\)"},
        {kBzip2, "BZ2_noSuchCall", "ERROR: libbz2.so.1.0 has no BZ2_noSuchCall"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(LazyLibrarySymbol(c.soname, c.symbol), c.message) << c.soname;
    }
}

} // namespace
