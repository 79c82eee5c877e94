/*
 * Runs the curl-based HTTP client against a real socket server on loopback. The tests check the
 * headers sent, redirects followed and refused, proxy use from the environment, and the failure
 * stage reported. LoopbackServer serves one connection at a time on its own thread, records each
 * raw request under a mutex and answers from a map keyed by request target, so a test reads
 * requests() after the client returns. Collect is the response sink that keeps every head it is
 * given and the body bytes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "update/curl_http_client.h"

namespace quorvel::update {
namespace {

// A one-thread HTTP/1.0 server on loopback with canned answers by path.
class LoopbackServer {
public:
    explicit LoopbackServer(std::map<std::string, std::string> answers) : m_answers(std::move(answers)) {
        // Binding with a zeroed port lets the system choose a free one, and getsockname then reads
        // back the chosen port for url().
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_socket, 8);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts only after m_port is set, since the answers substitute it.
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down and closing the listening socket makes the blocked accept fail, so serve
    // returns and join does not hang.
    ~LoopbackServer() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    std::vector<std::string> requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Answers each connection once and closes it, which ends the body under HTTP/1.0; MSG_NOSIGNAL
    // on send keeps a client that has already hung up from raising SIGPIPE.
    void serve() {
        while (true) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the headers, or until the client closes; any
            // request body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Takes the target between the 4-character "GET " and the next space; for a proxied
            // request this is the full URL, which is why the proxy's answers are keyed by URL.
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const auto found = m_answers.find(path);
            // Unknown targets get a bare 404.
            std::string answer = found != m_answers.end() ? found->second : "HTTP/1.0 404 Not Found\r\n\r\n";
            // Each {port} placeholder becomes this server's port, so a Location header can point
            // back at the server.
            for (std::size_t at = answer.find("{port}"); at != std::string::npos; at = answer.find("{port}")) {
                answer.replace(at, 6, std::to_string(m_port));
            }
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::map<std::string, std::string> m_answers;
    int m_socket = -1;
    unsigned short m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

class Collect final : public ResponseSink {
public:
    bool read_body = true;
    std::vector<ResponseHead> heads;
    std::string body;
    // Returning read_body lets a test stop the transfer after the head.
    bool on_head(const ResponseHead& head) override {
        heads.push_back(head);
        return read_body;
    }
    bool on_body(std::span<const std::byte> piece) override {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
};

TEST(CurlHttpClient, SendsHeadersFollowsRedirectsAndReportsTheFinalResponse) {
    // The redirect carries a 3-byte body that must not reach the sink, and /cut announces 100
    // bytes but sends 9 before it closes.
    LoopbackServer server({
        {"/moved", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:{port}/file\r\nContent-Length: 3\r\n\r\nabc"},
        {"/file", "HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\nhello"},
        {"/empty", "HTTP/1.0 204 No Content\r\n\r\n"},
        {"/cut", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
    });
    CurlHttpClient client(user_agent("1.2.3"));
    HttpRequest request{.url = server.url("/moved"), .headers = {{"Accept", "application/json"}}};
    Collect sink;
    ASSERT_TRUE(client.get(request, sink));
    // Only the final response's head reaches the sink, and its Content-Length is passed on as raw
    // text, sign included.
    ASSERT_EQ(sink.heads.size(), 1u);
    EXPECT_EQ(sink.heads[0].status, 200);
    EXPECT_EQ(sink.heads[0].content_length, "+5");
    EXPECT_EQ(sink.body, "hello");
    const auto requests = server.requests();
    // There are two requests, the redirect and the followed one, and the first carries both the
    // Accept header and the User-Agent built from the version.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: quorvel-updater/1.2.3\r\n"), std::string::npos) << requests[0];

    Collect empty;
    ASSERT_TRUE(client.get({.url = server.url("/empty")}, empty));
    ASSERT_EQ(empty.heads.size(), 1u);
    EXPECT_EQ(empty.heads[0].status, 204);

    Collect stop;
    stop.read_body = false;
    // A 404 is still a completed transfer, and a sink that declines the body does not make get
    // fail.
    ASSERT_TRUE(client.get({.url = server.url("/missing")}, stop));
    EXPECT_EQ(stop.heads.at(0).status, 404);

    Collect cut;
    const auto cut_short = client.get({.url = server.url("/cut")}, cut);
    ASSERT_FALSE(cut_short);
    // The connection closed after 9 of the announced 100 bytes, so the failure is reported at the
    // body stage.
    EXPECT_EQ(cut_short.error().stage, HttpFailureStage::body);
}

TEST(CurlHttpClient, UsesTheProxyFromTheEnvironmentUnlessSwitchedOff) {
    // A proxy receives the absolute URL as the request target, so its answer is keyed by the whole
    // URL.
    LoopbackServer proxy(
        std::map<std::string, std::string>{{"http://updates.invalid/latest.json", "HTTP/1.0 200 OK\r\n\r\nvia proxy"}});
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    CurlHttpClient client(user_agent("1.2.3"));
    Collect sink;
    // Names under .invalid never resolve, so only the proxy can answer this request.
    const auto result = client.get({.url = "http://updates.invalid/latest.json"}, sink);
    Collect direct;
    const auto refused =
        client.get({.url = "http://updates.invalid/latest.json", .options = {.no_proxy = true}}, direct);
    ::unsetenv("http_proxy");
    ASSERT_TRUE(result);
    EXPECT_EQ(sink.body, "via proxy");
    EXPECT_FALSE(refused);  // no such host without the proxy
    // Only the first request went through the proxy.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(CurlHttpClient, RefusesRedirectsToPlainHttpWhenAskedTo) {
    LoopbackServer server({{"/moved", "HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:{port}/file\r\n\r\n"},
                           {"/file", "HTTP/1.0 200 OK\r\n\r\nmanifest"}});
    CurlHttpClient client(user_agent("1.2.3"));
    Collect sink;
    // https_only refuses the redirect to a plain http Location, so no second request is made.
    const auto result = client.get({.url = server.url("/moved"), .redirects = RedirectSchemes::https_only}, sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, HttpFailureStage::send);
    EXPECT_EQ(server.requests().size(), 1u);

    Collect nowhere;
    // Nothing is listening on port 1 of loopback here, so the connection fails at the send stage
    // and no head is given.
    const auto refused = client.get({.url = "http://127.0.0.1:1/"}, nowhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, HttpFailureStage::send);
    EXPECT_TRUE(nowhere.heads.empty());
}

}  // namespace
}  // namespace quorvel::update
