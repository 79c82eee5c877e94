#include "bridge/page_bridge.h"

#include <sodium.h>

#include <memory>

#include "core/utf8.h"

namespace quorvel {
namespace {

bool same_key(std::string_view expected, std::string_view received) {
    return expected.size() == received.size() &&
           sodium_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace

Expected<BridgeMessage, std::string> decode_bridge_message(std::string_view text) {
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    if (second == std::string_view::npos) return Unexpected<std::string>("malformed bridge message");
    BridgeMessage message;
    message.key = text.substr(0, first);
    message.address = text.substr(first + 1, second - first - 1);
    const nlohmann::json call = nlohmann::json::parse(text.substr(second + 1), nullptr, false);
    if (call.is_discarded() || !call.is_object()) return Unexpected<std::string>("malformed bridge call");
    const auto id = call.find("id");
    const auto command = call.find("cmd");
    if (id == call.end() || !id->is_number_unsigned() || command == call.end() || !command->is_string()) {
        return Unexpected<std::string>("malformed bridge call");
    }
    message.id = id->get<std::uint64_t>();
    message.command = command->get<std::string>();
    if (const auto args = call.find("args"); args != call.end()) message.args = *args;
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
    auto message = decode_bridge_message(text);
    if (!message || m_key.empty() || !same_key(m_key, message->key)) {
        m_log(message ? "bridge: dropped a call with an invalid key" : "bridge: dropped a malformed call");
        return;
    }
    const std::uint64_t id = message->id;
    const auto shared_answer = std::make_shared<Answer>(std::move(answer));
    const Reply reply = [id, shared_answer](CommandResult result) { (*shared_answer)(reply_envelope(id, result)); };

    if (url_origin(message->address).empty() || url_origin(message->address) != url_origin(engine_address)) {
        reply(Unexpected<std::string>(not_allowed_text(message->command)));
        return;
    }
    CommandCall call;
    call.command = std::move(message->command);
    call.args = std::move(message->args);
    call.caller = caller_for(message->address, m_app_local_origin);
    call.window_label = window_label;
    m_router.dispatch(std::move(call), reply);
}

}  // namespace quorvel
