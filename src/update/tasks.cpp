/*
 * Runs the two background update tasks. check builds an UpdateService from the ports, asks the
 * server for a release and, when one is found, shows the prompt that fits the route. Accepting
 * either opens the package's address or passes the moved update to start_install.
 * install_update_task downloads and hands off through the installer, then calls restart. Both
 * entry points are noexcept and catch every exception; report_escaped writes it to the errors
 * LineWriter.
 */
#include "update/tasks.h"

#include <exception>

#include "update/download_and_install.h"
#include "update/service.h"

namespace quorvel::update {
namespace {

// Reports an exception that escaped the pipeline (out of memory, in practice).
void report_escaped(const std::shared_ptr<LineWriter>& errors, std::string_view prefix) noexcept {
    try {
        std::string what = "unknown error";
        try {
            // Rethrowing is the only way to read the exception being handled; this works because
            // both callers call report_escaped from inside a catch block.
            throw;
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        // The outer try drops a failure to build or write the message, such as out of memory,
        // because the function is noexcept.
        if (errors) errors->write_line(std::string(prefix) + what);
    } catch (...) {
    }
}

// A copy updated by its package looks for the package first ("linux-x86_64-deb").
BuildTarget target_for(UpdateRoute route) {
    BuildTarget target = this_build_target();
    // Only bundle_type changes; the rest of the running build's target stays as it is.
    if (route == UpdateRoute::new_package) target.bundle_type = "deb";
    return target;
}

void check(CheckTaskPorts& ports) {
    auto service = UpdateService::create({
        .settings = ports.settings,
        .running_version = ports.running_version,
        .app_name = ports.app_name,
        .args = ports.args,
        .restart_after_install = true,
        .rule = ports.settings.allow_downgrades ? VersionRule::any_different : VersionRule::newer_only,
        .executable = ports.executable,
        .target = target_for(ports.route),
    });
    // A service that cannot be built, for example one with no endpoints or an insecure one, ends
    // the check without any output.
    if (!service) return;  // construction errors are not shown

    auto found = service->check_for_update(*ports.http);
    if (!found) {
        ports.errors->write_line("update check failed: " + found.error().message);
        return;
    }
    // An empty result means no release fits the version rule.
    if (!*found) return;

    if (ports.route == UpdateRoute::new_package) {
        PromptRequest request = package_prompt(**found);
        ports.prompt->ask(std::move(request),
                          [address = (*found)->download_url, open = ports.open_download](bool accepted) {
                              if (accepted && open) open(address);
                          });
        return;
    }
    PromptRequest request = update_prompt(**found);
    // mutable lets the update held in the lambda be moved into start when the user accepts.
    auto answer = [update = std::move(**found), start = ports.start_install](bool accepted) mutable {
        if (accepted) start(std::move(update));
    };
    ports.prompt->ask(std::move(request), std::move(answer));
}

}  // namespace

PromptRequest update_prompt(const AvailableUpdate& update) {
    // For example, with versions 2.1.0 and 2.0.3: "Quorvel Cloud 2.1.0 is ready (you have 2.0.3).
    // Install it now? The app restarts."
    return {
        .title = "Update available",
        .message = "Quorvel Cloud " + update.version + " is ready (you have " + update.current_version +
                   "). Install it now? The app restarts.",
        .accept_label = "Install",
        .decline_label = "Later",
    };
}

PromptRequest package_prompt(const AvailableUpdate& update) {
    return {
        .title = "Update available",
        .message = "Quorvel Cloud " + update.version + " is ready (you have " + update.current_version +
                   "). This copy was installed with a package: download the new package and open it to update.",
        .accept_label = "Download",
        .decline_label = "Later",
    };
}

void check_for_update_task(CheckTaskPorts ports) noexcept {
    try {
        check(ports);
    } catch (...) {
        report_escaped(ports.errors, "update check failed: ");
    }
}

void install_update_task(const AvailableUpdate& update, const InstallTaskPorts& ports) noexcept {
    try {
        // Progress and completion callbacks are not needed here, so no-op lambdas are passed.
        const auto ignore_chunk = [](std::size_t, std::optional<std::uint64_t>) {};
        const auto ignore_finished = [] {};
        auto installed = download_and_install(*ports.http, update, ignore_chunk, ignore_finished, *ports.installer);
        if (!installed) {
            ports.errors->write_line("update failed: " + installed.error().message);
            return;
        }
        // Reached only after download_and_install has succeeded.
        ports.restart();
    } catch (...) {
        report_escaped(ports.errors, "update failed: ");
    }
}

}  // namespace quorvel::update
