/*
 * Answers a start-page request. It selects a file key, decompresses that file and picks the
 * content type from the key's extension. When a policy is configured, an HTML document also gets a
 * CSP with the table-wide script hashes plus that document's own inline-script hashes.
 */
#include "startpage/serve.h"

#include <vector>

#include "startpage/brotli.h"
#include "startpage/policy_header.h"
#include "startpage/request_path.h"

namespace quorvel::startpage {

std::string_view content_type_for(std::string_view key) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry k_types[] = {
        {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},  {".ico", "image/x-icon"}, {".json", "application/json"},
    };
    for (const Entry& entry : k_types) {
        // The first matching extension wins. A key with none of the listed extensions is served as
        // generic binary data.
        if (key.ends_with(entry.extension)) return entry.type;
    }
    return "application/octet-stream";
}

Response serve(std::string_view url, const EmbeddedFileTable& table, const std::optional<std::string>& policy) {
    const std::string key = select_file(path_of_request(url), table);
    const EmbeddedFile* file = table.find(key);
    Result<std::string> body = file != nullptr ? brotli_decompress(file->compressed)
                                               : Result<std::string>(fail(ErrorKind::io, "no start document"));
    if (!body) return {500, "text/plain", "internal error: " + body.error().message, std::nullopt};

    Response response{200, std::string(content_type_for(key)), std::move(*body), std::nullopt};
    // The CSP depends on the type chosen from the key, so only ".html" keys get one. Without a
    // policy the header stays empty.
    if (response.content_type == "text/html" && policy) {
        std::vector<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
        for (const DocumentScriptHashes& document : table.inline_script_hashes) {
            // Every entry whose key matches adds its hashes, after the table-wide ones.
            if (document.key == key) hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
        }
        response.content_security_policy = build_policy_header(*policy, hashes);
    }
    return response;
}

}  // namespace quorvel::startpage
