/*
 * Owns the main-thread loop, the webview engine and the list of open windows. build must run
 * first: it creates the MainThread, registers the window class, prepares the icon and starts the
 * engine, and it keeps a pointer to the config, which must outlive the shell. Each window gets an
 * Environment whose callbacks post work to the main thread, forward session end and report setup
 * errors back into the shell. run posts on_ready, pumps messages until quit is requested or the
 * last window is destroyed, then tears down the windows and the engine and returns the first
 * recorded setup error.
 */
#include "platform/win32/win32_shell.h"

#include <algorithm>

namespace quorvel::win32 {

Win32Shell::Win32Shell(Desktop& desktop, std::unique_ptr<WebViewEngine> engine)
    : m_desktop(desktop), m_engine(std::move(engine)) {}

// Destroys the windows explicitly, before the remaining members are destroyed.
Win32Shell::~Win32Shell() { m_windows.clear(); }

Result<void> Win32Shell::build(const AppConfig& config) {
    m_config = &config;
    auto main = MainThread::create();
    if (!main) return Unexpected<Error>(main.error());
    m_main = std::move(*main);
    if (auto registered = Win32WebWindow::register_class(); !registered) return registered;
    // Without an icon, m_icon stays empty and windows receive a null icon.
    if (auto icon = window_icon()) m_icon = make_icon(*icon);
    return m_engine->start(config.product_name, config.identifier);
}

Result<Window*> Win32Shell::create_window(const WindowOptions& options) {
    // run resets the engine, so windows cannot be created after the loop has ended.
    if (!m_engine) return fail(ErrorKind::platform, "the window shell has ended");
    const Win32WebWindow::Environment environment{*m_config, *m_engine, m_icon.get(),
                                                  [this](std::function<void()> work) { post_to_main(std::move(work)); },
                                                  [this] {
                                                      // The session-end hook is optional; nothing happens
                                                      // if on_session_end was never called.
                                                      if (m_session_end) m_session_end();
                                                  },
                                                  [this](const Error& error) {
                                                      post_to_main([this, error] {
                                                          // Only the first error is kept; it is recorded and
                                                          // the loop stopped from the main thread.
                                                          if (!m_setup_error) m_setup_error = error;
                                                          m_main->quit();
                                                      });
                                                  },
                                                  m_desktop};
    // The label is captured instead of a pointer, so the window is looked up again when it is
    // destroyed.
    auto window = Win32WebWindow::create(options, environment, [this, label = options.label] {
        window_destroyed(find_window(label));
    });
    if (!window) return Unexpected<Error>(window.error());
    m_windows.push_back(std::move(*window));
    Win32WebWindow& created = *m_windows.back();
    if (options.on_created) options.on_created(created);
    (void)created.show();  // visible from creation, whatever a saved state says
    return &created;
}

Window* Win32Shell::find_window(std::string_view label) {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [&](const auto& window) { return window->label() == label; });
    return found == m_windows.end() ? nullptr : found->get();
}

void Win32Shell::window_destroyed(const Window* window) {
    // Called from the window's last message: its object goes once that message has been handled.
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [&](const auto& candidate) { return candidate.get() == window; });
    if (found == m_windows.end()) return;
    std::shared_ptr<Win32WebWindow> gone(std::move(*found));
    m_windows.erase(found);
    // The posted task holds the last reference, so the window object is destroyed only when that
    // task runs, after its final message has returned.
    m_main->post([gone] {});
    // Closing the last window ends the message loop.
    if (m_windows.empty()) m_main->quit();
}

void Win32Shell::on_session_end(std::function<void()> ending) { m_session_end = std::move(ending); }

Result<void> Win32Shell::run(std::function<Result<void>()> on_ready) {
    post_to_main([this, on_ready = std::move(on_ready)] {
        // on_ready runs on the main thread once the loop starts; a failure replaces any earlier
        // setup error and stops the loop.
        if (auto ready = on_ready(); !ready) {
            m_setup_error = ready.error();
            m_main->quit();
        }
    });
    m_main->run();
    // Remaining windows are destroyed before the engine they use.
    m_windows.clear();
    // The process ends without running destructors: the engine lets go of the runtime here.
    m_engine.reset();
    if (m_setup_error) return Unexpected<Error>(*m_setup_error);
    return {};
}

void Win32Shell::quit() {
    // From another thread, the quit request is posted so it runs on the main thread.
    if (m_main->is_current()) {
        m_main->quit();
    } else {
        m_main->post([this] { m_main->quit(); });
    }
}

void Win32Shell::post_to_main(std::function<void()> work) { m_main->post(std::move(work)); }

std::string Win32Shell::app_local_origin() const { return std::string(k_app_local_origin); }

void Win32Shell::deliver_to_page(std::string_view window_label, std::string_view document, std::string detail) {
    // Every window carrying the label receives the document, not just the first.
    for (const auto& window : m_windows) {
        if (window->label() == window_label) window->deliver_to_page(document, detail);
    }
}

}  // namespace quorvel::win32
