#include "shell/startup.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "bridge/page_bridge.h"
#include "bridge/page_scripts.h"
#include "bridge/top_frame_rules.h"
#include "core/serial_worker.h"
#include "shell/app_config.h"
#include "shell/builtin_services.h"
#include "shell/hand_off_cleanup.h"
#include "shell/main_window.h"
#include "shell/view_settings.h"

namespace quorvel {
namespace {

constexpr std::size_t k_config_stack_bytes = 8u << 20;
constexpr auto k_hand_off_wait = std::chrono::seconds(10);
// A text call larger than this is decoded off the main thread, which only checks its key and size.
constexpr std::size_t k_call_decoded_aside = 256u << 10;

NavigationRules navigation_rules(const AppConfig& config, std::string app_local_origin, Desktop& desktop) {
    const NavigationHosts hosts{config.cloud_host, std::move(app_local_origin)};
    return {
        .decide = [hosts](std::string_view address) { return decide_navigation(address, hosts); },
        // The program's own hand-off: no grant or scope applies, and a failure changes nothing.
        .hand_off = [&desktop](std::string_view address) { (void)desktop.open(address); },
        .top_frame_rules = top_frame_block_rules(hosts),
    };
}

PageBridgeSetup page_bridge_setup(const AppConfig& config, const PageBridge& bridge, ResourceTable& resources,
                                  SerialWorker& file_work, SerialWorker& call_work, WindowShell& shell) {
    PageBridgeSetup setup;
    for (const PageScript& script : config.bridge_scripts) setup.page_scripts.push_back(script.source);
    setup.isolated_script = isolated_world_script(bridge.key());
    setup.unkeyed_script = isolated_world_script("");
    setup.key = bridge.key();
    setup.on_call = [&bridge, &call_work, &shell](std::string_view message, std::string_view engine_address,
                                                  std::string_view label, std::function<void(std::string)> answer) {
        if (message.size() <= k_call_decoded_aside) {
            bridge.receive(message, engine_address, label, std::move(answer));
            return;
        }
        if (!bridge.admits_call(message)) return;
        call_work.post([&bridge, &shell, text = std::string(message), engine = std::string(engine_address),
                        label = std::string(label), answer = std::move(answer)] {
            auto decoded = std::make_shared<Expected<BridgeMessage, std::string>>(decode_bridge_message(text));
            // Commands run on the main thread, as small calls do.
            shell.post_to_main([&bridge, decoded, engine, label, answer] {
                bridge.receive_decoded(std::move(*decoded), engine, label, answer);
            });
        });
    };
    setup.admits_request = [&bridge](std::string_view url, const std::map<std::string, std::string>& headers) {
        return bridge.admits_request(url, headers);
    };
    setup.on_request = [&bridge](std::string_view url, std::map<std::string, std::string> headers, std::string body,
                                 std::string_view engine_address, std::string_view label,
                                 std::function<void(std::string)> answer) {
        return bridge.receive_decoded(decode_bridge_request(url, std::move(headers), std::move(body)), engine_address,
                                      label, std::move(answer));
    };
    // Files a page left open are closed after the work it asked for, and off the main thread.
    setup.on_document_replaced = [&resources, &file_work](std::string_view label) {
        file_work.post([&resources, label = std::string(label)] { resources.release_window(label); });
    };
    return setup;
}

// The zoom of the last run; every change is written at once, off the main thread and in order.
ViewOptions view_options(AppDataFiles& files, const std::string& folder, SerialWorker& work) {
    const auto text = files.read(folder, k_view_settings_file);
    return {.zoom = text ? read_view_settings(*text).zoom : k_default_zoom,
            .on_zoom_changed = [&files, &work, folder](double zoom) {
                work.post([&files, folder, zoom] {
                    (void)files.replace(folder, k_view_settings_file, write_view_settings({.zoom = zoom}));
                });
            }};
}

// Runs the services' exit hooks when it goes out of scope.
class ExitCleanUp {
public:
    explicit ExitCleanUp(ServiceRegistry& services) : m_services(services) {}
    ~ExitCleanUp() { m_services.exit(); }
    ExitCleanUp(const ExitCleanUp&) = delete;
    ExitCleanUp& operator=(const ExitCleanUp&) = delete;

private:
    ServiceRegistry& m_services;
};

}  // namespace

int run_application(const StartupPorts& ports) {
    const auto fatal = [&](std::string_view line) {
        ports.report(line);
        return k_exit_failed_start;
    };

    FileWriteScope file_scope;
    ResourceTable resources;
    SerialWorker file_work;  // ends before the scope and the files its jobs use
    const EmitToChannel emit = [&shell = ports.shell](const std::string& label, const std::string& document,
                                                      std::uint64_t channel, nlohmann::json payload) {
        const nlohmann::json detail = {{"channel", channel}, {"payload", std::move(payload)}};
        shell.post_to_main([&shell, label, document, text = detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
            shell.deliver_to_page(label, document, text);
        });
    };
    const auto updater_settings = std::make_shared<std::optional<update::UpdaterSettings>>();
    ServiceRegistry services;
    if (auto registered = register_builtin_services(services, {ports.desktop, file_scope, resources, emit, ports.shell,
                                                               ports.instances, ports.app_data, updater_settings,
                                                               [&file_work](auto job) { file_work.post(std::move(job)); },
                                                               [&file_work](auto delay, auto job) {
                                                                   file_work.post_after(delay, std::move(job));
                                                               }});
        !registered) {
        return fatal("error while running Quorvel Cloud: " + registered.error().message);
    }

    // The configuration is a large nested value: it is built on a thread of its own.
    std::optional<Result<AppConfig>> built;
    auto thread = ports.run_on_thread_with_stack(k_config_stack_bytes, "quorvel-config",
                                                 [&] { built.emplace(build_app_config(ports.settings)); });
    if (!thread) return fatal("unable to create thread with 8MiB stack: " + thread.error());
    if (!built || !*built) {
        return fatal("failed to construct the application configuration: " +
                     (built ? built->error().message : std::string("the thread ended without a result")));
    }
    const AppConfig& config = **built;

    // From here on every way out runs the exit clean-up once: a failed start leaves no lock,
    // socket or half-written state behind either.
    std::optional<ExitCleanUp> clean_up(std::in_place, services);

    const auto initialised = services.initialise(config);
    if (!initialised) return fatal("error while running Quorvel Cloud: " + initialised.error().message);
    if (*initialised == LaunchOutcome::end) return 0;
    if (auto shell_built = ports.shell.build(config); !shell_built) {
        return fatal("error while running Quorvel Cloud: " + shell_built.error().message);
    }

    CommandRouter router(config.grants);
    services.add_commands(router, config);
    const PageBridge bridge(router, make_bridge_key(), ports.shell.app_local_origin(), ports.report);
    SerialWorker call_work;  // decodes large page calls; ends before the bridge its jobs use

    // An installer hand-off runs the exit clean-up from an update task: on the main thread, which
    // the task waits for, but not forever (a loop that has ended runs nothing more).
    const auto on_main_and_wait = [&shell = ports.shell](std::function<void()> work) {
        const auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        shell.post_to_main([work = std::move(work), done] {
            work();
            done->set_value();
        });
        finished.wait_for(k_hand_off_wait);
    };
    hand_off_cleanup().bind([&clean_up, on_main_and_wait] { on_main_and_wait([&clean_up] { clean_up.reset(); }); },
                            [&clean_up, &services, on_main_and_wait] {
                                on_main_and_wait([&clean_up, &services] {
                                    if (!clean_up) clean_up.emplace(services);
                                });
                            });
    const struct Unbind {
        ~Unbind() { hand_off_cleanup().unbind(); }
    } unbind_hand_off;

    // A session that ends under the program gives it no time to leave its loop.
    ports.shell.on_session_end([&clean_up] { clean_up.reset(); });
    const struct ForgetSessionEnd {
        WindowShell& shell;
        ~ForgetSessionEnd() { shell.on_session_end({}); }
    } forget_session_end{ports.shell};

    // An installed update ends the event loop; the new program starts once the exit clean-up ran.
    const auto relaunch_requested = std::make_shared<std::atomic<bool>>(false);
    const auto restart = [relaunch_requested, &shell = ports.shell] {
        relaunch_requested->store(true);
        shell.post_to_main([&shell] { shell.quit(); });
    };

    // The program's own hand-off: no grant or scope applies, and a failure changes nothing.
    const auto open_on_main = [&shell = ports.shell, &desktop = ports.desktop](const std::string& address) {
        shell.post_to_main([&desktop, address] { (void)desktop.open(address); });
    };

    auto ran = ports.shell.run([&]() -> Result<void> {
        WindowOptions options = main_window_options(config);
        options.navigation = navigation_rules(config, ports.shell.app_local_origin(), ports.desktop);
        options.bridge = page_bridge_setup(config, bridge, resources, file_work, call_work, ports.shell);
        options.view = view_options(ports.app_data, config.identifier, file_work);
        // The services see the window before it is first shown, so a saved placement is applied
        // before the user sees it anywhere else.
        options.on_created = [&services](Window& window) { services.window_created(window); };
        if (ports.updater.confirm_start) {
            options.on_first_page_shown = [confirm = ports.updater.confirm_start, run = ports.updater.run_detached] {
                run(confirm);  // file work, off the main thread
            };
        }
        auto window = ports.shell.create_window(options);
        if (!window) return Unexpected<Error>(window.error());
        if (*updater_settings) start_update_check(**updater_settings, config, ports.updater, open_on_main, restart);
        return {};
    });
    if (!ran) return fatal("Failed to setup app: " + ran.error().message);
    clean_up.reset();
    if (relaunch_requested->load() && ports.updater.relaunch) {
        if (auto relaunched = ports.updater.relaunch(); !relaunched) {
            ports.updater.errors->write_line("update failed: " + relaunched.error().message);
            return 1;
        }
    }
    return 0;
}

}  // namespace quorvel
