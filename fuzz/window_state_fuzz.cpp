// The window-state file is read from disk at every start: any content must be either refused or
// read into records that the writer reproduces exactly.
#include <cstdint>
#include <string_view>

#include "shell/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto states = quorvel::read_window_states(text);
    if (!states) return 0;
    const std::string written = quorvel::write_window_states(*states);
    const auto again = quorvel::read_window_states(written);
    if (!again || *again != *states || quorvel::write_window_states(*again) != written) __builtin_trap();
    return 0;
}
