#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel {

// A glob over text: "*" any run of characters, "?" one character,
// "[abc]", "[a-z]", "[!x]" classes, "\" escapes the next character.
class Glob {
public:
    static Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& pattern() const { return m_pattern; }

private:
    explicit Glob(std::string pattern) : m_pattern(std::move(pattern)) {}
    std::string m_pattern;
};

}  // namespace quorvel
