#pragma once

#include <curl/curl.h>

#include <string>

namespace quorvel::update {

// What the client accepts of a server on Windows (the request's options).
struct PeerRules {
    bool check_certificate = true;
    bool check_host_name = true;
};

// The server's certificate of the connection a request is about to use, checked by the program
// itself: its chain against the Windows certificate store, for server authentication, refused
// on any error of the chain but an unknown revocation status; then its names against the
// address's host (host_name_match.h). Schannel may check it too, but not everywhere (Wine's
// checks nothing). Returns the reason for refusing the server, or an empty text to go on (also
// for plain HTTP).
std::string schannel_peer_refusal(CURL* handle, const PeerRules& rules);

}  // namespace quorvel::update
