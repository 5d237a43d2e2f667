// The free bytes of a proxy path's volume.
#include "settings/ProxyGroup.h"

#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/statvfs.h>

namespace {

uint64_t StatvfsFreeBytes(const std::string& nativeFolder) {
    struct statvfs space;
    if (statvfs(nativeFolder.c_str(), &space) != 0) return 0;
    return uint64_t(space.f_bavail) * uint64_t(space.f_frsize ? space.f_frsize : space.f_bsize);
}

std::string InternalFolder(std::string nativePath) {
    std::replace(nativePath.begin(), nativePath.end(), '/', '\\');
    return nativePath + "\\";
}

} // namespace

// Other programs write to the same volume meanwhile: the figure must lie within what the volume
// reported just before and just after, give or take what a busy machine writes in between.
TEST(ProxyPathFreeSpace, AFolderAndAMissingSubfolderGiveTheirVolumesFreeBytes) {
    TempFolder folder;
    const std::string native = folder.Path();
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"the folder", InternalFolder(native)},
        {"a missing subfolder asks its nearest existing parent", InternalFolder(native + "/missing/deeper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _proxyGroup group(nullptr, "global");
        ProxyPath* path = group.AddPath(c.path.c_str());
        EXPECT_EQ(path->group, &group);
        EXPECT_EQ(path->freeBytes, 0u);
        const uint64_t before = StatvfsFreeBytes(native);
        path->FreeSpace();
        const uint64_t after = StatvfsFreeBytes(native);
        ASSERT_GT(before, 0u);
        constexpr uint64_t kSlack = 256ull << 20;
        EXPECT_GE(path->freeBytes + kSlack, std::min(before, after));
        EXPECT_LE(path->freeBytes, std::max(before, after) + kSlack);
        EXPECT_GT(path->freeBytes, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(native + "/missing"));
}

TEST(ProxyPathFreeSpace, AFailingQueryKeepsTheValue) {
    // An unexpanded drive prefix names no folder here.
    for (const char* text : {"C:\\Plx_Proxy\\", ""}) {
        SCOPED_TRACE(text);
        _proxyGroup group(nullptr, "network");
        ProxyPath* path = group.AddPath(text);
        path->freeBytes = 12345;
        path->FreeSpace();
        EXPECT_EQ(path->freeBytes, 12345u);
    }
}
