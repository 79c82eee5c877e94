#pragma once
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

// Fetches the installer into memory; nothing is written to disk.
UpdateResult<ByteChunks> download(HttpClient& http, const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishedCallback& on_finished, const PieceObserver& observer = nullptr);

}  // namespace quorvel::update
