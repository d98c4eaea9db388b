#pragma once

#include <time.h>

#include <cstdio>

// Moments the benchmark driver reads from a program's standard error: "bench-mark <what> <ns>",
// where <ns> is CLOCK_MONOTONIC, the clock the driver reads when it starts the program.
namespace BenchMark {

inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline void print(const char* what) {
    std::fprintf(stderr, "bench-mark %s %lld\n", what, monotonicNs());
    std::fflush(stderr);
}

}  // namespace BenchMark
