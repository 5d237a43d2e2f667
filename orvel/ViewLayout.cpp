/*
 * Shares a length among items by weight, within each item's limits, and turns the shares into
 * whole pixels. After taking off the spacing, a call answers the minimums when nothing is spare,
 * splits proportionally when no limit is in the way, or else fills round by round. The last two
 * leave fractional sizes in the scratch array for one common rounding pass. The first call with an
 * item runs the built-in cases through the same function, so they use the array and counters
 * before its own work does.
 */
#include "orvel/ViewLayout.h"

#include "platform/Log.h"

#include <cmath>
#include <cstdlib>

namespace orvel {

namespace {

// Size is the length given so far; level is the share counted from zero. While filling, level
// climbs as size waits at the minimum, and frozen marks a size that has met its maximum.
struct Item {
    float size;
    float level;
    bool frozen;
};

// The scratch array: grown to room for 2n records when n exceeds it, never shrunk or freed.
Item* s_Items = nullptr;
int32_t s_Capacity = 0;
int32_t s_MaxIterations = 20;
int32_t s_LastIterations = 0;
bool s_FirstCallDone = false;
bool s_CasesRun = false;

ViewLayoutCase s_Cases[kViewLayoutCaseCount] = {
    {90, 0, {5, 10, 15}, {110, 100, 90}, {1, 1, 1}, {}, 0},
    {90, 12, {5, 10, 15}, {110, 100, 90}, {1, 1, 1}, {}, 0},
    {30, 0, {5, 10, 15}, {110, 100, 90}, {1, 1, 1}, {}, 0},
    {800, 0, {200, 100, 200}, {400, 200, 400}, {1, 2, 1}, {}, 0},
    {120, 0, {1, 10, 50}, {10, 100, 100}, {1, 1, 1}, {}, 0},
    {80, 0, {10, 50, 10}, {100, 100, 100}, {1, 1, 1}, {}, 0},
    {80, 0, {1, 50, 10}, {10, 100, 100}, {1, 1, 5}, {}, 0},
    {120, 0, {50, 10, 10}, {100, 100, 30}, {1, 1, 1}, {}, 0},
};

bool Reserve(int32_t n) {
    if (n <= s_Capacity) return true;
    auto* grown = static_cast<Item*>(std::realloc(s_Items, sizeof(Item) * size_t(n) * 2));
    if (!grown) return false;
    s_Items = grown;
    s_Capacity = n * 2;
    return true;
}

void RunBuiltInCases() {
    for (ViewLayoutCase& c : s_Cases) {
        ViewLayout(3, c.size, c.spacing, c.minimums, c.maximums, c.weights, c.results);
        // Read at once, because the next case's call resets the counter.
        c.iterations = s_LastIterations;
    }
    s_CasesRun = true;
}

} // namespace

void ViewLayout(int32_t n, int32_t size, int32_t spacing, const int32_t* minimums, const int32_t* maximums,
                const float* weights, int32_t* results) {
    if (n < 1) return;
    if (!s_FirstCallDone) {
        // Set before the cases run, since they call ViewLayout again and would otherwise recurse
        // without end.
        s_FirstCallDone = true;
        RunBuiltInCases();
    }
    // Reset after the cases, so that the early returns below report 0 and not an older count.
    s_LastIterations = 0;
    if (!Reserve(n)) {
        // No room for the working records: every item keeps its minimum.
        for (int32_t i = 0; i < n; ++i)
            results[i] = minimums[i];
        LogPrintf(2, "ERROR: ViewLayout: out of memory for %d items\n", n);
        return;
    }
    Item* items = s_Items;

    const int32_t S = size - spacing * (n - 1);
    const float Sf = float(S);
    float W = 0;
    float minimumSum = 0;
    for (int32_t i = 0; i < n; ++i) {
        W += weights[i];
        minimumSum += float(minimums[i]);
    }
    float spare = Sf - minimumSum;
    if (spare <= 0) {
        for (int32_t i = 0; i < n; ++i)
            results[i] = minimums[i];
        if (spare < 0) LogPrintf(4, "ViewLayout: Size too small by %d\n", -int32_t(std::trunc(spare)));
        return;
    }

    // hi: the total at which the first item would reach its maximum under proportional sharing;
    // lo: the total at which every item would have at least its minimum. Divide, then multiply.
    float hi = 1000000.0f, lo = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        float atMaximum = float(maximums[i]) / weights[i] * W;
        if (atMaximum < hi) hi = atMaximum;
        float atMinimum = float(minimums[i]) / weights[i] * W;
        if (atMinimum > lo) lo = atMinimum;
    }

    int32_t iterations = 0;
    // Size 90 with minimums 5, 10, 15, maximums 110, 100, 90 and equal weights gives lo 45 and hi
    // 270, so each item gets 30.
    if (hi > lo && Sf > lo && hi > Sf) {
        for (int32_t i = 0; i < n; ++i)
            items[i].size = weights[i] * Sf / W; // multiply, then divide
    } else {
        // Filling: raise a common level from one item limit to the next.
        for (int32_t i = 0; i < n; ++i)
            items[i] = {float(minimums[i]), 0.0f, false};
        // For size 120, minimums 1, 10, 50, maximums 10, 100, 100 and equal weights, cur stops at
        // 3, 30, 80, 105, 110 and 120, which gives 10, 55 and 55 after six rounds.
        float cur = 0;
        for (;;) {
            const float prev = cur;
            float t = Sf;
            bool below = true;
            for (int32_t i = 0; i < n; ++i) {
                const Item& item = items[i];
                if (item.frozen) continue;
                // A step adds step * weight / W to a level; this is the inverse, the step that
                // takes the level just to its limit. The nearest limit ends the round.
                float a = (float(minimums[i]) - item.level) * W / weights[i];
                if (a > 0) t = std::fmin(t, cur + a);
                float b = (float(maximums[i]) - item.level) * W / weights[i];
                if (b > 0) t = std::fmin(t, cur + b);
                if (!(item.level < float(minimums[i]))) below = false;
            }
            float step = t - cur;
            // Items under their minimum take nothing, so a step may exceed spare only while all
            // unfrozen items are there.
            if (!below) step = std::fmin(spare, step);

            float used = 0;
            // W stays fixed during the pass so that all increments share one divisor; the weights
            // of newly frozen items leave afterwards.
            float nextW = W;
            for (int32_t i = 0; i < n; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                const float minimum = float(minimums[i]), maximum = float(maximums[i]);
                float inc = step * weights[i] / W;
                if (item.size < maximum) {
                    float level = item.level + inc;
                    if (level > minimum) {
                        item.size += inc;
                        used += inc;
                    }
                    // Snapping removes the rounding residue, which the next round would otherwise
                    // take for a limit still ahead.
                    if (std::fabs(level - minimum) < 0.0001f) level = minimum;
                    if (std::fabs(level - maximum) < 0.0001f) level = maximum;
                    item.level = level;
                }
                if (item.size == maximum) {
                    item.frozen = true;
                    nextW -= weights[i];
                }
            }
            W = nextW;
            spare -= used;
            cur += step;
            ++iterations;

            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i)
                sum = int32_t(float(sum) + std::ceil(items[i].size));
            // Once the rounded-up sizes cover S, enough items have a fraction for the pass below
            // to place the missing pixels.
            if (sum >= S) break;
            if (cur == prev) {
                LogPrintf(4, "ViewLayout: Early Termination: cur = %g, spare = %g, sum = %d, size = %d\n",
                          double(cur), double(spare), sum, S);
                break;
            }
        }
    }

    // Whole pixels: floors first, then one pixel at a time to the largest fraction (ties to the
    // lower index) until the length is used up.
    int32_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        results[i] = int32_t(std::floor(items[i].size));
        total += results[i];
    }
    while (total < S) {
        int32_t best = -1;
        float bestFraction = 0;
        for (int32_t i = 0; i < n; ++i) {
            float fraction = items[i].size - std::floor(items[i].size);
            if (fraction > bestFraction) {
                bestFraction = fraction;
                best = i;
            }
        }
        if (best < 0) {
            LogPrintf(4, "ViewLayout: No fractional size to assign extra %d pixels to.\n", S - total);
            break;
        }
        results[best] += 1;
        // Clearing the fraction limits an item to one extra pixel: 100 over three equal weights
        // has floors of 33, and the first item becomes 34.
        items[best].size = std::floor(items[best].size);
        ++total;
    }

    s_LastIterations = iterations;
    if (iterations > s_MaxIterations) {
        s_MaxIterations = iterations;
        LogPrintf(4, "ViewLayout: New max iterations: %d\n", iterations);
    }
}

int32_t ViewLayoutLastIterations() {
    return s_LastIterations;
}

int32_t ViewLayoutMaxIterations() {
    return s_MaxIterations;
}

const ViewLayoutCase* ViewLayoutBuiltInCases() {
    return s_CasesRun ? s_Cases : nullptr;
}

} // namespace orvel
