/*
 * Frames hand-off messages for a byte stream and reads them back as bytes arrive. FrameReader
 * gathers one frame: it parses the 12-byte header once enough bytes exist, then waits for exactly
 * the declared payload. ConnectionReader feeds it only as many bytes as it wants and takes an
 * optional leading activation-token frame. It then resets the reader and expects the one message.
 * An excess byte, a second token or an oversized length leaves the reader refused for good.
 */
#include "shell/handoff_frame.h"

#include <algorithm>

#include "shell/handoff.h"

namespace quorvel {
namespace {

void put_le(std::string& out, std::uint64_t value, int bytes) {
    // Least significant byte first: kind 1543 (0x607) is written as 07 06 00 00 00 00 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
    }
    return value;
}

}  // namespace

std::string frame_handoff(std::uint64_t kind, std::string_view payload) {
    std::string frame;
    frame.reserve(k_frame_header_bytes + payload.size());
    put_le(frame, kind, 8);
    put_le(frame, payload.size(), 4);
    frame += payload;
    return frame;
}

std::optional<FrameHeader> parse_frame_header(std::string_view header) {
    if (header.size() < k_frame_header_bytes) return std::nullopt;
    // The cast loses nothing because only 4 bytes are read. Lengths above 1 MiB are refused before
    // any payload is awaited.
    const auto length = static_cast<std::uint32_t>(get_le(header, 8, 4));
    if (length > k_frame_payload_limit) return std::nullopt;
    return FrameHeader{get_le(header, 0, 8), length};
}

FrameReader::State FrameReader::feed(std::string_view bytes) {
    // Once complete or refused, any further feed refuses, so a stray byte after a finished frame
    // fails the connection.
    if (m_state != State::reading) return m_state = State::refused;
    m_bytes += bytes;
    if (!m_header && m_bytes.size() >= k_frame_header_bytes) {
        m_header = parse_frame_header(m_bytes);
        if (!m_header) return m_state = State::refused;
    }
    if (m_header) {
        const std::size_t total = k_frame_header_bytes + m_header->length;
        // The total is the header plus the declared length: a 5-byte payload completes at exactly
        // 17 bytes, and an 18th byte refuses.
        if (m_bytes.size() > total) return m_state = State::refused;
        if (m_bytes.size() == total) m_state = State::complete;
    }
    return m_state;
}

std::size_t FrameReader::wanted() const {
    if (m_state != State::reading) return 0;
    const std::size_t total = k_frame_header_bytes + (m_header ? m_header->length : 0);
    // Before the header is known, this counts only the bytes missing from the 12-byte header, so a
    // caller never feeds past it into an unknown payload.
    return total > m_bytes.size() ? total - m_bytes.size() : 0;
}

std::string_view FrameReader::payload() const {
    if (m_state != State::complete) return {};
    return std::string_view(m_bytes).substr(k_frame_header_bytes);
}

ConnectionReader::State ConnectionReader::feed(std::string_view bytes) {
    while (!bytes.empty() && m_state == State::reading) {
        // Pieces are capped at wanted(), so a token frame never takes bytes of the message after
        // it. Leftover bytes go round the loop to the fresh reader.
        const std::size_t piece = std::min(bytes.size(), m_frame.wanted());
        const State frame = m_frame.feed(bytes.substr(0, piece));
        bytes.remove_prefix(piece);
        if (frame == State::reading) continue;
        if (frame == State::complete && m_frame.kind() == k_activation_kind) {
            // A second kind-1544 frame refuses the connection. The first token is kept and the
            // reader reset, so the next frame is the message itself.
            if (m_token) return m_state = State::refused;
            m_token = std::string(m_frame.payload());
            m_frame = FrameReader();
            continue;
        }
        m_state = frame;
    }
    // Bytes left here arrived after completion or refusal, so the connection is refused.
    if (!bytes.empty()) m_state = State::refused;  // past the message
    return m_state;
}

}  // namespace quorvel
