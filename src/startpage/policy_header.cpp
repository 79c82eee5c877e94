/*
 * Builds a Content-Security-Policy value. parse_policy splits the configured text at semicolons
 * into directives, each a name followed by its whitespace-separated sources. build_policy_header
 * adds the script hashes to the first script-src directive, creating that directive when it is
 * absent. It then joins the directives again with "; ". For example, "default-src 'none'" with
 * hash H becomes "default-src 'none'; script-src 'self' H".
 */
#include "startpage/policy_header.h"

#include <algorithm>
#include <vector>

namespace quorvel::startpage {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Runs of space, tab, newline, carriage return or form feed separate words. Leading, trailing or
// repeated whitespace never yields an empty word.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n\r\f", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\n\r\f", start), text.size());
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    // Using `<=` parses the segment after the last semicolon, or the whole text when there is
    // none. When no semicolon remains, end becomes size, start becomes size + 1, and the loop
    // stops.
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        std::vector<std::string> words = split_words(policy.substr(start, end - start));
        // Empty or blank segments, as from ";;" or a trailing ";", are dropped.
        if (!words.empty()) {
            Directive directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

}  // namespace

std::string build_policy_header(std::string_view policy, std::span<const std::string_view> script_hashes) {
    std::vector<Directive> directives = parse_policy(policy);
    // With no hashes the policy is only rebuilt, with its whitespace collapsed to single spaces.
    if (!script_hashes.empty()) {
        auto script_src = std::find_if(directives.begin(), directives.end(),
                                       [](const Directive& d) { return d.name == "script-src"; });
        if (script_src == directives.end()) {
            directives.push_back({"script-src", {}});
            script_src = directives.end() - 1;
        }
        auto& sources = script_src->sources;
        // 'self' is added only when no exact 'self' source is present, so the hashes do not narrow
        // script-src to themselves alone. Hashes are appended after the existing sources without
        // removing duplicates.
        if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
        sources.insert(sources.end(), script_hashes.begin(), script_hashes.end());
    }
    std::string header;
    for (const Directive& directive : directives) {
        if (!header.empty()) header += "; ";
        header += directive.name;
        for (const std::string& source : directive.sources) header += " " + source;
    }
    return header;
}

}  // namespace quorvel::startpage
