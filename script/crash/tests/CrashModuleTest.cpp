// The crash module and address text from a memory map, the processor label from an ELF header,
// and the readers of outside bytes under the mutation loop.
#include "script/crash/CrashModule.h"
#include "script/crash/DumpReader.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// These tests feed fixed text and bytes to the readers behind a crash report's module, address and
// processor label. The memory map below is shared: the lookup test searches it for exact
// addresses, and the mutation test uses it as the seed for damaged variants. FindCrashModule fills
// a CrashModule, which FormatAddressText then turns into text, so the two are checked as a pair.
// ParseMapsLine and ProcessorLabelFromElf are also called directly, with a position or a length
// that bounds what they may read.
const char kMaps[] =
    "555555554000-555555556000 r--p 00000000 08:01 1234    /opt/pallex/bin/Pallex\n"
    "555555556000-55555555a000 r-xp 00002000 08:01 1234    /opt/pallex/bin/Pallex\n"
    "55555555a000-55555555c000 rw-p 00006000 08:01 1234    /opt/pallex/bin/Pallex\n"
    "55555555c000-55555557d000 rw-p 00000000 00:00 0       [heap]\n"
    "7ffff7a00000-7ffff7a28000 r--p 00000000 08:01 99      /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "7ffff7a28000-7ffff7bbd000 r-xp 00028000 08:01 99      /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "7ffffffde000-7ffffffff000 rw-p 00000000 00:00 0       [stack]\n";

// The expected text is the distance from the module's first mapping, not from the segment hit:
// 0x555555557123 lies in the mapping that starts at 0x555555556000, yet gives 0x555555557123 -
// 0x555555554000 = 0x3123.
TEST(FindCrashModule, AddressesInsideAndOutsideModules) {
    struct {
        uint64_t address;
        const char* module;
        const char* text;
    } cases[] = {
        {0x555555557123, "/opt/pallex/bin/Pallex", "0x3123"},
        {0x55555555bfff, "/opt/pallex/bin/Pallex", "0x7fff"},
        {0x555555554001, "/opt/pallex/bin/Pallex", "0x1"},
        {0x7ffff7a30010, "/usr/lib/x86_64-linux-gnu/libc.so.6", "0x30010"},
        // At the base: outside, as the report's readers count it.
        {0x555555554000, "", "0x0000555555554000"},
        // Anonymous memory and the stack are no modules.
        {0x55555555d000, "", "0x000055555555D000"},
        {0x7ffffffde010, "", "0x00007FFFFFFDE010"},
        {0x10, "", "0x0000000000000010"},
    };
    for (const auto& c : cases) {
        CrashModule module;
        const bool found = FindCrashModule(kMaps, strlen(kMaps), c.address, &module);
        // An empty module name in the table doubles as the expectation that nothing is found.
        EXPECT_EQ(found, c.module[0] != 0) << std::hex << c.address;
        EXPECT_STREQ(module.name, c.module);
        char text[32];
        // The formatter also runs after a miss. It then writes the whole address as 16 uppercase
        // digits, where a hit gives a short lowercase offset.
        FormatAddressText(module, c.address, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(ParseMapsLine, DamagedLinesAreSkipped) {
    // Of the four lines, the first has no range, the second ends below its start and the last
    // stops after the permissions. The third is valid although its path holds blanks.
    const char text[] = "zzzz\n1000-0800 r--p 0 0:0 0 /a\n2000-3000 rwxp 10 08:01 5 /lib/x with blank\n"
                        "4000-5000 r--p\n";
    size_t at = 0;
    MapsEntry entry;
    int parsed = 0;
    std::string path;
    // The loop ends because a rejected line moves the position forward too.
    while (at < strlen(text))
        if (ParseMapsLine(text, strlen(text), &at, &entry)) {
            ++parsed;
            // The path is a span inside the text with no terminator of its own, so its length has
            // to be used.
            path.assign(entry.path, entry.pathLength);
            EXPECT_TRUE(entry.writable && entry.executable);
            // The offset field is hexadecimal: "10" is 16.
            EXPECT_EQ(entry.offset, 0x10u);
        }
    EXPECT_EQ(parsed, 1);
    EXPECT_EQ(path, "/lib/x with blank");
}

// Byte 5 of the header gives the byte order in which bytes 18 and 19 are read. With order 2,
// machine 62 is stored as 0, 62 and must still give x64. Machine 183 shows that x86 is also the
// label for a value other than 3.
TEST(ProcessorLabel, FromTheMachineField) {
    struct {
        uint8_t data;
        uint16_t machine;
        const char* label;
    } cases[] = {{1, 62, "x64"}, {1, 50, "ia64"}, {1, 3, "x86"}, {1, 183, "x86"}, {2, 62, "x64"}};
    for (const auto& c : cases) {
        uint8_t header[64] = {0x7f, 'E', 'L', 'F', 2, c.data};
        if (c.data == 2) {
            header[18] = uint8_t(c.machine >> 8);
            header[19] = uint8_t(c.machine);
        } else {
            header[18] = uint8_t(c.machine);
            header[19] = uint8_t(c.machine >> 8);
        }
        EXPECT_STREQ(ProcessorLabelFromElf(header, sizeof header), c.label);
    }
    // Long enough to hold the machine field, so the wrong magic alone must cause the refusal. The
    // next check is the reverse: the right magic, but too short.
    const uint8_t notElf[20] = {'M', 'Z'};
    EXPECT_EQ(ProcessorLabelFromElf(notElf, sizeof notElf), nullptr);
    EXPECT_EQ(ProcessorLabelFromElf("\x7f"
                                    "ELF",
                                    4),
              nullptr);
}

TEST(CrashReaders, MutatedMapsAndHeaders) {
    const MutationBytes maps(kMaps, kMaps + strlen(kMaps));
    MutationLoopOptions options;
    options.name = "maps text";
    RunMutationLoop(options, {maps}, [](const MutationBytes& mutant) {
        // Only the mutant's bytes may be read: a copy of exactly that length.
        std::vector<char> text(mutant.begin(), mutant.end());
        CrashModule module;
        for (uint64_t address : {0x555555557123ull, 0x7ffff7a30010ull, 0x10ull}) {
            FindCrashModule(text.data(), text.size(), address, &module);
            // Holds when the name is terminated inside its array, even if a damaged path is longer
            // than the array.
            EXPECT_LT(strlen(module.name), sizeof module.name);
        }
        size_t at = 0;
        MapsEntry entry;
        while (at < text.size()) {
            const size_t before = at;
            if (ParseMapsLine(text.data(), text.size(), &at, &entry)) {
                EXPECT_LE(entry.path + entry.pathLength, text.data() + text.size());
            }
            // Without progress the loop would not end; the assertion leaves the lambda instead.
            ASSERT_GT(at, before);
        }
    });
    uint8_t header[64] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    header[18] = 62;
    options.name = "ELF header";
    RunMutationLoop(
        options, {MutationBytes(header, header + sizeof header)}, [](const MutationBytes& mutant) {
            std::vector<uint8_t> bytes(mutant.begin(), mutant.end());
            const char* label = ProcessorLabelFromElf(bytes.data(), bytes.size());
            // Null is a valid answer here, since a mutation may hit the magic or cut the header
            // short.
            if (label) {
                EXPECT_TRUE(!strcmp(label, "x64") || !strcmp(label, "ia64") || !strcmp(label, "x86"));
            }
        });
}

} // namespace
