#pragma once
// The longest front part of a text that fits a width, found with few measurements whose cost
// follows the answer rather than the text: wrapping a word of a megabyte line by line measures
// about one line's worth of it for each line, never the whole rest of the word again.
#include <algorithm>
#include <cstddef>

// Counts up to this are tried whole first: most labels and words fit.
constexpr size_t kLongestFittingWholeFirst = 64;

// The largest n in 0..count for which fits(n) holds, given that fits holds from 1 up to some n
// and fails beyond it (fits(0) is never asked and taken to hold). After the whole-count try of a
// short count the probes go 1, 2, 4, ... until one fails, then halve the step between the last
// fitting and the failed probe, so no probe asks for more than twice the answer plus one.
template <class Fits> size_t LongestFitting(size_t count, Fits&& fits) {
    size_t good = 0, bad = count + 1; // fits(good) holds; fits(bad) fails (count + 1: past the end)
    if (count == 0) return 0;
    if (count <= kLongestFittingWholeFirst) {
        if (fits(count)) return count;
        bad = count;
    }
    while (good < count) {
        const size_t probe = good == 0 ? 1 : std::min(good * 2, count);
        if (probe >= bad) break;
        if (!fits(probe)) {
            bad = probe;
            break;
        }
        good = probe;
    }
    while (bad - good > 1) {
        const size_t middle = good + (bad - good) / 2;
        if (fits(middle))
            good = middle;
        else
            bad = middle;
    }
    return std::min(good, count);
}
