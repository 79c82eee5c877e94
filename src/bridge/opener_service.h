#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "bridge/router.h"
#include "core/error.h"

namespace quorvel {

struct OpenerEnvironment {
    // Opens an address or a path with the system's default handler; the error carries the system's message.
    std::function<Result<void>(std::string_view address)> open;
    std::string home;         // the user's home directory
    std::string current_dir;  // relative paths are taken against it
};

// "plugin:opener|open_url" and "plugin:opener|open_path".
void add_opener_commands(CommandRouter& router, OpenerEnvironment environment);

// The scope checks, exposed for tests: the failure text, or nothing when allowed.
std::optional<std::string> check_open_url(const CommandScope& scope, std::string_view url,
                                          const std::optional<std::string>& program);
Expected<std::string, std::string> check_open_path(const CommandScope& scope, std::string_view path,
                                                   const std::optional<std::string>& program,
                                                   const OpenerEnvironment& environment);

}  // namespace quorvel
