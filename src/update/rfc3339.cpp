/*
 * Parses and prints RFC 3339 date-times using a small cursor over the text. parse_rfc3339 reads
 * the date, the `T`, the time, an optional fraction and the offset in that order, checking ranges
 * as it goes. It fails with a message at the first problem, including any text left over at the
 * end. to_rfc3339 writes the reverse form, trimming trailing zeros from the fraction and writing a
 * zero offset as `Z`.
 */
#include "update/rfc3339.h"

#include <cstdio>

namespace quorvel::update {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // Reads exactly `digits` decimal digits.
    bool number(int digits, int& out) {
        // Fails without moving when too few characters remain. A non-digit fails after the cursor
        // has already moved, and the parser never recovers from that.
        if (m_text.size() - m_at < static_cast<std::size_t>(digits)) return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = m_text[m_at++];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    }
    bool literal(std::string_view choices) {
        if (m_at >= m_text.size() || choices.find(m_text[m_at]) == std::string_view::npos) return false;
        // Remembered so the caller can tell which of several accepted characters matched, as the
        // offset sign check does.
        m_last = m_text[m_at++];
        return true;
    }
    char last() const { return m_last; }
    bool digit_next() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    bool done() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    char m_last = 0;
};

bool leap_year(int year) {
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February of a leap year has 29 days, so 2024-02-29 passes and 2023-02-29 fails the day
    // check.
    return month == 2 && leap_year(year) ? 29 : k_days[month - 1];
}

using Failure = Unexpected<std::string>;

}  // namespace

Expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
    Reader in(text);
    DateTime value;
    if (!in.number(4, value.year) || !in.literal("-") || !in.number(2, value.month) || !in.literal("-") ||
        !in.number(2, value.day)) {
        return Failure("expected a date written YYYY-MM-DD");
    }
    if (value.month < 1 || value.month > 12) return Failure("the month is out of range");
    if (value.day < 1 || value.day > days_in_month(value.year, value.month)) {
        return Failure("the day is out of range for the month");
    }
    if (!in.literal("Tt")) return Failure("expected `T` between the date and the time");
    if (!in.number(2, value.hour) || !in.literal(":") || !in.number(2, value.minute) || !in.literal(":") ||
        !in.number(2, value.second)) {
        return Failure("expected a time written hh:mm:ss");
    }
    // Second 60 is a leap second.
    if (value.hour > 23 || value.minute > 59 || value.second > 60) return Failure("the time is out of range");
    if (in.literal(".")) {
        if (!in.digit_next()) return Failure("expected digits after the decimal point");
        // Each digit is worth a tenth of the one before it: .5 adds 500000000 nanoseconds and .123
        // adds 123000000. After nine digits the scale reaches 0, so any further digits add
        // nothing.
        std::uint32_t scale = 100'000'000;
        while (in.digit_next()) {
            int digit = 0;
            in.number(1, digit);
            value.nanosecond += static_cast<std::uint32_t>(digit) * scale;
            scale /= 10;
        }
    }
    if (!in.literal("Zz+-")) return Failure("expected an offset: `Z` or +hh:mm or -hh:mm");
    // Z or z leaves offset_minutes untouched here. A sign is followed by hh:mm, so -05:30 gives
    // -330.
    if (const char sign = in.last(); sign == '+' || sign == '-') {
        int hours = 0;
        int minutes = 0;
        if (!in.number(2, hours) || !in.literal(":") || !in.number(2, minutes) || hours > 23 || minutes > 59) {
            return Failure("the offset is not a valid +hh:mm or -hh:mm");
        }
        value.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    if (!in.done()) return Failure("unexpected text after the date-time");
    return value;
}

std::string to_rfc3339(const DateTime& value) {
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", value.year, value.month,
                               value.day, value.hour, value.minute, value.second);
    std::string out(buffer, static_cast<std::size_t>(length));
    if (value.nanosecond != 0) {
        length = std::snprintf(buffer, sizeof buffer, ".%09u", value.nanosecond);
        // The fraction is first written with nine digits, so 500000000 prints as .500000000 and is
        // trimmed to .5. It never trims to nothing, since the value is nonzero.
        std::string fraction(buffer, static_cast<std::size_t>(length));
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    if (value.offset_minutes == 0) return out + "Z";
    // Hours and minutes come from the absolute offset, so -330 writes -05:30.
    const int magnitude = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
    length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", value.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                           magnitude % 60);
    return out + std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace quorvel::update
