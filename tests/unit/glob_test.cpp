#include <gtest/gtest.h>

#include "core/glob.h"

namespace quorvel {
namespace {

TEST(Glob, MatchesLabels) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},      {"main", "Main", false},   {"main", "main2", false},
        {"main", "", false},         {"*", "", true},           {"*", "anything", true},
        {"ma*", "main", true},       {"*in", "main", true},     {"m*n", "mn", true},
        {"m?in", "main", true},      {"m?in", "min", false},    {"[mn]ain", "nain", true},
        {"[!m]ain", "main", false},  {"[a-c]x", "bx", true},    {"\\*", "*", true},
        {"\\*", "a", false},         {"*a*b", "xxaxxb", true},  {"*a*b", "xxaxxbc", false},
    };
    for (const Case& c : cases) {
        const auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}

TEST(Glob, RefusesMalformedPatterns) {
    EXPECT_FALSE(Glob::compile("[abc"));
    EXPECT_FALSE(Glob::compile("abc\\"));
}

}  // namespace
}  // namespace quorvel
