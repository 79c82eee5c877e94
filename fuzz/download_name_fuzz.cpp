// Names that pages and servers suggest for downloads, and toast bodies, are outside input:
// whatever they are, the saved name is short enough and valid UTF-8, and nothing crashes.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/download_name.h"
#include "bridge/toast_text.h"
#include "core/utf8.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t max_bytes = 40 + data[0];  // 40 to 295 bytes
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string safe = quorvel::safe_download_name(input);
    const std::string fitted = quorvel::fit_download_name(safe, max_bytes);
    require(!fitted.empty() && fitted.size() <= max_bytes && quorvel::is_valid_utf8(fitted));
    int taken = 0;
    const std::string unique =
        quorvel::unique_download_name(fitted, max_bytes, [&](const std::string&) { return ++taken <= 12; });
    require(unique.size() <= max_bytes && quorvel::is_valid_utf8(unique));
    const std::string partial = quorvel::partial_download_name(fitted, 1, 2, max_bytes);
    require(partial.size() <= max_bytes && quorvel::is_valid_utf8(partial));
    require(quorvel::is_leftover_partial_download(partial, 3) && !quorvel::is_leftover_partial_download(partial, 1));
    (void)quorvel::is_leftover_partial_download(input, 1);

    require(quorvel::is_valid_utf8(quorvel::toast_body(input, quorvel::BodyFormat::markup)));
    return 0;
}
