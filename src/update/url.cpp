/*
 * Wraps libcurl's URL API to check an absolute address and return its normalised text and its
 * scheme, passing libcurl's own message back on any failure. The handle and every string libcurl
 * hands out are freed by unique_ptr deleters on each return path.
 */
#include "update/url.h"

#include <curl/curl.h>

#include <memory>

namespace quorvel::update {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Takes ownership of the returned string before the code is checked, so it is freed even if
// libcurl allocated one while reporting an error. On success the text is copied out before the
// owner frees it.
Expected<std::string, std::string> get_part(CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(handle, part, &raw, 0);
    const CurlString owned(raw);
    if (code != CURLUE_OK) return Unexpected<std::string>(curl_url_strerror(code));
    return std::string(raw);
}

}  // namespace

Expected<ParsedUrl, std::string> parse_url(std::string_view text) {
    const std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) return Unexpected<std::string>("out of memory");
    // The parser takes a C string: an embedded NUL would silently cut the address short.
    if (text.find('\0') != std::string_view::npos) return Unexpected<std::string>("Malformed input to a URL function");
    // The copy gives the parser a NUL-terminated string, which a string_view does not guarantee.
    const std::string owned(text);
    if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0); code != CURLUE_OK) {
        return Unexpected<std::string>(curl_url_strerror(code));
    }
    // Reading the whole URL back yields libcurl's normalised form rather than the caller's text.
    auto normalised = get_part(handle.get(), CURLUPART_URL);
    if (!normalised) return Unexpected<std::string>(normalised.error());
    auto scheme = get_part(handle.get(), CURLUPART_SCHEME);
    if (!scheme) return Unexpected<std::string>(scheme.error());
    return ParsedUrl{std::move(*normalised), std::move(*scheme)};
}

}  // namespace quorvel::update
