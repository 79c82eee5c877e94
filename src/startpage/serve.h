#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "startpage/file_table.h"

namespace quorvel::startpage {

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // HTML documents only
};

// Answers a request to the app-local origin from the embedded file table.
Response serve(std::string_view url, const EmbeddedFileTable& table, const std::optional<std::string>& policy);

std::string_view content_type_for(std::string_view key);

}  // namespace quorvel::startpage
