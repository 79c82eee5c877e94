// Public-key and signature files, their Base64 wrapping, and verification.
// Input: key text, 0xFF, signature text, 0xFF, data. Inputs of 96 bytes or more
// also compare the streamed legacy check with libsodium's one-shot verification.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/signed_data_check.h"
#include "update/verify.h"

namespace {

void compare_with_libsodium(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 64> signature{};
    std::memcpy(key.data(), data, 32);
    std::memcpy(signature.data(), data + 32, 64);
    const std::size_t length = size - 96;
    const bool expected = crypto_sign_verify_detached(signature.data(), data + 96, length, key.data()) == 0;
    quorvel::update::SignedDataCheck check(key, signature, quorvel::update::SignatureAlgorithm::legacy);
    const auto* message = reinterpret_cast<const std::byte*>(data + 96);
    check.update({message, length / 2});
    check.update({message + length / 2, length - length / 2});
    if (check.finish() != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::update;
    if (sodium_init() < 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\xff');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\xff', first + 1);
    const std::string_view key_text = input.substr(0, first);
    const std::string_view signature_text =
        first == std::string_view::npos ? std::string_view{} : input.substr(first + 1, second - first - 1);
    const std::string_view bytes = second == std::string_view::npos ? std::string_view{} : input.substr(second + 1);

    (void)decode_base64(key_text);
    const auto key = parse_public_key(key_text);
    const auto signature = parse_signature(signature_text);
    ByteChunks chunks(64);
    chunks.append(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (key && signature) (void)verify_minisign(*key, *signature, chunks.pieces());

    // The same texts as the settings and the manifest carry them: Base64 of the files.
    AvailableUpdate update;
    update.version = "0.2.0";
    update.pubkey = std::string(key_text);
    update.signature = std::string(signature_text);
    (void)verify_update(update, chunks);

    if (size >= 96) compare_with_libsodium(data, size);
    return 0;
}
