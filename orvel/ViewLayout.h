#pragma once
// ViewLayout: the toolkit's one layout rule. It shares a length among a row of items, each with a
// minimum, a maximum and a weight, and answers whole-pixel sizes that add up to the length
// whenever the items can take it. Groups run it along their main axis, grids once for the
// columns and once for the rows.
//
// The arithmetic is single-precision and its order is part of the result (ViewLayout.cpp is
// built with -ffp-contract=off so that no fused multiply-add changes a rounding). The rule keeps
// a process-wide scratch array and counters: main thread only, not reentrant.
#include <cstdint>

namespace orvel {

// Fills results[0..n-1]; with n < 1 it writes nothing. spacing: pixels between neighbours.
// Diagnostics (length too small, early termination, pixels left over, a new largest iteration
// count) go to the log at level 4.
void ViewLayout(int32_t n, int32_t size, int32_t spacing, const int32_t* minimums, const int32_t* maximums,
                const float* weights, int32_t* results);

// The number of filling iterations of the last call (0 on the proportional path and when the
// length was too small), and the largest number seen so far (starts at 20).
int32_t ViewLayoutLastIterations();
int32_t ViewLayoutMaxIterations();

// The eight cases the rule runs once, on its first call with n >= 1, before its own work.
struct ViewLayoutCase {
    int32_t size, spacing;
    int32_t minimums[3], maximums[3];
    float weights[3];
    // Filled by that first run.
    int32_t results[3];
    int32_t iterations;
};
constexpr int kViewLayoutCaseCount = 8;
// Null until the first call has run them.
const ViewLayoutCase* ViewLayoutBuiltInCases();

} // namespace orvel
