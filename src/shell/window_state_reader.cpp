/*
 * Parses the window-state file with a SAX handler so the format can be enforced strictly. The top
 * level must be an object keyed by label. Each value is a record, given either as an object or as
 * an array of ten values, and every field must appear exactly once with the right kind and range.
 * A callback that returns false, a parse error or an exception makes read_window_states refuse the
 * whole file. When a label repeats, the later record replaces the earlier one.
 */
#include <array>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/window_state_file.h"

namespace quorvel {
namespace {

// This order matches WindowStateRecord and the array form; a field's index here is its number in
// assign and m_seen.
constexpr std::array<std::string_view, 10> k_fields = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};

// A scalar as the record needs it: a boolean, an integer that fits 64 signed bits, or anything else.
struct Scalar {
    enum class Kind { boolean, integer, other } kind = Kind::other;
    bool flag = false;
    std::int64_t number = 0;
};

template <class T>
bool fits(std::int64_t value) {
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

// Indices 0–1 are unsigned 32-bit, 2–5 signed 32-bit and 6–9 booleans. For example, width
// 4294967296 or x -2147483649 fails its range check and refuses the file.
bool assign(std::size_t field, const Scalar& value, WindowStateRecord& r) {
    if (field < 6) {
        if (value.kind != Scalar::Kind::integer) return false;
        if (field < 2) {
            if (!fits<std::uint32_t>(value.number)) return false;
            (field == 0 ? r.width : r.height) = static_cast<std::uint32_t>(value.number);
            return true;
        }
        if (!fits<std::int32_t>(value.number)) return false;
        std::int32_t* const targets[] = {&r.x, &r.y, &r.prev_x, &r.prev_y};
        *targets[field - 2] = static_cast<std::int32_t>(value.number);
        return true;
    }
    if (value.kind != Scalar::Kind::boolean) return false;
    bool* const targets[] = {&r.maximized, &r.visible, &r.decorated, &r.fullscreen};
    *targets[field - 6] = value.flag;
    return true;
}

// Follows the parser's events; returning false stops the parse and refuses the file.
class StrictReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    WindowStates states;

    bool null() override { return scalar({}); }
    bool boolean(bool value) override { return scalar({Scalar::Kind::boolean, value, 0}); }
    bool number_integer(number_integer_t value) override { return scalar({Scalar::Kind::integer, false, value}); }
    bool number_unsigned(number_unsigned_t value) override {
        // An unsigned value above the int64 maximum becomes "other", which no field accepts, so it
        // passes only as a skipped value.
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return scalar({});
        return scalar({Scalar::Kind::integer, false, static_cast<std::int64_t>(value)});
    }
    // Floats, strings and nulls are also "other": they are allowed only as the value of an unknown
    // key.
    bool number_float(number_float_t, const string_t&) override { return scalar({}); }
    bool string(string_t&) override { return scalar({}); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        // A container under an unknown key, or nested inside one, is only counted for depth and
        // never interpreted.
        if (m_skip_depth > 0 || m_skip_next) return enter_skipped();
        if (m_where == Where::start) {
            m_where = Where::labels;
            return true;
        }
        // An object is a record only when it sits directly under the label object; an object
        // inside a record, or after the label object has closed, is refused.
        return m_where == Where::labels && begin_record(Where::record_object);
    }
    bool start_array(std::size_t) override {
        if (m_skip_depth > 0 || m_skip_next) return enter_skipped();
        // Arrays are accepted only as records, so neither the top level nor a record's field may
        // be an array.
        return m_where == Where::labels && begin_record(Where::record_array);
    }
    bool key(string_t& name) override {
        if (m_skip_depth > 0) return true;
        if (m_where == Where::labels) {
            // The label is held until its record ends and is stored under it.
            m_label = name;
            return true;
        }
        if (m_where != Where::record_object) return false;
        m_field.reset();
        for (std::size_t i = 0; i < k_fields.size(); ++i) {
            // An unknown key sets m_skip_next, so its value is ignored whatever its type.
            if (k_fields[i] == name) m_field = i;
        }
        m_skip_next = !m_field;
        return true;
    }
    bool end_object() override {
        if (m_skip_depth > 0) return leave_skipped();
        if (m_where == Where::labels) {
            m_where = Where::done;
            return true;
        }
        return m_where == Where::record_object && end_record();
    }
    bool end_array() override {
        if (m_skip_depth > 0) return leave_skipped();
        return m_where == Where::record_array && end_record();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Where { start, labels, record_object, record_array, done };

    bool enter_skipped() {
        m_skip_next = false;
        ++m_skip_depth;
        return true;
    }
    bool leave_skipped() {
        --m_skip_depth;
        return true;
    }
    bool begin_record(Where kind) {
        m_where = kind;
        m_record = {};
        m_seen = {};
        m_next_in_array = 0;
        return true;
    }
    bool end_record() {
        // A record that lacks any field is refused, which also refuses an array with fewer than
        // ten values.
        for (bool seen : m_seen) {
            if (!seen) return false;
        }
        // insert_or_assign makes the last record for a repeated label win.
        states.insert_or_assign(m_label, m_record);
        m_where = Where::labels;
        return true;
    }
    bool scalar(const Scalar& value) {
        if (m_skip_depth > 0) return true;
        if (m_skip_next) {
            m_skip_next = false;
            return true;
        }
        std::size_t field = 0;
        if (m_where == Where::record_object && m_field) {
            field = *m_field;
        } else if (m_where == Where::record_array && m_next_in_array < k_fields.size()) {
            field = m_next_in_array++;
        } else {
            return false;
        }
        // A key given twice is refused, even when both values are the same.
        if (m_seen[field]) return false;
        m_seen[field] = true;
        return assign(field, value, m_record);
    }

    Where m_where = Where::start;
    std::string m_label;
    WindowStateRecord m_record;
    std::array<bool, k_fields.size()> m_seen{};
    std::optional<std::size_t> m_field;
    std::size_t m_next_in_array = 0;
    bool m_skip_next = false;  // the next value belongs to a key that is not a field
    int m_skip_depth = 0;
};

}  // namespace

Result<WindowStates> read_window_states(std::string_view text) {
    StrictReader reader;
    bool parsed = false;
    try {
        // sax_parse returns false once the reader stops it; exceptions are caught and count the
        // same way.
        parsed = nlohmann::json::sax_parse(text, &reader);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) return fail(ErrorKind::invalid_input, "the window-state file is malformed");
    return std::move(reader.states);
}

}  // namespace quorvel
