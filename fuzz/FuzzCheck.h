#pragma once

#include <cstdio>
#include <cstdlib>

#include <QString>

// A broken property is a finding: say which one, then stop so libFuzzer keeps the input.
[[noreturn]] inline void fuzzFail(const char* property, const QString& detail = QString()) {
    std::fprintf(stderr, "Property broken: %s\n%s\n", property, qPrintable(detail));
    std::abort();
}

inline void fuzzCheck(bool holds, const char* property) {
    if (!holds)
        fuzzFail(property);
}
