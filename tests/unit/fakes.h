#pragma once
// Small fakes of the platform layer for the unit tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.h"
#include "shell/desktop.h"
#include "shell/window.h"

namespace quorvel::fakes {

// Records opened addresses, dialog requests and toasts, and answers with the configured home,
// working folder and dialog answer.
class FakeDesktop final : public Desktop {
public:
    // The address is recorded before the configured error is checked, so a failed open still shows
    // up in opened.
    Result<void> open(std::string_view address) override {
        opened.emplace_back(address);
        if (open_error) return fail(ErrorKind::platform, *open_error);
        return {};
    }
    std::string home_dir() const override { return home; }
    std::string current_dir() const override { return cwd; }
    // Only the home directory is known; every other kind of user directory is reported as absent.
    std::optional<std::string> user_directory(UserDirectory directory) const override {
        return directory == UserDirectory::home ? std::optional(home) : std::nullopt;
    }
    // The dialog is answered at once with dialog_answer, before this method returns.
    void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) override {
        dialogs.push_back(std::move(request));
        done(dialog_answer);
    }
    // The toast's reply callback is dropped and never called.
    void show_notification(Toast toast, std::function<void(std::string)>) override { toasts.push_back(std::move(toast)); }

    std::vector<FileDialogRequest> dialogs;
    DialogResult dialog_answer;
    std::vector<Toast> toasts;
    std::vector<std::string> opened;
    std::optional<std::string> open_error;
    std::string home = "/home/ann";
    std::string cwd = "/home/ann/work";
};

// A window whose placement and state are plain fields. Requests are logged by name, change the
// fields and, like the Windows shell, report moves and resizes at once, during the request.
class FakeWindow final : public Window {
public:
    // The label is fixed at construction and is the key that FakeShell::find_window matches.
    explicit FakeWindow(std::string label) : m_label(std::move(label)) {}
    const std::string& label() const override { return m_label; }
    // Unlike the set_ and show requests, this is logged but can never fail, whatever failing
    // holds.
    void unminimize() override {
        requests.emplace_back("unminimize");
        minimized = false;
    }
    void focus() override { requests.emplace_back("focus"); }
    // An empty token logs the same entry as focus(), so the log does not tell them apart.
    void focus_for_launch(std::string_view token) override {
        requests.emplace_back(token.empty() ? "focus" : "focus with " + std::string(token));
    }

    // Queries are not logged; they fail only when failing names them and otherwise return a copy
    // of the field.
    Result<PhysicalPosition> outer_position() const override { return query("outer_position", position); }
    Result<PhysicalSize> inner_size() const override { return query("inner_size", size); }
    Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
    Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
    Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
    Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
    Result<bool> is_visible() const override { return query("is_visible", visible); }
    Result<std::vector<MonitorArea>> monitors() const override { return query("monitors", screens); }

    // A failing request is still logged, but its change is skipped, so the fields keep their old
    // values.
    Result<void> set_decorated(bool value) override { return request("set_decorated", [&] { decorated = value; }); }
    Result<void> set_outer_position(PhysicalPosition value) override {
        return request("set_outer_position", [&] { move_to(value); });
    }
    Result<void> set_inner_size(PhysicalSize value) override {
        return request("set_inner_size", [&] { resize_to(value); });
    }
    // Maximizing moves the window to the origin and then resizes it to the first screen, emitting
    // a moved event followed by a resized event. With no screens, the size is left as it was.
    Result<void> maximize() override {
        return request("maximize", [&] {
            maximized = true;
            move_to({0, 0});
            if (!screens.empty()) resize_to(screens.front().size);
        });
    }
    Result<void> set_fullscreen(bool value) override { return request("set_fullscreen", [&] { fullscreen = value; }); }
    Result<void> show() override { return request("show", [&] { visible = true; }); }
    void add_event_handler(std::function<void(const WindowEvent&)> handler) override {
        handlers.push_back(std::move(handler));
    }

    // What the user or the system does to the window.
    void emit(const WindowEvent& event) {
        for (const auto& handler : handlers) handler(event);
    }
    // Shared by requests and tests, so a direct move also reaches the handlers.
    void move_to(PhysicalPosition value) {
        position = value;
        emit(WindowMoved{value});
    }
    void resize_to(PhysicalSize value) {
        size = value;
        emit(WindowResized{value});
    }

    PhysicalPosition position{100, 80};
    PhysicalSize size{1280, 860};
    bool maximized = false, minimized = false, fullscreen = false, decorated = true, visible = true;
    // Read only by FakeShell::find_window, which then acts as if no window has this label.
    bool closed = false;  // the native window is gone: the shell no longer finds it
    std::vector<MonitorArea> screens = std::vector<MonitorArea>(1, MonitorArea{{0, 0}, {1920, 1080}});
    std::vector<std::string> requests;
    // Matched by exact name against both queries and requests; when empty, nothing fails.
    std::optional<std::string> failing;  // the name of a query or request that fails
    std::vector<std::function<void(const WindowEvent&)>> handlers;

private:
    // Used by every query above, so a test can make any single one of them fail by naming it in
    // failing.
    template <class T>
    Result<T> query(const char* name, const T& value) const {
        if (failing == name) return fail(ErrorKind::platform, std::string(name) + " failed");
        return value;
    }
    // Log first, then check failure, then apply: that order is what lets tests see attempted
    // requests that failed.
    template <class Change>
    Result<void> request(const char* name, Change change) {
        requests.emplace_back(name);
        if (failing == name) return fail(ErrorKind::platform, std::string(name) + " failed");
        change();
        return {};
    }

    std::string m_label;
};

// Creates FakeWindows on request, runs the ready callback as if it were the event loop, and
// records quits and page deliveries.
class FakeShell final : public WindowShell {
public:
    // The product name is recorded even when build_error makes the build fail.
    Result<void> build(const AppConfig& config) override {
        built_with = config.product_name;
        if (build_error) return fail(ErrorKind::platform, *build_error);
        return {};
    }
    // When window_error is set nothing is recorded or created. Otherwise on_created runs on the
    // new window before its pointer is returned.
    Result<Window*> create_window(const WindowOptions& options) override {
        if (window_error) return fail(ErrorKind::platform, *window_error);
        created_windows.push_back(options);
        windows.emplace_back(options.label);
        if (options.on_created) options.on_created(windows.back());
        return &windows.back();
    }
    Window* find_window(std::string_view label) override {
        for (FakeWindow& window : windows) {
            if (window.label() == label && !window.closed) return &window;
        }
        return nullptr;
    }
    // while_running only runs when on_ready succeeded, and the ready result is returned unchanged
    // either way.
    Result<void> run(std::function<Result<void>()> on_ready) override {
        auto ready = on_ready();
        if (ready && while_running) while_running();
        return ready;
    }
    void quit() override { ++quit_calls; }
    // Work runs immediately on the calling thread rather than being queued.
    void post_to_main(std::function<void()> work) override { work(); }
    std::string app_local_origin() const override { return "quorvel://localhost"; }
    // Only the window label and the detail are kept; the second argument is ignored.
    void deliver_to_page(std::string_view window_label, std::string_view, std::string detail) override {
        delivered.emplace_back(std::string(window_label), std::move(detail));
    }
    std::vector<std::pair<std::string, std::string>> delivered;
    int quit_calls = 0;

    std::optional<std::string> build_error, window_error, built_with;
    std::function<void()> while_running;  // runs inside the event loop, after the window opened
    std::vector<WindowOptions> created_windows;
    std::vector<FakeWindow> windows;
};

}  // namespace quorvel::fakes
