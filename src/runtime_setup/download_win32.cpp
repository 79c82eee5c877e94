/*
 * Downloads a file into a newly created file. CurlHttpClient feeds a FileSink, calling on_head
 * with the response status and then on_body with each piece. The sink writes each piece straight
 * to the open handle, counting bytes as it goes. It stops the transfer by returning false, and it
 * keeps the reason in words.
 */
#include "runtime_setup/download_win32.h"

#include <windows.h>

#include <chrono>
#include <span>

#include "runtime_setup/private_folder_win32.h"
#include "update/curl_http_client.h"

namespace quorvel::runtime_setup {
namespace {

constexpr auto k_time_limit = std::chrono::minutes(10);

// Returning false from either callback ends the transfer, and failure() then holds why.
class FileSink final : public update::ResponseSink {
public:
    explicit FileSink(HANDLE file) : m_file(file) {}
    const std::string& failure() const { return m_failure; }

    bool on_head(const update::ResponseHead& head) override {
        // Only 200 passes; a 206 partial answer or a 404 both stop the download.
        if (head.status != 200) {
            m_failure = "the server answered with status " + std::to_string(head.status);
            return false;
        }
        return true;
    }

    bool on_body(std::span<const std::byte> piece) override {
        m_received += piece.size();
        // Counted before writing, so no byte beyond the limit reaches the file; with 64 << 20 the
        // message reads "larger than 64 MiB".
        if (m_received > k_max_download_bytes) {
            m_failure = "the file is larger than " + std::to_string(k_max_download_bytes >> 20) + " MiB";
            return false;
        }
        DWORD written = 0;
        // A short write counts as a failure too, so the file is never silently truncated.
        if (!WriteFile(m_file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
            written != piece.size()) {
            m_failure = "cannot write the file: " + system_error_words(GetLastError());
            return false;
        }
        return true;
    }

private:
    HANDLE m_file;
    std::uint64_t m_received = 0;
    std::string m_failure;
};

}  // namespace

Expected<void, std::string> download_to_new_file(const std::string& address, const std::wstring& path) {
    // No sharing and CREATE_NEW: the call fails if the path exists, and nobody else can open the
    // file while it is written.
    const FileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Unexpected<std::string>("cannot make the file: " + system_error_words(GetLastError()));
    FileSink sink(file.get());
    update::CurlHttpClient client("quorvel-cloud-runtime-setup/" QUORVEL_RUNTIME_SETUP_VERSION);
    const auto fetched = client.get(
        {.url = address, .options = {.time_limit = k_time_limit}, .redirects = update::RedirectSchemes::https_only},
        sink);
    // The sink's own reason is reported first because it is more specific than the client's error
    // after a stop.
    if (!sink.failure().empty()) return Unexpected<std::string>(sink.failure());
    if (!fetched) return Unexpected<std::string>(fetched.error().detail);
    // Makes write-back errors show up here rather than after the file is called complete.
    if (!FlushFileBuffers(file.get())) {
        return Unexpected<std::string>("cannot write the file: " + system_error_words(GetLastError()));
    }
    return {};
}

}  // namespace quorvel::runtime_setup
