/*
 * Tests that an https host pattern matches only that scheme, host and default port with any path,
 * query or fragment. It also checks that compiling refuses text without a scheme or a host, with a
 * wildcard host, or with a space.
 */
#include <gtest/gtest.h>

#include "core/address_pattern.h"

namespace quorvel {
namespace {

TEST(AddressPattern, CloudPatternMatchesDefaultPortAnyPathQueryFragment) {
    const auto pattern = AddressPattern::compile("https://studio.quorvel.com/*");
    ASSERT_TRUE(pattern);
    struct Case {
        const char* address;
        bool matches;
    };
    // The look-alike hosts, one with a prefix and one with a suffix, must fail, and so must text
    // that is not an address at all.
    const Case cases[] = {
        {"https://studio.quorvel.com/", true},
        {"https://studio.quorvel.com/app/editor?id=3#top", true},
        {"https://studio.quorvel.com", true},
        {"http://studio.quorvel.com/", false},
        {"https://studio.quorvel.com:8443/", false},
        {"https://evil.studio.quorvel.com/", false},
        {"https://studio.quorvel.com.evil.com/", false},
        {"https://other.example/", false},
        {"not a url", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pattern->matches(c.address), c.matches) << c.address;
}

TEST(AddressPattern, RefusesMalformedPatterns) {
    for (const char* text : {"", "studio.quorvel.com/*", "https:///x", "https://*.quorvel.com/*", "https://a b/"}) {
        EXPECT_FALSE(AddressPattern::compile(text)) << text;
    }
}

}  // namespace
}  // namespace quorvel
