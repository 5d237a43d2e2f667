// Defragmentation on the real file system under the temporary folder. The fixture makes files
// fragmented by writing them in turns with a sync after every piece; where the file system has no
// extent query, or the files did not fragment, the tests skip themselves.
#include "script/util/Defrag.h"
#include "script/util/VolumeQueries.h"
#include "script/testing/TempFolder.h"
#include "script/util/Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {
// Writes the files piece by piece in turns, syncing every piece, so that their blocks interleave.
// Returns the contents written.
std::vector<std::string> WriteInterleaved(const std::vector<std::string>& paths, int pieces) {
    constexpr size_t kPiece = 64 * 1024;
    std::vector<int> fds;
    std::vector<std::string> contents(paths.size());
    for (const std::string& path : paths)
        fds.push_back(open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0640));
    for (int piece = 0; piece < pieces; ++piece) {
        for (size_t f = 0; f < fds.size(); ++f) {
            std::string block(kPiece, char('a' + (piece * 7 + f * 3) % 26));
            block[0] = char(piece);
            contents[f] += block;
            EXPECT_EQ(write(fds[f], block.data(), block.size()), ssize_t(block.size()));
            fsync(fds[f]);
        }
    }
    for (int fd : fds)
        close(fd);
    return contents;
}

int Fragments(const std::string& path) {
    int fragments = -1;
    int64_t first = 0;
    int error = GetFileExtents(path.c_str(), false, &fragments, &first);
    return error ? -1 : fragments;
}

// Skips the test unless the path's file system answers extent queries and the file fragmented.
#define SKIP_UNLESS_FRAGMENTED(path)                                                                         \
    do {                                                                                                     \
        if (GetNumExtents((path).c_str()) < 0) GTEST_SKIP() << "not on a local block device";                \
        int examined = 0;                                                                                    \
        int64_t first = 0;                                                                                   \
        int queryError = GetFileExtents((path).c_str(), false, &examined, &first);                           \
        if (queryError == EOPNOTSUPP || queryError == ENOTTY) GTEST_SKIP() << "no extent query here";        \
        ASSERT_EQ(queryError, 0);                                                                            \
        if (examined <= 1) GTEST_SKIP() << "the fixture did not fragment";                                   \
    } while (0)
} // namespace

TEST(LinuxVolume, RewritesAFragmentedFileInOnePiece) {
    TempFolder folder;
    std::string a = folder / "plate.0001.dpx", b = folder / "other.bin";
    auto contents = WriteInterleaved({a, b}, 24);
    SKIP_UNLESS_FRAGMENTED(a);

    struct stat before;
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    EXPECT_EQ(Defrag(a.c_str()), 0);
    EXPECT_EQ(Fragments(a), 1);
    EXPECT_EQ(ReadText(a), contents[0]);
    struct stat after;
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadText(b), contents[1]);
    // No copy is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

TEST(LinuxVolume, SequenceRewriteFollowsNameOrderAndLinks) {
    TempFolder folder;
    std::string s1 = folder / "s.0001.dpx", s2 = folder / "S.0002.dpx", s3 = folder / "s.0003.dpx";
    std::string target = folder / "elsewhere.bin";
    auto contents = WriteInterleaved({s1, s2, target}, 16);
    SKIP_UNLESS_FRAGMENTED(s1);
    ASSERT_EQ(symlink(target.c_str(), s3.c_str()), 0);

    std::vector<std::string> told;
    auto record = [](float, const char* text, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(text ? text : "(end)");
        return true;
    };
    std::string pattern = folder.Path() + "/s.*.dpx";
    EXPECT_EQ(DefragSeq(pattern.c_str(), record, &told), 0);
    EXPECT_EQ(told, (std::vector<std::string>{s1, s2, s3, "(end)"}));
    EXPECT_EQ(Fragments(s1), 1);
    EXPECT_EQ(Fragments(s2), 1);
    EXPECT_EQ(Fragments(target), 1);
    EXPECT_EQ(ReadText(s1), contents[0]);
    EXPECT_EQ(ReadText(s2), contents[1]);
    EXPECT_EQ(ReadText(s3), contents[2]);
    struct stat link;
    ASSERT_EQ(lstat(s3.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)); // the link stays; the file it names was rewritten
}

TEST(LinuxVolume, HardLinkedFileIsLeftAlone) {
    TempFolder folder;
    std::string a = folder / "a.dpx", b = folder / "b.bin";
    auto contents = WriteInterleaved({a, b}, 16);
    SKIP_UNLESS_FRAGMENTED(a);
    std::string second = folder / "a_link.dpx";
    ASSERT_EQ(link(a.c_str(), second.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(a.c_str(), &before), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Defrag(a.c_str()), EMLINK);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("hard links"), std::string::npos);
    struct stat after;
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadText(second), contents[0]);
}

namespace {
std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, size_t(size));
}

// Runs a command line of our own test text; its standard output, or "<failed>".
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<failed>";
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    return pclose(pipe) == 0 ? text : "<failed>";
}
} // namespace

// The rewritten file keeps the user's attributes and its access list; where one of them cannot be
// set on the copy (a capability without the right to set it), the original stays untouched.
TEST(LinuxVolume, RewriteKeepsExtendedAttributesAndAccessLists) {
    TempFolder folder;
    std::string a = folder / "plate.0001.dpx", b = folder / "other.bin";
    auto contents = WriteInterleaved({a, b}, 24);
    SKIP_UNLESS_FRAGMENTED(a);
    ASSERT_EQ(setxattr(a.c_str(), "user.shot", "sh010 v3", 8, 0), 0) << "no user attributes here";
    ASSERT_EQ(system(("setfacl -m u:65534:rw,g:65534:r '" + a + "'").c_str()), 0) << "setfacl (package acl)";
    const std::string acl = Output("getfacl -n -p '" + a + "'");
    ASSERT_NE(acl.find("user:65534:rw-"), std::string::npos) << acl;

    EXPECT_EQ(Defrag(a.c_str()), 0);
    EXPECT_EQ(Fragments(a), 1);
    EXPECT_EQ(ReadText(a), contents[0]);
    EXPECT_EQ(Attribute(a, "user.shot"), "sh010 v3");
    EXPECT_EQ(Output("getfacl -n -p '" + a + "'"), acl);

    if (geteuid() != 0) return; // the capability below needs root to set
    // A file capability (version 2: magic, permitted and inheritable words) that a runner without
    // the right to set capabilities can read but cannot give the copy.
    std::string c = folder / "plate.0002.dpx", d = folder / "other2.bin";
    auto more = WriteInterleaved({c, d}, 24);
    SKIP_UNLESS_FRAGMENTED(c);
    const uint32_t capability[5] = {0x02000000, 1u << 10, 0, 0, 0}; // cap_net_bind_service
    ASSERT_EQ(setxattr(c.c_str(), "security.capability", capability, sizeof capability, 0), 0);
    ASSERT_EQ(setxattr(c.c_str(), "user.shot", "sh020", 5, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(c.c_str(), &before), 0);
    std::string script = folder.Write("defrag.lua", "local ok, message = orvel.defragfile(arg[1])\n"
                                                    "io.write(tostring(ok), ' ', tostring(message))\n"
                                                    "return ok and 1 or 0\n");
    std::string answer = Output("setpriv --inh-caps=-all --bounding-set=-setfcap '" +
                                ProgramPath("orvelLua") + "' '" + script + "' '" + c + "'");
    EXPECT_EQ(answer, "false Operation not permitted");
    struct stat after;
    ASSERT_EQ(stat(c.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
    EXPECT_EQ(ReadText(c), more[0]);
    EXPECT_EQ(Attribute(c, "user.shot"), "sh020");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 5); // no copy left
}

TEST(LinuxVolume, NoVolumeHandleNorClusterMoves) {
    TempFolder folder;
    std::string a = folder.Write("a.txt", "abc");
    errno = 0;
    EXPECT_EQ(GetVolumeHandle(a.c_str()), nullptr);
    EXPECT_EQ(errno, EOPNOTSUPP);
    int64_t start = 0, end = 0, length = 10;
    EXPECT_EQ(GetFreeBlocks(nullptr, &length), -1);
    EXPECT_NE(GetMFTZone(nullptr, &start, &end), 0);
    EXPECT_GT(GetBytesPerCluster(a.c_str()), 0);
    EXPECT_EQ(Defrag((folder / "missing.dpx").c_str()) != 0, true);
}

TEST(LinuxVolume, DoIOCtlPassesTheOutputBuffer) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    int pending = 0;
    uint32_t returned = 0;
    EXPECT_TRUE(DoIOCtl(fds[0], FIONREAD, nullptr, 0, &pending, sizeof pending, &returned));
    EXPECT_EQ(pending, 5);
    EXPECT_EQ(returned, sizeof pending);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(DoIOCtl(fds[0], FIONREAD, nullptr, 0, &pending, sizeof pending, &returned));
}
