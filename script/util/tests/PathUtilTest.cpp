/*
 * Checks file lookup and the change of mounted paths into network form. The lookup runs on real
 * files in a temporary folder. The conversion reads a mount table written by the test and passed
 * in by path, so the machine's own mounts don't affect the results. A path converts by swapping
 * its mount point for the source of that mount, and a false return covers both paths with no
 * network form and results too long for the buffer.
 */
#include "script/util/PathUtil.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(PathUtil, FileExistsOnlyForRegularFiles) {
    TempFolder temp;
    temp.Write("Shots/Plate.exr");
    EXPECT_TRUE(FileExists((temp / "Shots/Plate.exr").c_str()));
    EXPECT_TRUE(FileExists((temp / "shots/plate.EXR").c_str())); // case-insensitive resolution
    EXPECT_FALSE(FileExists((temp / "Shots").c_str()));
    EXPECT_FALSE(FileExists((temp / "Shots/missing.exr").c_str()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST(PathUtil, ConvertToUNCPath) {
    TempFolder temp;
    // In each line the fifth field is the mount point, and the type and source follow the lone
    // dash. So \mnt\shows\ep01\sh010.exr matches /mnt/shows, whose source //filer/shows gives
    // \\filer\shows\ep01\sh010.exr.
    temp.Write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "30 22 0:50 / /mnt/shows rw - cifs //filer/shows rw\n"
                            "31 22 0:51 / /net/plates rw - nfs4 nas01:/export/plates rw\n"
                            "32 22 0:52 / /mnt/odd rw - nfs weird rw\n");
    const std::string table = temp / "mountinfo";
    char out[260];
    struct {
        const char* path;
        const char* expected; // null: no network form
    } cases[] = {
        {"\\\\server\\share\\x.dpx", "\\\\server\\share\\x.dpx"},
        {"\\mnt\\shows\\ep01\\sh010.exr", "\\\\filer\\shows\\ep01\\sh010.exr"},
        {"/mnt/shows", "\\\\filer\\shows"},
        {"\\net\\plates\\a\\b.dpx", "\\\\nas01\\export\\plates\\a\\b.dpx"},
        {"\\mnt\\showsx\\a", nullptr}, // a mount point is matched by whole components
        {"\\home\\u\\a.exr", nullptr}, // a local disk
        {"\\mnt\\odd\\a", nullptr},    // a source of no known form
        {"relative\\a", nullptr},
        {"Media:a", nullptr},
    };
    for (const auto& c : cases) {
        bool converted = ConvertToUNCPath(c.path, out, sizeof out, table.c_str());
        EXPECT_EQ(converted, c.expected != nullptr) << c.path;
        if (converted && c.expected) {
            EXPECT_STREQ(out, c.expected) << c.path;
        }
    }
    // A result that does not fit is refused, never cut or written past the buffer.
    char small[12];
    // The converted path has 28 characters plus the terminator, against 12 bytes of room. The next
    // input is already in network form and needs no mount, yet the same size check applies to it.
    EXPECT_FALSE(ConvertToUNCPath("\\mnt\\shows\\ep01\\sh010.exr", small, sizeof small, table.c_str()));
    EXPECT_FALSE(ConvertToUNCPath("\\\\server\\share\\long", small, sizeof small, table.c_str()));
    EXPECT_FALSE(ConvertToUNCPath(nullptr, out, sizeof out, table.c_str()));
}
