// Calls that carry bytes arrive as requests to the bridge's scheme: an address, headers
// (a large body's pieces among them) and a body, all written by the page. Decoding them and
// passing them on must answer every call with a value or a failure text, and never crash.
//
// Input: the request's address on the first line, then "name: value" header lines up to
// an empty line, then the body.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "bridge_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorvel::fuzzing::BridgeWorld world;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto next_line = [&input] {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        return line;
    };
    const std::string_view url = next_line();
    std::map<std::string, std::string> headers;
    while (!input.empty()) {
        const std::string_view line = next_line();
        if (line.empty()) break;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        headers.insert_or_assign(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    }
    const auto page = headers.find("quorvel-page");
    const std::string engine_address = page == headers.end() ? "" : page->second;
    world.bridge.receive_decoded(quorvel::decode_bridge_request(url, std::move(headers), std::string(input)),
                                 engine_address, "main", quorvel::fuzzing::check_envelope);
    return 0;
}
