/*
 * Stores appended bytes in fixed-size blocks. A new block is allocated only when the last one is
 * full, and m_size counts the bytes written, so only the last block can be partly filled. pieces
 * exposes the used part of each block as spans without copying. prefix copies the first bytes out
 * of those spans.
 */
#include "update/byte_chunks.h"

#include <algorithm>
#include <cstring>

namespace quorvel::update {

// A block size of 0 is raised to 1, which keeps the modulo and division in append from dividing by
// zero.
ByteChunks::ByteChunks(std::size_t block_size) : m_block_size(std::max<std::size_t>(block_size, 1)) {}

void ByteChunks::append(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const std::size_t used = m_size % m_block_size;
        // A block is added only when every existing block is exactly full. For example, with block
        // size 4 and 8 bytes in 2 blocks, used is 0 and 8 / 4 equals 2, so a third block is added.
        if (used == 0 && m_size / m_block_size == m_blocks.size()) {
            // The new block's bytes are left uninitialized. pieces never exposes anything past
            // m_size, so no unwritten byte is read.
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(m_block_size));
        }
        const std::size_t take = std::min(bytes.size(), m_block_size - used);
        // The write always goes into the last block, because that is where m_size ends.
        std::memcpy(m_blocks.back().get() + used, bytes.data(), take);
        m_size += take;
        bytes = bytes.subspan(take);
    }
}

std::vector<std::span<const std::byte>> ByteChunks::pieces() const {
    std::vector<std::span<const std::byte>> out;
    std::size_t left = m_size;
    for (const auto& block : m_blocks) {
        // Each full block gives m_block_size bytes, and the last block gives only what remains.
        const std::size_t length = std::min(left, m_block_size);
        if (length == 0) break;
        out.emplace_back(block.get(), length);
        left -= length;
    }
    return out;
}

std::vector<std::byte> ByteChunks::prefix(std::size_t count) const {
    std::vector<std::byte> out;
    for (const auto piece : pieces()) {
        if (out.size() >= count) break;
        const std::size_t take = std::min(piece.size(), count - out.size());
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return out;
}

}  // namespace quorvel::update
