#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/app_data_files.h"
#include "shell/service_registry.h"
#include "shell/window.h"
#include "shell/window_state.h"

namespace quorvel {

struct WindowStateEnvironment {
    AppDataFiles& files;
    std::function<Window*(std::string_view label)> find_window;
};

// Remembers each window's placement and state: read once at start, restored when a window is
// created, followed while it lives, written once at exit.
class WindowStateService {
public:
    explicit WindowStateService(WindowStateEnvironment environment) : m_environment(std::move(environment)) {}

    // Loads the file of the application's folder; a missing or malformed file is an empty cache.
    void load(std::string_view app_folder);
    void window_created(Window& window);
    // Refreshes the records of windows that still exist, then writes the file.
    Result<void> save(StateFlags flags = {});
    // The exit hook: saves when this run had a window to remember. A start that ended before its
    // window existed leaves the file as it was.
    Result<void> save_at_exit();
    Result<void> restore(Window& window, StateFlags flags = {});

    WindowStates states() const;
    Window* find_window(std::string_view label) const { return m_environment.find_window(label); }

private:
    void on_event(Window& window, const WindowEvent& event);

    WindowStateEnvironment m_environment;
    std::string m_folder;
    bool m_loaded = false;
    std::atomic<bool> m_tracked = false;  // a window was created in this run
    mutable std::mutex m_cache_lock;
    WindowStates m_cache;
    // Labels whose last recorded move ended in a maximised placement. A window manager may
    // maximise in steps (the frame with its border, then without): a move from one maximised
    // placement to another is such a step, and the placement before maximising stays the one
    // to go back to.
    std::set<std::string, std::less<>> m_maximised_moves;
    // Set while a restore applies a record: the moves and resizes it causes are not recorded.
    // A flag rather than a mutex because the events may arrive on the restoring thread itself.
    std::atomic<bool> m_restoring = false;
    std::mutex m_restore_lock;  // one restore at a time
};

// The `window-state` service of the registry.
Service window_state_service(std::shared_ptr<WindowStateService> service);

}  // namespace quorvel
