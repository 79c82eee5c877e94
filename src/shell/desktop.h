#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel {

// The desktop's services that the program's own services use.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens an address, or an absolute path, with the system's default handler; returns once
    // the system has accepted the request. The error carries the system's message.
    virtual Result<void> open(std::string_view address) = 0;
    virtual std::string home_dir() const = 0;
    virtual std::string current_dir() const = 0;
};

}  // namespace quorvel
