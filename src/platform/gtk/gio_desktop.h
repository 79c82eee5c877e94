#pragma once
#include "shell/desktop.h"

namespace quorvel::gtk {

// The desktop's default handlers through GIO (the desktop's MIME and URL-scheme associations).
class GioDesktop final : public Desktop {
public:
    Result<void> open(std::string_view address) override;
    std::string home_dir() const override;
    std::string current_dir() const override;
};

}  // namespace quorvel::gtk
