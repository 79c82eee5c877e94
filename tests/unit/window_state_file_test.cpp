/*
 * Tests the window-state file: the writer's exact text, the record forms the reader takes, and
 * that any error makes the reader refuse the whole file. record_with builds one-record files that
 * differ from a valid base in a single member, so each refused case breaks just one rule.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/window_state_file.h"

namespace quorvel {
namespace {

// The writer's exact output for k_main_record: two-space indents, fields in a fixed order and no
// final newline; the negative x shows that coordinates are signed.
constexpr std::string_view k_main_file =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1280,\n"
    "    \"height\": 860,\n"
    "    \"x\": -1910,\n"
    "    \"y\": 24,\n"
    "    \"prev_x\": 100,\n"
    "    \"prev_y\": 80,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": false,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

// Fields go width, height, x, y, prev_x, prev_y, maximized, visible, decorated, fullscreen, the
// same order as in the file and in the array form.
const WindowStateRecord k_main_record{1280, 860, -1910, 24, 100, 80, true, true, false, false};

// A file with one record in object form, one member replaced (or left out when `value` is empty).
std::string record_with(std::string_view field, std::string_view value) {
    // Each member has a different value, so a field read into the wrong place shows up in the
    // comparison.
    const std::pair<std::string_view, std::string_view> members[] = {
        {"width", "1"},
        {"height", "2"},
        {"x", "3"},
        {"y", "4"},
        {"prev_x", "5"},
        {"prev_y", "6"},
        {"maximized", "false"},
        {"visible", "true"},
        {"decorated", "true"},
        {"fullscreen", "false"},
    };
    std::string text = "{\"main\": {";
    bool first = true;
    // The value is pasted in as raw text and may carry more members: record_with("width", "1,
    // \"width\": 2") yields {"main": {"width": 1, "width": 2, "height": 2, ...}}, which the
    // duplicate and extra-key cases use.
    for (auto [name, member_value] : members) {
        // Leaving a member out does not clear first, so when width is skipped height still opens
        // without a comma.
        if (name == field && value.empty()) continue;
        text += first ? "\"" : ", \"";
        text += name;
        text += "\": ";
        text += name == field ? value : member_value;
        first = false;
    }
    return text + "}}";
}

// An empty map writes just {}; a label is escaped, so a"b gets a backslash before its quote;
// records are separated by "}," and reading the text back gives both.
TEST(WindowStateFile, WriterProducesTheExactLayout) {
    EXPECT_EQ(write_window_states({{"main", k_main_record}}), k_main_file);
    EXPECT_EQ(write_window_states({}), "{}");
    const std::string two = write_window_states({{"a\"b", {}}, {"main", k_main_record}});
    EXPECT_EQ(two.substr(0, 17), "{\n  \"a\\\"b\": {\n   ");
    EXPECT_NE(two.find("    \"fullscreen\": false\n  },\n  \"main\": {\n"), std::string::npos);
    EXPECT_EQ(read_window_states(two)->size(), 2u);
}

// The integer limits show widths are unsigned 32-bit and coordinates signed 32-bit: 4294967295 and
// -2147483648 are read as they are.
TEST(WindowStateFile, ReaderAcceptsObjectsArraysAndExtraKeys) {
    struct Case {
        const char* what;
        std::string text;
        WindowStates expected;
    };
    // In "two windows" record b, all zeros with visible and decorated true, equals a
    // default-constructed record, so WindowStateRecord{} has those two flags set.
    const Case cases[] = {
        {"written file", std::string(k_main_file), {{"main", k_main_record}}},
        {"empty object", "{}", {}},
        {"array form",
         R"({"main": [1280, 860, -1910, 24, 100, 80, true, true, false, false]})",
         {{"main", k_main_record}}},
        {"extra keys, any value",
         record_with("width", R"(7, "note": {"a": [1, {"b": null}]}, "z": "x")"),
         {{"main", {7, 2, 3, 4, 5, 6, false, true, true, false}}}},
        {"integer limits",
         record_with("width", "4294967295"),
         {{"main", {4294967295u, 2, 3, 4, 5, 6, false, true, true, false}}}},
        {"negative limit",
         record_with("prev_y", "-2147483648"),
         {{"main", {1, 2, 3, 4, 5, std::numeric_limits<std::int32_t>::min(), false, true, true, false}}}},
        {"two windows",
         R"({"a": [1,2,3,4,5,6,true,false,true,true], "b": [0,0,0,0,0,0,false,true,true,false]})",
         {{"a", {1, 2, 3, 4, 5, 6, true, false, true, true}}, {"b", {}}}},
    };
    for (const Case& c : cases) {
        const auto read = read_window_states(c.text);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, c.expected) << c.what;
    }
}

// The range cases sit one past each limit: 4294967296 or -1 for a width, 2147483648 or -2147483649
// for a coordinate. Booleans must be true or false, not 1 or a string. The last case refuses a
// valid record because its neighbour, an empty object, lacks every field.
TEST(WindowStateFile, ReaderRefusesTheWholeFileOnAnyError) {
    const std::string refused[] = {
        record_with("fullscreen", ""),                                                // missing field
        record_with("x", ""),                                                         //
        record_with("width", "1, \"width\": 2"),                                      // duplicate field
        record_with("width", "4294967296"),                                           // out of range
        record_with("width", "-1"),                                                   //
        record_with("x", "2147483648"),                                               //
        record_with("y", "-2147483649"),                                              //
        record_with("x", "18446744073709551616"),                                     //
        record_with("x", "1.0"),                                                      // not an integer
        record_with("x", "\"3\""),                                                    //
        record_with("x", "null"),                                                     //
        record_with("visible", "1"),                                                  // not a boolean
        record_with("visible", "\"true\""),                                           //
        record_with("width", "[1]"),                                                  // nested value for a field
        R"({"main": [1280, 860, -1910, 24, 100, 80, true, true, false]})",            // short array
        R"({"main": [1280, 860, -1910, 24, 100, 80, true, true, false, false, 0]})",  // long array
        R"({"main": [1280, 860, -1910, 24, 100, 80, true, true, false, 0]})",         // wrong type in array
        R"({"main": 5})",                                                             // record not an object or array
        R"([])",                                                                      // not an object
        "",                                                                           // empty file
        std::string(k_main_file).substr(0, k_main_file.size() - 1),                   // cut short
        std::string(k_main_file) + "x",                                               // trailing bytes
        R"({"ok": [0,0,0,0,0,0,false,true,true,false], "bad": {}})",                  // one bad record spoils all
    };
    for (const std::string& text : refused) EXPECT_FALSE(read_window_states(text)) << text;
}

}  // namespace
}  // namespace quorvel
