// Page calls are outside input: the message decoder, the gate and argument decoding
// must answer every message with a value or a failure text, and never crash.
#include <cstdint>
#include <string_view>

#include "bridge/opener_service.h"
#include "bridge/page_bridge.h"

namespace {

struct World {
    quorvel::GrantTable grants = *quorvel::build_grant_table("https://studio.quorvel.com");
    quorvel::CommandRouter router{grants};
    quorvel::PageBridge bridge{router, "key", "quorvel://localhost", [](std::string_view) {}};
    World() {
        quorvel::add_opener_commands(router, {.open = [](std::string_view) -> quorvel::Result<void> { return {}; },
                                              .home = "/home/ann",
                                              .current_dir = "/home/ann"});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As sent by the isolated world, with the right key and a cloud or local address.
    const std::string message = "key\n" + std::string(input);
    world.bridge.receive(message, input.substr(0, input.find('\n')), "main", [](std::string envelope) {
        if (!nlohmann::json::accept(envelope)) __builtin_trap();
    });
    world.bridge.receive(input, "https://studio.quorvel.com/", "main", [](std::string) {});
    return 0;
}
