#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace quorvel::update {

// A growing byte buffer made of fixed-size blocks: appending never moves what
// is already stored, so holding N bytes costs N plus at most one block.
class ByteChunks {
public:
    static constexpr std::size_t k_default_block = 4u << 20;

    explicit ByteChunks(std::size_t block_size = k_default_block);

    void append(std::span<const std::byte> bytes);
    std::size_t size() const { return m_size; }

    // The stored bytes as consecutive pieces, in order.
    std::vector<std::span<const std::byte>> pieces() const;

    // Up to `count` bytes from the start.
    std::vector<std::byte> prefix(std::size_t count) const;

private:
    std::size_t m_block_size;
    std::size_t m_size = 0;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};

}  // namespace quorvel::update
