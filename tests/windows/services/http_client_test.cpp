// The update road's HTTP client, as built for Windows, against a small HTTP server in the test process.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/curl_http_client.h"

namespace quorvel::update {
namespace {

// Answers each connection with the canned response for its path, and keeps the requests.
class TestServer {
public:
    // One canned answer: a request whose path equals `path` gets `response` written back byte for
    // byte, status line, headers and body together.
    struct Route {
        std::string path, response;
    };

    // Binds to loopback port 0 (the zeroed address), so the system picks a free port; getsockname
    // reads the chosen port back into m_port before the serving thread starts, so url() is right
    // from the first call.
    explicit TestServer(std::vector<Route> routes) : m_routes(std::move(routes)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Closing the listener first makes the blocked accept in serve fail and return; joining before
    // closing would wait forever.
    ~TestServer() {
        closesocket(m_listener);
        m_thread.join();
        WSACleanup();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Returns a copy taken under the lock, because the serving thread may still be appending.
    std::vector<std::string> requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Serves one request per connection: it reads up to the blank line that ends the headers and
    // does not read a body, records the request, lets every route with a matching path answer,
    // then closes. A redirect therefore arrives on a second connection.
    void serve() {
        for (;;) {
            const SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // The path starts after the four characters "GET " and runs to the next space, so "GET
            // /final HTTP/1.1" gives "/final".
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            {
                const std::lock_guard lock(m_mutex);
                // Recorded before answering, so by the time the client has its response the
                // request is already visible to requests().
                m_requests.push_back(request);
            }
            // A path with no route gets no bytes at all, and the connection closes empty.
            for (const Route& route : m_routes) {
                if (route.path != path) continue;
                send(client, route.response.data(), static_cast<int>(route.response.size()), 0);
            }
            shutdown(client, SD_BOTH);
            closesocket(client);
        }
    }

    std::vector<Route> m_routes;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// Keeps every head it is given and the whole body; returning true from both lets the transfer go
// on.
class Collect final : public ResponseSink {
public:
    std::vector<ResponseHead> heads;
    std::string body;
    bool on_head(const ResponseHead& head) override {
        heads.push_back(head);
        return true;
    }
    bool on_body(std::span<const std::byte> piece) override {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
};

// The first path answers with a redirect. Only the final response should reach the sink, while the
// server sees both requests.
TEST(HttpClientOnWindows, SendsHeadersFollowsRedirectsAndReportsTheFinalResponse) {
    TestServer server({
        {"/latest.json", "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n"},
        {"/final", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
    });
    Collect sink;
    CurlHttpClient client("quorvel-updater/9.8.7");
    const auto result = client.get(
        {.url = server.url("/latest.json"), .headers = {{"Accept", "application/json"}, {"X-Test", "zoë"}}}, sink);

    ASSERT_TRUE(result) << result.error().detail;
    // Exactly one head: the 302 is followed inside the client and is not passed to the sink.
    ASSERT_EQ(sink.heads.size(), 1u);
    EXPECT_EQ(sink.heads[0].status, 200);
    // The length arrives as the header's text, not as a number.
    EXPECT_EQ(sink.heads[0].content_length, "5");
    EXPECT_EQ(sink.body, "hello");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("User-Agent: quorvel-updater/9.8.7\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("Accept: application/json\r\n"), std::string::npos) << requests[0];
    // The second request is for the Location target, on its own connection.
    EXPECT_TRUE(requests[1].starts_with("GET /final "));
}

// Three outcomes: an error status from the server still counts as a completed transfer, a body
// shorter than announced fails at the body stage, and a refused connection fails before any head.
TEST(HttpClientOnWindows, ReportsWhereATransferFailed) {
    TestServer server({
        {"/missing", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"},
        {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."},
    });
    CurlHttpClient client("quorvel-updater/9.8.7");

    Collect missing;
    // A 404 is a finished transfer; the status is only reported in the head.
    ASSERT_TRUE(client.get({.url = server.url("/missing")}, missing));
    EXPECT_EQ(missing.heads.at(0).status, 404);
    // The 404 answer has no Content-Length header, so the head carries no length.
    EXPECT_EQ(missing.heads.at(0).content_length, std::nullopt);

    Collect cut;
    // The answer announces 100 bytes, sends 10, and then the server closes the connection.
    const auto cut_result = client.get({.url = server.url("/cut")}, cut);
    ASSERT_FALSE(cut_result);
    EXPECT_EQ(cut_result.error().stage, HttpFailureStage::body);

    Collect refused;
    // Nothing is expected to listen on loopback port 1, so the connection is refused.
    const auto refused_result = client.get({.url = "http://127.0.0.1:1/latest.json"}, refused);
    ASSERT_FALSE(refused_result);
    EXPECT_EQ(refused_result.error().stage, HttpFailureStage::send);
    EXPECT_TRUE(refused.heads.empty());
}

}  // namespace
}  // namespace quorvel::update
