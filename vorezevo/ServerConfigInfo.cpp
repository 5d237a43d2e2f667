// The crash handler's information callback. It runs in a crashed process: no allocation, no
// stdio, only a stack buffer, snprintf into it, write, open and read (/proc).
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {
// The format attribute lets the compiler check each call's arguments against its format string,
// with the format as parameter 2 and the values from parameter 3 on.
void WriteLine(int file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(int file, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length the whole text would have had, not what fitted: a 600-character
    // line comes back as 600, but the buffer holds 511 characters and the final zero. Without the
    // cut, the loop below would write stack bytes past the buffer.
    if (length >= int(sizeof line)) length = sizeof line - 1;
    // write may accept only part of the line, so the loop goes on from the first unwritten byte.
    // An error or a zero result drops the rest of this line only; later calls try again.
    for (int done = 0; done < length;) {
        ssize_t n = write(file, line + done, size_t(length - done));
        if (n <= 0) return;
        done += int(n);
    }
}

// A /proc file read into buffer (cut to its size), zero-terminated; empty when unreadable.
void ReadProcFile(const char* path, char* buffer, size_t size) {
    // The text is empty from the start, so a failed open still leaves a string that ProcValue can
    // search. The size must be at least 1.
    buffer[0] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t used = 0;
    // One read may return less than the whole file, so reading goes on until end of file, an error
    // or a full buffer. One byte is kept free for the closing zero.
    while (used + 1 < size) {
        ssize_t n = read(fd, buffer + used, size - 1 - used);
        if (n <= 0) break;
        used += size_t(n);
    }
    buffer[used] = 0;
    close(fd);
}

// The number after "label:" at the start of a line of text (in kB for these files), 0 when
// missing.
unsigned long long ProcValue(const char* text, const char* label) {
    const size_t length = strlen(label);
    for (const char* line = text; line && *line;) {
        // The colon must follow the label directly, so a label that is only the beginning of a
        // longer one does not match. For "MemTotal:  2048 kB", strtoull skips the blanks, stops
        // before the unit and gives 2048.
        if (strncmp(line, label, length) == 0 && line[length] == ':')
            return strtoull(line + length + 1, nullptr, 10);
        // Goes to the character after the next newline; on a last line without one, line becomes
        // null and the search ends with 0.
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return 0;
}

// Counts the entries of /proc/self/fd, one for each open descriptor. It calls getdents64 directly
// because opendir would allocate memory, which this callback must not do.
unsigned CountOpenFiles() {
    int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned count = 0;
    // The kernel packs directory records into this buffer and they are read in place, so it needs
    // the alignment of their 64-bit fields.
    alignas(8) char buffer[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
            // Leaves out "." and "..". Records differ in length, so the next one is found through
            // d_reclen.
            if (entry->d_name[0] != '.') ++count;
            at += entry->d_reclen;
        }
    }
    close(fd);
    // With descriptors 0, 1 and 2 open, the listing has a fourth and the answer is 3. The test
    // keeps an unsigned 0 from wrapping when nothing could be listed.
    return count > 0 ? count - 1 : 0; // the descriptor of the listing itself
}

// Windows processor-architecture numbers, which the report's readers know.
unsigned ArchitectureNumber(const char* machine) {
    if (strcmp(machine, "x86_64") == 0) return 9;
    if (strcmp(machine, "aarch64") == 0) return 12;
    // Matches i386 to i686: the second character is free and the rest must be "86".
    if (machine[0] == 'i' && strcmp(machine + 2, "86") == 0) return 0;
    return 0xFFFF;
}
} // namespace

// Writes each line to the descriptor as soon as it is formatted, so what was reported before a
// further failure is already out. The descriptor stays open for the caller, and the crash context
// is not used.
void WriteServerConfigInfo(int file, const CrashContext*) {
    WriteLine(file, "orvelVORezevo Config:\r\n");
    WriteLine(file, "\tVersion: 6.4 %s\r\n", "build 0");
    WriteLine(file, "\tDate: %s, %s\r\n", __DATE__, __TIME__);
    // The line is left out while the version word is 0. The word holds the major number in its top
    // 8 bits and two 4-bit numbers below: 0x3D120000 prints as 61.1.2.
    if (const uint32_t version = g_QTVersionWord.load())
        WriteLine(file, "\tMovie Framework Version: %d.%d.%d\r\n", int(version >> 24),
                  int(version >> 20 & 15), int(version >> 16 & 15));
    WriteLine(file, "\tMovie Count: %d\r\n", int(g_QTMovieCount.load()));
    WriteLine(file, "\tMap Count: %d\r\n", int(g_QTMapCount.load()));

    struct utsname names {};
    uname(&names);
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "6.8.0-45-generic" gives 6, 8 and 0, since scanning stops after the third
    // number. Parts that cannot be read keep their preset 0.
    sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    WriteLine(file, "\r\n\r\nOS Version:\r\n");
    WriteLine(file, "\tMajor Version: %u\r\n", major);
    WriteLine(file, "\tMinor Version: %u\r\n", minor);
    WriteLine(file, "\tBuild Number: %u\r\n", build);
    WriteLine(file, "\tPlatform Id: %u\r\n", 0u);
    WriteLine(file, "\tCSD Version: %s %s\r\n", names.sysname, names.version);

    const long page = sysconf(_SC_PAGESIZE);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    WriteLine(file, "\r\n\r\nSystem Info:\r\n");
    WriteLine(file, "\tCPU Architecture: %u\r\n", ArchitectureNumber(names.machine));
    WriteLine(file, "\tPageSize: %u\r\n", unsigned(page));
    WriteLine(file, "\tNumberOfProcessors: %u\r\n", unsigned(processors));
    WriteLine(file, "\tProcessorType: %u\r\n", strcmp(names.machine, "x86_64") == 0 ? 8664u : 0u);
    WriteLine(file, "\tAllocationGranularity: %u\r\n", unsigned(page));
    WriteLine(file, "\tProcessorLevel: %u\r\n", 0u);
    WriteLine(file, "\tProcessorRevision: %u\r\n", 0u);
    WriteLine(file, "\tMinimumApplicationAddress: %p\r\n", reinterpret_cast<void*>(page));
    WriteLine(file, "\tMaximumApplicationAddress: %p\r\n", reinterpret_cast<void*>(0x7FFFFFFFEFFFull));
    // One bit for each processor: 8 processors give 000000ff. Shifting a 64-bit value by 64 or
    // more is undefined, so from 64 processors on all bits are set directly.
    const unsigned long mask = processors >= 64 ? ~0ul : (1ul << processors) - 1;
    WriteLine(file, "\tActiveProcessorMask: %08lx\r\n", mask);

    // One stack buffer serves both /proc files, so all meminfo values must be taken before the
    // process status is read into it.
    char text[8192];
    ReadProcFile("/proc/meminfo", text, sizeof text);
    const unsigned long long kb = 1024;
    WriteLine(file, "\r\n\r\nMemory Info:\r\n");
    WriteLine(file, "\tPhysical Total: %llu, Avail: %llu\r\n", ProcValue(text, "MemTotal") * kb,
              ProcValue(text, "MemAvailable") * kb);
    WriteLine(file, "\tPage File Total: %llu, Avail: %llu\r\n", ProcValue(text, "SwapTotal") * kb,
              ProcValue(text, "SwapFree") * kb);
    // Under overcommit the committed memory can exceed the limit. The available amount is then
    // given as 0, as the unsigned difference would wrap to a huge number.
    const unsigned long long commitLimit = ProcValue(text, "CommitLimit") * kb;
    const unsigned long long committed = ProcValue(text, "Committed_AS") * kb;
    WriteLine(file, "\tVirtual Total: %llu, Avail: %llu\r\n", commitLimit,
              commitLimit > committed ? commitLimit - committed : 0);

    ReadProcFile("/proc/self/status", text, sizeof text);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    WriteLine(file, "\tPageFaultCount: %llu\r\n", (unsigned long long)(usage.ru_minflt + usage.ru_majflt));
    // VmHWM is the highest resident size the process has reached, VmRSS the present one.
    WriteLine(file, "\tPeakWorkingSetSize: %llu\r\n", ProcValue(text, "VmHWM") * kb);
    WriteLine(file, "\tWorkingSetSize: %llu\r\n", ProcValue(text, "VmRSS") * kb);
    // Linux has no paged or non-paged pools.
    WriteLine(file, "\tQuotaPeakPagedPoolUsage: %llu\r\n", 0ull);
    WriteLine(file, "\tQuotaPagedPoolUsage: %llu\r\n", 0ull);
    WriteLine(file, "\tQuotaPeakNonPagedPoolUsage: %llu\r\n", 0ull);
    WriteLine(file, "\tQuotaNonPagedPoolUsage: %llu\r\n", 0ull);
    WriteLine(file, "\tPagefileUsage: %llu\r\n", ProcValue(text, "VmSwap") * kb);
    WriteLine(file, "\tPeakPagefileUsage: %llu\r\n", ProcValue(text, "VmSwap") * kb);
    WriteLine(file, "\tHandles: %u\r\n", CountOpenFiles());
    WriteLine(file, "\r\nDone\r\n");
}
