#pragma once
// The crash dump file. Little-endian throughout: the magic "ORVELDMP", a u32 version (1), then
// sections, each a u32 type, a u32 flags and a u64 length followed by that many bytes. A text is
// a u32 length and its bytes (no terminator). A dump that ends without the end section was cut
// short (the disk filled or the writer died); what came before it still reads.
//
//   1 process   u32 pid, u32 dump type (flags | 1), u64 time (seconds since 1970), texts: program
//               path, version text, processor label, then uname's sysname, nodename, release,
//               version and machine
//   2 signal    i32 signal, i32 si_code, u64 fault address, u32 crashing tid, text terminate text
//               (the uncaught exception's type name and what(), or empty); absent in a snapshot
//   3 thread    one section per thread: u32 tid, u32 state (the stat letter, 0 when not read),
//               text name, u64 instruction pointer, u64 stack pointer, u32 register layout,
//               u32 register count, that many u64 registers, u64 stack address, u64 stack length
//               and its bytes, u32 frame count, that many u64 frame addresses, text frame
//               symbols (one line per frame), text note. Flags below.
//   4 maps      the memory map (/proc/<pid>/maps) as read
//   5 data      u64 address, then the bytes of one writable PT_LOAD range
//   6 memory    u64 address, then the bytes around one stack word of the crashing thread
//   7 stream    u32 stream type, then its fixed record (0x10000, 0x10001, 0x10002 below)
//   0xFFFFFFFF  end, length 0
//
// Register layouts: 1 the signal context's general registers (mcontext gregs, 23 on x86-64),
// 2 the kernel's user_regs_struct (27 on x86-64, from PTRACE_GETREGSET).
#include <cstdint>

namespace DumpFormat {

constexpr char kMagic[8] = {'O', 'R', 'V', 'E', 'L', 'D', 'M', 'P'};
constexpr uint32_t kVersion = 1;

enum SectionType : uint32_t {
    kProcess = 1,
    kSignal = 2,
    kThread = 3,
    kMaps = 4,
    kDataSegment = 5,
    kMemory = 6,
    kUserStream = 7,
    kEnd = 0xFFFFFFFFu,
};

// Flags of a thread section.
enum ThreadFlags : uint32_t {
    kCrashingThread = 1,
    kHasRegisters = 2,
    kScannedNotUnwound = 4, // frames: the instruction pointer and stack words into code
    kNoRegisters = 8,       // tracing was refused; the note holds the reason
    kNameOnly = 16,         // a thread the library does not know: only its name
    kUnwound = 32,          // frames from the unwinder
};

enum RegisterLayout : uint32_t { kNoLayout = 0, kSignalContext = 1, kUserRegs = 2 };

// User streams.
constexpr uint32_t kSystemInfoStream = 0x10000;     // 48 bytes
constexpr uint32_t kMemoryCountersStream = 0x10001; // 72 bytes
constexpr uint32_t kMemoryStatusStream = 0x10002;   // 64 bytes

#pragma pack(push, 1)
// uname and sysconf figures, laid out as the report's readers know them.
struct SystemInfoRecord {
    uint16_t architecture; // 9 x86-64, 12 arm64, 0 x86, 0xFFFF other
    uint16_t reserved;
    uint32_t pageSize;
    uint64_t minimumAddress;
    uint64_t maximumAddress;
    uint64_t activeProcessorMask;
    uint32_t processorCount;
    uint32_t processorType; // 8664 on x86-64
    uint32_t allocationGranularity;
    uint16_t processorLevel;
    uint16_t processorRevision;
};
// The memory figures of the process that writes the dump, in bytes.
struct MemoryCountersRecord {
    uint32_t size;               // 72
    uint32_t pageFaultCount;     // minor and major faults
    uint64_t peakWorkingSetSize; // VmHWM
    uint64_t workingSetSize;     // VmRSS
    uint64_t quotaPeakPagedPoolUsage, quotaPagedPoolUsage, quotaPeakNonPagedPoolUsage, quotaNonPagedPoolUsage;
    uint64_t pagefileUsage;     // VmData
    uint64_t peakPagefileUsage; // VmPeak
};
// /proc/meminfo totals, in bytes.
struct MemoryStatusRecord {
    uint32_t size;              // 64
    uint32_t memoryLoad;        // percent of physical memory in use
    uint64_t totalPhysical;     // MemTotal
    uint64_t availablePhysical; // MemAvailable
    uint64_t totalPageFile;     // CommitLimit
    uint64_t availablePageFile; // CommitLimit - Committed_AS
    uint64_t totalVirtual;      // the 47-bit user address space
    uint64_t availableVirtual;  // minus VmSize
    uint64_t availableExtendedVirtual;
};
#pragma pack(pop)
static_assert(sizeof(SystemInfoRecord) == 48);
static_assert(sizeof(MemoryCountersRecord) == 72);
static_assert(sizeof(MemoryStatusRecord) == 64);

} // namespace DumpFormat
