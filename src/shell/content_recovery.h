#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// What a window does when its web content process has ended on its own (a crash, the system's
// memory limit): the page it showed is gone and the window would stay blank.
enum class ContentRecovery {
    reload,   // show the start page again: it checks the cloud and returns to it
    give_up,  // the content keeps ending: show the start page's stopped state, the user tries again
};

// The content may end this many times within k_content_end_span and still be reloaded; the next
// end within the span gives up, so a page that brings its process down at once cannot loop.
inline constexpr std::size_t k_content_ends_reloaded = 2;
inline constexpr std::chrono::seconds k_content_end_span{60};

// The start page's marker for its stopped state.
inline constexpr std::string_view k_stopped_marker = "#stopped";

class ContentRecoveryPolicy {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ContentRecoveryPolicy(Clock now) : m_now(std::move(now)) {}

    // Called once per end of the content process.
    ContentRecovery content_ended();

private:
    Clock m_now;
    std::deque<std::chrono::steady_clock::time_point> m_recent;  // ends within the span, oldest first
};

// The app-local page a window shows after its content ended: its first page, or that page in
// its stopped state.
std::string recovery_page(std::string_view first_page, ContentRecovery recovery);

}  // namespace quorvel
