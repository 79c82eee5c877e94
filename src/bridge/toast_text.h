#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// How a notification server reads a toast's body.
enum class BodyFormat { text, markup };

// The body as the server must receive it so that the user sees exactly the characters the
// page wrote: valid UTF-8, and with markup's special characters escaped when the server
// would otherwise interpret them (links, images, styles).
std::string toast_body(std::string_view body, BodyFormat format);

}  // namespace quorvel
