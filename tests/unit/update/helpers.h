#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/byte_chunks.h"
#include "update/http.h"
#include "update/installer.h"
#include "update/tasks.h"

namespace quorvel::update::testing {

std::string read_fixture(std::string_view name);
std::string encode_base64(std::string_view bytes);
ByteChunks chunks_of(std::string_view bytes, std::size_t block_size = 7);
std::string bytes_of(const ByteChunks& chunks);
std::string read_file(const std::filesystem::path& path);
// The 20-byte ELF header prefix: class, byte order, type and machine.
std::string elf_header(int elf_class, int type, int machine);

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

class RecordingLines final : public LineWriter {
public:
    std::vector<std::string> lines;
    void write_line(std::string_view line) noexcept override { lines.emplace_back(line); }
};

class FakePrompt final : public UpdatePrompt {
public:
    std::vector<PromptRequest> shown;
    std::function<void(bool)> answer;
    void ask(PromptRequest request, std::function<void(bool)> on_answer) override {
        shown.push_back(std::move(request));
        answer = std::move(on_answer);
    }
};

class FakeInstaller final : public Installer {
public:
    std::optional<UpdateError> failure;
    int installs = 0;
    Expected<void, UpdateError> install(const AvailableUpdate&, const ByteChunks&) override {
        ++installs;
        if (failure) return Unexpected<UpdateError>(*failure);
        return {};
    }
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
