/*
 * Checks a page's request to open a URL or a file path against the call's scope, then hands an
 * admitted target to the environment's `open`. URLs are matched as sent against glob entries. A
 * path is first made absolute against the current directory and resolved through links. Any
 * "$HOME" in a pattern is replaced by the home directory in the same resolved form, so patterns
 * and candidates compare alike. A matching deny entry refuses before any allow entry is looked at,
 * and both registered commands share one copy of the environment.
 */
#include "bridge/opener_service.h"

#include <filesystem>

#include "bridge/args.h"
#include "core/glob.h"
#include "core/path_glob.h"
#include "core/path_text.h"

namespace quorvel {
namespace {

// No system opens a longer path; checking one part by part would only cost time.
constexpr std::size_t k_longest_path = 32767;

std::string refusal(std::string_view what, std::string_view target, const std::optional<std::string>& program) {
    std::string text = "Not allowed to open " + std::string(what) + " " + std::string(target);
    if (program) text += " with " + *program;
    return text;
}

// Shipped entries admit only calls that name no program; an entry may admit all ("app": true) or one by name.
bool admits_program(const nlohmann::json& entry, const std::optional<std::string>& program) {
    // A call that names no program is admitted by any entry, whatever its "app" member says.
    if (!program) return true;
    const auto app = entry.find("app");
    if (app == entry.end()) return false;
    // "app": true admits any program, a string admits only that exact name, and false or any other
    // type admits none.
    return (app->is_boolean() && app->get<bool>()) || (app->is_string() && app->get<std::string>() == *program);
}

// A missing or non-string member gives an empty text; callers check `contains` first, so a
// non-string member compiles as an empty pattern.
std::string member_text(const nlohmann::json& entry, const char* member) {
    const auto found = entry.find(member);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The path the system would open: each part that exists is resolved through links as it is
// reached, so a ".." after it leaves the link's target, not the link; parts that do not exist
// are taken as written. Nothing when a part cannot be looked at.
std::optional<std::filesystem::path> resolve_through_links(const std::filesystem::path& absolute) {
    namespace fs = std::filesystem;
    fs::path resolved = absolute.root_path();
    for (const fs::path& part : absolute.relative_path()) {
        if (part.empty() || part == ".") continue;
        // ".." steps up from the prefix resolved so far, which may already be a link's target; the
        // parent of the root is the root, so the walk never climbs above it.
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        resolved /= part;
        std::error_code error;
        const fs::file_status status = fs::status(resolved, error);
        // `status` sets `error` for a missing part too, so not_found must be tested before
        // `error`, or every path naming a new file would be refused.
        if (status.type() == fs::file_type::not_found) continue;
        if (error) return std::nullopt;
        // Resolving each existing prefix at once means a later ".." acts on the link's target:
        // "/a/link/.." with link -> "/x/y" gives "/x", not "/a".
        resolved = fs::canonical(resolved, error);
        if (error) return std::nullopt;
    }
    return resolved;
}

// `home` in the canonical form the candidate paths have; a root keeps its one separator.
std::string with_home(std::string pattern, std::string home) {
    if (pattern.starts_with("$HOME/") && home.ends_with('/')) home.pop_back();
    // The home text is escaped so glob characters in a directory name match only themselves; only
    // a leading "$HOME" that is the whole pattern or is followed by "/" is replaced.
    if (pattern == "$HOME" || pattern.starts_with("$HOME/")) pattern.replace(0, 5, PathGlob::escape(home));
    return pattern;
}

std::string canonical_home(const std::string& home) {
    const std::filesystem::path given = path_from_utf8(home);
    // A relative home is not resolved and is used as written.
    const auto resolved = given.is_absolute() ? resolve_through_links(given) : std::nullopt;
    return generic_path_text(resolved ? *resolved : given);
}

}  // namespace

std::optional<std::string> check_open_url(const CommandScope& scope, std::string_view url,
                                          const std::optional<std::string>& program) {
    // A pattern that fails to compile matches nothing, so a broken deny entry refuses nothing and
    // a broken allow entry admits nothing.
    const auto matches = [&](const nlohmann::json& entry) {
        if (!entry.is_object() || !entry.contains("url")) return false;
        auto glob = Glob::compile(member_text(entry, "url"));
        return glob && glob->matches(url);
    };
    for (const nlohmann::json& entry : scope.deny) {
        if (matches(entry)) return refusal("url", url, program);
    }
    for (const nlohmann::json& entry : scope.allow) {
        // The URL must match and the program be admitted by the same allow entry; no entry at all
        // means refusal.
        if (matches(entry) && admits_program(entry, program)) return std::nullopt;
    }
    return refusal("url", url, program);
}

Expected<std::string, std::string> check_open_path(const CommandScope& scope, std::string_view path,
                                                   const std::optional<std::string>& program,
                                                   const OpenerEnvironment& environment) {
    // The length is checked before any file system work, so an oversized path is refused without
    // touching the disk.
    if (path.size() > k_longest_path) return Unexpected<std::string>(refusal("path", path, program));
    std::filesystem::path absolute = path_from_utf8(path);
    if (absolute.is_relative()) absolute = path_from_utf8(environment.current_dir) / absolute;
    const auto resolved = resolve_through_links(absolute);
    if (!resolved) return Unexpected<std::string>(refusal("path", path, program));
    const std::string candidate = generic_path_text(*resolved);
    // Home is resolved on each call, so a change to the home directory's links is seen by the next
    // check.
    const std::string home = canonical_home(environment.home);

    const auto matches = [&](const nlohmann::json& entry) {
        if (!entry.is_object() || !entry.contains("path")) return false;
        auto glob = PathGlob::compile(with_home(member_text(entry, "path"), home), k_file_name_case);
        return glob && glob->matches(candidate);
    };
    for (const nlohmann::json& entry : scope.deny) {
        if (matches(entry)) return Unexpected<std::string>(refusal("path", path, program));
    }
    bool allowed = false, program_admitted = false;
    for (const nlohmann::json& entry : scope.allow) {
        if (!entry.is_object() || !entry.contains("path")) continue;
        allowed = allowed || matches(entry);
        program_admitted = program_admitted || admits_program(entry, program);
    }
    if (!allowed || !program_admitted) return Unexpected<std::string>(refusal("path", path, program));
    // The native text of the resolved path is returned and opened, so the target is the file that
    // was checked, not the text the page sent.
    return path_text(*resolved);
}

void add_opener_commands(CommandRouter& router, OpenerEnvironment environment) {
    // Both handlers capture this one const environment through a shared pointer, so it lives as
    // long as either handler does.
    const auto shared = std::make_shared<const OpenerEnvironment>(std::move(environment));

    router.add("plugin:opener|open_url", [shared](CommandCall call, Reply reply) {
        const Args args(call.args, call.name());
        auto url = args.string("url");
        // Each failed step answers with its error and returns, so `open` runs only after every
        // argument and the scope check pass.
        if (!url) return reply(Unexpected<std::string>(url.error()));
        auto program = args.optional_string("with");
        if (!program) return reply(Unexpected<std::string>(program.error()));
        if (auto refused = check_open_url(call.scope, *url, *program)) return reply(Unexpected<std::string>(*refused));
        if (auto opened = shared->open(*url); !opened) return reply(Unexpected<std::string>(opened.error().message));
        // Success answers with JSON null.
        reply(nlohmann::json(nullptr));
    });

    router.add("plugin:opener|open_path", [shared](CommandCall call, Reply reply) {
        const Args args(call.args, call.name());
        auto path = args.string("path");
        if (!path) return reply(Unexpected<std::string>(path.error()));
        auto program = args.optional_string("with");
        if (!program) return reply(Unexpected<std::string>(program.error()));
        auto target = check_open_path(call.scope, *path, *program, *shared);
        if (!target) return reply(Unexpected<std::string>(target.error()));
        if (auto opened = shared->open(*target); !opened) return reply(Unexpected<std::string>(opened.error().message));
        reply(nlohmann::json(nullptr));
    });
}

}  // namespace quorvel
