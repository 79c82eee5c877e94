/*
 * Declares the Windows implementation of WindowShell. It is given the desktop and takes ownership
 * of the web-view engine, and it implements building, creating and finding windows, running,
 * quitting, posting work to the main thread and delivering to a page. The windows it creates are
 * held as unique pointers in m_windows. m_config starts null and is only a pointer to a
 * configuration the shell does not own.
 */
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/main_thread.h"
#include "platform/win32/web_view.h"
#include "platform/win32/win32_window.h"
#include "shell/app_config.h"
#include "shell/desktop.h"

namespace quorvel::win32 {

class Win32Shell final : public WindowShell {
public:
    Win32Shell(Desktop& desktop, std::unique_ptr<WebViewEngine> engine);
    ~Win32Shell() override;

    Result<void> build(const AppConfig& config) override;
    Result<Window*> create_window(const WindowOptions& options) override;
    Window* find_window(std::string_view label) override;
    Result<void> run(std::function<Result<void>()> on_ready) override;
    void quit() override;
    void post_to_main(std::function<void()> work) override;
    void on_session_end(std::function<void()> ending) override;
    std::string app_local_origin() const override;
    void deliver_to_page(std::string_view window_label, std::string_view document, std::string detail) override;

private:
    void window_destroyed(const Window* window);

    Desktop& m_desktop;
    std::unique_ptr<WebViewEngine> m_engine;
    const AppConfig* m_config = nullptr;
    std::unique_ptr<MainThread> m_main;
    UniqueIcon m_icon;  // window_icon, or none
    std::vector<std::unique_ptr<Win32WebWindow>> m_windows;
    std::optional<Error> m_setup_error;
    std::function<void()> m_session_end;
};

}  // namespace quorvel::win32
