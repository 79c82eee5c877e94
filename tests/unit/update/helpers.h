#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/byte_chunks.h"
#include "update/http.h"

namespace quorvel::update::testing {

std::string read_fixture(std::string_view name);
std::string encode_base64(std::string_view bytes);
ByteChunks chunks_of(std::string_view bytes, std::size_t block_size = 7);
std::string bytes_of(const ByteChunks& chunks);
std::string read_file(const std::filesystem::path& path);

// What a fake server answers for one address.
struct FakeResponse {
    int status = 200;
    std::string body;
    std::optional<std::string> content_length;
    std::optional<HttpFailureStage> failure;  // instead of a response (or, for body, after the head)
};

class FakeHttp final : public HttpClient {
public:
    std::map<std::string, FakeResponse> responses;  // by URL; missing ones fail to send
    std::vector<HttpRequest> requests;
    std::vector<std::size_t> body_bytes_read;  // per request

    Expected<void, HttpFailure> get(const HttpRequest& request, ResponseSink& sink) override;
};

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct ZipEntry {
    std::string name;
    std::string content;
    bool symlink = false;  // Unix symlink entry; content is the link target
};
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace quorvel::update::testing
