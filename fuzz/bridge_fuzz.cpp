// Page calls are outside input: the message decoder, the gate and argument decoding
// must answer every message with a value or a failure text, and never crash.
#include <cstdint>
#include <string_view>

#include "bridge_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorvel::fuzzing::BridgeWorld world;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As sent by the isolated world, with the right key and a cloud or local address.
    const std::string message = "key\n" + std::string(input);
    world.bridge.receive(message, input.substr(0, input.find('\n')), "main", quorvel::fuzzing::check_envelope);
    world.bridge.receive(input, "https://studio.quorvel.com/", "main", [](std::string) {});
    return 0;
}
