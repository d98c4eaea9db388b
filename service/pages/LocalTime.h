#pragma once

#include <cstdint>
#include <string>

// The service's local date and time texts, as the operator sees them.
class LocalTime {
public:
    static std::string date(std::int64_t secondsSinceEpoch);  // dd/mm/yyyy
    static std::string time(std::int64_t secondsSinceEpoch);  // hh:mm:ss
};
