#pragma once
#include <span>
#include <string>
#include <string_view>

namespace quorvel::startpage {

// The Content-Security-Policy value for an HTML document: the configured
// policy with the document's script hashes added to script-src.
std::string build_policy_header(std::string_view policy, std::span<const std::string_view> script_hashes);

}  // namespace quorvel::startpage
