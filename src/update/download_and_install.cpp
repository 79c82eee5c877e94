#include "update/download_and_install.h"

#include "update/verify.h"

namespace quorvel::update {

Expected<void, UpdateError> download_and_install(HttpClient& http, const AvailableUpdate& update,
                                                 const ChunkCallback& on_chunk, const FinishedCallback& on_finished,
                                                 Installer& installer) {
    // The signature is checked while the bytes arrive; a key or signature text that
    // does not decode is still reported after the download, in the usual order.
    auto verification = UpdateVerification::prepare(update);
    PieceObserver hash_piece;
    if (verification) hash_piece = [&](std::span<const std::byte> piece) { verification->update(piece); };
    auto bytes = download(http, update, on_chunk, on_finished, hash_piece);
    if (!bytes) return Unexpected<UpdateError>(bytes.error());
    if (!verification) return Unexpected<UpdateError>(verification.error());
    if (auto verified = verification->finish(update); !verified) return verified;
    return installer.install(update, *bytes);
}

}  // namespace quorvel::update
