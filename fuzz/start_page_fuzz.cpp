// Request URLs from pages, and Brotli streams, must never crash the app-local origin.
#include <cstdint>
#include <string_view>

#include "startpage/brotli.h"
#include "startpage/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    static const std::optional<std::string> policy = "default-src 'self'; script-src 'self'";
    const auto response = quorvel::startpage::serve(url, quorvel::startpage::embedded_start_page(), policy);
    if (response.status != 200) __builtin_trap();
    (void)quorvel::startpage::brotli_decompress({data, size});
    return 0;
}
