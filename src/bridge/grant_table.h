#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/address_pattern.h"
#include "core/error.h"
#include "core/glob.h"

namespace quorvel {

struct GrantContext {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    std::optional<AddressPattern> address;  // remote only
};

struct Grant {
    GrantContext context;
    std::vector<Glob> window_patterns;
    std::vector<Glob> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Which native commands each page may call; fixed for the life of the process.
struct GrantTable {
    std::map<std::string, std::vector<Grant>> command_grants;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope> service_scopes;
};

// The table as shipped, for the given cloud origin ("https://host").
Result<GrantTable> build_grant_table(const std::string& cloud_origin);

}  // namespace quorvel
