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
    std::set<uint64_t> skip;
};

// Runs every fixture's mutants through check (which uses gtest assertions). Stops at the first
// mutant after which the test has a failure. Answers the number of mutants run.
uint64_t RunMutationLoop(const MutationLoopOptions& options, const std::vector<MutationBytes>& fixtures,
                         const std::function<void(const MutationBytes& mutant)>& check);
