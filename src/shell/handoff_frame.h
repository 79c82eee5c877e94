#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Where the system has no message carrying a kind and a length (a local socket), a hand-off
// travels as a frame: the kind as 8 bytes and the payload length as 4 bytes, both little-endian,
// then the payload. The receiver answers with one byte, the message's answer (1).
inline constexpr std::size_t k_frame_header_bytes = 12;
inline constexpr std::uint32_t k_frame_payload_limit = 1u << 20;  // far above any command line
inline constexpr char k_frame_answer = 1;

struct FrameHeader {
    std::uint64_t kind;
    std::uint32_t length;
};

std::string frame_handoff(std::uint64_t kind, std::string_view payload);

// Reads the first 12 bytes; nothing when the declared length is above the limit.
std::optional<FrameHeader> parse_frame_header(std::string_view header);

// Collects the one frame of a connection from the bytes as they arrive.
class FrameReader {
public:
    enum class State { reading, complete, refused };

    // Bytes past the frame, or a length above the limit, refuse the connection.
    State feed(std::string_view bytes);
    State state() const { return m_state; }
    // How many more bytes complete the frame, as far as is known yet (the header first).
    std::size_t wanted() const;
    // Once complete:
    std::uint64_t kind() const { return m_header ? m_header->kind : 0; }
    std::string_view payload() const;

private:
    std::string m_bytes;
    std::optional<FrameHeader> m_header;
    State m_state = State::reading;
};

// Collects everything one connection brings: a launch's activation token as a frame of kind
// 1544 first, if it has one, then its one message. The token belongs to that message alone.
class ConnectionReader {
public:
    using State = FrameReader::State;

    // A second token, or bytes past the message (or after it was refused), refuse the connection.
    State feed(std::string_view bytes);
    State state() const { return m_state; }
    // Once complete:
    std::uint64_t kind() const { return m_frame.kind(); }
    std::string_view payload() const { return m_frame.payload(); }
    const std::optional<std::string>& activation_token() const { return m_token; }

private:
    FrameReader m_frame;
    std::optional<std::string> m_token;
    State m_state = State::reading;
};

}  // namespace quorvel
