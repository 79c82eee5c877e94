/*
 * Tests for version order and the update decision. compare_precedence and compare_with_build are
 * checked row by row against a fixture table of expected signs. is_update is checked under both
 * VersionRule values, and strip_leading_v is checked on a few prefixes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "helpers.h"
#include "update/version_rule.h"

namespace quorvel::update {
namespace {

// Maps a strong_ordering to -1, 0 or 1, so it can be compared with the integers in the table.
int sign_of(std::strong_ordering order) {
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Throws on text that fails to parse, so a bad fixture row fails the test with the parser's
// message.
Version version(std::string_view text) {
    auto parsed = parse_version(text);
    if (!parsed) throw std::runtime_error(parsed.error().message);
    return *parsed;
}

// The table was computed by the node "semver" package (make-semver-table):
// `compare` is semver.org precedence, `compareBuild` adds build metadata as the tie-breaker.
TEST(VersionOrder, AgreesWithTheNodeSemverPackage) {
    std::istringstream table(testing::read_fixture("semver-order.tsv"));
    std::string line;
    std::getline(table, line);  // header
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string a, b;
        int compare = 0, compare_build = 0;
        // Each row has two version texts, then the expected sign from each of the two comparisons,
        // separated by whitespace.
        fields >> a >> b >> compare >> compare_build;
        const Version va = version(a);
        const Version vb = version(b);
        EXPECT_EQ(sign_of(compare_precedence(va, vb)), compare) << a << " vs " << b;
        EXPECT_EQ(sign_of(compare_with_build(va, vb)), compare_build) << a << " vs " << b;
        ++rows;
    }
    // Guards against an empty or cut-short fixture passing without checking anything.
    EXPECT_GE(rows, 300);
}

// newer_only holds only when the offered version ranks above the running one, build metadata
// included. any_different holds whenever the two texts differ, even when they are equal in order,
// as with "+1" against "+001".
TEST(VersionOrder, DecidesUpdatesWithBuildMetadataAndTheDowngradeRule) {
    const struct {
        const char* running;
        const char* offered;
        bool newer_only;
        bool any_different;
    } cases[] = {
        {"0.1.1", "0.2.0", true, true},
        {"0.1.1", "0.1.1", false, false},
        {"0.1.1", "0.1.1-beta", false, true},   // a pre-release ranks below its release
        {"0.1.1", "0.1.1+build5", true, true},  // metadata ranks above none
        {"0.1.1+build5", "0.1.1", false, true},
        {"1.0.0+1", "1.0.0+2", true, true},
        {"1.0.0+2", "1.0.0+10", true, true},    // numeric identifiers numerically
        {"1.0.0+a", "1.0.0+1", false, true},    // numeric below alphanumeric
        {"1.0.0+1", "1.0.0+001", false, true},  // equal in order, yet a different text
        {"0.1.1", "0.1.0", false, true},
        {"1.0.0-rc.1", "1.0.0-rc.1.1", true, true},
        {"1.0.0-rc.9", "1.0.0-rc.10", true, true},
        {"1.0.0-alpha", "1.0.0-Beta", false, true},  // byte order: upper case first
        {"1.0.0", "18446744073709551615.0.0", true, true},
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", true, true},
    };
    for (const auto& item : cases) {
        const Version running = version(item.running);
        const Version offered = version(item.offered);
        EXPECT_EQ(is_update(running, offered, VersionRule::newer_only), item.newer_only)
            << item.running << " -> " << item.offered;
        EXPECT_EQ(is_update(running, offered, VersionRule::any_different), item.any_different)
            << item.running << " -> " << item.offered;
    }
}

TEST(VersionOrder, StripsOnlyLowerCaseLeadingV) {
    EXPECT_EQ(strip_leading_v("v0.2.0"), "0.2.0");
    // Repeated lower-case "v"s are all removed, but only at the start. Text made only of "v"s
    // becomes empty.
    EXPECT_EQ(strip_leading_v("vvv0.2.0"), "0.2.0");
    EXPECT_EQ(strip_leading_v("V0.2.0"), "V0.2.0");
    EXPECT_EQ(strip_leading_v("0.2.0-v1"), "0.2.0-v1");
    EXPECT_EQ(strip_leading_v("vvv"), "");
}

}  // namespace
}  // namespace quorvel::update
