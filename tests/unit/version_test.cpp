/*
 * Checks that parse_version splits a well-formed semantic version into its five parts, that
 * to_string prints it back unchanged, and that malformed texts are refused.
 */
#include <gtest/gtest.h>

#include "core/version.h"

namespace quorvel {
namespace {

TEST(Version, ParsesSemanticVersions) {
    const auto v = parse_version("0.1.1");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (Version{0, 1, 1, "", ""}));
    const auto full = parse_version("1.20.300-rc.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (Version{1, 20, 300, "rc.1", "build.5"}));
    EXPECT_EQ(to_string(*full), "1.20.300-rc.1+build.5");
}

TEST(Version, RefusesMalformedText) {
    // Each text breaks one rule, among them a leading zero, an empty identifier, a stray prefix or
    // space, and a major one past the 64-bit maximum.
    for (const char* text : {"", "0.1", "1.2.3.4", "01.2.3", "1.02.3", "a.b.c", "1.2.3-", "1.2.3+", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3 ", "v1.2.3", "18446744073709551616.0.0", "1.2.-3"}) {
        EXPECT_FALSE(parse_version(text)) << text;
    }
    EXPECT_TRUE(parse_version("1.2.3+001"));  // leading zeros are fine in build metadata
}

}  // namespace
}  // namespace quorvel
