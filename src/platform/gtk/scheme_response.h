#pragma once
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace quorvel::gtk {

// Answers a request to one of the program's schemes; takes ownership of `headers`.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status, const char* content_type,
                           std::string_view body, SoupMessageHeaders* headers);

}  // namespace quorvel::gtk
