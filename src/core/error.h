#pragma once
#include <string>
#include <utility>

#include "core/expected.h"

namespace quorvel {

enum class ErrorKind {
    invalid_config,  // a compiled-in value is malformed
    invalid_input,   // something from outside did not decode
    io,
    platform,        // the system or the window shell refused
};

struct Error {
    ErrorKind kind = ErrorKind::platform;
    std::string message;
};

template <class T>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(ErrorKind kind, std::string message) {
    return Unexpected<Error>(Error{kind, std::move(message)});
}

}  // namespace quorvel
