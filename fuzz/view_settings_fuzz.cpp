// The view settings file is read from disk at every start: any content gives a usable zoom that
// the writer and the reader then keep exactly.
#include <cstdint>
#include <string_view>

#include "shell/view_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quorvel::ViewSettings settings = quorvel::read_view_settings(text);
    if (quorvel::usable_zoom(settings.zoom) != settings.zoom) __builtin_trap();
    if (quorvel::read_view_settings(quorvel::write_view_settings(settings)) != settings) __builtin_trap();
    return 0;
}
