/*
 * Checks the file functions against real files in a temporary folder: lookup, rename, reads,
 * saves, copies, times and path-map prefixes. Most tests set up files with TempFolder, call one
 * function and then look at the disk through the helpers of FileTestUtil.h, so both the return
 * value and the effect are covered. Failure cases matter as much as successes: a refused or failed
 * write has to leave the old file, and the folder around it, unchanged. Some tests lower
 * process-wide limits or install a path-map host, and these have to be undone or go out of scope
 * before anything else depends on them.
 */
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "FileTestUtil.h"
#include "TestPathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "script/core/ScriptVal.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Files, ExistenceFoldersAndLengths) {
    TempFolder temp;
    std::string file = temp.Write("Shots/A.txt", "0123456789");
    std::string folder = Internal(temp / "Shots");
    EXPECT_TRUE(PathExists(file.c_str()));
    EXPECT_TRUE(PathExists(Internal(temp / "shots/a.TXT").c_str())); // names resolve without case
    EXPECT_FALSE(PathExists((temp / "missing").c_str()));
    EXPECT_TRUE(IsDirectory(folder.c_str()));
    EXPECT_TRUE(IsDirectory((folder + "\\").c_str())); // one trailing backslash is ignored
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_FALSE(IsDirectory(nullptr));
    EXPECT_EQ(GetFileLength(file.c_str()), 10);
    // A folder has a length of 0, the same as a missing file, so a length alone does not tell
    // whether a path exists.
    EXPECT_EQ(GetFileLength(folder.c_str()), 0);
    EXPECT_EQ(GetFileLength((temp / "missing").c_str()), 0);
    EXPECT_TRUE(FileDelete(file.c_str()));
    // The file is gone after the first call, so a second delete reports false. A folder is refused
    // as well.
    EXPECT_FALSE(FileDelete(file.c_str()));
    EXPECT_FALSE(FileDelete(folder.c_str()));
}

// The target counts as taken even when its name differs only in case, so the first rename must
// fail although no file is spelled taken.CFG. The source is found without regard to case too:
// old.cfg moves Old.cfg.
TEST(Files, RenameNeverReplaces) {
    TempFolder temp;
    const std::string old = temp.Write("Old.cfg", "old"), taken = temp.Write("Taken.cfg", "taken");
    EXPECT_FALSE(FileRename(old.c_str(), (temp / "taken.CFG").c_str())); // taken in another case
    EXPECT_FALSE(FileRename((temp / "missing").c_str(), (temp / "New.cfg").c_str()));
    EXPECT_TRUE(FileRename((temp / "old.cfg").c_str(), (temp / "New.cfg").c_str()));
    EXPECT_FALSE(PathExists(old.c_str()));
    char* text = nullptr;
    ASSERT_EQ(ReadTextFile((temp / "New.cfg").c_str(), &text, false), 3);
    EXPECT_STREQ(text, "old");
    free(text);
    // The refused rename must have left the five bytes of this file alone.
    ASSERT_EQ(ReadTextFile(taken.c_str(), &text, false), 5);
    free(text);
}

TEST(Files, TextAndBinaryReads) {
    TempFolder temp;
    // Starts as a bogus non-null pointer, so the checks for null prove that the function sets the
    // output itself, even when there is nothing to read.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(ReadTextFile(temp.Write("empty", "").c_str(), &text, false), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ReadTextFile((temp / "missing").c_str(), &text, false), 0);
    EXPECT_EQ(text, nullptr);
    // Four bytes on disk become three, because CR LF is read as LF and the returned count is that
    // of the translated text.
    EXPECT_EQ(ReadTextFile(temp.Write("crlf", "a\r\nb").c_str(), &text, false), 3);
    EXPECT_STREQ(text, "a\nb");
    free(text);

    char* block = nullptr;
    EXPECT_EQ(ReadBinaryFile(temp.Write("ten", "0123456789").c_str(), &block, 4), 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 10), "0123456789");
    // The request for 4 extra bytes leaves them zeroed after the data, followed by one more zero:
    // indexes 10 to 14. The returned 10 counts only the file's own bytes.
    for (int i = 10; i < 15; ++i)
        EXPECT_EQ(block[i], 0);
    free(block);
    EXPECT_EQ(ReadBinaryFile(temp.Write("bin", "a\r\nb").c_str(), &block, 0), 4); // binary: no translation
    EXPECT_EQ(std::string(block, 4), "a\r\nb");
    free(block);
    EXPECT_EQ(ReadBinaryFile((temp / "missing").c_str(), &block, 4), 0);
    EXPECT_EQ(block, nullptr);
}

TEST(Files, WriteWholeFile) {
    TempFolder temp;
    std::string path = temp / "out.txt";
    // A length of 0 means that the text's own length is used. For an empty text that leaves
    // nothing to write, so the call returns false and creates no file.
    EXPECT_FALSE(WriteWholeFile(path.c_str(), "", 0, false));
    EXPECT_FALSE(PathExists(path.c_str()));
    EXPECT_TRUE(WriteWholeFile(path.c_str(), "hello", 0, false));
    EXPECT_EQ(ReadAll(path), "hello");
    // An explicit length writes past the zero byte inside the text, where a measured length would
    // stop after two bytes.
    EXPECT_TRUE(WriteWholeFile(path.c_str(), "ab\0cd", 5, false));
    EXPECT_EQ(ReadAll(path), std::string("ab\0cd", 5));
    EXPECT_FALSE(WriteWholeFile((temp / "no/such/folder/x").c_str(), "x", 0, false));
}

TEST(Files, FileSaveWritesPiecesOf512) {
    TempFolder temp;
    std::string data(1300, 'x');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    WriteLog log;
    uint32_t error = 0;
    std::string path = temp / "save.bin";
    EXPECT_TRUE(fileSave(path.c_str(), data.data(), data.size(), &error));
    EXPECT_EQ(error, 0u);
    // 1300 bytes go out as 512, 512 and 276, without padding the last piece.
    EXPECT_EQ(log.Sorted(), (Writes{{0, 512}, {512, 512}, {1024, 276}}));
    EXPECT_EQ(ReadAll(path), data);

    error = 0;
    // A missing folder is not created on the way; the caller gets the platform's ENOENT.
    EXPECT_FALSE(fileSave((temp / "no/such/x").c_str(), "x", 1, &error));
    EXPECT_EQ(error, uint32_t(ENOENT));
    EXPECT_FALSE(fileSave(nullptr, "x", 1, &error));
}

// Replacing an existing file goes through a hidden temporary renamed over it at the end: the file
// keeps its permission bits, and no temporary is left behind.
TEST(Files, ReplacingKeepsModeAndLeavesNoTemporary) {
    TempFolder temp;
    std::string path = temp.Write("keep.txt", "old content");
    chmod(path.c_str(), 0640);
    struct stat before {};
    stat(path.c_str(), &before);
    uint32_t error = 0;
    // The new content is shorter than the old, so any remainder of the old text would show in the
    // comparison below.
    EXPECT_TRUE(fileSave(path.c_str(), "new", 3, &error));
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ModeOf(path), 0640u);
    struct stat after {};
    stat(path.c_str(), &after);
    // Different inode numbers show that the name now belongs to another file, not that the old one
    // was overwritten in place.
    EXPECT_NE(before.st_ino,
              after.st_ino); // a new file took the name: readers of the old never see a torn one
    EXPECT_TRUE(WriteWholeFile(path.c_str(), "whole", 0, false));
    EXPECT_EQ(ReadAll(path), "whole");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"keep.txt"});
}

// A save that fails leaves the old file as it was and says so: a folder in place of the target, the
// file-size limit, no descriptor left for the temporary. Each holds for root as well.
TEST(Files, FailedReplacementKeepsTheOldFile) {
    TempFolder temp;
    const std::string big(10000, 'n');
    {
        // The folder carries the name of the file to be saved. It holds a file, whose content
        // shows afterwards that nothing was removed to make room.
        std::string folder = temp.MakeFolder("target.txt");
        temp.Write("target.txt/inside", "kept");
        uint32_t error = 0;
        EXPECT_FALSE(fileSave(folder.c_str(), "new", 3, &error));
        EXPECT_EQ(error, uint32_t(EISDIR));
        EXPECT_FALSE(WriteWholeFile(folder.c_str(), "new", 0, false));
        EXPECT_EQ(ReadAll(folder + "/inside"), "kept");
    }
    {
        // Beyond the limit a write fails (EFBIG, and the process is not ended by the signal).
        std::string path = temp.Write("limited.txt", "old");
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit limit = saved;
        // Only the soft limit is lowered, so the process may raise it again without privileges.
        // The 10000 bytes cross 4096, so each save starts well and fails partway.
        limit.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        uint32_t error = 0;
        // The results are kept and checked only after the limit is restored, because the limit
        // covers the whole process, including test output that goes to a file.
        bool saved1 = fileSave(path.c_str(), big.data(), big.size(), &error);
        bool saved2 = WriteWholeFile(path.c_str(), big.c_str(), 0, false);
        bool saved3 = WriteWholeFile((temp / "new.txt").c_str(), big.c_str(), 0, false);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(saved1);
        EXPECT_EQ(error, uint32_t(EFBIG));
        EXPECT_FALSE(saved2);
        EXPECT_FALSE(saved3);
        EXPECT_EQ(ReadAll(path), "old");
        EXPECT_FALSE(PathExists((temp / "new.txt").c_str())); // no cut new file either
    }
    {
        // No descriptor for the temporary.
        std::string path = temp.Write("crowded.txt", "old");
        // Opening returns the lowest free descriptor number, so spare marks the point from which
        // every number would be new.
        int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(spare, 0);
        struct rlimit saved {};
        getrlimit(RLIMIT_NOFILE, &saved);
        struct rlimit limit = saved;
        // The limit is one more than the highest number allowed. With spare 5, for example, only 0
        // to 4 may be handed out, and those are all in use.
        limit.rlim_cur = rlim_t(spare); // every descriptor from `spare` on is refused
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        uint32_t error = 0;
        bool saved1 = fileSave(path.c_str(), "new", 3, &error);
        bool saved2 = WriteWholeFile(path.c_str(), "new", 0, false);
        setrlimit(RLIMIT_NOFILE, &saved);
        close(spare);
        EXPECT_FALSE(saved1);
        EXPECT_EQ(error, uint32_t(EMFILE));
        EXPECT_FALSE(saved2);
        EXPECT_EQ(ReadAll(path), "old");
    }
    // Across all three failures, no temporary and no partly written file may remain.
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"crowded.txt", "limited.txt", "target.txt"}));
}

TEST(Files, CreateFolders) {
    TempFolder temp;
    std::string root = Internal(temp.Path());
    // What follows the last backslash counts as a file name and is not created, so this call makes
    // a and b but not c.txt. A path that ends in a backslash, as in the next call, has all its
    // parts made.
    CreateFolders((root + "\\a\\b\\c.txt").c_str(), false);
    EXPECT_TRUE(IsDirectory((root + "\\a\\b").c_str()));
    EXPECT_FALSE(PathExists((root + "\\a\\b\\c.txt").c_str()));
    CreateFolders((root + "\\a\\B\\d\\").c_str(), false); // "B" is the existing "b"
    EXPECT_TRUE(IsDirectory((temp / "a/b/d").c_str()));
    // A single name proves that B was matched to the existing folder instead of being created
    // beside it.
    EXPECT_EQ(Names(temp / "a"), std::vector<std::string>{"b"});
}

TEST(Files, CopyKeepsTimeAndModeAndHonoursTheFlag) {
    TempFolder temp;
    std::string source = temp.Write("src.bin", std::string(100000, 's'));
    chmod(source.c_str(), 0750);
    // The first entry is the access time and the second the modification time; only the second is
    // checked on the copy.
    struct timespec times[2] = {{1000000000, 0}, {1500000000, 123000000}};
    utimensat(AT_FDCWD, source.c_str(), times, 0);
    std::string dest = temp / "dst.bin";
    EXPECT_TRUE(FileCopy(source.c_str(), dest.c_str(), true));
    EXPECT_EQ(ReadAll(dest), ReadAll(source));
    EXPECT_EQ(ModeOf(dest), 0750u);
    struct stat status {};
    stat(dest.c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);

    std::string other = temp.Write("other", "short");
    // With the flag true, an existing target makes the copy fail and stay as it was. With false,
    // the target is replaced, and the much shorter text shows that no old tail is left.
    EXPECT_FALSE(FileCopy(other.c_str(), dest.c_str(), true));
    EXPECT_EQ(ReadAll(dest), ReadAll(source));
    EXPECT_TRUE(FileCopy(other.c_str(), dest.c_str(), false));
    EXPECT_EQ(ReadAll(dest), "short");
    EXPECT_FALSE(FileCopy((temp / "missing").c_str(), (temp / "x").c_str(), false));
    // A copy without a source must not leave an empty target behind.
    EXPECT_FALSE(PathExists((temp / "x").c_str()));
}

TEST(FileTimes, ModificationTimesInUtc) {
    TempFolder temp;
    std::string a = temp.Write("a", "a"), b = temp.Write("b", "b");
    struct timespec older[2] = {{0, 0}, {1704164645, 250000000}}; // 2024-01-02 03:04:05.25 UTC
    // Both files share the second 1704164645 and differ only in the fraction, .25 against .90. The
    // comparison works on whole seconds, so neither counts as newer until b moves to 1704164646.
    struct timespec sameSecond[2] = {{0, 0}, {1704164645, 900000000}};
    utimensat(AT_FDCWD, a.c_str(), older, 0);
    utimensat(AT_FDCWD, b.c_str(), sameSecond, 0);
    DateTime t;
    ASSERT_TRUE(GetFileModTime(a.c_str(), t));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.hour, 3);
    EXPECT_EQ(t.minute, 4);
    EXPECT_EQ(t.second, 5);
    EXPECT_EQ(t.milliseconds, 250);
    EXPECT_EQ(t.dayOfWeek, 2);                       // a Tuesday
    EXPECT_FALSE(IsFileNewer(b.c_str(), a.c_str())); // within the same second
    struct timespec later[2] = {{0, 0}, {1704164646, 0}};
    utimensat(AT_FDCWD, b.c_str(), later, 0);
    EXPECT_TRUE(IsFileNewer(b.c_str(), a.c_str()));
    EXPECT_FALSE(IsFileNewer(a.c_str(), b.c_str()));
    // A missing file on either side gives false, so false does not mean that the other file is
    // newer.
    EXPECT_FALSE(IsFileNewer((temp / "missing").c_str(), a.c_str()));
    EXPECT_FALSE(IsFileNewer(a.c_str(), (temp / "missing").c_str()));
    EXPECT_TRUE(IsFileNewerThanTime(b.c_str(), t));
    // The time was read from this same file, and an equal time is not newer.
    EXPECT_FALSE(IsFileNewerThanTime(a.c_str(), t));
    EXPECT_FALSE(GetFileModTime((temp / "missing").c_str(), t));
}

namespace {
// An application whose map table sends "Shots:" to one folder.
class ShotsHost : public TestPathMapHost {
public:
    explicit ShotsHost(const std::string& folder) : TestPathMapHost({{"Shots:", folder}}) {}
};
} // namespace

TEST(Files, MapFirstAndFileTimesExpandPrefixes) {
    TempFolder temp;
    ShotsHost host(Internal(temp.Path()) + "\\");
    // With the last argument true the prefix is expanded first. The file gets CR LF exactly as
    // given; only the text read below turns it into LF.
    EXPECT_TRUE(WriteWholeFile("Shots:a.txt", "x\r\ny", 0, true));
    EXPECT_EQ(ReadAll(temp / "a.txt"), "x\r\ny");
    char* text = nullptr;
    EXPECT_EQ(ReadTextFile("Shots:a.txt", &text, true), 3);
    EXPECT_STREQ(text, "x\ny");
    free(text);
    CreateFolders("Shots:new\\deep\\b.txt", true);
    EXPECT_TRUE(IsDirectory((temp / "new/deep").c_str()));
    DateTime t;
    EXPECT_TRUE(GetFileModTime("Shots:a.txt", t));
    // The prefix expands to an absolute folder, so the path does not count as relative.
    EXPECT_FALSE(IsRelativePath("Shots:a.txt", true));
    // Cuts the name after the last separator and keeps the separator, giving the real folder in
    // internal form as a new string.
    char* folder = GetFolder("Shots:new\\b.txt", true);
    EXPECT_STREQ(folder, (Internal(temp.Path()) + "\\new\\").c_str());
    free(folder);
}

namespace {
// ShotsHost that counts how often a map table is built: once for every path-map expansion or
// check.
class CountingShotsHost : public ShotsHost {
public:
    using ShotsHost::ShotsHost;
    // Counts first and then lets the base class fill the table, so the mapping itself is the same
    // as with ShotsHost.
    void BuildMapTable(PlxProject* project, ScriptVal& table) override {
        ++tables;
        ShotsHost::BuildMapTable(project, table);
    }
    int tables = 0;
};
} // namespace

// A whole-file read maps or checks its path once and opens the file once, taking the length
// from what it opened: as many map tables as the expansion or the check alone builds.
TEST(Files, WholeFileReadsMapOrCheckThePathOnce) {
    TempFolder temp;
    CountingShotsHost host(Internal(temp.Path()) + "\\");
    const std::string native = temp.Write("a.txt", "x\r\ny");
    StrBuf expanded;
    // Measures what one expansion alone costs, as the yardstick for the mapped read below. The
    // count is not assumed to be 1, so the test also holds if an expansion builds several tables.
    ExpandPathMaps(expanded, "Shots:a.txt");
    const int expansion = host.tables;
    host.tables = 0;
    (void)isPathMapped(native.c_str());
    const int check = host.tables;
    // Were either yardstick 0, the comparisons below could pass without proving anything.
    ASSERT_GT(expansion, 0);
    ASSERT_GT(check, 0);

    char* text = nullptr;
    host.tables = 0;
    EXPECT_EQ(ReadTextFile("Shots:a.txt", &text, true), 3);
    EXPECT_EQ(host.tables, expansion);
    free(text);
    // An unmapped read only checks its path, so its cost has to equal that of isPathMapped. The
    // counter is cleared before each read, because a total would hide which one did extra work.
    host.tables = 0;
    EXPECT_EQ(ReadTextFile(native.c_str(), &text, false), 3);
    EXPECT_EQ(host.tables, check);
    free(text);
    host.tables = 0;
    EXPECT_EQ(ReadBinaryFile(native.c_str(), &text, 0), 4);
    EXPECT_EQ(host.tables, check);
    free(text);
}

// A link at the name of a file we write (anyone who may write a shared folder could plant one) is
// never written through: each write refuses it with a line naming it and leaves the file it names
// as it was; a dangling link creates nothing where it points. Links among the folders above are
// followed.
TEST(Files, WritesRefuseALinkAtTheFileName) {
    TempFolder temp;
    const std::string kept = "the victim's own bytes";
    const std::string sentinel = temp.Write("sentinel", kept);
    // A narrow mode, so that a write through the link that also copied or reset permission bits
    // would be noticed, even if the bytes stayed the same.
    chmod(sentinel.c_str(), 0600);
    const std::string source = temp.Write("source", "copied bytes");
    // Puts functions with different parameters behind one signature, path in and success out, so
    // the loop below can run the same checks on each. std::function is needed because the FileCopy
    // entry captures the source path.
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"WriteWholeFile",
         [](const std::string& p) { return WriteWholeFile(p.c_str(), "planted", 0, false); }},
        {"fileSave",
         [](const std::string& p) {
             uint32_t error = 0;
             const bool saved = fileSave(p.c_str(), "planted", 7, &error);
             // The reason must arrive as ELOOP, and a successful save would have to leave the code
             // at 0.
             EXPECT_EQ(error, saved ? 0u : uint32_t(ELOOP));
             return saved;
         }},
        {"SaveFileBuffer",
         [](const std::string& p) {
             FileBuffer* buffer = FileBuffer::Alloc(7);
             std::memcpy(buffer->GetData(), "planted", 7);
             const bool saved = SaveFileBuffer(p.c_str(), buffer, nullptr);
             FileBuffer::Release(buffer);
             return saved;
         }},
        {"FileCopy", [&](const std::string& p) { return FileCopy(source.c_str(), p.c_str(), false); }},
        {"CreateLockFile",
         [](const std::string& p) {
             FileHandle handle = CreateLockFile(p.c_str());
             // Called even when the lock file was refused and the handle is null. Afterwards the
             // handle is only compared with null, not used.
             CloseFileHandle(handle);
             return handle != nullptr;
         }},
    };
    for (const Case& c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dangling ? ", a dangling link" : ", a link to a file"));
            const std::string link = temp / (std::string(c.name) + (dangling ? ".dangling" : ".link"));
            // A live link points to the sentinel, and a dangling one to a name that does not
            // exist, which a write through the link would create.
            const std::string aim = dangling ? temp / (std::string(c.name) + ".absent") : sentinel;
            ASSERT_EQ(symlink(aim.c_str(), link.c_str()), 0);
            // The refusal is reported on stderr, so the output is captured around this single call
            // and has to name the link itself, not the file it points to.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(c.write(link));
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("ERROR: '" + link + "' is a symbolic link"), std::string::npos) << said;
            EXPECT_EQ(ReadAll(sentinel), kept);
            EXPECT_EQ(ModeOf(sentinel), 0600u);
            EXPECT_FALSE(std::filesystem::exists(temp / (std::string(c.name) + ".absent")));
            // The link must still be there: replacing it with a regular file would also have left
            // the sentinel intact, yet it counts as a write here.
            EXPECT_TRUE(std::filesystem::is_symlink(link));
        }
    }
    // Only the last part of the path is refused as a link. A folder link above it is followed, and
    // the file appears in the real folder.
    std::filesystem::create_directory(temp / "real");
    std::filesystem::create_directory_symlink(temp / "real", temp / "linked");
    EXPECT_TRUE(WriteWholeFile((temp / "linked/through").c_str(), "folder link", 0, false));
    EXPECT_EQ(ReadAll(temp / "real/through"), "folder link");
}
