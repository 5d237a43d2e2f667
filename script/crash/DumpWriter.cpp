/*
 * Writes a crash dump to an open file, either of the calling process (WriteOwnDump) or of another
 * one (WriteOtherDump). Both load the memory map first, because the table parsed from it bounds
 * the stack copies and tells code from data, and then emit sections through a DumpOut. The own
 * process's threads are sampled by a signal whose handler fills a slot per thread, which needs
 * Prepare to have run; another process's threads are stopped with ptrace. The work buffers are
 * shared statics, so two dumps must not be written at the same time.
 */
#include "script/crash/DumpWriter.h"

#include "script/core/ScriptLifecycle.h"
#include "script/crash/CrashModule.h"
#include "script/crash/DumpFormat.h"
#include "script/crash/DumpTracer.h"
#include "script/crash/SignalSafeText.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CrashDumpWriter {
namespace {

// Also sizes s_Words, so a copied stack fits there whole when it is read back from the file.
constexpr size_t kStackBytes = 64 * 1024;
constexpr int kSampleFrames = 48;
constexpr int kCrashFrames = 128;
constexpr int kScannedFrames = 256;
constexpr uint64_t kMemoryAroundLimit = 4 * 1024 * 1024;
constexpr uint64_t kSegmentLimit = 64ull * 1024 * 1024;   // one range
constexpr uint64_t kSegmentsLimit = 256ull * 1024 * 1024; // all of a dump
constexpr int kMaxRanges = 16384;
constexpr int kMaxTasks = 4096;

// One registered thread's answer to the sampling signal.
struct ThreadSample {
    // Guards the plain fields below: the handler stores 2 with release order after filling them,
    // and a reader that sees 2 with acquire order sees them complete.
    std::atomic<uint32_t> state{0}; // 0 free, 1 asked, 2 answered
    std::atomic<uint32_t> tid{0};
    uint64_t ip = 0, sp = 0;
    uint64_t registers[NGREG] = {};
    int frameCount = 0;
    void* frames[kSampleFrames] = {};
};

// One mapping, from start up to but not including end. The table keeps the kernel's ascending
// order, which the binary search in RangeOf depends on.
struct Range {
    uint64_t start, end;
    bool readable, writable, executable;
};

// Everything the writer works in is static: the handler may run when the heap is broken.
ThreadSample s_Samples[kMaxScriptThreads];
// A longer map is cut at the buffer's end without notice, and mappings past the cut are then
// unknown to RangeOf.
char s_Maps[1024 * 1024];
size_t s_MapsLength = 0;
Range s_Ranges[kMaxRanges];
int s_RangeCount = 0;
// Shared by OtherMemory, WriteStreams and ReadTasks, so nothing kept here survives a call to one
// of them.
char s_Scratch[64 * 1024];
void* s_CrashFrames[kCrashFrames];
uint64_t s_Words[kStackBytes / 8];
uint64_t s_Frames[kScannedFrames];
pid_t s_Tasks[kMaxTasks];
// Runs parallel to s_Waited: entry i there tells whether the stop of task i here has already been
// collected with waitpid.
pid_t s_Seized[kMaxTasks];
bool s_Waited[kMaxTasks];
// Room for the ELF header and 64 program headers: 64 + 64 * 56 = 3648 bytes.
unsigned char s_ElfHeaders[64 + 64 * sizeof(Elf64_Phdr)];
char s_PathText[4200];
int s_SampleSignal = 0;
long s_PageSize = 4096;
long s_Processors = 1;
std::atomic<DumpSeizeFunction> s_Seize{nullptr};

// PTRACE_SEIZE attaches without stopping the task, so WriteOtherDump follows it with
// PTRACE_INTERRUPT.
int RealSeize(pid_t tid) {
    return ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0 ? 0 : errno;
}

// --- small async-signal-safe helpers ---

size_t DumpWriterLength(const char* text) {
    size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

using SignalSafeText::Append;
using SignalSafeText::AppendDecimal;

// "/proc/<pid>/<rest>" or "/proc/<pid>/task/<tid>/<rest>" (tid 0: none).
const char* ProcPath(pid_t pid, pid_t tid, const char* rest) {
    // The path is built in one static buffer and holds until the next call. A pid of 12, a tid of
    // 15 and "comm" give "/proc/12/task/15/comm".
    size_t at = Append(s_PathText, sizeof s_PathText, 0, "/proc/");
    at = AppendDecimal(s_PathText, sizeof s_PathText, at, uint64_t(pid));
    if (tid) {
        at = Append(s_PathText, sizeof s_PathText, at, "/task/");
        at = AppendDecimal(s_PathText, sizeof s_PathText, at, uint64_t(tid));
    }
    at = Append(s_PathText, sizeof s_PathText, at, "/");
    Append(s_PathText, sizeof s_PathText, at, rest);
    return s_PathText;
}

// Reads a whole file into buffer (terminated); answers the length, 0 when unreadable.
size_t ReadWholeFile(const char* path, char* buffer, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = 0;
        return 0;
    }
    size_t length = 0;
    // Reads until end of file because /proc files may arrive in pieces. One byte is kept for the
    // terminator, so a 512-byte buffer takes at most 511 bytes and the rest of the file is
    // dropped.
    while (length + 1 < size) {
        const ssize_t got = read(fd, buffer + length, size - 1 - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += size_t(got);
    }
    close(fd);
    buffer[length] = 0;
    return length;
}

// The figure after key in a /proc text ("VmRSS:   123 kB"), times scale.
uint64_t ProcFigure(const char* text, const char* key, uint64_t scale) {
    // The key is matched at line starts only and should include its colon, so that it cannot match
    // a longer name. "VmRSS:   123 kB" with a scale of 1024 gives 125952. A missing key gives 0,
    // the same as a figure of zero.
    const size_t keyLength = DumpWriterLength(key);
    for (const char* line = text; *line;) {
        if (strncmp(line, key, keyLength) == 0) {
            const char* p = line + keyLength;
            while (*p == ' ' || *p == '\t')
                ++p;
            uint64_t value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + uint64_t(*p++ - '0');
            return value * scale;
        }
        while (*line && *line != '\n')
            ++line;
        if (*line) ++line;
    }
    return 0;
}

void ParseRanges() {
    s_RangeCount = 0;
    MapsEntry entry;
    for (size_t at = 0; at < s_MapsLength && s_RangeCount < kMaxRanges;) {
        // The loop has no step of its own: it relies on ParseMapsLine to move at forward even for
        // a line it rejects.
        if (!ParseMapsLine(s_Maps, s_MapsLength, &at, &entry)) continue;
        s_Ranges[s_RangeCount++] = {entry.start, entry.end, entry.readable, entry.writable, entry.executable};
    }
}

// Binary search over the sorted table. An address equal to a range's end belongs to the next
// range, and one in a gap gives null. The pointer refers to the static table and goes stale with
// the next ParseRanges.
const Range* RangeOf(uint64_t address) {
    int low = 0, high = s_RangeCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (address < s_Ranges[middle].start)
            high = middle - 1;
        else if (address >= s_Ranges[middle].end)
            low = middle + 1;
        else
            return &s_Ranges[middle];
    }
    return nullptr;
}

// Where a stack copy starts and how long it is: from the stack pointer to the end of its
// mapping, at most 64 KiB. A stack pointer in a guard page (an overflow) starts the copy at the
// stack above it.
uint64_t StackLength(uint64_t* sp) {
    // With a guard page at 0x7000-0x8000 below a stack at 0x8000-0x28000, a stack pointer of
    // 0x7010 is moved to 0x8000. The 128 KiB from there are then cut to 64 KiB. A stack pointer
    // outside every mapping gives 0, and no stack is copied.
    const Range* range = RangeOf(*sp);
    if (range && !range->readable) {
        const Range* above = RangeOf(range->end);
        if (above && above->readable) *sp = range->end;
        range = above;
    }
    if (!range) return 0;
    const uint64_t rest = range->end - *sp;
    return rest < kStackBytes ? rest : kStackBytes;
}

// --- the output file ---

class DumpOut {
public:
    // Borrows the descriptor and does not close it. Positions count from 0 and are used as
    // absolute file offsets for patching, so the file must be seekable, start out empty with its
    // offset at 0, and not be opened with O_APPEND, under which Linux lets pwrite append.
    explicit DumpOut(int fd) : m_Fd(fd) {}
    bool Ok() const { return !m_Failed; }
    int Fd() const { return m_Fd; }
    uint64_t Position() const { return m_Position; }

    // Continues after short writes and interrupted calls. The first real error sets m_Failed,
    // after which later calls write nothing, so callers emit whole sections and check Ok() once at
    // the end.
    void Bytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        while (size && !m_Failed) {
            const long wrote = syscall(SYS_write, m_Fd, bytes, size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                m_Failed = true;
                return;
            }
            bytes += wrote;
            size -= size_t(wrote);
            m_Position += uint64_t(wrote);
        }
    }
    void U32(uint32_t value) { Bytes(&value, 4); }
    void U64(uint64_t value) { Bytes(&value, 8); }
    void Text(const char* text, size_t length) {
        U32(uint32_t(length));
        Bytes(text, length);
    }
    void Text(const char* text) { Text(text ? text : "", DumpWriterLength(text)); }

    // Writes the 16-byte section header with a length of 0, which End() fills in. There is one
    // m_Section, so sections cannot be nested and each Begin needs its End before the next.
    void Begin(uint32_t type, uint32_t flags) {
        m_Section = m_Position;
        U32(type);
        U32(flags);
        U64(0);
    }
    // The length field sits 8 bytes into the header, and the 16 header bytes are not counted. A
    // section begun at 12 and ended at 60 gets the length 32, written at offset 20.
    void End() { Patch64(m_Section + 8, m_Position - m_Section - 16); }

    // A text that a call writing to the file itself fills (backtrace_symbols_fd).
    uint64_t BeginText() {
        // The text's length is not known yet, so a 0 holds its place and the caller keeps the
        // offset for EndText.
        const uint64_t at = m_Position;
        U32(0);
        return at;
    }
    void EndText(uint64_t at) {
        // The bytes in between did not pass through Bytes(), so m_Position is behind and has to be
        // taken from the descriptor. If the length field is at 100 and the file is now at 150, the
        // text is 46 bytes long.
        const off_t now = lseek(m_Fd, 0, SEEK_CUR);
        if (now < 0) {
            m_Failed = true;
            return;
        }
        m_Position = uint64_t(now);
        const uint32_t length = uint32_t(m_Position - at - 4);
        // pwrite leaves the file offset alone, so the next write goes on at the end of the text.
        if (pwrite(m_Fd, &length, 4, off_t(at)) != 4) m_Failed = true;
    }

    // Bytes of the calling process: write() from the address itself reports an unmapped page as
    // EFAULT instead of faulting; such a page is written as zeros.
    void OwnMemory(uint64_t address, uint64_t length) {
        static const char kZeros[4096] = {};
        while (length && !m_Failed) {
            // No piece crosses a page boundary, so one unmapped page costs no more than its own
            // bytes. Starting at 0x1FF0, the first piece ends at 0x2000 and is 16 bytes long.
            const uint64_t pageEnd = (address | 4095) + 1;
            uint64_t chunk = pageEnd - address;
            if (chunk > length) chunk = length;
            const long wrote =
                syscall(SYS_write, m_Fd, reinterpret_cast<const void*>(address), size_t(chunk));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0 && errno == EFAULT) {
                // Zeros keep the data as long as the length already written in front of it. A
                // piece is at most one page, so kZeros covers it.
                Bytes(kZeros, size_t(chunk));
            } else if (wrote <= 0) {
                m_Failed = true;
                return;
            } else {
                m_Position += uint64_t(wrote);
                // After a short write the loop resumes at the first byte not written.
                chunk = uint64_t(wrote);
            }
            address += chunk;
            length -= chunk;
        }
    }

    // Bytes of another process; what cannot be read is written as zeros.
    void OtherMemory(pid_t pid, uint64_t address, uint64_t length) {
        while (length && !m_Failed) {
            size_t chunk = length < sizeof s_Scratch ? size_t(length) : sizeof s_Scratch;
            iovec local{s_Scratch, chunk};
            iovec remote{reinterpret_cast<void*>(address), chunk};
            const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
            if (got <= 0) {
                // Only the rest of the page at address is given up before reading is tried again:
                // at 0x5F00 that is 256 bytes, and the next attempt starts at 0x6000.
                chunk = size_t(4096 - (address & 4095));
                if (chunk > length) chunk = size_t(length);
                memset(s_Scratch, 0, chunk);
            } else {
                chunk = size_t(got);
            }
            Bytes(s_Scratch, chunk);
            address += chunk;
            length -= chunk;
        }
    }

    // Reads back bytes already written (the stack, to scan it).
    size_t ReadBack(uint64_t at, void* into, size_t length) {
        // pread keeps the write position where it is. The descriptor must also be open for
        // reading; otherwise this answers 0, and neither scanned frames nor the memory around
        // stack words can be found.
        const ssize_t got = pread(m_Fd, into, length, off_t(at));
        return got > 0 ? size_t(got) : 0;
    }

private:
    void Patch64(uint64_t at, uint64_t value) {
        if (pwrite(m_Fd, &value, 8, off_t(at)) != 8) m_Failed = true;
    }

    int m_Fd;
    bool m_Failed = false;
    // Must match the descriptor's real offset, because section lengths and the place of the stack
    // bytes are computed from it.
    uint64_t m_Position = 0;
    uint64_t m_Section = 0;
};

void WriteHeader(DumpOut& out) {
    out.Bytes(DumpFormat::kMagic, 8);
    out.U32(DumpFormat::kVersion);
}

// The fields have no tags, so their order here must stay the one in which ReadDump takes them.
void WriteProcess(DumpOut& out, const DumpSettings& settings, pid_t pid, const char* programPath) {
    out.Begin(DumpFormat::kProcess, 0);
    out.U32(uint32_t(pid));
    // Bit 0 is set in the recorded value only: flags of 0x50 are stored as 0x51, while
    // WriteDataSegments tests settings.flags as given.
    out.U32(uint32_t(settings.flags | 1));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.U64(uint64_t(now.tv_sec));
    out.Text(programPath);
    out.Text(settings.version);
    out.Text(settings.label);
    struct utsname names {};
    uname(&names);
    out.Text(names.sysname);
    out.Text(names.nodename);
    out.Text(names.release);
    out.Text(names.version);
    out.Text(names.machine);
    out.End();
}

// The processor label from the executable's ELF header; kept when unreadable.
void ReadLabel(const char* exePath, char* label) {
    unsigned char header[64];
    const int fd = open(exePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    // label must have room for at least 8 bytes, the bound passed to Append.
    if (const char* found = ProcessorLabelFromElf(header, got > 0 ? size_t(got) : 0))
        Append(label, 8, 0, found);
}

// Collects the system, memory and process figures into three fixed records and writes each as a
// stream section. Fields without a source here stay zero.
void WriteStreams(DumpOut& out) {
    struct utsname names {};
    uname(&names);
    DumpFormat::SystemInfoRecord system{};
    // The 32-bit names differ in their second character (i386, i686), so that test skips it and
    // compares the rest.
    if (strcmp(names.machine, "x86_64") == 0)
        system.architecture = 9;
    else if (strcmp(names.machine, "aarch64") == 0)
        system.architecture = 12;
    else if (names.machine[0] == 'i' && strcmp(names.machine + 2, "86") == 0)
        system.architecture = 0;
    else
        system.architecture = 0xFFFF;
    system.pageSize = uint32_t(s_PageSize);
    system.minimumAddress = uint64_t(s_PageSize);
    system.maximumAddress = 0x7FFFFFFFEFFFull;
    // Four processors give the mask 0xF. 64 or more are handled apart because shifting a 64-bit
    // value by 64 is undefined.
    system.activeProcessorMask = s_Processors >= 64 ? ~0ull : (1ull << s_Processors) - 1;
    system.processorCount = uint32_t(s_Processors);
    system.processorType = strcmp(names.machine, "x86_64") == 0 ? 8664 : 0;
    system.allocationGranularity = uint32_t(s_PageSize);

    ReadWholeFile("/proc/self/status", s_Scratch, sizeof s_Scratch);
    DumpFormat::MemoryCountersRecord counters{};
    counters.size = sizeof counters;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    counters.pageFaultCount = uint32_t(usage.ru_minflt + usage.ru_majflt);
    counters.peakWorkingSetSize = ProcFigure(s_Scratch, "VmHWM:", 1024);
    counters.workingSetSize = ProcFigure(s_Scratch, "VmRSS:", 1024);
    counters.pagefileUsage = ProcFigure(s_Scratch, "VmData:", 1024);
    counters.peakPagefileUsage = ProcFigure(s_Scratch, "VmPeak:", 1024);
    // Taken now because reading /proc/meminfo overwrites s_Scratch; it is needed for
    // availableVirtual further down.
    const uint64_t vmSize = ProcFigure(s_Scratch, "VmSize:", 1024);

    ReadWholeFile("/proc/meminfo", s_Scratch, sizeof s_Scratch);
    DumpFormat::MemoryStatusRecord status{};
    status.size = sizeof status;
    status.totalPhysical = ProcFigure(s_Scratch, "MemTotal:", 1024);
    status.availablePhysical = ProcFigure(s_Scratch, "MemAvailable:", 1024);
    // Avoids dividing by zero when meminfo could not be read. With 16 GiB in total and 4 GiB
    // available the load is 100 - 25 = 75.
    if (status.totalPhysical)
        status.memoryLoad = uint32_t(100 - status.availablePhysical * 100 / status.totalPhysical);
    status.totalPageFile = ProcFigure(s_Scratch, "CommitLimit:", 1024);
    const uint64_t committed = ProcFigure(s_Scratch, "Committed_AS:", 1024);
    // With overcommit the committed amount can exceed the limit; the result is then 0 instead of
    // wrapping to a huge value.
    status.availablePageFile = status.totalPageFile > committed ? status.totalPageFile - committed : 0;
    status.totalVirtual = 1ull << 47;
    status.availableVirtual = status.totalVirtual > vmSize ? status.totalVirtual - vmSize : 0;

    out.Begin(DumpFormat::kUserStream, 0);
    out.U32(DumpFormat::kSystemInfoStream);
    out.Bytes(&system, sizeof system);
    out.End();
    out.Begin(DumpFormat::kUserStream, 0);
    out.U32(DumpFormat::kMemoryCountersStream);
    out.Bytes(&counters, sizeof counters);
    out.End();
    out.Begin(DumpFormat::kUserStream, 0);
    out.U32(DumpFormat::kMemoryStatusStream);
    out.Bytes(&status, sizeof status);
    out.End();
}

void WriteMaps(DumpOut& out) {
    out.Begin(DumpFormat::kMaps, 0);
    // The text loaded at the start of the dump, the same one the ranges were parsed from, so a
    // reader sees the map that the stack copies were based on.
    out.Bytes(s_Maps, s_MapsLength);
    out.End();
}

// The thread's name from task/<tid>/comm, without its line end.
const char* ThreadName(pid_t pid, pid_t tid, char* name, size_t size) {
    // A thread that has ended meanwhile has no comm file and gets an empty name.
    size_t length = ReadWholeFile(ProcPath(pid, tid, "comm"), name, size);
    while (length && (name[length - 1] == '\n' || name[length - 1] == '\r'))
        name[--length] = 0;
    return name;
}

// Where a thread's stack and frames come from.
struct ThreadRecord {
    // The pointers in a record are borrowed and must stay valid until WriteThread returns. The
    // defaults describe a thread without registers, stack or frames, which is what a name-only
    // entry needs.
    uint32_t flags = 0;
    pid_t tid = 0;
    uint32_t state = 0;
    uint64_t ip = 0, sp = 0;
    uint32_t layout = DumpFormat::kNoLayout;
    const uint64_t* registers = nullptr;
    uint32_t registerCount = 0;
    // When set, these frames are used even if the flags ask for a scan.
    void* const* unwound = nullptr; // frames of the unwinder, with their symbols
    int unwoundCount = 0;
    pid_t otherPid = 0; // 0: the stack is the calling process's own memory
    const char* note = "";
    uint64_t* stackAt = nullptr; // receives where the stack bytes start in the file
    uint64_t* stackLength = nullptr;
};

// Writes one thread section: identity, registers, stack bytes, then frames from the unwinder or
// from a scan of the stack, or none. The field order must match the thread case in ReadDump.
void WriteThread(DumpOut& out, pid_t pid, const ThreadRecord& record) {
    char name[64];
    out.Begin(DumpFormat::kThread, record.flags);
    out.U32(uint32_t(record.tid));
    out.U32(record.state);
    out.Text(ThreadName(pid, record.tid, name, sizeof name));
    out.U64(record.ip);
    out.U64(record.sp);
    out.U32(record.layout);
    out.U32(record.registerCount);
    out.Bytes(record.registers, size_t(record.registerCount) * 8);
    uint64_t stackStart = record.sp;
    // StackLength may raise stackStart above a guard page, so the recorded stack address can
    // differ from the recorded stack pointer. A stack pointer of 0 means no stack is copied.
    const uint64_t length = record.sp ? StackLength(&stackStart) : 0;
    out.U64(stackStart);
    out.U64(length);
    // Taken after the length field, so it is the offset of the first stack byte; the scans read
    // the stack back from here.
    const uint64_t stackAt = out.Position();
    if (record.otherPid)
        out.OtherMemory(record.otherPid, stackStart, length);
    else
        out.OwnMemory(stackStart, length);
    if (record.stackAt) *record.stackAt = stackAt;
    if (record.stackLength) *record.stackLength = length;
    if (record.unwound) {
        out.U32(uint32_t(record.unwoundCount));
        for (int i = 0; i < record.unwoundCount; ++i)
            out.U64(reinterpret_cast<uint64_t>(record.unwound[i]));
        const uint64_t text = out.BeginText();
        // Writes the symbol lines straight to the descriptor without allocating memory, which is
        // why BeginText and EndText bracket it.
        if (record.unwoundCount > 0) backtrace_symbols_fd(record.unwound, record.unwoundCount, out.Fd());
        out.EndText(text);
    } else if (record.flags & DumpFormat::kScannedNotUnwound) {
        // The instruction pointer, then every stack word that points into code.
        int count = 0;
        s_Frames[count++] = record.ip;
        // The scan uses the copy in the file, so it sees exactly the words that the dump holds,
        // and works alike for both kinds of stack memory.
        const size_t got = out.ReadBack(stackAt, s_Words, size_t(length));
        for (size_t i = 0; i < got / 8 && count < kScannedFrames; ++i) {
            const Range* range = RangeOf(s_Words[i]);
            // Any word that lies in executable memory counts, so stale return addresses can appear
            // among the frames. With the instruction pointer first, at most 255 stack words fit.
            if (range && range->executable) s_Frames[count++] = s_Words[i];
        }
        out.U32(uint32_t(count));
        out.Bytes(s_Frames, size_t(count) * 8);
        out.Text("");
    } else {
        out.U32(0);
        out.Text("");
    }
    out.Text(record.note);
    out.End();
}

// --- data segments ---

bool ContainsFolded(const char* text, size_t length, const char* word) {
    // Folds ASCII capitals in text but not in word, so word must be given in lower case:
    // "libOrvelScript.so" contains "orvelscript". The text needs no terminator.
    const size_t wordLength = DumpWriterLength(word);
    for (size_t i = 0; i + wordLength <= length; ++i) {
        size_t j = 0;
        for (; j < wordLength; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != word[j]) break;
        }
        if (j == wordLength) return true;
    }
    return false;
}

// The writable PT_LOAD ranges of the chosen modules: the main program and the system's own
// libraries, or every module when bit 0 of the flags is set.
void WriteDataSegments(DumpOut& out, const DumpSettings& settings, const char* programPath, pid_t otherPid) {
    // Finds each module in the map text, reads its program headers from the file on disk and
    // copies the writable segments from the process's memory. Modules whose file cannot be opened
    // or is not 64-bit ELF are skipped.
    uint64_t total = 0;
    MapsEntry entry, earlier;
    for (size_t at = 0; at < s_MapsLength;) {
        if (!ParseMapsLine(s_Maps, s_MapsLength, &at, &entry)) continue;
        // Leaves out anonymous memory and names such as "[heap]". The length limit leaves room for
        // the terminator in path below.
        if (entry.pathLength == 0 || entry.path[0] != '/' || entry.pathLength >= 4096) continue;
        // Each path once, at its first mapping; its base is the lowest start.
        bool seen = false;
        uint64_t base = entry.start;
        // Scans the whole map again for every entry instead of keeping a list of paths seen. A
        // library mapped at 0x7000 and 0x9000 is handled at the first entry, and the second finds
        // the earlier start and is skipped.
        for (size_t back = 0; back < s_MapsLength;) {
            if (!ParseMapsLine(s_Maps, s_MapsLength, &back, &earlier)) continue;
            if (earlier.pathLength != entry.pathLength ||
                memcmp(earlier.path, entry.path, entry.pathLength) != 0)
                continue;
            if (earlier.start < entry.start) seen = true;
            if (earlier.start < base) base = earlier.start;
        }
        if (seen) continue;
        const size_t programLength = DumpWriterLength(programPath);
        const bool chosen =
            (settings.flags & 1) ||
            (entry.pathLength == programLength && memcmp(entry.path, programPath, programLength) == 0) ||
            ContainsFolded(entry.path, entry.pathLength, "orvelsystem") ||
            ContainsFolded(entry.path, entry.pathLength, "orvelscript");
        if (!chosen) continue;
        char path[4096];
        memcpy(path, entry.path, entry.pathLength);
        path[entry.pathLength] = 0;
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t got = pread(fd, s_ElfHeaders, sizeof s_ElfHeaders, 0);
        close(fd);
        if (got < ssize_t(sizeof(Elf64_Ehdr)) || memcmp(s_ElfHeaders, ELFMAG, SELFMAG) != 0 ||
            s_ElfHeaders[EI_CLASS] != ELFCLASS64)
            continue;
        Elf64_Ehdr header;
        memcpy(&header, s_ElfHeaders, sizeof header);
        // The whole program header table must lie within the bytes read. Subtracting before
        // dividing avoids an overflow: with 3648 bytes read and the table at 64, up to 64 headers
        // pass.
        if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > uint64_t(got) ||
            header.e_phnum > (uint64_t(got) - header.e_phoff) / sizeof(Elf64_Phdr))
            continue;
        uint64_t lowest = ~0ull;
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr program;
            memcpy(&program, s_ElfHeaders + header.e_phoff + i * sizeof program, sizeof program);
            if (program.p_type == PT_LOAD && program.p_vaddr < lowest) lowest = program.p_vaddr;
        }
        if (lowest == ~0ull) continue;
        // The distance between the addresses in the file and those in memory. A lowest address of
        // 0 mapped at 0x555500000000 gives that bias, so a segment at 0x3D10 is read from
        // 0x555500003D10. The lowest address is rounded down because mappings start on page
        // boundaries.
        const uint64_t bias = base - (lowest & ~uint64_t(s_PageSize - 1));
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr program;
            memcpy(&program, s_ElfHeaders + header.e_phoff + i * sizeof program, sizeof program);
            if (program.p_type != PT_LOAD || !(program.p_flags & PF_W)) continue;
            // The size in memory, not in the file, so zero-initialized data is included.
            uint64_t length = program.p_memsz < kSegmentLimit ? program.p_memsz : kSegmentLimit;
            // The check comes before Begin, so stopping here leaves no section open; the segments
            // already written stay in the dump.
            if (total + length > kSegmentsLimit) return;
            total += length;
            const uint64_t address = bias + program.p_vaddr;
            out.Begin(DumpFormat::kDataSegment, 0);
            out.U64(address);
            if (otherPid)
                out.OtherMemory(otherPid, address, length);
            else
                out.OwnMemory(address, length);
            out.End();
        }
    }
}

// 256 bytes around each word of the crashing thread's stack that points into writable memory.
void WriteMemoryAround(DumpOut& out, uint64_t stackAt, uint64_t stackLength) {
    // Reads the stack back from the dump, so it must already be written there. A snapshot has no
    // such stack, and its length of 0 would give no words.
    const size_t got = out.ReadBack(stackAt, s_Words, size_t(stackLength));
    uint64_t total = 0, previous = ~0ull;
    for (size_t i = 0; i < got / 8 && total + 256 <= kMemoryAroundLimit; ++i) {
        const Range* range = RangeOf(s_Words[i]);
        if (!range || !range->writable) continue;
        // The piece is aligned to 8 bytes and centred on the target: a word of 0x5004 gives 0x4F80
        // to 0x5080, cut where the mapping ends.
        uint64_t start = (s_Words[i] - 128) & ~7ull;
        // The second test catches a word below 128, for which the subtraction wraps around to a
        // huge address.
        if (start < range->start || start > s_Words[i]) start = range->start;
        uint64_t end = start + 256 < range->end ? start + 256 : range->end;
        // Drops a repeat of the piece written just before; the same target further up the stack is
        // written again.
        if (start == previous) continue;
        previous = start;
        out.Begin(DumpFormat::kMemory, 0);
        out.U64(start);
        out.OwnMemory(start, end - start);
        out.End();
        total += end - start;
    }
}

// --- sampling the calling process's threads ---

void SampleSignalHandler(int, siginfo_t*, void* context) {
    // The interrupted code may be about to look at errno, which the calls below can change.
    const int savedErrno = errno;
    const uint32_t tid = uint32_t(syscall(SYS_gettid));
    for (ThreadSample& sample : s_Samples) {
        // A thread answers only a slot that carries its own tid and is still waiting. A signal
        // that arrives after the slots were freed finds none and changes nothing.
        if (sample.tid.load(std::memory_order_relaxed) != tid ||
            sample.state.load(std::memory_order_acquire) != 1)
            continue;
        const auto* uc = static_cast<const ucontext_t*>(context);
        for (int i = 0; i < NGREG; ++i)
            sample.registers[i] = uint64_t(uc->uc_mcontext.gregs[i]);
#if defined(__x86_64__)
        sample.ip = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
        sample.sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
#endif
        // Unwinding starts in this handler, so its own frames come before those of the interrupted
        // code.
        sample.frameCount = backtrace(sample.frames, kSampleFrames);
        sample.state.store(2, std::memory_order_release);
        break;
    }
    errno = savedErrno;
}

// Asks every registered thread but skip for its sample; waits at most 500 ms in all. Answers
// the number of samples asked.
int SampleThreads(pid_t pid, pid_t skip, bool includeSelf) {
    // Sends the signal to the threads first and then polls once a millisecond, so they all share
    // one time limit. The slots of threads that did not answer stay in the count, and the caller
    // must test each for state 2.
    int asked = 0;
    const pid_t self = CurrentTid();
    auto ask = [&](uint32_t tid) {
        ThreadSample& sample = s_Samples[asked++];
        sample.tid.store(tid, std::memory_order_relaxed);
        sample.frameCount = 0;
        // Stored after the tid and before the signal is sent, so the handler finds its slot filled
        // in.
        sample.state.store(1, std::memory_order_release);
        // A thread that has already ended cannot be signalled; its slot is freed at once so that
        // the wait below does not run to its limit for it.
        if (syscall(SYS_tgkill, pid, pid_t(tid), s_SampleSignal) != 0) sample.state.store(0);
    };
    if (includeSelf) ask(uint32_t(self));
    for (int i = 0; i < kMaxScriptThreads && asked < kMaxScriptThreads; ++i) {
        // Read without the table's lock: the crashing thread may hold it.
        const uint32_t tid = __atomic_load_n(&g_AllThreads[i], __ATOMIC_RELAXED);
        // The calling thread is passed over here because it was either asked above or left out on
        // purpose.
        if (tid == 0 || pid_t(tid) == skip || pid_t(tid) == self) continue;
        ask(tid);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        bool waiting = false;
        for (int i = 0; i < asked; ++i)
            if (s_Samples[i].state.load(std::memory_order_acquire) == 1) waiting = true;
        if (!waiting) break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and still comes out right: from 10.9 s to 11.3
        // s it is 1000 - 600 = 400 ms.
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= 500) break;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return asked;
}

// A record of getdents64.
struct DirectoryRecord {
    // The layout must match what the kernel writes. The name runs on past its declared single
    // byte, and length is the size of the whole record, so it leads to the next one.
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Reads the task list of pid into s_Tasks; answers the count.
int ReadTasks(pid_t pid) {
    const int fd = open(ProcPath(pid, 0, "task"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int count = 0;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, s_Scratch, sizeof s_Scratch);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const DirectoryRecord*>(s_Scratch + at);
            // A length of 0 would keep the loop on the same record forever.
            if (record->length == 0) break;
            at += record->length;
            pid_t tid = 0;
            const char* c = record->name;
            // Skips "." and "..". The position has already moved on, so continue is enough.
            if (*c < '0' || *c > '9') continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            // Tasks beyond kMaxTasks are left out.
            if (count < kMaxTasks) s_Tasks[count++] = tid;
        }
    }
    close(fd);
    return count;
}

bool Written(pid_t tid, int asked, pid_t crashing) {
    // Tells whether a thread already has a full section, so that it is not listed again by name. A
    // snapshot passes 0 for crashing, which matches no task.
    if (tid == crashing) return true;
    for (int i = 0; i < asked; ++i)
        if (pid_t(s_Samples[i].tid.load()) == tid && s_Samples[i].state.load() == 2) return true;
    return false;
}

void WriteEnd(DumpOut& out) {
    // Reaching this section is what makes ReadDump set complete.
    out.Begin(DumpFormat::kEnd, 0);
    out.End();
}

} // namespace

pid_t CurrentTid() {
    return pid_t(syscall(SYS_gettid));
}

// Installs the sampling handler and takes the page size and processor count. It must run before
// WriteOwnDump: until then s_SampleSignal is 0, and sending signal 0 delivers nothing, so the wait
// for answers would run to its limit. Only the first call does the work.
void Prepare() {
    static std::atomic<bool> prepared{false};
    if (prepared.exchange(true)) return;
    s_PageSize = sysconf(_SC_PAGESIZE);
    if (s_PageSize <= 0) s_PageSize = 4096;
    s_Processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (s_Processors <= 0) s_Processors = 1;
    // A real-time signal of the top of the range, away from what thread libraries take first.
    s_SampleSignal = SIGRTMAX - 3;
    struct sigaction action {};
    action.sa_sigaction = &SampleSignalHandler;
    // SA_RESTART resumes many of the system calls that the signal interrupts, and SA_ONSTACK uses
    // a thread's alternate stack where it has one.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(s_SampleSignal, &action, nullptr);
}

// Replaces the text and the parsed ranges together, so that they describe the same moment.
void ReadOwnMaps() {
    s_MapsLength = ReadWholeFile("/proc/self/maps", s_Maps, sizeof s_Maps);
    ParseRanges();
}

const char* LastMaps(size_t* length) {
    *length = s_MapsLength;
    // Points into the static buffer, which the next dump or ReadOwnMaps overwrites. After
    // WriteOtherDump it holds the other process's map.
    return s_Maps;
}

// A null event means a snapshot: no signal section, and the calling thread is sampled like the
// others. With an event it must run on the crashing thread, because backtrace below walks the
// current stack. The result is false when writing to the file failed.
bool WriteOwnDump(int fd, const DumpSettings& settings, const CrashEvent* event) {
    DumpOut out(fd);
    const pid_t pid = getpid();
    ReadOwnMaps();
    ReadLabel("/proc/self/exe", settings.label);
    WriteHeader(out);
    WriteProcess(out, settings, pid, settings.programPath);
    if (event) {
        out.Begin(DumpFormat::kSignal, 0);
        out.U32(uint32_t(event->signal));
        out.U32(uint32_t(event->info ? event->info->si_code : 0));
        out.U64(event->info ? reinterpret_cast<uint64_t>(event->info->si_addr) : 0);
        out.U32(uint32_t(event->tid));
        out.Text(settings.terminateText);
        out.End();
    }

    uint64_t stackAt = 0, stackLength = 0;
    if (event) {
        uint64_t registers[NGREG] = {};
        ThreadRecord record;
        // The crashing thread is written before the others are signalled, so it is already in the
        // file if the writer dies while sampling.
        record.flags = DumpFormat::kCrashingThread | DumpFormat::kUnwound;
        record.tid = event->tid;
        if (event->context) {
            for (int i = 0; i < NGREG; ++i)
                registers[i] = uint64_t(event->context->uc_mcontext.gregs[i]);
#if defined(__x86_64__)
            record.ip = registers[REG_RIP];
            record.sp = registers[REG_RSP];
#endif
            record.flags |= DumpFormat::kHasRegisters;
            record.layout = DumpFormat::kSignalContext;
            record.registers = registers;
            record.registerCount = NGREG;
        }
        // Starts in this function, so the frames of the writer and its callers come before those
        // of the crash.
        record.unwoundCount = backtrace(s_CrashFrames, kCrashFrames);
        record.unwound = s_CrashFrames;
        record.stackAt = &stackAt;
        record.stackLength = &stackLength;
        WriteThread(out, pid, record);
    }
    const int asked = SampleThreads(pid, event ? event->tid : 0, !event);
    for (int i = 0; i < asked; ++i) {
        ThreadSample& sample = s_Samples[i];
        // A slot that was freed or not answered has no usable registers; such a thread can still
        // appear by name below.
        if (sample.state.load(std::memory_order_acquire) != 2) continue;
        ThreadRecord record;
        record.flags = DumpFormat::kHasRegisters | DumpFormat::kUnwound;
        record.tid = pid_t(sample.tid.load());
        record.ip = sample.ip;
        record.sp = sample.sp;
        record.layout = DumpFormat::kSignalContext;
        record.registers = sample.registers;
        record.registerCount = NGREG;
        record.unwound = sample.frames;
        record.unwoundCount = sample.frameCount;
        WriteThread(out, pid, record);
    }
    // Threads the library does not know (or that did not answer): their names.
    const int tasks = ReadTasks(pid);
    for (int i = 0; i < tasks; ++i) {
        if (Written(s_Tasks[i], asked, event ? event->tid : 0)) continue;
        ThreadRecord record;
        record.flags = DumpFormat::kNameOnly;
        record.tid = s_Tasks[i];
        WriteThread(out, pid, record);
    }
    // Freed only now because Written() looks at the slots' states in the loop above.
    for (int i = 0; i < asked; ++i)
        s_Samples[i].state.store(0);
    WriteMaps(out);
    WriteDataSegments(out, settings, settings.programPath, 0);
    // Either of the bits 0x10 and 0x40 asks for this. It needs the crashing thread's stack, so a
    // snapshot goes without.
    if (event && (settings.flags & 0x50)) WriteMemoryAround(out, stackAt, stackLength);
    WriteStreams(out);
    WriteEnd(out);
    return out.Ok();
}

// Seizes and stops the tasks of pid, copies their registers, stacks and data, and lets them go on
// return. If no task can be seized, a reduced dump with states and wait channels is written
// instead.
bool WriteOtherDump(int fd, const DumpSettings& settings, pid_t pid) {
    s_MapsLength = ReadWholeFile(ProcPath(pid, 0, "maps"), s_Maps, sizeof s_Maps);
    // The process is gone or its map may not be read; nothing has been written to fd at this
    // point.
    if (s_MapsLength == 0) return false;
    ParseRanges();
    char programPath[4096] = {};
    // readlink adds no terminator, hence the byte held back. If it fails, the path stays empty and
    // the main program's data is not picked by its path.
    const ssize_t pathLength = readlink(ProcPath(pid, 0, "exe"), programPath, sizeof programPath - 1);
    if (pathLength > 0) programPath[pathLength] = 0;
    ReadLabel(ProcPath(pid, 0, "exe"), settings.label);

    // Seize every task, rereading the list until it holds no new one; every seized task is
    // waited for and detached on every way out.
    DumpSeizeFunction seize = s_Seize.load();
    if (!seize) seize = &RealSeize;
    int count = 0, refusal = 0;
    // Runs on each return below, after the last section is written, so the tasks stay stopped
    // while their memory is copied. It refers to count instead of copying it, and so covers tasks
    // added later.
    struct Detach {
        int& count;
        ~Detach() {
            for (int i = 0; i < count; ++i) {
                int status = 0;
                // Detaching requires a stopped task, so a stop not yet collected is awaited first.
                // Waiting again for one already collected could block, which s_Waited prevents.
                if (!s_Waited[i])
                    while (waitpid(s_Seized[i], &status, __WALL) < 0 && errno == EINTR) {
                    }
                ptrace(PTRACE_DETACH, s_Seized[i], nullptr, nullptr);
            }
        }
    } detach{count};
    // Tasks that still run may create new ones while the list is read, so passes repeat until one
    // adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        const int found = ReadTasks(pid);
        for (int i = 0; i < found && count < kMaxTasks; ++i) {
            bool known = false;
            for (int j = 0; j < count && !known; ++j)
                known = s_Seized[j] == s_Tasks[i];
            if (known) continue;
            const int error = seize(s_Tasks[i]);
            if (error) {
                // The first refusal decides: a task that ended meanwhile, or one refused after
                // others were seized, is left out.
                if (count == 0 && error != ESRCH) refusal = error;
                if (refusal) break;
                continue;
            }
            s_Seized[count] = s_Tasks[i];
            s_Waited[count] = false;
            ++count;
            grew = true;
            // Only requests the stop; waitpid further down sees it arrive.
            ptrace(PTRACE_INTERRUPT, s_Tasks[i], nullptr, nullptr);
        }
        if (refusal) break;
    }

    DumpOut out(fd);
    WriteHeader(out);
    WriteProcess(out, settings, pid, programPath);
    // Also reached without a refusal when the tasks found had all ended; the notes then carry the
    // text for ESRCH.
    if (count == 0) {
        // Tracing was refused: the thread list with each thread's state and wait channel.
        const int tasks = ReadTasks(pid);
        static pid_t all[kMaxTasks];
        memcpy(all, s_Tasks, sizeof(pid_t) * size_t(tasks));
        for (int i = 0; i < tasks; ++i) {
            char stat[512], wchan[128], note[800];
            ReadWholeFile(ProcPath(pid, all[i], "stat"), stat, sizeof stat);
            // The thread's name stands in parentheses and may contain ")" itself, so the last one
            // is searched for. In "12 (a) b) S 1" it is followed by a space and the state letter
            // S.
            const char* close = strrchr(stat, ')');
            const uint32_t state = close && close[1] == ' ' ? uint32_t(uint8_t(close[2])) : 0;
            ReadWholeFile(ProcPath(pid, all[i], "wchan"), wchan, sizeof wchan);
            // Builds a note such as "state S, wchan do_wait: Operation not permitted"; an
            // unreadable state shows as "?" and an empty wait channel as "0".
            size_t at = Append(note, sizeof note, 0, "state ");
            const char letter[2] = {char(state ? state : '?'), 0};
            at = Append(note, sizeof note, at, letter);
            at = Append(note, sizeof note, at, ", wchan ");
            at = Append(note, sizeof note, at, wchan[0] ? wchan : "0");
            at = Append(note, sizeof note, at, ": ");
            Append(note, sizeof note, at, strerror(refusal ? refusal : ESRCH));
            ThreadRecord record;
            record.flags = DumpFormat::kNoRegisters;
            record.tid = all[i];
            record.state = state;
            record.note = note;
            WriteThread(out, pid, record);
        }
        WriteMaps(out);
        WriteStreams(out);
        WriteEnd(out);
        return out.Ok();
    }

    // Every seized task reaches its stop before anything is read.
    const pid_t* stopped = s_Seized;
    // Waiting for them all first means that no seized thread changes memory while another's stack
    // is copied. __WALL makes waitpid accept tasks of any clone type, which threads need.
    for (int i = 0; i < count; ++i) {
        int status = 0;
        while (waitpid(stopped[i], &status, __WALL) < 0 && errno == EINTR) {
        }
        s_Waited[i] = true;
    }
    for (int i = 0; i < count; ++i) {
        user_regs_struct registers{};
        iovec vector{&registers, sizeof registers};
        ThreadRecord record;
        record.tid = stopped[i];
        record.otherPid = pid;
        if (ptrace(PTRACE_GETREGSET, stopped[i], reinterpret_cast<void*>(uintptr_t(NT_PRSTATUS)), &vector) ==
            0) {
            record.flags = DumpFormat::kHasRegisters | DumpFormat::kScannedNotUnwound;
            record.layout = DumpFormat::kUserRegs;
            record.registers = reinterpret_cast<const uint64_t*>(&registers);
            // The count follows from the structure's size: 27 registers of 8 bytes on x86-64.
            record.registerCount = uint32_t(sizeof registers / 8);
#if defined(__x86_64__)
            record.ip = registers.rip;
            record.sp = registers.rsp;
#endif
        } else {
            record.flags = DumpFormat::kNoRegisters;
            // Read before another call can change errno. The stack pointer stays 0, so the section
            // holds no stack bytes.
            record.note = strerror(errno);
        }
        WriteThread(out, pid, record);
    }
    WriteMaps(out);
    WriteDataSegments(out, settings, programPath, pid);
    WriteStreams(out);
    WriteEnd(out);
    return out.Ok();
}

} // namespace CrashDumpWriter

DumpSeizeFunction SetDumpSeizeFunction(DumpSeizeFunction seize) {
    // Takes effect with the next WriteOtherDump, since one already seizing has loaded its function
    // beforehand.
    return CrashDumpWriter::s_Seize.exchange(seize);
}
