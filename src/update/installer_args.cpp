/*
 * Builds the Windows installer hand-off command lines: NSIS switches, or msiexec parameters with
 * LAUNCHAPPARGS. Each forwarded program argument is quoted separately for its target.
 * msi_parameters escapes each argument and joins them with join_parameters before wrapping the
 * result in the property's quotes.
 */
#include "update/installer_args.h"

#include <initializer_list>

namespace quorvel::update {
namespace {

// Built by appending: GCC 12 reports a false -Wrestrict on chains of operator+ here.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

}  // namespace

std::string escape_nsis_argument(std::string_view argument) {
    // Quotes are added for an empty argument or one with a space, tab or slash.
    const bool wrap = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (wrap) out += '"';
    // Backslashes are held back until the next character shows whether they precede a quote.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes right before a quote are doubled, and the quote itself escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(wrap ? backslashes * 2 : backslashes, '\\');
    if (wrap) out += '"';
    return out;
}

std::string escape_msi_argument(std::string_view argument) {
    if (argument.empty()) return "\"\"\"\"";
    // Text without a space or quote needs no quoting.
    if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
    std::string quoted;
    for (char c : argument) {
        if (c == '"') {
            // Each quote becomes four quote characters.
            quoted += "\"\"\"\"";
        } else {
            quoted += c;
        }
    }
    // The closing quote must stay a quote for the program's own command-line parser, which
    // reads backslashes directly before a quote as escapes: C:\some dir\ keeps its last one.
    const std::size_t last_kept = quoted.find_last_not_of('\\');
    // Appends as many backslashes as already trail the text, doubling that run.
    quoted.append(quoted.size() - (last_kept == std::string::npos ? 0 : last_kept + 1), '\\');
    const std::size_t equals = quoted.find('=');
    // For "-name=value" only the value is wrapped: -x=a b becomes -x=""a b"".
    if (quoted.front() == '-' && equals != std::string::npos) {
        const std::string_view text = quoted;
        return concat({text.substr(0, equals + 1), "\"\"", text.substr(equals + 1), "\"\""});
    }
    return concat({"\"\"", quoted, "\"\""});
}

std::vector<std::string> nsis_parameters(const HandOffArgs& args) {
    std::vector<std::string> out;
    // Basic UI adds neither /S nor /P.
    if (args.mode == InstallMode::quiet) out.emplace_back("/S");
    if (args.mode == InstallMode::passive) out.emplace_back("/P");
    out.emplace_back("/UPDATE");
    if (args.restart_after_install) {
        // The /R switch is added only when the mode is not basic UI.
        if (args.mode != InstallMode::basic_ui) out.emplace_back("/R");
        out.emplace_back("/ARGS");
        for (const std::string& argument : args.forwarded) out.push_back(escape_nsis_argument(argument));
    }
    out.insert(out.end(), args.extra.begin(), args.extra.end());
    return out;
}

std::vector<std::string> msi_parameters(std::string_view package_path, const HandOffArgs& args) {
    // The package path is quoted but not escaped.
    std::vector<std::string> out{"/i", concat({"\"", package_path, "\""})};
    switch (args.mode) {
        case InstallMode::basic_ui:
            out.emplace_back("/qb+");
            break;
        case InstallMode::quiet:
            out.emplace_back("/quiet");
            break;
        case InstallMode::passive:
            out.emplace_back("/passive");
            break;
    }
    out.emplace_back("/promptrestart");
    // Extra arguments go before the launch properties.
    out.insert(out.end(), args.extra.begin(), args.extra.end());
    if (args.restart_after_install) {
        out.emplace_back("AUTOLAUNCHAPP=True");
        std::vector<std::string> escaped;
        for (const std::string& argument : args.forwarded) escaped.push_back(escape_msi_argument(argument));
        // The whole escaped list sits inside one pair of quotes, which is why the values use
        // doubled quotes.
        out.push_back(concat({"LAUNCHAPPARGS=\"", join_parameters(escaped), "\""}));
    }
    return out;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
    if (!system_root) return "msiexec.exe";
    return concat({*system_root, "\\System32\\msiexec.exe"});
}

std::string join_parameters(const std::vector<std::string>& parameters) {
    std::string out;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) out += ' ';
        out += parameters[i];
    }
    return out;
}

}  // namespace quorvel::update
