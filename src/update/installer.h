#pragma once
#include "update/available_update.h"
#include "update/byte_chunks.h"
#include "update/update_error.h"

namespace quorvel::update {

// Puts verified bytes in place. Returning success means: restart the program
// now. A hand-off that ends the process itself does not return.
class Installer {
public:
    virtual ~Installer() = default;
    virtual Expected<void, UpdateError> install(const AvailableUpdate& update, const ByteChunks& verified) = 0;
};

// The application's exit clean-up (window state written, single-instance guard
// released), split so that a hand-off that fails after running it can undo it
// and leave the program as it was.
class ExitCleanup {
public:
    virtual ~ExitCleanup() = default;
    virtual void run() = 0;
    virtual void rearm() = 0;  // take the single-instance guard again; the state is written again at exit
};

}  // namespace quorvel::update
