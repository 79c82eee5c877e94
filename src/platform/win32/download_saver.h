#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/win32/web_view.h"
#include "shell/desktop.h"

namespace quorvel::win32 {

// Saves what pages download into the user's Downloads folder, as the Linux program does: under
// the suggested name (shortened if too long), never over an existing file, moved into place
// only when complete, then announced with a notification that opens the folder; a download that
// fails is announced and its partial file removed. Partial files that a killed run left behind
// are removed in the background when the saver is made.
class DownloadSaver {
public:
    // `post_to_main` runs work on the main thread, from any thread.
    DownloadSaver(Desktop& desktop, std::function<void(std::function<void()>)> post_to_main);

    // Where the engine writes a new download, and what follows its end; nothing when there is
    // no Downloads folder to save it in.
    std::optional<DownloadTarget> start(std::string_view suggested_name);

private:
    Desktop& m_desktop;
    std::function<void(std::function<void()>)> m_post_to_main;
    std::uint32_t m_run;  // in this run's partial names: files with another run's are leftovers
};

}  // namespace quorvel::win32
