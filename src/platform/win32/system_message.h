#pragma once
#include <string>

namespace quorvel::win32 {

// The system's own text for an error number, without the line break it ends with.
std::string system_message(unsigned long code);

}  // namespace quorvel::win32
