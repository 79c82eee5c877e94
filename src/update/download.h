#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "update/available_update.h"
#include "update/byte_chunks.h"
#include "update/http.h"
#include "update/update_error.h"

namespace quorvel::update {

// After each received piece: its length and the announced total, if any.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
// Once, after the last piece.
using FinishedCallback = std::function<void()>;
// Sees each piece of a successful response's body as it arrives.
using PieceObserver = std::function<void(std::span<const std::byte> piece)>;

// The download is held in memory until its signature is checked, and its address may be
// plain http: a server (or anyone on the way) must not be able to exhaust memory or keep
// the transfer alive forever before the signature is even looked at.
struct DownloadLimits {
    static constexpr std::uint64_t k_max_bytes = std::uint64_t{1} << 30;
    static constexpr std::uint64_t k_min_average_rate = 16u << 10;  // bytes per second
    static constexpr std::chrono::seconds k_grace{60};               // before the rate counts

    std::uint64_t max_bytes = k_max_bytes;
    std::uint64_t min_average_rate = k_min_average_rate;
    std::chrono::seconds grace = k_grace;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Fetches the installer into memory; nothing is written to disk.
UpdateResult<ByteChunks> download(HttpClient& http, const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishedCallback& on_finished, const PieceObserver& observer = nullptr,
                                  const DownloadLimits& limits = {});

}  // namespace quorvel::update
