/*
 * Turns a request URL into the key of an embedded file. path_of_request cuts off the query,
 * fragment and origin. select_file decodes that path and tries it as given, with ".html", and as a
 * folder index. If none of these exists it falls back to "/index.html".
 */
#include "startpage/request_path.h"

#include "core/percent.h"
#include "core/utf8.h"

namespace quorvel::startpage {

std::string_view path_of_request(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    std::size_t origin_end = 0;
    if (const std::size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        origin_end = url.find('/', scheme_end + 3);
        if (origin_end == std::string_view::npos) return {};
    }
    return url.substr(origin_end);
}

std::string select_file(std::string_view path, const EmbeddedFileTable& table) {
    // Only one trailing slash is removed: "/docs/" becomes "/docs", and "/" becomes empty, which
    // selects the index.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string name = to_valid_utf8(percent_decode(path));
    if (name.empty()) {
        name = "index.html";
    } else if (name.front() == '/') {
        name.erase(0, 1);
    }
    const std::string key = "/" + name;
    // For "/docs" the keys tried, in order, are "/docs", "/docs.html" and "/docs/index.html".
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if (table.find(candidate) != nullptr) return candidate;
    }
    return "/index.html";
}

}  // namespace quorvel::startpage
