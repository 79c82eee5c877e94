/*
 * Supplies the shared test helpers: file and fixture reading, base64 through libsodium, conversion
 * between strings and ByteChunks, a fake HTTP client, a self-removing temporary folder and zip
 * archives built with libzip. make_zip relies on TempDir and read_file, writing the archive into a
 * throwaway folder and handing back its bytes. FakeHttp serves canned responses keyed by URL and
 * records each request and how many body bytes it passed to the sink, so tests can check what was
 * fetched and how far streaming got.
 */
#include "helpers.h"

#include <sodium.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorvel::update::testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws instead of returning empty text, so a missing file cannot pass for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_fixture(std::string_view name) {
    return read_file(std::filesystem::path(QUORVEL_UPDATE_FIXTURES) / name);
}

std::string encode_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

ByteChunks chunks_of(std::string_view bytes, std::size_t block_size) {
    ByteChunks chunks(block_size);
    chunks.append(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return chunks;
}

std::string bytes_of(const ByteChunks& chunks) {
    std::string out;
    for (const auto piece : chunks.pieces()) out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return out;
}

Expected<void, HttpFailure> FakeHttp::get(const HttpRequest& request, ResponseSink& sink) {
    // The request and a zero counter are recorded before the route is looked up, so even an
    // unrouted request keeps requests and body_bytes_read aligned index for index.
    requests.push_back(request);
    body_bytes_read.push_back(0);
    const auto found = responses.find(request.url);
    if (found == responses.end()) return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::send, "no route"});
    const FakeResponse& response = found->second;
    // Any failure stage other than body replaces the whole response; a body failure is returned
    // only after the full body has been streamed.
    if (response.failure && *response.failure != HttpFailureStage::body) {
        return Unexpected<HttpFailure>(HttpFailure{*response.failure, "fake failure"});
    }
    // A sink that refuses the head ends the call with success and no body.
    if (!sink.on_head({response.status, response.content_length})) return {};
    // Deliver the body in three pieces to exercise streaming.
    const std::string_view body = response.body;
    // For a 10-byte body the step is 4, giving pieces of 4, 4 and 2; an empty body sends none, and
    // a 2-byte body gets two one-byte pieces.
    const std::size_t step = body.size() / 3 + 1;
    for (std::size_t at = 0; at < body.size(); at += step) {
        const std::string_view piece = body.substr(at, step);
        // Counted before on_body, so a piece the sink rejects still shows as read.
        body_bytes_read.back() += piece.size();
        if (!sink.on_body(std::as_bytes(std::span(piece.data(), piece.size())))) return {};
    }
    if (response.failure) return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::body, "connection reset"});
    return {};
}

TempDir::TempDir() {
    std::random_device random;
    // Up to 16 random names are tried; create_directory returns false when the name already
    // exists, and construction throws only when every try fails.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("quorvel-update-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions on the folder are added back first so a folder whose owner bits were
    // removed can still be emptied; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const std::string path = (dir.path() / "archive.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const ZipEntry& entry : entries) {
        if (entry.name.ends_with('/')) {
            zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The final 0 tells libzip not to free the buffer; libzip reads entry.content when the
        // archive is written at zip_close, so entries must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed for " + entry.name);
        if (entry.symlink) {
            // Puts the Unix file mode into the upper 16 bits of the external attributes, where zip
            // tools read it, marking the entry as a symbolic link.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return read_file(path);
}

std::string elf_header(int elf_class, int type, int machine) {
    // The magic is split into two literals because in one literal the E would be read as a further
    // hex digit of the escape.
    std::string header =
        "\x7f"
        "ELF";
    header += static_cast<char>(elf_class);
    header += '\x01';
    // After the class at byte 4 and the byte order at byte 5 come ten zero bytes, so the type
    // lands at offset 16 and the machine at 18, each as a little-endian 16-bit value with a zero
    // high byte.
    header += std::string(10, '\0');
    header += static_cast<char>(type);
    header += '\0';
    header += static_cast<char>(machine);
    header += '\0';
    return header;
}

}  // namespace quorvel::update::testing
