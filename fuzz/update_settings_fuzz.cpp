// Updater settings text must decode or be refused with a message, never crash.
#include <cstdint>
#include <string_view>

#include "update/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = quorvel::update::parse_updater_settings_text(text);
    if (settings) {
        (void)quorvel::update::validate_endpoints(*settings);
    } else if (settings.error().empty()) {
        __builtin_trap();  // every refusal carries a message
    }
    return 0;
}
