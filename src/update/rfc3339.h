#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace quorvel::update {

// An RFC 3339 date-time as written: local fields and the offset from UTC.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;

    bool operator==(const DateTime&) const = default;
};

// The error names what is wrong, for "invalid value for `pub_date`: {}".
Expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// Canonical text: fraction only when non-zero, "Z" for a zero offset.
std::string to_rfc3339(const DateTime& value);

}  // namespace quorvel::update
