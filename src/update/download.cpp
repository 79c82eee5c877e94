/*
 * Fetches one update into memory through a ResponseSink that enforces a size cap and a minimum
 * average rate. download builds the GET request, passes a DownloadSink to the HttpClient, and once
 * get returns checks three things in order: a transport failure, then a limit the sink hit, then a
 * non-2xx status. Only after all three pass does the finished callback run and the bytes move out.
 * The sink holds the callbacks and limits by reference, so it must not outlive the call that
 * created it.
 */
#include "update/download.h"

#include "update/http_status.h"

namespace quorvel::update {
namespace {

class DownloadSink final : public ResponseSink {
public:
    DownloadSink(const ChunkCallback& on_chunk, const PieceObserver& observer, const DownloadLimits& limits)
        : m_on_chunk(on_chunk), m_observer(observer), m_limits(limits), m_started(limits.now()) {}

    bool on_head(const ResponseHead& head) override {
        m_status = head.status;
        // A malformed header value gives nullopt, which leaves the total unknown instead of
        // failing the download.
        if (head.content_length) m_total = parse_content_length(*head.content_length);
        // Stopping here records no limit error; download reports the refusal from status().
        if (!is_success(head.status)) return false;
        // Refuses before any body arrives when the announced length already exceeds the cap.
        if (m_total && *m_total > m_limits.max_bytes) return stop(errors::download_too_large(m_limits.max_bytes));
        return true;
    }
    bool on_body(std::span<const std::byte> piece) override {
        // Written as a subtraction so the sum cannot overflow; this check runs before every
        // append, so m_bytes.size() never exceeds max_bytes. With max 100 and 90 held, an 11-byte
        // piece stops the transfer.
        if (piece.size() > m_limits.max_bytes - m_bytes.size()) {
            return stop(errors::download_too_large(m_limits.max_bytes));
        }
        // The rate counts the new piece, and it is judged before the piece is kept.
        if (too_slow(m_bytes.size() + piece.size())) {
            return stop(errors::download_too_slow(m_limits.min_average_rate,
                                                  static_cast<std::uint64_t>(m_limits.grace.count())));
        }
        m_bytes.append(piece);
        // Only accepted pieces reach the observer, and they reach it before the progress callback.
        if (m_observer) m_observer(piece);
        if (m_on_chunk) m_on_chunk(piece.size(), m_total);
        return true;
    }
    int status() const { return m_status; }
    const std::optional<UpdateError>& limit_error() const { return m_limit_error; }
    ByteChunks take_bytes() { return std::move(m_bytes); }

private:
    // Returning false makes the client end the transfer, and download finds the reason through
    // limit_error().
    bool stop(UpdateError error) {
        m_limit_error = std::move(error);
        return false;
    }
    // Judged on the average since the request went out, once the grace period is over.
    bool too_slow(std::uint64_t received) const {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.now() - m_started);
        if (elapsed < m_limits.grace) return false;
        // Multiplying instead of dividing keeps the check in integers. With a 60 s grace and 16384
        // B/s, at 60000 ms the download needs 983,040 bytes.
        return received * 1000 < m_limits.min_average_rate * static_cast<std::uint64_t>(elapsed.count());
    }

    const ChunkCallback& m_on_chunk;
    const PieceObserver& m_observer;
    const DownloadLimits& m_limits;
    // Taken at construction, before get sends the request, so connecting counts against the rate.
    const std::chrono::steady_clock::time_point m_started;
    int m_status = 0;
    std::optional<std::uint64_t> m_total;
    std::optional<UpdateError> m_limit_error;
    ByteChunks m_bytes;
};

}  // namespace

UpdateResult<ByteChunks> download(HttpClient& http, const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishedCallback& on_finished, const PieceObserver& observer,
                                  const DownloadLimits& limits) {
    HttpRequest request;
    request.url = update.download_url;
    request.headers = update.request.headers;
    // The default is added only when the update's headers carry no Accept in any letter case.
    if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
    request.options = update.request;
    request.redirects = RedirectSchemes::http_or_https;

    DownloadSink sink(on_chunk, observer, limits);
    // A transport failure wins over any limit error. A sink that stopped the transfer is not a
    // failure, so limit stops come back successful and are caught on the next line.
    if (auto sent = http.get(request, sink); !sent) {
        return Unexpected<UpdateError>(errors::http(failure_text(sent.error().stage), update.download_url));
    }
    if (sink.limit_error()) return Unexpected<UpdateError>(*sink.limit_error());
    if (!is_success(sink.status())) return Unexpected<UpdateError>(errors::download_status(sink.status()));
    // Runs only when the transfer, the limits and the status all succeeded.
    if (on_finished) on_finished();
    return sink.take_bytes();
}

}  // namespace quorvel::update
