/*
 * Reports the operating system and architecture, chosen by preprocessor checks at compile time,
 * and the bundle type from the QUORVEL_BUNDLE_TYPE build macro. platform_keys turns such a target
 * into the manifest keys to try.
 */
#include "update/build_target.h"

namespace quorvel::update {
namespace {

constexpr const char* k_os =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

constexpr const char* k_arch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__arm__)
        "armv7";
#else
        "unknown";
#endif

constexpr const char* k_bundle_type = QUORVEL_BUNDLE_TYPE;  // "" when unknown

}  // namespace

BuildTarget this_build_target() {
    const std::string bundle = k_bundle_type;
    // An empty macro value means the bundle type is unknown, so the field is left empty rather
    // than holding "".
    return {k_os, k_arch, bundle.empty() ? std::nullopt : std::optional<std::string>(bundle)};
}

std::vector<std::string> platform_keys(const BuildTarget& target) {
    const std::string base = target.os + "-" + target.arch;
    // For example, windows, x86_64 and nsis give "windows-x86_64-nsis" and then "windows-x86_64".
    if (target.bundle_type) return {base + "-" + *target.bundle_type, base};
    return {base};
}

}  // namespace quorvel::update
