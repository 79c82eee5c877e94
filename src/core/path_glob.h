#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvel {

enum class LetterCase { sensitive, ignored };

// How the platform's file system compares names: path scopes follow it, so that a scope
// never admits a file other than the one it names.
#ifdef _WIN32
inline constexpr LetterCase k_file_name_case = LetterCase::ignored;
#else
inline constexpr LetterCase k_file_name_case = LetterCase::sensitive;
#endif

// A glob over paths: "*" and "?" never cross a "/", "**" does; "[...]" classes and
// "\" escapes as in Glob.
class PathGlob {
public:
    static Result<PathGlob> compile(std::string_view pattern, LetterCase letter_case);
    bool matches(std::string_view path) const;

    // `text` with every glob character escaped, so that it matches only itself.
    static std::string escape(std::string_view text);

private:
    struct Token {
        enum class Kind { literal, any_char, star, double_star, char_class } kind;
        std::string text;  // the literal character, or the class body without brackets
    };
    PathGlob(std::vector<Token> tokens, LetterCase letter_case)
        : m_tokens(std::move(tokens)), m_case(letter_case) {}
    bool token_matches(const Token& token, char c) const;

    std::vector<Token> m_tokens;
    LetterCase m_case;
};

}  // namespace quorvel
