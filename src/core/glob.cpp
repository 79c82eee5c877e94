/*
 * Checks and matches shell-style glob patterns against text, one byte at a time. compile only
 * checks that every escape and class is complete before storing the pattern, and matches relies on
 * that check having passed. Matching goes greedy, backtracking to the most recent '*'.
 */
#include "core/glob.h"

namespace quorvel {
namespace {

// Matches the class starting at pattern[p] == '['; returns the index after it, or npos if unclosed.
std::size_t class_end(std::string_view pattern, std::size_t p) {
    // A ']' right after '[' or "[!" is a member, not the end: "[]a]" returns 4.
    std::size_t i = p + 1;
    if (i < pattern.size() && pattern[i] == '!') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;
    while (i < pattern.size() && pattern[i] != ']') ++i;
    return i < pattern.size() ? i + 1 : std::string_view::npos;
}

bool class_matches(std::string_view cls, char c) {
    std::size_t i = 1;
    // cls includes both brackets. "[a-c]" with 'b': i=1, i+2=3 < last=4 and cls[2] is '-', so 'a'
    // <= 'b' <= 'c' hits. A '-' just before ']' is literal: "[a-]" matches 'a' or '-'.
    const bool negated = cls[i] == '!';
    if (negated) ++i;
    bool hit = false;
    for (const std::size_t last = cls.size() - 1; i < last; ++i) {
        if (i + 2 < last && cls[i + 1] == '-') {
            hit = hit || (c >= cls[i] && c <= cls[i + 2]);
            i += 2;
        } else {
            hit = hit || c == cls[i];
        }
    }
    return hit != negated;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '\\') {
            if (++p == pattern.size()) return fail(ErrorKind::invalid_config, "dangling escape in pattern `" + std::string(pattern) + "`");
        } else if (pattern[p] == '[') {
            const std::size_t end = class_end(pattern, p);
            if (end == std::string_view::npos) {
                return fail(ErrorKind::invalid_config, "unclosed character class in pattern `" + std::string(pattern) + "`");
            }
            // p lands on the closing ']' and the loop's ++p moves past it, so a '\' inside a class
            // is not read as an escape.
            p = end - 1;
        }
    }
    return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
    const std::string_view pattern = m_pattern;
    std::size_t p = 0, t = 0;
    // star_p is the pattern index after the last '*'; star_t is the text index that star has
    // absorbed up to.
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                // The star first matches nothing; a later mismatch widens it.
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (c == '[') {
                const std::size_t end = class_end(pattern, p);
                if (class_matches(pattern.substr(p, end - p), text[t])) {
                    p = end;
                    ++t;
                    continue;
                }
            } else if (c == '?' || (c == '\\' ? pattern[p + 1] == text[t] : c == text[t])) {
                p += c == '\\' ? 2 : 1;
                ++t;
                continue;
            }
        }
        // With no star to widen, a mismatch fails. Otherwise the star absorbs one more character:
        // "*b" on "ab" fails 'b' against 'a', retries from t=1, and matches.
        if (star_p == std::string_view::npos) return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quorvel
