#include "bridge/page_bridge.h"

#include <sodium.h>

#include <charconv>
#include <memory>

#include "bridge/resources.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace quorvel {
namespace {

std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool same_key(std::string_view expected, std::string_view received) {
    return expected.size() == received.size() &&
           sodium_memcmp(expected.data(), received.data(), expected.size()) == 0;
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
    const nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
    if (call.is_discarded() || !call.is_object()) return Unexpected<std::string>("malformed bridge call");
    const auto id = call.find("id");
    const auto command = call.find("cmd");
    if (id == call.end() || !id->is_number_unsigned() || command == call.end() || !command->is_string()) {
        return Unexpected<std::string>("malformed bridge call");
    }
    message.id = id->get<std::uint64_t>();
    message.command = command->get<std::string>();
    if (const auto args = call.find("args"); args != call.end()) message.args = *args;
    if (const auto headers = call.find("headers"); headers != call.end() && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            if (value.is_string()) message.headers[lower_case(name)] = value.get<std::string>();
        }
    }
    return message;
}

Expected<BridgeMessage, std::string> decode_bridge_request(std::string_view url,
                                                           std::map<std::string, std::string> headers,
                                                           std::string body) {
    const auto take = [&](const char* name) {
        const auto found = headers.find(name);
        if (found == headers.end()) return std::string();
        std::string value = std::move(found->second);
        headers.erase(found);
        return value;
    };
    const std::size_t scheme_end = url.find("://");
    const std::size_t path_start = scheme_end == std::string_view::npos ? url.npos : url.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return Unexpected<std::string>("malformed bridge request");
    BridgeMessage message;
    message.command = percent_decode(url.substr(path_start + 1, url.find_first_of("?#") - path_start - 1));
    message.key = take("quorvel-key");
    message.address = take("quorvel-page");
    message.document = take("quorvel-document");
    const auto number = [](const std::string& text, std::uint64_t& into) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
        return !text.empty() && error == std::errc{} && end == text.data() + text.size();
    };
    if (!number(take("quorvel-id"), message.id)) return Unexpected<std::string>("malformed bridge request");
    if (std::string session = take("quorvel-session"); !session.empty()) {
        BodyPiece piece{std::move(session)};
        if (!number(take("quorvel-offset"), piece.offset) || !number(take("quorvel-total"), piece.total) ||
            piece.offset >= piece.total || body.size() > piece.total - piece.offset || body.empty()) {
            return Unexpected<std::string>("malformed bridge request");
        }
        message.piece = std::move(piece);
    }
    message.headers = std::move(headers);
    message.body = std::move(body);
    return message;
}

std::string reply_envelope(std::uint64_t id, const CommandResult& result) {
    nlohmann::json envelope = {{"id", id}, {"ok", result.has_value()}};
    if (result) {
        envelope["value"] = *result;
    } else {
        envelope["error"] = to_valid_utf8(result.error());
    }
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string make_bridge_key() {
    if (sodium_init() < 0) return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

void PageBridge::receive(std::string_view text, std::string_view engine_address, std::string_view window_label,
                         Answer answer) const {
    receive_decoded(decode_bridge_message(text), engine_address, window_label, std::move(answer));
}

bool PageBridge::receive_decoded(Expected<BridgeMessage, std::string> message, std::string_view engine_address,
                         std::string_view window_label, Answer answer) const {
    if (!message || m_key.empty() || !same_key(m_key, message->key)) {
        m_log(message ? "bridge: dropped a call with an invalid key" : "bridge: dropped a malformed call");
        return false;
    }
    const std::uint64_t id = message->id;
    const auto shared_answer = std::make_shared<Answer>(std::move(answer));
    const Reply reply = [id, shared_answer](CommandResult result) { (*shared_answer)(reply_envelope(id, result)); };

    if (url_origin(message->address).empty() || url_origin(message->address) != url_origin(engine_address)) {
        reply(Unexpected<std::string>(not_allowed_text(message->command)));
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
    call.owner = ResourceTable::owner_of(call.window_label, call.document);
    m_router.dispatch(std::move(call), reply);
    return true;
}

}  // namespace quorvel
