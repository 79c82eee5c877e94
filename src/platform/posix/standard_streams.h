#pragma once

namespace quorvel::posix {

// Opens /dev/null on any of descriptors 0, 1 and 2 that the program was started
// without, so that no file opened later takes one of their numbers and receives
// what is meant for standard error.
void ensure_standard_streams();

}  // namespace quorvel::posix
