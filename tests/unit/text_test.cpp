/*
 * Checks UTF-8 repair and validation against a table of valid and broken byte sequences, and
 * checks percent-decoding of well-formed and malformed escapes.
 */
#include <gtest/gtest.h>

#include "core/percent.h"
#include "core/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view k_fffd = "\xEF\xBF\xBD";

TEST(Utf8, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        std::string input, expected;
    };
    // r is one replacement sequence, and each expected output shows how many times a broken run is
    // replaced.
    const std::string r(k_fffd);
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x80", r},                          // lone continuation byte
        {"\xC3", r},                          // truncated at the end
        {"\xE2\x82", r},                      // truncated three-byte sequence: one subpart
        {"\xE2\x82x", r + "x"},
        {"\xC0\xAF", r + r},                  // overlong lead: never valid
        {"\xED\xA0\x80", r + r + r},          // surrogate: the second byte is out of range
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},
        {"\xFF\xFEok", r + r + "ok"},
        {"a\xE2\x82\xACz", "a\xE2\x82\xACz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.input), c.expected) << testing::PrintToString(c.input);
        // Validity must agree with repair: an input is valid exactly when to_valid_utf8 returns it
        // unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << testing::PrintToString(c.input);
    }
}

TEST(PercentDecode, DecodesPairsAndKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("/mark%2Esvg"), "/mark.svg");
    EXPECT_EQ(percent_decode("%e2%80%a6"), "\xE2\x80\xA6");
    // Malformed escapes stay as written (a trailing percent sign, a single hex digit, non-hex
    // characters), and decoding resumes after them.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
    // Built with an explicit length because a literal holding only a NUL would give an empty
    // string.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

}  // namespace
}  // namespace quorvel
