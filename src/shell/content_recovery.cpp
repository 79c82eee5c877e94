/*
 * Decides, from a sliding window of recent content-process ends, whether a window reloads its
 * first page or shows it in the stopped state.
 */
#include "shell/content_recovery.h"

namespace quorvel {

ContentRecovery ContentRecoveryPolicy::content_ended() {
    const auto now = m_now();
    while (!m_recent.empty() && now - m_recent.front() >= k_content_end_span) m_recent.pop_front();
    m_recent.push_back(now);
    return m_recent.size() > k_content_ends_reloaded ? ContentRecovery::give_up : ContentRecovery::reload;
}

std::string recovery_page(std::string_view first_page, ContentRecovery recovery) {
    std::string page(first_page);
    if (recovery == ContentRecovery::give_up) page += k_stopped_marker;
    return page;
}

}  // namespace quorvel
