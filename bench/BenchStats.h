#pragma once
// Order statistics of timed blocks, shared by the benchmarks: every benchmark reports the median
// and the quartiles of its ratios.

#include <algorithm>
#include <cstddef>
#include <vector>

// The q-quantile (0..1) of values, interpolated between neighbours; 0 for no values.
inline double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t i = static_cast<size_t>(at);
    return i + 1 < values.size() ? values[i] + (at - double(i)) * (values[i + 1] - values[i]) : values[i];
}

inline double Median(const std::vector<double>& values) {
    return Quantile(values, 0.5);
}
