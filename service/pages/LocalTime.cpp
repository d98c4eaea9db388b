/*
 * Formats Unix seconds as the service's local date or time through one helper that uses
 * localtime_r and strftime.
 */
#include "LocalTime.h"

#include <ctime>

namespace {

std::string format(std::int64_t seconds, const char* pattern) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    char buffer[32];
    // strftime returns 0 if the text would not fit in 32 bytes, and that gives an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, length);
}

}  // namespace

std::string LocalTime::date(std::int64_t secondsSinceEpoch) {
    return format(secondsSinceEpoch, "%d/%m/%Y");
}

std::string LocalTime::time(std::int64_t secondsSinceEpoch) {
    return format(secondsSinceEpoch, "%H:%M:%S");
}
