// Messages from other launches (framed bytes on the socket) must never crash the first instance,
// and what it decodes is always valid UTF-8 that survives a second round trip unchanged.
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "shell/activation.h"
#include "shell/handoff.h"
#include "shell/handoff_frame.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // As it arrives on the socket, in pieces of a size the input chooses.
    FrameReader reader;
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
    for (std::size_t at = 0; at < size && reader.state() == FrameReader::State::reading; at += piece) {
        reader.feed(bytes.substr(at, piece));
    }

    // A whole connection: a token, if any, then one message; a token never stands alone.
    ConnectionReader connection;
    for (std::size_t at = 0; at < size && connection.state() == ConnectionReader::State::reading; at += piece) {
        connection.feed(bytes.substr(at, piece));
    }
    if (connection.state() == ConnectionReader::State::complete && connection.kind() == k_activation_kind) {
        __builtin_trap();
    }

    // A later launch's activation token arrives on the same socket.
    if (is_activation_token(bytes)) (void)activation_time(bytes);

    for (const std::uint64_t kind : {k_handoff_kind, k_legacy_handoff_kind, std::uint64_t{74}}) {
        const auto launch = decode_handoff(kind, bytes);
        if (kind == 74) {
            if (launch) __builtin_trap();
            continue;
        }
        if (!launch || !is_valid_utf8(launch->working_dir)) __builtin_trap();
        for (const std::string& argument : launch->arguments) {
            if (!is_valid_utf8(argument)) __builtin_trap();
        }
        if (kind == k_handoff_kind &&
            decode_handoff(kind, encode_handoff(launch->working_dir, launch->arguments)) != launch) {
            __builtin_trap();
        }
    }
    return 0;
}
