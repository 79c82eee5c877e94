/*
 * Compiles a glob pattern into a flat list of tokens, then matches a path against them with a
 * table over (token, character) pairs. compile does all parsing, and reports an unclosed class or
 * a trailing backslash as an invalid_config error. matches walks each token once, and
 * token_matches decides the single-character tokens, folding ASCII letters when the glob ignores
 * case. escape produces a pattern that compile turns into literal tokens only.
 */
#include "core/path_glob.h"

namespace quorvel {
namespace {

// Folds only ASCII A to Z; every other byte, including the bytes of multibyte UTF-8, is compared
// as it stands.
char fold(char c, LetterCase letter_case) {
    return letter_case == LetterCase::ignored && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Result<PathGlob> PathGlob::compile(std::string_view pattern, LetterCase letter_case) {
    const auto bad = [&](std::string_view why) {
        return fail(ErrorKind::invalid_config, std::string(why) + " in pattern `" + std::string(pattern) + "`");
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*') {
            // Only the next character is checked, so "***" becomes double_star followed by star.
            const bool twice = i + 1 < pattern.size() && pattern[i + 1] == '*';
            tokens.push_back({twice ? Token::Kind::double_star : Token::Kind::star, {}});
            if (twice) ++i;
        } else if (c == '?') {
            tokens.push_back({Token::Kind::any_char, {}});
        } else if (c == '[') {
            // A "]" right after "[" or "[!" belongs to the class rather than closing it: for
            // "[]a]" the search starts past it, and the body is "]a".
            std::size_t end = i + 1;
            if (end < pattern.size() && pattern[end] == '!') ++end;
            if (end < pattern.size() && pattern[end] == ']') ++end;
            end = pattern.find(']', end);
            if (end == std::string_view::npos) return bad("unclosed character class");
            // The body keeps a leading "!", which token_matches reads as negation.
            tokens.push_back({Token::Kind::char_class, std::string(pattern.substr(i + 1, end - i - 1))});
            i = end;
        } else if (c == '\\') {
            // A backslash makes the next character a literal, so "\*" matches only "*".
            if (++i == pattern.size()) return bad("dangling escape");
            tokens.push_back({Token::Kind::literal, std::string(1, pattern[i])});
        } else {
            tokens.push_back({Token::Kind::literal, std::string(1, c)});
        }
    }
    return PathGlob(std::move(tokens), letter_case);
}

bool PathGlob::token_matches(const Token& token, char c) const {
    switch (token.kind) {
        // compile always stores exactly one character for a literal, so text[0] exists.
        case Token::Kind::literal: return fold(token.text[0], m_case) == fold(c, m_case);
        case Token::Kind::any_char: return c != '/';
        case Token::Kind::char_class: {
            // Like "?", a class never matches the separator, even when it is negated or lists "/".
            if (c == '/') return false;
            const std::string_view body = token.text;
            const bool negated = !body.empty() && body[0] == '!';
            bool hit = false;
            for (std::size_t i = negated ? 1 : 0; i < body.size(); ++i) {
                // A range needs a character on both sides of "-": in "a-" both characters are
                // taken as themselves. When case is ignored, the bounds fold too, so "[A-C]" also
                // admits "b".
                if (i + 2 < body.size() && body[i + 1] == '-') {
                    hit = hit || (fold(c, m_case) >= fold(body[i], m_case) && fold(c, m_case) <= fold(body[i + 2], m_case));
                    i += 2;
                } else {
                    hit = hit || fold(body[i], m_case) == fold(c, m_case);
                }
            }
            // For a "!" class, a hit becomes a miss and a miss becomes a hit.
            return hit != negated;
        }
        default: return false;
    }
}

// Dynamic programming over (token, character): linear memory, no backtracking blow-up.
bool PathGlob::matches(std::string_view path) const {
    // row[j] says whether the tokens so far can match the first j characters of path. Only row[0]
    // is set before any token, so an empty pattern matches only the empty path.
    std::string row(path.size() + 1, '\0'), next(path.size() + 1, '\0');
    row.front() = 1;
    for (const Token& token : m_tokens) {
        std::fill(next.begin(), next.end(), '\0');
        for (std::size_t j = 0; j <= path.size(); ++j) {
            const bool star = token.kind == Token::Kind::star || token.kind == Token::Kind::double_star;
            // next[j-1] lets the same star keep swallowing characters. For "*" against "a/b", next
            // is 1 at j=0 and j=1, but it stops at the "/" and never reaches j=3, so there is no
            // match.
            if (star) {
                // Zero characters, or one more character that this star may swallow.
                next[j] = row[j] || (j > 0 && next[j - 1] &&
                                     (token.kind == Token::Kind::double_star || path[j - 1] != '/'));
            } else if (j > 0) {
                // Every other token consumes exactly one character, so next[0] stays false.
                next[j] = row[j - 1] && token_matches(token, path[j - 1]);
            }
        }
        // After the swap, row holds this token's results and next is reused, so memory stays at
        // two rows of path.size()+1.
        std::swap(row, next);
    }
    return row[path.size()] != 0;
}

// Only the characters compile treats as special are escaped; "!" and "-" only matter inside
// brackets, and escaped brackets never open a class.
std::string PathGlob::escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quorvel
