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

class FakeDesktop final : public Desktop {
public:
    Result<void> open(std::string_view address) override {
        opened.emplace_back(address);
        if (open_error) return fail(ErrorKind::platform, *open_error);
        return {};
    }
    std::string home_dir() const override { return home; }
    std::string current_dir() const override { return cwd; }

    std::vector<std::string> opened;
    std::optional<std::string> open_error;
    std::string home = "/home/ann";
    std::string cwd = "/home/ann/work";
};

class FakeWindow final : public Window {
public:
    explicit FakeWindow(std::string label) : m_label(std::move(label)) {}
    const std::string& label() const override { return m_label; }
    void unminimize() override {}
    void focus() override {}

private:
    std::string m_label;
};

class FakeShell final : public WindowShell {
public:
    Result<void> build(const AppConfig& config) override {
        built_with = config.product_name;
        if (build_error) return fail(ErrorKind::platform, *build_error);
        return {};
    }
    Result<Window*> create_window(const WindowSpec& spec) override {
        if (window_error) return fail(ErrorKind::platform, *window_error);
        specs.push_back(spec);
        windows.emplace_back(spec.label);
        return &windows.back();
    }
    Window* find_window(std::string_view) override { return nullptr; }
    Result<void> run(std::function<Result<void>()> on_ready) override {
        auto ready = on_ready();
        if (ready && while_running) while_running();
        return ready;
    }
    void post_to_main(std::function<void()> work) override { work(); }
    std::string app_local_origin() const override { return "quorvel://localhost"; }

    std::optional<std::string> build_error, window_error, built_with;
    std::function<void()> while_running;  // runs inside the event loop, after the window opened
    std::vector<WindowSpec> specs;
    std::vector<FakeWindow> windows;
};

}  // namespace quorvel::fakes
