#pragma once
// A deterministic mutation loop for readers of outside bytes. Mutant i of a seed fixture is made
// from (seed, fixture, i) alone by one to three of: flipping a bit; setting a byte to 0, 0xFF or
// a random value; setting a 16- or 32-bit field (either byte order) to 0, 1, -1, 0x7FFFFFFF or
// the block size; truncating; repeating a slice. Offsets favour the first 64 bytes, where headers
// are.
//
// Environment: PALLEX_MUTATION_SEED sets the seed, PALLEX_MUTATION_COUNT the number of mutants
// per fixture, PALLEX_MUTATION_INDEX runs one mutant only. A failing mutant stops the loop with
// a line naming the seed, fixture and index; a crash under the sanitizers prints the same line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using MutationBytes = std::vector<uint8_t>;

// Mutant `index` of `original`; `what` (may be null) receives a description of the changes.
MutationBytes MakeMutant(const MutationBytes& original, uint64_t seed, uint64_t index, std::string* what);

struct MutationLoopOptions {
    const char* name = "mutation loop";
    uint64_t seed = 1;     // unless PALLEX_MUTATION_SEED is set
    uint32_t count = 1000; // mutants per fixture, unless PALLEX_MUTATION_COUNT is set
    // Mutant indices that are skipped, each for a fault found inside a library, not in our code.
    std::set<uint64_t> skip{};
};

// Writes a mutant as the file at path for a reader that takes a path. The old file is removed
// first rather than cut to nothing and written again: ext4 writes a file that was truncated and
// rewritten out to the disk when it is closed (its guard for programs that replace files that way),
// which made every mutant wait for the disk; a new file stays in memory.
bool WriteMutantFile(const std::string& path, const void* bytes, size_t size);
inline bool WriteMutantFile(const std::string& path, const MutationBytes& bytes) {
    return WriteMutantFile(path, bytes.data(), bytes.size());
}
inline bool WriteMutantFile(const std::string& path, const std::string& bytes) {
    return WriteMutantFile(path, bytes.data(), bytes.size());
}

// While it lives, what the process writes to standard output goes to /dev/null: for a reader's
// console lines that a mutation loop has no use for (cheaper than capturing them in a file per
// mutant). Make no assertion meanwhile: its failure message would be lost. Standard error stays,
// so a sanitizer's report stays visible.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_Saved = -1;
};

// Runs every fixture's mutants through check (which uses gtest assertions). Stops at the first
// mutant after which the test has a failure. Answers the number of mutants run.
uint64_t RunMutationLoop(const MutationLoopOptions& options, const std::vector<MutationBytes>& fixtures,
                         const std::function<void(const MutationBytes& mutant)>& check);
