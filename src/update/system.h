#pragma once
#include <filesystem>

#include "update/tasks.h"
#include "update/update_error.h"

namespace quorvel::update {

// The running program's path (`io` when the system cannot tell).
UpdateResult<std::filesystem::path> current_executable_path();

// Whether this user may replace the program at `executable` (links resolved): its folder
// must take new files.
bool can_replace(const std::filesystem::path& executable);

// Writes each line to the process's standard error in one write, or drops it
// when the stream is closed, is not ready to take it, or would raise SIGPIPE.
// Lines are cut to fit one atomic pipe write (4 KiB).
class StderrLineWriter final : public LineWriter {
public:
    void write_line(std::string_view line) noexcept override;
};

}  // namespace quorvel::update
