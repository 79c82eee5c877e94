// Verification of a large signed download beside `minisign -V` on the same file,
// and the peak memory of download + verify through the real HTTP client.
//   update_verify_bench [MiB]                      prints the figures
//   update_verify_bench --fetch URL KEY SIG VERSION  (internal: one download + verify)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>

#include "update/base64.h"
#include "update/curl_http_client.h"
#include "update/download_and_install.h"
#include "update/minisign.h"
#include "update/verify.h"

// Passed to posix_spawnp so every child inherits this process's environment.
extern char** environ;

namespace {

using namespace quorvel::update;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file as raw bytes. Stream errors are not checked, so a missing file gives an
// empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64_of(const std::string& bytes) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL. For 3 bytes the buffer is 4 characters
    // plus NUL, and pop_back below trims it back to the 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Runs a program; returns its exit status, wall seconds and peak resident set in MiB.
struct Run {
    int status = -1;
    double seconds = 0;
    double peak_mib = 0;
};
// Spawns argv[0] through PATH and blocks in wait4, which fills rusage for that one child. On Linux
// ru_maxrss is in KiB, so 307200 becomes 300 MiB. A failed spawn returns the default Run with
// status -1, and so does a child killed by a signal. seconds covers the span from just before the
// spawn to the reap.
Run run(std::vector<std::string> argv, bool quiet = false) {
    std::vector<char*> raw;
    // The pointers point into argv, which is taken by value and outlives the spawn, so raw stays
    // valid while the child is created.
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::chrono::duration<double>(Clock::now() - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Sorts a copy and takes the element at size/2. With the five rounds used below that is index
    // 2, the true middle value.
    return values[values.size() / 2];
}

// Binding port 0 on loopback lets the kernel choose an unused port. getsockname reads back the
// chosen number before the socket is closed.
int free_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

bool wait_for_port(int port) {
    // Up to 200 attempts, 50 ms apart, which gives the server about 10 seconds to start accepting
    // connections. Each attempt uses a fresh socket.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (up) return true;
        usleep(50'000);
    }
    return false;
}

// Removes the scratch directory and stops the local server on every way out of main.
struct Scratch {
    fs::path dir;
    pid_t server = 0;
    // Sends SIGTERM to the server and reaps it before the directory it serves is removed. server
    // stays 0 until python3 is spawned, so nothing is killed before then. Removal errors are
    // ignored.
    ~Scratch() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The child half of the measurement. The whole text of the key file and of the signature file is
// base64-encoded into the update description and run through download_and_install. The installer
// does nothing, so this process's peak memory is that of download and verification. Returns 0 on
// success, or 1 with the error message on stderr.
int fetch(const std::string& url, const fs::path& key, const fs::path& signature, const std::string& version) {
    AvailableUpdate update;
    update.download_url = url;
    update.version = version;
    update.pubkey = base64_of(read_text(key));
    update.signature = base64_of(read_text(signature));
    // The pipeline itself, with an installer that accepts the verified bytes and does nothing.
    class KeepInMemory final : public Installer {
    public:
        quorvel::Expected<void, UpdateError> install(const AvailableUpdate&, const ByteChunks&) override { return {}; }
    } installer;
    CurlHttpClient http(user_agent("0.1.1"));
    const auto installed = download_and_install(http, update, nullptr, nullptr, installer);
    if (!installed) return std::fprintf(stderr, "%s\n", installed.error().message.c_str()), 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    // Checked before the size argument, since std::stoul would throw on "--fetch".
    if (argc == 6 && std::string(argv[1]) == "--fetch") return fetch(argv[2], argv[3], argv[4], argv[5]);
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
    // The program's own path, used to rerun it in --fetch mode so the measured peak belongs to a
    // process doing nothing else.
    const std::string self = fs::canonical("/proc/self/exe").string();

    // mkdtemp rewrites the Xs in place, so pattern then holds the created directory's path.
    char pattern[] = "/tmp/update-verify-bench-XXXXXX";
    if (!mkdtemp(pattern)) return std::fprintf(stderr, "mkdtemp failed\n"), 1;
    // Created right after mkdtemp, so every later return removes the directory and stops the
    // server.
    Scratch scratch{pattern};
    const fs::path& dir = scratch.dir;
    const auto at = [&](const char* name) { return (dir / name).string(); };
    {
        std::ofstream out(at("release.bin"), std::ios::binary);
        std::vector<unsigned char> block(1u << 20);
        // mib blocks of 1 MiB, so the file is exactly mib MiB.
        for (std::size_t i = 0; i < mib; ++i) {
            randombytes_buf(block.data(), block.size());
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    // Creates a key pair whose secret key has no password (-W), then signs the file twice,
    // prehashed by default and legacy with -l, both with the same trusted comment. && stops at the
    // first tool that fails.
    const bool ready = run({"minisign", "-G", "-W", "-s", at("k"), "-p", at("k.pub")}, true).status == 0 &&
                       run({"minisign", "-S", "-s", at("k"), "-m", at("release.bin"), "-x", at("prehashed.sig"), "-t",
                            "version:1.0.0"},
                           true)
                               .status == 0 &&
                       run({"minisign", "-S", "-l", "-s", at("k"), "-m", at("release.bin"), "-x", at("legacy.sig"),
                            "-t", "version:1.0.0"},
                           true)
                               .status == 0;
    if (!ready) return std::fprintf(stderr, "minisign failed\n"), 1;

    std::printf("file: %zu MiB of random bytes\n\n", mib);
    // The pipeline verifies bytes it already holds; minisign also reads the file, so the
    // time to read the file into the same buffer is shown as well.
    std::printf("%-10s %14s %16s %8s %14s %8s\n", "signature", "minisign -V s", "verify (mem) s", "ratio",
                "read+verify s", "ratio");
    const auto key = parse_public_key(read_text(at("k.pub")));
    for (const char* kind : {"legacy", "prehashed"}) {
        const std::string sig_path = at(kind) + std::string(".sig");
        const auto signature = parse_signature(read_text(sig_path));
        std::vector<double> tool, memory, with_read;
        for (int round = 0; round < 5; ++round) {
            // minisign's time includes its own process start and its own read of the file.
            const Run checked =
                run({"minisign", "-V", "-q", "-p", at("k.pub"), "-x", sig_path, "-m", at("release.bin")});
            if (checked.status != 0) return std::fprintf(stderr, "minisign -V failed\n"), 1;
            tool.push_back(checked.seconds);

            const auto read_start = Clock::now();
            ByteChunks chunks;
            {
                std::ifstream in(at("release.bin"), std::ios::binary);
                std::vector<char> block(1u << 20);
                // The last, partial block makes read fail but leaves gcount above zero, so it is
                // still appended. The loop ends when a read returns nothing.
                while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
                    chunks.append(std::as_bytes(std::span(block.data(), static_cast<std::size_t>(in.gcount()))));
                }
            }
            // Verification is timed on its own. with_read also covers the file read that started
            // at read_start.
            const auto verify_start = Clock::now();
            if (!verify_minisign(*key, *signature, chunks.pieces())) return std::fprintf(stderr, "verify failed\n"), 1;
            const auto end = Clock::now();
            memory.push_back(std::chrono::duration<double>(end - verify_start).count());
            with_read.push_back(std::chrono::duration<double>(end - read_start).count());
        }
        // Ratios are against minisign -V, so a value below 1 means faster than the tool.
        std::printf("%-10s %14.3f %16.3f %8.2f %14.3f %8.2f\n", kind, median(tool), median(memory),
                    median(memory) / median(tool), median(with_read), median(with_read) / median(tool));
    }

    // Download + verify in a process of its own, from a local HTTP server.
    const int port = free_port();
    std::vector<std::string> server_argv = {
        "python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port), "--directory", dir.string()};
    std::vector<char*> raw;
    for (auto& arg : server_argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // The pid goes into scratch.server, so the destructor stops the server on every return after
    // this point.
    posix_spawnp(&scratch.server, "python3", &quiet, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (!wait_for_port(port)) return std::fprintf(stderr, "the local HTTP server did not start\n"), 1;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/release.bin";
    std::printf("\n%-10s %17s %14s %20s\n", "signature", "download+verify s", "peak RSS MiB", "above file size MiB");
    for (const char* kind : {"legacy", "prehashed"}) {
        // Each signature kind is fetched in a fresh child. peak_mib is that child's own peak
        // resident size, reported by wait4.
        const Run fetched = run({self, "--fetch", url, at("k.pub"), at(kind) + std::string(".sig"), "1.0.0"});
        if (fetched.status != 0) return std::fprintf(stderr, "download + verify failed\n"), 1;
        // The last column is the peak minus the file's size in MiB: what download and verification
        // take beyond the size of the file.
        std::printf("%-10s %17.3f %14.1f %20.1f\n", kind, fetched.seconds, fetched.peak_mib,
                    fetched.peak_mib - static_cast<double>(mib));
    }
    return 0;
}
