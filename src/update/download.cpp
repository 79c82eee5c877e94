#include "update/download.h"

#include "update/http_status.h"

namespace quorvel::update {
namespace {

class DownloadSink final : public ResponseSink {
public:
    DownloadSink(const ChunkCallback& on_chunk, const PieceObserver& observer)
        : m_on_chunk(on_chunk), m_observer(observer) {}

    bool on_head(const ResponseHead& head) override {
        m_status = head.status;
        if (head.content_length) m_total = parse_content_length(*head.content_length);
        return is_success(head.status);
    }
    bool on_body(std::span<const std::byte> piece) override {
        m_bytes.append(piece);
        if (m_observer) m_observer(piece);
        if (m_on_chunk) m_on_chunk(piece.size(), m_total);
        return true;
    }
    int status() const { return m_status; }
    ByteChunks take_bytes() { return std::move(m_bytes); }

private:
    const ChunkCallback& m_on_chunk;
    const PieceObserver& m_observer;
    int m_status = 0;
    std::optional<std::uint64_t> m_total;
    ByteChunks m_bytes;
};

}  // namespace

UpdateResult<ByteChunks> download(HttpClient& http, const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishedCallback& on_finished, const PieceObserver& observer) {
    HttpRequest request;
    request.url = update.download_url;
    request.headers = update.request.headers;
    if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
    request.options = update.request;
    request.redirects = RedirectSchemes::http_or_https;

    DownloadSink sink(on_chunk, observer);
    if (auto sent = http.get(request, sink); !sent) {
        return Unexpected<UpdateError>(errors::http(failure_text(sent.error().stage), update.download_url));
    }
    if (!is_success(sink.status())) return Unexpected<UpdateError>(errors::download_status(sink.status()));
    if (on_finished) on_finished();
    return sink.take_bytes();
}

}  // namespace quorvel::update
