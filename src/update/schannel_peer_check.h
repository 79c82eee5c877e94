#pragma once

#include <curl/curl.h>

#include <string>

namespace quorvel::update {

// What the client accepts of a server on Windows (the request's options).
struct PeerRules {
    bool check_certificate = true;
    bool check_host_name = true;
};

// The server's certificate of the connection a request is about to use, checked once more by
// the program itself: its chain against the Windows certificate store, for server
// authentication, and its name against the address's host. Schannel checks it too on Windows;
// this check holds wherever a TLS layer would skip it. Returns the reason for refusing the
// server, or an empty text to go on (also for plain HTTP).
std::string schannel_peer_refusal(CURL* handle, const PeerRules& rules);

}  // namespace quorvel::update
