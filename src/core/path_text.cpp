/*
 * Turns a file URL's path into a local path: on POSIX it comes back unchanged, while on Windows a
 * leading "/X:" or "/X|" drive loses its slash and gets ":", and every "/" becomes "\".
 */
#include "core/path_text.h"

#include <algorithm>

namespace quorvel {

std::string local_path_of_url_path(std::string_view url_path, PathStyle style) {
    std::string path(url_path);
    if (style == PathStyle::posix) return path;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const bool drive = path.size() >= 3 && path[0] == '/' && is_letter(path[1]) && (path[2] == ':' || path[2] == '|') &&
                       (path.size() == 3 || path[3] == '/');
    if (drive) {
        path.erase(0, 1);
        path[1] = ':';
        // "/C:" alone becomes "C:\", the drive's root, rather than "C:".
        if (path.size() == 2) path.push_back('/');
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace quorvel
