/*
 * Tests minisign checking of update downloads. verify_update takes the Base64-wrapped key and
 * signature files from an AvailableUpdate, parses them with parse_public_key and parse_signature,
 * and streams the data chunks through verify_minisign or SignedDataCheck. Fixture signatures cover
 * the prehashed and legacy algorithms, with and without a `version` field in the signed comment,
 * and edited copies must be refused with exact messages. Further tests pin the signed-version rule
 * (signed_version_field, same_release), the Base64 decoder's messages, agreement of the streamed
 * legacy check with libsodium, and signatures freshly made by an installed minisign.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>

#include "helpers.h"
#include "update/base64.h"
#include "update/minisign.h"
#include "update/signed_data_check.h"
#include "update/verify.h"

namespace quorvel::update {
namespace {

using testing::encode_base64;
using testing::read_fixture;

// Sentinel that outcome returns on success, so expected values can be written as plain strings.
const char* const k_ok = "ok";
const std::string k_failed = "The signature verification failed";
const std::string k_other_key = "The signature was created with a different key than the one provided";

// Wraps whole key and signature files in Base64, as verify_update expects; the announced version
// 0.2.0 is what fixtures carrying a `version` field are compared against.
AvailableUpdate signed_update(const std::string& signature_file,
                              const std::string& key_file = read_fixture("test.pub")) {
    AvailableUpdate update;
    update.version = "0.2.0";
    update.pubkey = encode_base64(key_file);
    update.signature = encode_base64(signature_file);
    return update;
}

// Returns k_ok or the error text; chunks_of splits the data so verification runs over pieces
// rather than one buffer.
std::string outcome(const AvailableUpdate& update, std::string_view data) {
    const auto verified = verify_update(update, testing::chunks_of(data));
    return verified ? k_ok : verified.error().message;
}

// Splits on '\n' only, and text after the last newline is dropped, so a file without a final
// newline loses its last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Re-adds a '\n' after every line, so joined(lines_of(x)) gives x back for text that ends in a
// newline.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// Flips one bit of the decoded bytes of a Base64 line.
std::string flip_in_line(const std::string& file, std::size_t line, std::size_t byte) {
    auto lines = lines_of(file);
    std::string bytes = *decode_base64(lines[line]);
    bytes[byte] = static_cast<char>(bytes[byte] ^ 0x01);
    lines[line] = encode_base64(bytes);
    return joined(lines);
}

TEST(Minisign, VerifiesSignaturesMadeByTheTool) {
    const std::string data = read_fixture("release.bin");
    std::string flipped = data;
    // Toggles bit 0x20 of byte 5, so the data keeps its length but differs in content.
    flipped[5] = static_cast<char>(flipped[5] ^ 0x20);
    const std::string prehashed = read_fixture("prehashed-version.minisig");
    const std::string legacy = read_fixture("legacy-version.minisig");
    const struct {
        const char* what;
        std::string signature;
        std::string data;
        std::string expected;
    } cases[] = {
        {"prehashed", prehashed, data, k_ok},
        {"legacy", legacy, data, k_ok},
        {"prehashed, no version", read_fixture("prehashed-plain.minisig"), data, k_ok},
        {"legacy, no version", read_fixture("legacy-plain.minisig"), data, k_ok},
        {"prehashed, data flipped", prehashed, flipped, k_failed},
        {"legacy, data flipped", legacy, flipped, k_failed},
        {"legacy, data cut short", legacy, data.substr(0, data.size() - 1), k_failed},
        {"prehashed, signature flipped", flip_in_line(prehashed, 1, 30), data, k_failed},
        {"legacy, signature flipped", flip_in_line(legacy, 1, 70), data, k_failed},
        {"global signature flipped", flip_in_line(prehashed, 3, 0), data, k_failed},
        {"trusted comment changed",
         [&] {
             auto lines = lines_of(prehashed);
             lines[2].back() = '1';  // version:0.2.0 -> 0.2.1
             return joined(lines);
         }(),
         data, k_failed},
        {"untrusted comment changed",
         [&] {
             auto lines = lines_of(legacy);
             lines[0] += " (edited)";
             return joined(lines);
         }(),
         data, k_ok},
        {"windows line ends",
         [&] {
             std::string text;
             for (const auto& line : lines_of(prehashed)) text += line + "\r\n";
             return text;
         }(),
         data, k_ok},
        {"signed by another key", read_fixture("other-key.minisig"), data, k_other_key},
        {"signed for another version", read_fixture("other-version.minisig"), data,
         "The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0. The endpoint "
         "response may have been tampered with to force installing a different release."},
    };
    // Every case uses the default key test.pub; only the signature file and the data vary.
    for (const auto& item : cases)
        EXPECT_EQ(outcome(signed_update(item.signature), item.data), item.expected) << item.what;
}

TEST(Minisign, KeyIdentifierAndKeyMustBothMatch) {
    const std::string data = read_fixture("release.bin");
    const std::string signature = read_fixture("prehashed-version.minisig");
    // A key whose identifier differs from the signature's is reported as a different key, not as a
    // failed check.
    EXPECT_EQ(outcome(signed_update(signature, read_fixture("other.pub")), data), k_other_key);

    // The test key's identifier with the other key's bytes: the identifiers agree, the check does not.
    auto key_lines = lines_of(read_fixture("test.pub"));
    const std::string other = *decode_base64(lines_of(read_fixture("other.pub"))[1]);
    std::string mixed = *decode_base64(key_lines[1]);
    // Decoded key bytes 10 to 41 are the 32 key bytes after the algorithm and identifier, so the
    // test identifier is kept while the key itself comes from other.pub; the identifiers then
    // match and only the cryptographic check can fail.
    mixed.replace(10, 32, other.substr(10, 32));
    key_lines[1] = encode_base64(mixed);
    EXPECT_EQ(outcome(signed_update(signature, joined(key_lines)), data), k_failed);
}

// With require_signed_version set, a signature without a `version` field is refused outright, and
// a version that differs from the announced one gives signed_version_mismatch.
TEST(Minisign, SignedVersionRule) {
    const std::string data = read_fixture("release.bin");
    auto plain = signed_update(read_fixture("prehashed-plain.minisig"));
    plain.require_signed_version = true;
    EXPECT_EQ(outcome(plain, data),
              "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
              "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    auto with_version = signed_update(read_fixture("legacy-version.minisig"));
    with_version.require_signed_version = true;
    EXPECT_EQ(outcome(with_version, data), k_ok);
    // The signature says 0.2.0, so announcing a pre-release of it counts as a different release.
    with_version.version = "0.2.0-rc.1";
    EXPECT_EQ(verify_update(with_version, testing::chunks_of(data)).error().kind,
              UpdateErrorKind::signed_version_mismatch);

    // Fields are split on tabs only and the first `version:` wins; an empty value yields "" rather
    // than nullopt, and "file:version:" is not a field start.
    EXPECT_EQ(signed_version_field("timestamp:1\tversion:1.2.3\tversion:9.9.9"), "1.2.3");
    EXPECT_EQ(signed_version_field("version:"), "");
    EXPECT_EQ(signed_version_field("timestamp:1 version:1.2.3"), std::nullopt);
    EXPECT_EQ(signed_version_field("file:version:1.2.3"), std::nullopt);
    const struct {
        const char* signed_text;
        const char* announced;
        bool same;
    } cases[] = {
        {"0.2.0", "0.2.0", true},    {"v0.2.0", "0.2.0", true},    {"vv0.2.0", "v0.2.0", true},
        {"0.2.0+1", "0.2.0", false}, {"0.2.0+1", "0.2.0+1", true}, {"0.2.0", "0.2.0-rc.1", false},
        {"V0.2.0", "0.2.0", false},  {"latest", "latest", true},   {"latest", "vlatest", true},
        {"0.2", "0.2.0", false},
    };
    // same_release strips any number of leading lowercase v's on both sides, compares build
    // metadata ("0.2.0+1" differs from "0.2.0"), keeps uppercase V, and compares text that is not
    // a version, such as "latest", as it stands.
    for (const auto& item : cases) {
        EXPECT_EQ(same_release(item.signed_text, item.announced), item.same)
            << item.signed_text << " " << item.announced;
    }
}

// Decoding is strict. The symbol numbers are ASCII codes ('$' is 36, '=' is 61, newline is 10),
// offsets count from 0, and a final symbol with leftover nonzero bits is refused ("QR==" and
// "QUJ=").
TEST(Minisign, Base64DecoderMessages) {
    const struct {
        const char* text;
        const char* error;  // nullptr: decodes
    } cases[] = {
        {"", nullptr},
        {"QQ==", nullptr},
        {"QUJD", nullptr},
        {"ab$d", "Invalid symbol 36, offset 2."},
        {"QQ=A", "Invalid symbol 61, offset 2."},
        {"QUJD\n", "Invalid symbol 10, offset 4."},
        {"QUJDQ", "Invalid input length."},
        {"QUJ", "Invalid padding."},
        {"QQ=", "Invalid padding."},
        {"QQ===", "Invalid padding."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUI=", nullptr},
        {"QUJ=", "Invalid last symbol 74, offset 2."},
    };
    for (const auto& item : cases) {
        const auto decoded = decode_base64(item.text);
        if (item.error) {
            ASSERT_FALSE(decoded) << item.text;
            EXPECT_EQ(decoded.error(), item.error) << item.text;
        } else {
            EXPECT_TRUE(decoded) << item.text;
        }
    }
    AvailableUpdate update = signed_update(read_fixture("prehashed-version.minisig"));
    update.pubkey = "not base64!";
    // The space in "not base64!" is offset 3, so key decoding fails with kind base64 before any
    // data is read.
    const auto bad_key = verify_update(update, testing::chunks_of("MZ"));
    EXPECT_EQ(bad_key.error(), (UpdateError{UpdateErrorKind::base64, "Invalid symbol 32, offset 3."}));

    // This signature is valid Base64, but its decoded bytes are not text, so it fails as
    // signature_text, and the message quotes the encoded string.
    update = signed_update("\xff\xfe not text");
    const auto not_text = verify_update(update, testing::chunks_of("MZ"));
    EXPECT_EQ(not_text.error().kind, UpdateErrorKind::signature_text);
    EXPECT_TRUE(not_text.error().message.starts_with("The signature " + update.signature +
                                                     " could not be decoded, please check if it is a valid base64 "
                                                     "string. "))
        << not_text.error().message;
}

// Structural refusals for key and signature files: the wrong line count or comment line, a
// truncated or invalid Base64 payload, and unsupported algorithm letters.
TEST(Minisign, FileStructureErrors) {
    const std::string key = read_fixture("test.pub");
    const std::string signature = read_fixture("prehashed-version.minisig");
    const auto key_lines = lines_of(key);
    const auto signature_lines = lines_of(signature);
    // Takes the lines by value, so each case edits its own copy.
    const auto replaced = [](std::vector<std::string> lines, std::size_t index, std::string text) {
        lines[index] = std::move(text);
        return joined(lines);
    };
    // Overwrites the first two decoded bytes, which hold the algorithm letters.
    const auto with_algorithm = [&](const std::string& line, const char* letters) {
        std::string bytes = *decode_base64(line);
        bytes.replace(0, 2, letters);
        return encode_base64(bytes);
    };
    const std::string invalid = "Invalid encoding in minisign data";
    const std::string unsupported = "This signature algorithm is not supported by this implementation";

    const std::pair<std::string, std::string> key_cases[] = {
        {key_lines[0], invalid},
        {replaced(key_lines, 0, "comment: x"), invalid},
        {replaced(key_lines, 1, key_lines[1].substr(4)), invalid},
        {replaced(key_lines, 1, "@@@@"), invalid},
        {replaced(key_lines, 1, with_algorithm(key_lines[1], "Ex")), unsupported},
        {replaced(key_lines, 1, with_algorithm(key_lines[1], "ED")), k_ok},
    };
    for (const auto& [text, expected] : key_cases) {
        const auto parsed = parse_public_key(text);
        EXPECT_EQ(parsed ? k_ok : parsed.error().message, expected) << text;
    }
    const std::pair<std::string, std::string> signature_cases[] = {
        {joined({signature_lines[0], signature_lines[1], signature_lines[2]}), invalid},
        {replaced(signature_lines, 0, "signature"), invalid},
        {replaced(signature_lines, 1, signature_lines[1].substr(4)), invalid},
        {replaced(signature_lines, 1, with_algorithm(signature_lines[1], "Ex")), unsupported},
        {replaced(signature_lines, 1, with_algorithm(signature_lines[1], "ed")), unsupported},
        {replaced(signature_lines, 2, "trusted: x"), invalid},
        {replaced(signature_lines, 3, signature_lines[1]), invalid},
        {replaced(signature_lines, 3, signature_lines[3] + "  "), k_ok},  // trailing blanks after Base64
    };
    for (const auto& [text, expected] : signature_cases) {
        const auto parsed = parse_signature(text);
        EXPECT_EQ(parsed ? k_ok : parsed.error().message, expected) << text;
    }
    const auto parsed = parse_signature(signature);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->algorithm, SignatureAlgorithm::prehashed);
    // The signed comment is returned without its line prefix, with its fields still tab-separated.
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1767225600\tfile:release.bin\tversion:0.2.0");
    EXPECT_EQ(parse_signature(read_fixture("legacy-plain.minisig"))->algorithm, SignatureAlgorithm::legacy);
}

// The legacy check hashes the data piece by piece instead of handing libsodium
// one buffer: it must accept and refuse exactly what crypto_sign_verify_detached does.
TEST(Minisign, StreamedLegacyCheckAgreesWithLibsodium) {
    // sodium_init returns a negative value on failure. The same keypair is used for all 300
    // rounds.
    ASSERT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    // The group order L, little-endian: S + L is the non-canonical twin of S.
    const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    int accepted = 0;
    for (std::uint32_t round = 0; round < 300; ++round) {
        std::string message(randombytes_uniform(3000), '\0');
        randombytes_buf(message.data(), message.size());
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret_key.data());
        // Round mod 5 picks the damage: 0 none; 1 flips a message bit (skipped for an empty
        // message); 2 flips a signature bit; 3 adds L to S; 4 randomizes the first 32 signature
        // bytes. libsodium's verdict on the result is the expectation.
        switch (round % 5) {
            case 1:
                if (!message.empty()) message[randombytes_uniform(static_cast<std::uint32_t>(message.size()))] ^= 1;
                break;
            case 2:
                signature[randombytes_uniform(64)] ^= static_cast<std::uint8_t>(1u << randombytes_uniform(8));
                break;
            case 3:
                sodium_add(signature.data() + 32, order, 32);
                break;
            case 4:
                randombytes_buf(signature.data(), 32);
                break;
            default:
                break;
        }
        const bool expected =
            crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), public_key.data()) == 0;
        SignedDataCheck check(public_key, signature, SignatureAlgorithm::legacy);
        // Random piece sizes from 1 to 700 bytes make the hashed pieces split at different places
        // every round.
        const auto chunks = testing::chunks_of(message, 1 + randombytes_uniform(700));
        for (const auto piece : chunks.pieces()) check.update(piece);
        EXPECT_EQ(check.finish(), expected) << "round " << round;
        accepted += expected ? 1 : 0;
    }
    // Rounds with r % 5 == 0 are never damaged and always verify, which guarantees 60 accepted
    // rounds out of 300; fewer means valid signatures were refused.
    EXPECT_GE(accepted, 60);
}

// Signatures made now by the installed tool over data larger than one buffer block.
TEST(Minisign, VerifiesFreshSignaturesFromTheInstalledTool) {
    // Uses a POSIX shell redirect, and skips rather than fails when the minisign tool is missing.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    testing::TempDir dir;
    const auto at = [&](const char* name) { return (dir.path() / name).string(); };
    // 9u << 20 is 9,437,184 random bytes.
    std::string data(9u << 20, '\0');
    randombytes_buf(data.data(), data.size());
    std::ofstream(at("big.bin"), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // -G -W makes a keypair without a password; the two signings produce a prehashed h.sig and,
    // with -l, a legacy l.sig.
    const std::string prefix = "minisign -G -W -s " + at("k") + " -p " + at("k.pub") + " >/dev/null && ";
    ASSERT_EQ(std::system((prefix + "minisign -S -s " + at("k") + " -m " + at("big.bin") + " -x " + at("h.sig") +
                           " >/dev/null && minisign -S -l -s " + at("k") + " -m " + at("big.bin") + " -x " +
                           at("l.sig") + " >/dev/null")
                              .c_str()),
              0);
    ByteChunks chunks;
    chunks.append(std::as_bytes(std::span(data.data(), data.size())));
    const auto key = parse_public_key(testing::read_file(at("k.pub")));
    ASSERT_TRUE(key);
    for (const char* name : {"h.sig", "l.sig"}) {
        const auto signature = parse_signature(testing::read_file(at(name)));
        ASSERT_TRUE(signature) << name;
        EXPECT_TRUE(verify_minisign(*key, *signature, chunks.pieces())) << name;
        // One extra byte must make the same signature fail; the chunks are then rebuilt so the
        // next signature starts from the original data.
        chunks.append(std::as_bytes(std::span("x", 1)));
        EXPECT_FALSE(verify_minisign(*key, *signature, chunks.pieces())) << name;
        chunks = ByteChunks();
        chunks.append(std::as_bytes(std::span(data.data(), data.size())));
    }
}

}  // namespace
}  // namespace quorvel::update
