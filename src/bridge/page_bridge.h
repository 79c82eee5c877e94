#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/router.h"

namespace quorvel {

// One call as the isolated world sends it, either as a message
// "<key>\n<top page address>\n<document token>\n<call JSON>", where the call JSON is
// {"id": <number>, "cmd": <text>, "args": <any>, "headers": {<text>: <text>}}, or, for
// calls that carry bytes, as a request to the bridge's scheme (see decode_bridge_request).
struct BridgeMessage {
    std::string key;
    std::string address;
    std::string document;
    std::uint64_t id = 0;
    std::string command;
    nlohmann::json args;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::optional<BodyPiece> piece;
    // Set when the call decoded far enough to be answered, but is refused with this text.
    std::optional<std::string> refusal;
};

// Bounds of what a call may hold, checked before anything of it is copied or run.
// A text call nested deeper is answered with a refusal; a larger one is dropped (the page
// world's bridge refuses a call of more than 64 Mi UTF-16 units before sending it; with the
// three lines before the call, that is below this). A request body above the cap is refused
// before it is read: the largest is a piece of a write (4 MiB), and the rest is room.
inline constexpr int k_max_call_depth = 64;
inline constexpr std::size_t k_max_call_text = (3u * (64u << 20)) + (1u << 20);
inline constexpr std::size_t k_max_request_body = (4u << 20) + (64u << 10);

Expected<BridgeMessage, std::string> decode_bridge_message(std::string_view text);

// A POST to "<bridge scheme>://localhost/<percent-encoded command>" with the headers
// "quorvel-key", "quorvel-page", "quorvel-document", "quorvel-id" and the call's own headers;
// a piece of a larger body also has "quorvel-session", "quorvel-offset" and "quorvel-total".
Expected<BridgeMessage, std::string> decode_bridge_request(std::string_view url,
                                                           std::map<std::string, std::string> headers,
                                                           std::string body);

// What can be judged of such a request before its body is read: its headers, and the length
// it declares ("content-length", when given). An error is the reason to refuse it unread.
Expected<void, std::string> check_bridge_request_head(std::string_view url,
                                                      const std::map<std::string, std::string>& headers);

// The most bytes of such a request's body to read: its declared length, within the cap.
std::size_t bridge_body_limit(const std::map<std::string, std::string>& headers);

// The answer the isolated world hands back to the page, as JSON text.
std::string reply_envelope(std::uint64_t id, const CommandResult& result);

// A new random key for this run (256 bits, hex).
std::string make_bridge_key();

// Receives page calls for the windows of this run, checks key and caller, and routes them.
class PageBridge {
public:
    using Answer = std::function<void(std::string envelope)>;
    using LogLine = std::function<void(std::string_view line)>;

    PageBridge(const CommandRouter& router, std::string key, std::string app_local_origin, LogLine log)
        : m_router(router), m_key(std::move(key)), m_app_local_origin(std::move(app_local_origin)), m_log(std::move(log)) {}

    const std::string& key() const { return m_key; }

    // `engine_address` is the top document's address as the web engine reports it; a call
    // whose own address has another origin cannot be attributed and is refused. A call
    // with a wrong key is dropped: `answer` is never called for it.
    void receive(std::string_view message, std::string_view engine_address, std::string_view window_label,
                 Answer answer) const;
    // The cheap checks of a text call, before it is decoded (which may be left to another
    // thread for a large one): the key and the size. False when it was dropped.
    bool admits_call(std::string_view message) const;
    // The checks of a request to the bridge's scheme that come before its body is read: the
    // key, the headers and the declared length. False when it is to be refused unread.
    bool admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const;
    // False when the call was dropped (malformed, or a wrong key): nothing ran, no answer comes.
    bool receive_decoded(Expected<BridgeMessage, std::string> message, std::string_view engine_address,
                         std::string_view window_label, Answer answer) const;

private:
    const CommandRouter& m_router;
    std::string m_key;
    std::string m_app_local_origin;
    LogLine m_log;
};

}  // namespace quorvel
