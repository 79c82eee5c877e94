#pragma once
#include <string>
#include <string_view>

#include "startpage/file_table.h"

namespace quorvel::startpage {

// What follows the origin in a request URL, cut at the first "?" or "#".
std::string_view path_of_request(std::string_view url);

// The key of the file that a request path selects. Every path selects a file:
// "/index.html" is the last fallback.
std::string select_file(std::string_view path, const EmbeddedFileTable& table);

}  // namespace quorvel::startpage
