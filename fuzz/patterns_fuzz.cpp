// Glob, path-glob and address patterns against arbitrary texts: no crash, no runaway time.
#include <cstdint>
#include <string_view>

#include "core/address_pattern.h"
#include "core/glob.h"
#include "core/path_glob.h"

// The first line is the pattern and the rest the text; with no newline the text is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    // Each compiler may refuse the pattern; matching runs only for those that compile, and the
    // path glob ignores letter case.
    if (auto glob = quorvel::Glob::compile(pattern)) (void)glob->matches(text);
    if (auto glob = quorvel::PathGlob::compile(pattern, quorvel::LetterCase::ignored)) (void)glob->matches(text);
    if (auto address = quorvel::AddressPattern::compile(pattern)) (void)address->matches(text);
    return 0;
}
