#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/available_update.h"
#include "update/byte_chunks.h"
#include "update/minisign.h"
#include "update/signed_data_check.h"
#include "update/update_error.h"

namespace quorvel::update {

// The signature check of one update, fed with the data as it arrives so that
// the hashing overlaps the download. Touches nothing but memory.
class UpdateVerification {
public:
    // Decodes the update's public key and signature texts and parses both files.
    static UpdateResult<UpdateVerification> prepare(const AvailableUpdate& update);

    void update(std::span<const std::byte> piece) { m_check->update(piece); }

    // Key identifier, global signature, data signature, then the signed-version rule.
    Expected<void, UpdateError> finish(const AvailableUpdate& update);

private:
    UpdateVerification(MinisignPublicKey key, MinisignSignature signature);

    MinisignPublicKey m_key;
    MinisignSignature m_signature;
    std::unique_ptr<SignedDataCheck> m_check;  // the hash state stays put when this object moves
};

// prepare, feed every piece, finish.
Expected<void, UpdateError> verify_update(const AvailableUpdate& update, const ByteChunks& data);

// The remainder of the first tab-separated field that begins with "version:".
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment);

// Equal as semantic versions (leading "v" removed) when both parse, byte for byte otherwise.
bool same_release(std::string_view signed_version, std::string_view announced);

}  // namespace quorvel::update
