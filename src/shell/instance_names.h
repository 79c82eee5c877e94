#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// The names through which launches of one user find each other, formed from the application
// identifier. On Windows: the mutex, and the class and title of the message window. On Linux the
// lock file is named after `mutex` and the socket after `window_title`; there is no window class.
struct InstanceNames {
    std::string mutex;
    std::string window_class;
    std::string window_title;
};

InstanceNames instance_names(std::string_view identifier);

}  // namespace quorvel
