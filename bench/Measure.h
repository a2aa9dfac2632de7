#pragma once

// What the benches measure with: the process's processor time, and a quantile of readings.

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The processor time the whole process has used (every thread), in milliseconds.
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The reading at `q` (0 the least, 0.5 the median, 1 the most) of `values`, the nearest one; 0
// for none.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace bench
