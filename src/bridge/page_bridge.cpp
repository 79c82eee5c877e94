/*
 * Receives page calls either as a text message or as a request to the bridge's scheme, checks them
 * and routes them through the CommandRouter, wrapping each answer in an envelope that carries the
 * call's id. A text call goes through `admits_call` (key and size), then `decode_bridge_message`,
 * then `receive_decoded`. A request goes through `admits_request` before its body is read, with
 * `bridge_body_limit` bounding the read; `decode_bridge_request` then builds the message for
 * `receive_decoded`. Keys are compared with libsodium's constant-time comparison, and an empty key
 * from a failed `make_bridge_key` drops every call.
 */
#include "bridge/page_bridge.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "bridge/resources.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace quorvel {
namespace {

// Only ASCII letters are lowered; other bytes pass unchanged, so header names compare without
// regard to ASCII case.
std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A different length fails at once; for equal lengths `sodium_memcmp` takes the same time wherever
// the bytes differ.
bool same_key(std::string_view expected, std::string_view received) {
    return expected.size() == received.size() &&
           sodium_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

// The whole text must be decimal digits: "12" parses, while "", "12a", "-1" and values above
// 2^64-1 fail.
bool parse_number(const std::string& text, std::uint64_t& into) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

Expected<BridgeMessage, std::string> decode_bridge_message(std::string_view text) {
    BridgeMessage message;
    for (std::string* line : {&message.key, &message.address, &message.document}) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return Unexpected<std::string>("malformed bridge message");
        *line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    // Containers nested too deeply are left out while parsing (the parser itself keeps no
    // stack of calls), so no value of unbounded depth is ever built, copied or freed.
    bool too_deep = false;
    // Returning false for an opening event makes the parser discard that container, so a container
    // opening at depth k_max_call_depth or deeper is never built.
    const auto bound_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (!opens || depth < k_max_call_depth) return true;
        too_deep = true;
        return false;
    };
    // Parsing without exceptions gives a discarded value for invalid text, which is then reported
    // as malformed.
    nlohmann::json call = nlohmann::json::parse(text, bound_depth, false);
    if (call.is_discarded() || !call.is_object()) return Unexpected<std::string>("malformed bridge call");
    const auto id = call.find("id");
    const auto command = call.find("cmd");
    // The id must be a non-negative integer; "-1", "1.5" or "\"1\"" are malformed, and such calls
    // get no answer since no id is known.
    if (id == call.end() || !id->is_number_unsigned() || command == call.end() || !command->is_string()) {
        return Unexpected<std::string>("malformed bridge call");
    }
    message.id = id->get<std::uint64_t>();
    message.command = command->get<std::string>();
    // A too-deep call still has its id and command, so it is answered with a refusal rather than
    // dropped; args and headers are not read.
    if (too_deep) {
        message.refusal = "the call is nested more than " + std::to_string(k_max_call_depth) + " levels deep";
        return message;
    }
    // Without "args" the message keeps a null value.
    if (const auto args = call.find("args"); args != call.end()) message.args = std::move(*args);
    if (const auto headers = call.find("headers"); headers != call.end() && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            // Header values that are not strings are dropped.
            if (value.is_string()) message.headers[lower_case(name)] = value.get<std::string>();
        }
    }
    return message;
}

Expected<BridgeMessage, std::string> decode_bridge_request(std::string_view url,
                                                           std::map<std::string, std::string> headers,
                                                           std::string body) {
    // The head is checked again here, so a request decoded without `admits_request` still meets
    // the same rules.
    if (auto head = check_bridge_request_head(url, headers); !head) return Unexpected<std::string>(head.error());
    // Each bridge header is removed as it is taken, so only the call's own headers remain for
    // `message.headers`.
    const auto take = [&](const char* name) {
        const auto found = headers.find(name);
        if (found == headers.end()) return std::string();
        std::string value = std::move(found->second);
        headers.erase(found);
        return value;
    };
    const std::size_t path_start = url.find('/', url.find("://") + 3);
    BridgeMessage message;
    message.command = percent_decode(url.substr(path_start + 1, url.find_first_of("?#") - path_start - 1));
    message.key = take("quorvel-key");
    message.address = take("quorvel-page");
    message.document = take("quorvel-document");
    (void)parse_number(take("quorvel-id"), message.id);
    if (std::string session = take("quorvel-session"); !session.empty()) {
        BodyPiece piece{std::move(session)};
        (void)parse_number(take("quorvel-offset"), piece.offset);
        (void)parse_number(take("quorvel-total"), piece.total);
        // The head check ensured offset < total, so `total - offset` cannot wrap; with offset 4
        // and total 10 the body must hold 1 to 6 bytes.
        if (body.size() > piece.total - piece.offset || body.empty()) {
            return Unexpected<std::string>("malformed bridge request");
        }
        message.piece = std::move(piece);
    }
    message.headers = std::move(headers);
    message.body = std::move(body);
    return message;
}

Expected<void, std::string> check_bridge_request_head(std::string_view url,
                                                      const std::map<std::string, std::string>& headers) {
    const auto malformed = Unexpected<std::string>("malformed bridge request");
    const auto header = [&](const char* name) -> const std::string* {
        const auto found = headers.find(name);
        return found == headers.end() ? nullptr : &found->second;
    };
    const auto number = [&](const char* name, std::uint64_t& into) {
        const std::string* text = header(name);
        return text != nullptr && parse_number(*text, into);
    };
    const std::size_t scheme_end = url.find("://");
    // The URL needs a scheme and a "/" starting the path after it.
    if (scheme_end == std::string_view::npos || url.find('/', scheme_end + 3) == std::string_view::npos) {
        return malformed;
    }
    std::uint64_t id = 0;
    if (!number("quorvel-id", id)) return malformed;
    // Without a declared length the reader stops at the cap instead.
    std::uint64_t length = 0;
    // A missing content-length leaves length 0, but one present and not a plain number refuses the
    // request.
    if (header("content-length") != nullptr && !number("content-length", length)) return malformed;
    if (length > k_max_request_body) return Unexpected<std::string>("the request body is too large");
    if (const std::string* session = header("quorvel-session"); session != nullptr && !session->empty()) {
        std::uint64_t offset = 0;
        std::uint64_t total = 0;
        if (!number("quorvel-offset", offset) || !number("quorvel-total", total) || offset >= total ||
            length > total - offset) {
            return malformed;
        }
    }
    return {};
}

std::size_t bridge_body_limit(const std::map<std::string, std::string>& headers) {
    std::uint64_t declared = 0;
    const auto length = headers.find("content-length");
    // A missing or unreadable length reads up to the cap; a declared 100 reads 100, and a declared
    // 10 MiB still stops at the cap.
    if (length == headers.end() || !parse_number(length->second, declared)) return k_max_request_body;
    return static_cast<std::size_t>(std::min<std::uint64_t>(declared, k_max_request_body));
}

std::string reply_envelope(std::uint64_t id, const CommandResult& result) {
    nlohmann::json envelope = {{"id", id}, {"ok", result.has_value()}};
    if (result) {
        envelope["value"] = *result;
    } else {
        envelope["error"] = to_valid_utf8(result.error());
    }
    // The error is made valid UTF-8 and the dump uses the replace handler, so invalid UTF-8 in a
    // value is replaced instead of throwing; output is compact and not ASCII-escaped.
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string make_bridge_key() {
    // On init failure the key is empty, and every check compares against an empty key as a drop.
    if (sodium_init() < 0) return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two hex digits per byte plus the terminating null: 65 characters.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

void PageBridge::receive(std::string_view text, std::string_view engine_address, std::string_view window_label,
                         Answer answer) const {
    if (!admits_call(text)) return;
    receive_decoded(decode_bridge_message(text), engine_address, window_label, std::move(answer));
}

bool PageBridge::admits_call(std::string_view message) const {
    const std::size_t key_end = message.find('\n');
    // A message without a newline is logged as malformed; otherwise the key line is compared. The
    // size is checked only after the key passes.
    if (key_end == std::string_view::npos || m_key.empty() || !same_key(m_key, message.substr(0, key_end))) {
        m_log(key_end == std::string_view::npos ? "bridge: dropped a malformed call"
                                                : "bridge: dropped a call with an invalid key");
        return false;
    }
    if (message.size() > k_max_call_text) {
        m_log("bridge: dropped a call larger than " + std::to_string(k_max_call_text) + " bytes");
        return false;
    }
    return true;
}

bool PageBridge::admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const {
    const auto key = headers.find("quorvel-key");
    if (key == headers.end() || m_key.empty() || !same_key(m_key, key->second)) {
        m_log("bridge: dropped a call with an invalid key");
        return false;
    }
    if (auto head = check_bridge_request_head(url, headers); !head) {
        m_log("bridge: refused a request unread: " + head.error());
        return false;
    }
    return true;
}

bool PageBridge::receive_decoded(Expected<BridgeMessage, std::string> message, std::string_view engine_address,
                         std::string_view window_label, Answer answer) const {
    // The key is checked again because a decoded request reaches here without `admits_call`.
    if (!message || m_key.empty() || !same_key(m_key, message->key)) {
        m_log(message ? "bridge: dropped a call with an invalid key" : "bridge: dropped a malformed call");
        return false;
    }
    const std::uint64_t id = message->id;
    // Each copy of `reply` made during routing calls the same shared answer, and every answer is
    // wrapped with this call's id.
    const auto shared_answer = std::make_shared<Answer>(std::move(answer));
    const Reply reply = [id, shared_answer](CommandResult result) { (*shared_answer)(reply_envelope(id, result)); };

    // An address with no origin, or one whose origin differs from the engine's top document, is
    // answered as not allowed, since the caller cannot be attributed.
    if (url_origin(message->address).empty() || url_origin(message->address) != url_origin(engine_address)) {
        reply(Unexpected<std::string>(not_allowed_text(message->command)));
        return true;
    }
    if (message->refusal) {
        reply(Unexpected<std::string>(*message->refusal));
        return true;
    }
    CommandCall call;
    call.command = std::move(message->command);
    call.args = std::move(message->args);
    call.headers = std::move(message->headers);
    call.body = std::move(message->body);
    call.piece = std::move(message->piece);
    call.caller = caller_for(message->address, m_app_local_origin);
    call.window_label = window_label;
    call.document = message->document;
    // The owner key ties resources opened by this call to this window and document.
    call.owner = ResourceTable::owner_of(call.window_label, call.document);
    m_router.dispatch(std::move(call), reply);
    return true;
}

}  // namespace quorvel
